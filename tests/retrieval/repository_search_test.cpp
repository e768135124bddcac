#include <gtest/gtest.h>

#include "retrieval/retrieval_fixture.h"

namespace zorva::testing {
namespace {

const std::string title = "Repository: Pets and their care\r\n";
const std::string keywordPrompt = "Keyword, [Q]uit, [!]Bye? ";

TEST(RepositorySearch, LogsTheDatabaseLoadsTheIndexAndAsksForAKeyword) {
    FakePlatform fake;
    install(fake);
    addDatabase(fake, "DB\\PETS", 3);
    const std::string screen = session(fake, {"+\r", "1\r", "q\r", "\r"});
    const std::string wait = "Please wait...\r" + std::string(14, ' ') + "\r";
    EXPECT_NE(screen.find("1\r\r\n" + wait + banner + "\r\n" + title + "\r\n" + " 14 minutes left\r\n\r\n" +
                          keywordPrompt + "q\r\r\n" + banner),
              std::string::npos) << screen;
    const std::string& log = fake.fileText("0.LOG");
    EXPECT_NE(log.find("\r\n            10:00:00 -- used Pets and their care\r\n"), std::string::npos);
}

TEST(RepositorySearch, KeywordsAreFoundInsideTheKeywordsLineInIndexOrder) {
    FakePlatform fake;
    install(fake);
    const std::string keywords[] = {"", "DOG CAT", "hotdog", "CATDOG", "", "DOGS-1", "BIRD"};
    addDatabase(fake, "DB\\PETS", 6, [&](int r) { return keywords[r]; });
    Door door(fake);
    fake.typeLocal(" ");
    for (const char* answer : {"+\r", "1\r", "dog\r"}) fake.typeLocal(answer);
    fake.typeLocal("q\r");
    fake.typeLocal("-\r");
    fake.typeLocal("q\r");
    fake.typeLocal("\r");
    fake.typeLocal("q\r");
    fake.typeLocal("+\r");  // the database key is searched too
    fake.typeLocal("!\r");
    endsSession([&] { door.startUp(); });
    const std::string& screen = fake.console;
    // hotdog in small letters is found too: both sides are compared in capitals.
    EXPECT_NE(screen.find(" 1  Title 1\r\n 2  Title 2\r\n 3  Title 3\r\n 4  Title 5\r\n\r\n1....4, "), std::string::npos);
    EXPECT_NE(screen.find(" 1  Title 5\r\n\r\n1....1, "), std::string::npos);
    EXPECT_NE(screen.find(" 1  Title 1\r\n 2  Title 2\r\n 3  Title 3\r\n 4  Title 5\r\n 5  Title 6\r\n\r\n1....5"),
              std::string::npos);
    EXPECT_NE(screen.find("+\r\r\nPlease wait...\r" + std::string(14, ' ') + "\rNothing found.\r\nPress any key"), std::string::npos);
    EXPECT_EQ(door.matchCount, 0);
    EXPECT_EQ(door.matches[5], 6);  // entries of earlier searches stay
}

// The keyword and the keywords lines are matched in the capitals of every
// letter pair of the code page, both of them, so a keywords line written by
// hand with small letters is found as before; the echo shows what was
// typed, and the commands keep the capitals of a to z alone (a hot key that
// is a small umlaut answers to itself).
TEST(RepositorySearch, KeywordsMatchInTheCapitalsOfTheWholeCodePage) {
    // CP437: ä 84 Ä 8E, ö 94 Ö 99, ü 81 Ü 9A, é 82 É 90, å 86 Å 8F, æ 91 Æ 92,
    // ç 87 Ç 80, ñ A4 Ñ A5, σ E5 Σ E4, ß E1 (no capital).
    const std::string keywords[] = {"",
                                    "K\x8ESE MILCH",         // KÄSE
                                    "GEM\x9ASE KR\x8EUTER",   // GEMÜSE KRÄUTER
                                    "CAF\x82 \x94l MODEM",     // CAFé öl MODEM, small letters written by hand
                                    "\x8FLAND \x92" "BLE",    // ÅLAND ÆBLE
                                    "GAR\x80ON NI\xA5O",      // GARÇON NIÑO
                                    "\xE4IGMA STRA\xE1" "E",  // ΣIGMA STRAßE
                                    "K\x84SE",                // KäSE
                                    "K\x84se",                // Käse
                                    "modem cable"};           // a to z in small letters
    struct Case {
        std::string typed;
        std::string titles;  // the match list, or empty for none
    };
    const std::string cheeses = " 1  Title 1\r\n 2  Title 7\r\n 3  Title 8\r\n";
    const std::vector<Case> cases = {
        {"k\x84se", cheeses},                   // käse
        {"K\x84se", cheeses},                   // Käse
        {"K\x8ESE", cheeses},                   // KÄSE
        {"k\x8Ese", cheeses},                   // kÄse
        {"gem\x81se", " 1  Title 2\r\n"},      // gemüse
        {"kr\x84uter", " 1  Title 2\r\n"},     // kräuter
        {"caf\x82", " 1  Title 3\r\n"},        // café finds CAFé, as before
        {"CAF\x90", " 1  Title 3\r\n"},        // CAFÉ
        {"\x99L", " 1  Title 3\r\n"},          // ÖL finds öl
        {"modem", " 1  Title 3\r\n 2  Title 9\r\n"},
        {"\x86land", " 1  Title 4\r\n"},       // åland
        {"\x91" "ble", " 1  Title 4\r\n"},     // æble
        {"gar\x87on", " 1  Title 5\r\n"},      // garçon
        {"ni\xA4o", " 1  Title 5\r\n"},        // niño
        {"\xE5igma", " 1  Title 6\r\n"},       // σigma
        {"stra\xE1" "e", " 1  Title 6\r\n"},   // straße: ß has no capital
        {"\x8E", " 1  Title 1\r\n 2  Title 2\r\n 3  Title 7\r\n 4  Title 8\r\n"},  // Ä alone
        {"s\x84", ""},                         // sä: SÄ is in no keywords line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(printable(c.typed));
        FakePlatform fake;
        install(fake);
        addDatabase(fake, "DB\\PETS", 9, [&](int r) { return keywords[r]; });
        const std::string screen = session(fake, {"+\r", "1\r", c.typed + "\r", "q\r", "q\r", "\r"});
        // The echo is what was typed.
        EXPECT_NE(screen.find(keywordPrompt + c.typed + "\r\r\n"), std::string::npos) << printable(screen);
        if (c.titles.empty()) {
            EXPECT_NE(screen.find("Nothing found."), std::string::npos) << printable(screen);
        } else {
            EXPECT_NE(screen.find(title + "\r\n" + c.titles + "\r\n1...."), std::string::npos) << printable(screen);
        }
    }

    // A QUIT text that begins with a small umlaut makes it the key, as the
    // file has it: typed, it quits and is no keyword.
    FakePlatform fake;
    install(fake);
    fake.fileText("ENGLISH.CMD") += dosLines({"QUIT \x81" "bersicht"});  // übersicht
    addDatabase(fake, "DB\\PETS", 9, [&](int r) { return keywords[r]; });
    const std::string screen = session(fake, {"+\r", "1\r", "\x81\r", "\x81\r"});
    EXPECT_NE(screen.find("Keyword, [\x81]bersicht, [!]Bye? \x81\r\r\n"), std::string::npos) << printable(screen);
    EXPECT_EQ(screen.find("Title 2"), std::string::npos) << printable(screen);
    EXPECT_EQ(screen.find("Nothing found."), std::string::npos) << printable(screen);
}

TEST(RepositorySearch, AnswerWithABlankIsNoKeyword) {
    for (const char* answer : {" DOG\r", "DOG \r", "DOG CAT\r"}) {
        FakePlatform fake;
        install(fake);
        addDatabase(fake, "DB\\PETS", 2);
        fake.tail = "/ANSI";
        const std::string screen = session(fake, {"+\r", "1\r", answer, " ", "q\r", "\r"});
        EXPECT_NE(screen.find("\r\r\n\x1b[32;40mOne keyword, please.\x1b[0m\r\n\x1b[32;40mPress any key"), std::string::npos);
        EXPECT_EQ(screen.find("Title 1"), std::string::npos);
    }
}

TEST(RepositorySearch, DamagedIndexesSayNotHereAndTheNextDatabaseStillWorks) {
    FakePlatform fake;
    install(fake);
    fake.fileText("ENGLISH.CMD") = englishLanguage() + dosLines({"BASE DB\\GOOD Good", "BASE DB\\LONG Long"});
    fake.addFile("DB\\RADIO\\ZORVA.IDX", dosLines({"A.TXT", "KEY", "Title A", ""}));  // a stray empty line
    fake.addFile("DB\\LONG\\ZORVA.IDX", dosLines({"A.TXT", std::string(32768, 'K'), "Title"}));
    addDatabase(fake, "DB\\GOOD", 2);
    const std::string screen = session(fake, {"+\r", "1\r", " ", "2\r", " ", "4\r", " ", "3\r", "all\r", "q\r", "q\r", "\r"});
    EXPECT_EQ(occurrences(screen, "This database is not available.\r\nPress any key"), 3U);
    EXPECT_NE(screen.find(" 1  Title 1\r\n 2  Title 2\r\n"), std::string::npos);
    const std::string& log = fake.fileText("0.LOG");
    EXPECT_NE(log.find("used Pets and their care\r\n +++ERROR 53 IN LINE  1300\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("used Radio and modems\r\n +++ERROR 62 IN LINE  1300\r\n"), std::string::npos);
    EXPECT_NE(log.find("used Long\r\n +++ERROR 14 IN LINE  1300\r\n"), std::string::npos);
    EXPECT_NE(log.find("used Good\r\n            "), std::string::npos);
}

TEST(RepositorySearch, OnlyTheFirstThreeHundredRecordsAreRead) {
    FakePlatform fake;
    install(fake);
    addDatabase(fake, "DB\\PETS", 302, [](int r) { return "R" + std::to_string(r) + "."; });
    fake.fileText("DB\\PETS\\ZORVA.IDX") += "half a record\r\n";
    Door door(fake);
    fake.typeLocal(" ");
    for (const char* answer : {"+\r", "1\r", "r301.\r", " ", "r300.\r", "q\r"}) fake.typeLocal(answer);
    fake.typeLocal("!\r");
    endsSession([&] { door.startUp(); });
    EXPECT_EQ(door.recordCount, 300);
    EXPECT_EQ(occurrences(fake.console, "Nothing found."), 1U);
    EXPECT_NE(fake.console.find(" 1  Title 300\r\n"), std::string::npos);
    EXPECT_EQ(fake.fileText("0.LOG").find("ERROR"), std::string::npos);
}

TEST(RepositorySearch, ByeEndsTheSessionFromTheKeywordPrompt) {
    FakePlatform fake;
    install(fake);
    addDatabase(fake, "DB\\PETS", 1);
    fake.typeLocal(" ");
    fake.typeLocal("+\r");
    fake.typeLocal("1\r");
    fake.typeLocal("!\r");
    runSession(fake);
    EXPECT_TRUE(endsWith(fake.console, keywordPrompt + "!\r\r\n\r\n\r\nGoodbye, and thanks for calling.\r\n"));
    EXPECT_FALSE(fake.ranOut);
}

}  // namespace
}  // namespace zorva::testing
