/*
 * Plays sessions from the greeting to the end and compares what was shown with the exact bytes
 * expected. Each test queues its keys on the fake before runSession, and afterwards looks at the
 * console, the line, the log or the recorded driver calls. A session without a PORT in its tail is
 * local and leaves the line empty.
 */
#include <gtest/gtest.h>

#include "support/installation.h"

namespace zorva::testing {
namespace {

// The 13 blanks wipe out the 13 characters of "Press any key": the first return goes back to the
// left edge, and the second leaves the cursor there for the next text.
const std::string greeting = std::string("\x1b[0m") + "*** ZORVA ***\r\n" + "\r\n" + " " + Door::programBanner +
                             "\r\n\r\n" + "Press any key" + "\r" + std::string(13, ' ') + "\r";
const std::string mainScreen = banner + "\r\n" + " 14 minutes left\r\n\r\n" + mainPromptText;

TEST(SessionDriver, GreetsShowsTheMainScreenAndSaysGoodbye) {
    FakePlatform fake;
    install(fake);
    fake.typeLocal(" ");
    fake.typeLocal("!\r");
    EXPECT_EQ(runSession(fake), 0);
    EXPECT_EQ(fake.console, greeting + mainScreen + "!\r\r\n" + "\r\n\r\nGoodbye, and thanks for calling.\r\n");
    EXPECT_EQ(fake.fileText("0.LOG"),
              "12-22-2026, 10:00:00 -- Zorva started on PORT:0\r\n"
              "            10:00:00 -- Logged off\r\n");
    EXPECT_TRUE(fake.line.empty());
    EXPECT_FALSE(fake.ranOut);
}

TEST(SessionDriver, RemoteCallerGetsEveryByteTheConsoleGets) {
    FakePlatform fake;
    install(fake);
    fake.tail = "PORT:1";
    fake.type("x");
    fake.type("!\r");
    runSession(fake);
    // The console alone got the attribute reset written before the line was up.
    EXPECT_EQ("\x1b[0m" + fake.line, fake.console);
    // 34 is the 32 characters of the farewell and its CR LF.
    EXPECT_EQ(fake.line.substr(fake.line.size() - 34), "Goodbye, and thanks for calling.\r\n");
    // The end waits three seconds, then lets go of the line.
    const std::vector<std::string> tail(fake.calls.end() - 4, fake.calls.end());
    // The driver counts its ports from 0, so PORT:1 appears as 0 in these calls.
    EXPECT_EQ(tail, (std::vector<std::string>{"purge output 0", "purge input 0", "deinitialise 0", "cursor 23 1"}));
    EXPECT_GE(fake.clock, 36003.0F);
}

TEST(SessionDriver, OnlyWholeCommandKeysAreCommands) {
    FakePlatform fake;
    install(fake);
    fake.typeLocal(" ");
    for (const char* answer : {"??\r", "? \r", "\r", "x\r", "@\r", "@\r"}) fake.typeLocal(answer);
    fake.typeLocal("!\r");
    runSession(fake);
    // Every answer but the last drew the main screen again, with no message
    // and, after "@" twice, without colour.
    std::size_t screens = 0;
    // Searching on from at + 1 gets past the match just counted; from at it would be found again
    // without end.
    for (auto at = fake.console.find(mainPromptText); at != std::string::npos;
         at = fake.console.find(mainPromptText, at + 1)) {
        ++screens;
    }
    // One screen at the start and one after each of the six answers make 7; the bye command draws
    // none.
    EXPECT_EQ(screens, 7U);
    EXPECT_NE(fake.console.find("\x1b[2J"), std::string::npos);
    // With colour still on, escape sequences would stand between these texts and the end would not
    // match, so this shows that the second "@" undid the first.
    const std::string end = banner + "\r\n 14 minutes left\r\n\r\n" + mainPromptText + "!\r\r\n\r\n\r\nGoodbye, and thanks for calling.\r\n";
    EXPECT_EQ(fake.console.substr(fake.console.size() - end.size()), end);
}

TEST(SessionDriver, ColourWrapsTheBannerTimeLeftAndPrompt) {
    FakePlatform fake;
    install(fake);
    fake.tail = "/ansi";
    fake.typeLocal(" ");
    fake.typeLocal("!\r");
    runSession(fake);
    // The wipe is 25 blanks here and not 13, because it covers the colour codes as well: 8 bytes
    // for \x1b[32;40m, 13 for the words and 4 for \x1b[0m.
    const std::string expected = "\x1b[0m*** ZORVA ***\r\n\r\n\x1b[31;40m " + Door::programBanner +
                                 "\x1b[0m\r\n\r\n\x1b[32;40mPress any key\x1b[0m\r" + std::string(25, ' ') + "\r" +
                                 "\x1b[2J" + banner + "\r\n\x1b[33;40m 14 minutes left\x1b[0m\r\n\r\n" +
                                 "\x1b[36;40m" + mainPromptText + "\x1b[0m!\r\r\n";
    EXPECT_EQ(fake.console.substr(0, expected.size()), expected);
}

TEST(SessionDriver, WithoutLanguagesTheLanguageKeyDoesNothing) {
    FakePlatform fake;
    install(fake);
    // Names no LANGUAGE, so the name in front of .CMD is empty. The file added below under that
    // bare name gives the session its texts, the goodbye among them.
    fake.fileText("ZORVA.CFG") = dosLines({"LOGO LOGO.TXT", "TIMEOUT 60"});
    fake.addFile(".CMD", englishLanguage());
    fake.typeLocal(" ");
    fake.typeLocal("*\r");
    fake.typeLocal("!\r");
    runSession(fake);
    EXPECT_EQ(fake.console.find("1...."), std::string::npos);
    EXPECT_NE(fake.console.find("Goodbye"), std::string::npos);
}

}  // namespace
}  // namespace zorva::testing
