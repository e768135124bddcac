/*
 * Checks the language menu from the caller's side: each test sets up an installation, runs a whole
 * session with typed answers and searches the resulting screen and the log. The menu is opened
 * with "*", and its answer goes through the number question, which either chooses a language, asks
 * again or leaves the language as it was.
 */
#include <gtest/gtest.h>

#include "retrieval/retrieval_fixture.h"

namespace zorva::testing {
namespace {

// An installation of three languages; the third is a copy of the first.
void threeLanguages(FakePlatform& fake) {
    install(fake);
    // This replaces the configuration that `install` made, so `install` has to run first.
    fake.fileText("ZORVA.CFG") = dosLines({"LOGO LOGO.TXT", "TIMEOUT 60", "LANGUAGE english", "LANGUAGE dutch", "LANGUAGE german"});
    fake.addFile("GERMAN.CMD", englishLanguage());
}

TEST(LanguageMenu, ListsTheLanguagesAndSwitchesEveryText) {
    FakePlatform fake;
    threeLanguages(fake);
    // 50709 seconds after midnight is 14:05:09, the time expected in the log.
    fake.clock = 50709.2F;
    const std::string screen = session(fake, {"*\r", "2\r"});
    const std::string menu = "*\r\r\n\r\n 1  ENGLISH\r\n 2  DUTCH\r\n 3  GERMAN\r\n\r\n1....3, [Q]uit? 2\r\r\n";
    // The waiting text has 14 characters and is wiped by 14 blanks between two CRs.
    EXPECT_NE(screen.find(menu + "Please wait...\r" + std::string(14, ' ') + "\r\r\n 14 minuten over\r\n\r\n"
                          "[?]Hulp, [!]Dag, [*]Andere taal, [+]Rubriek, [@]ANSI? !\r\r\n"),
              std::string::npos) << screen;
    EXPECT_TRUE(endsWith(screen, "\r\n\r\nTot ziens.\r\n"));
    EXPECT_NE(fake.fileText("0.LOG").find("\r\n            14:05:09 -- Language: DUTCH\r\n"), std::string::npos);
}

TEST(LanguageMenu, AnswersThatAreNoLanguage) {
    const struct {
        const char* answer;
        bool oops;     // asked again after OOPS
        bool dutch;    // language 2 loaded
    } cases[] = {
        {"2\r", false, true}, {"2.0\r", false, true}, {"02\r", false, true}, {"4\r", true, false},
        {"3.5\r", true, false}, {"0\r", false, false}, {"-1\r", false, false}, {"q\r", false, false},
        {"\r", false, false}, {"2.5\r", false, false},
    };
    for (const auto& c : cases) {
        FakePlatform fake;
        threeLanguages(fake);
        // The closing "q" answers the second question in the cases that get one.
        const std::string screen = session(fake, {"*\r", c.answer, "q\r"});
        EXPECT_EQ(screen.find("Oops, no such number.\r\n1....3, [Q]uit? ") != std::string::npos, c.oops) << c.answer;
        EXPECT_EQ(fake.fileText("0.LOG").find("Language: DUTCH") != std::string::npos, c.dutch) << c.answer;
    }
}

TEST(LanguageMenu, SixteenLanguagesAndTheRangeTestFirst) {
    FakePlatform fake;
    install(fake);
    std::string config = dosLines({"LOGO LOGO.TXT", "TIMEOUT 60"});
    for (int n = 1; n <= 16; ++n) config += "LANGUAGE L" + std::to_string(n) + "\r\n";
    fake.fileText("ZORVA.CFG") = config;
    fake.addFile("L1.CMD", englishLanguage());
    fake.addFile("L12.CMD", dosLines({"GOODBYE Twelve."}));
    // 17 is over the count of 16 and is refused; "1 2" reads as 12, because blanks inside a number
    // are skipped.
    const std::string screen = session(fake, {"*\r", "17\r", "1 2\r"});
    EXPECT_NE(screen.find("\r\n 9  L9\r\n 10  L10\r\n"), std::string::npos);
    EXPECT_NE(screen.find("1....16, [Q]uit? 17\r\r\nOops, no such number.\r\n"), std::string::npos);
    EXPECT_TRUE(endsWith(screen, "Twelve.\r\n"));
}

}  // namespace
}  // namespace zorva::testing
