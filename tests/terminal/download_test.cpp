/*
 * Plays whole sessions against a FakePlatform to pin down what a download does to the screen, the
 * line, the log and the driver's command line. Most tests go through download(), which queues
 * every key before runSession() starts and returns what the caller saw. The fake's fields set
 * beforehand choose how the transfer goes, and its recorded calls, transfers and files are checked
 * afterwards. A test that needs other timing or another language file sets up its session itself.
 */
#include <gtest/gtest.h>

#include "retrieval/retrieval_fixture.h"

namespace zorva::testing {
namespace {

// A caller on PORT:1 who opens item 1 of DB\PETS and answers the viewer and
// the protocol question.
std::string download(FakePlatform& fake, std::initializer_list<std::string> answers,
                     const std::string& config = "DSZPATH c:\\dsz\\dsz") {
    install(fake);
    fake.fileText("ZORVA.CFG") = dosLines({"LOGO LOGO.TXT", "TIMEOUT 60", config, "LANGUAGE english"});
    addDatabase(fake, "DB\\PETS", 1, [](int) { return "DOG"; }, [](int) { return 40; });
    // A command tail set by the test is kept. Without PORT:1 in it the session is local and the
    // keys go to the local keyboard: "TIME:30" is local, "PORT:1 TIME:1" is not.
    if (fake.tail.empty()) fake.tail = "PORT:1";
    const bool local = fake.tail.find("PORT:1") == std::string::npos;
    auto type = [&](const std::string& keys) { local ? fake.typeLocal(keys) : fake.type(keys); };
    for (const char* a : {" ", "+\r", "1\r", "dog\r", "1\r"}) type(a);
    for (const auto& a : answers) type(a);
    // These keys lead from the item out of the session. They are queued in every case, also where
    // the session ends sooner and leaves them unread.
    for (const char* a : {"q\r", "q\r", "\r", "!\r"}) type(a);
    runSession(fake);
    return fake.line;
}

// Its length matters as well as its text: the first test derives from it the number of blanks that
// wipe the question off the screen.
const std::string prompt = "[X]modem, [Y]modem, [B]atch-Ymodem, [Z]modem, [Q]uit? ";

TEST(Download, AnnouncesTheTransferAndRunsTheDriverOnTheLine) {
    FakePlatform fake;
    const std::string screen = download(fake, {"d\r", "z\r", " "});
    const std::string item = "DB\\PETS\\ITEM1.TXT";
    // The prompt has 54 characters and the echoed answer one more, so 55 blanks overwrite the
    // question before the carriage return puts the announcement in its place.
    EXPECT_NE(screen.find(prompt + "z\r" + std::string(prompt.size() + 1, ' ') + "\rZmodem Download: ITEM1.TXT, " +
                          std::to_string(fake.files[item].content.size()) + " bytes\r\n\r\n\r\n\r\nPress any key"),
              std::string::npos) << screen;
    EXPECT_EQ(screen.find("C:\\DSZ"), std::string::npos);  // the command line is not shown to the caller
    ASSERT_EQ(fake.transfers.size(), 1U);
    EXPECT_EQ(fake.transfers[0].program, "C:\\DSZ\\DSZ");
    EXPECT_EQ(fake.transfers[0].arguments,
              (std::vector<std::string>{"port", "1", "pQ0", "pB4096", "sz", "-bck", item}));
    // Counted from 0: "port", "1", "pQ0", "pB4096", "sz" and "-bck" are 0 to 5, and the item's
    // path is 6.
    EXPECT_EQ(fake.transfers[0].pathArgument, 6);
    // The line is let go before the driver and taken up again after it.
    const auto at = std::find_if(fake.calls.begin(), fake.calls.end(), [](const std::string& c) { return c.rfind("transfer", 0) == 0; });
    ASSERT_NE(at, fake.calls.end());
    // Six calls in a row: the four before the transfer, the transfer itself and the one after it.
    // Comparing them as one piece also proves that nothing comes in between, such as output to a
    // line already let go.
    EXPECT_EQ(std::vector<std::string>(at - 4, at + 2),
              (std::vector<std::string>{"cursor 25 1", "purge output 0", "purge input 0", "deinitialise 0",
                                        "transfer 0 C:\\DSZ\\DSZ [port] [1] [pQ0] [pB4096] [sz] [-bck] [" + item + "]",
                                        "initialise 0"}));
    // The last digit of the seconds is left open, so the test does not depend on how many seconds
    // the session took to get here.
    EXPECT_NE(fake.fileText("1.LOG").find("\r\n            10:00:0"), std::string::npos);
    EXPECT_NE(fake.fileText("1.LOG").find(" - Download: DB\\PETS\\ITEM1.TXT\r\n"), std::string::npos);
}

TEST(Download, CommandLineForEveryProtocol) {
    // With DSZPATH the upper-cased path is the program and "port 1" follows. Without it the
    // command line begins with the port number, so "1" turns up as the program. HANDSHAKE Slow
    // adds "ha slow", "x" and "y" differ only in "-ck", and the capital Z shows that case does not
    // matter.
    const struct {
        const char* answer;
        const char* config;
        std::vector<std::string> words;  // program, then arguments without the item's path
    } cases[] = {
        {"x\r", "DSZPATH c:\\dsz\\dsz", {"C:\\DSZ\\DSZ", "port", "1", "pQ0", "pB4096", "sx"}},
        {"b\r", "DSZPATH dsz", {"DSZ", "port", "1", "pQ0", "pB4096", "sb", "-bck"}},
        {"y\r", "HANDSHAKE Slow", {"1", "ha", "slow", "pQ0", "pB4096", "sx", "-ck"}},
        {"Z\r", "; no driver", {"1", "pQ0", "pB4096", "sz", "-bck"}},
    };
    for (const auto& c : cases) {
        FakePlatform fake;
        download(fake, {"d\r", c.answer, " "}, c.config);
        ASSERT_EQ(fake.transfers.size(), 1U) << c.answer;
        std::vector<std::string> words = {fake.transfers[0].program};
        // The last argument is the item's path, the same in each case, and is left out of the
        // comparison.
        words.insert(words.end(), fake.transfers[0].arguments.begin(), fake.transfers[0].arguments.end() - 1);
        EXPECT_EQ(words, c.words) << c.answer;
    }
}

TEST(Download, LocalModeShowsTheCommandLineAndRunsNothing) {
    FakePlatform fake;
    fake.tail = "TIME:30";
    download(fake, {"d\r", "b\r", " "}, "HANDSHAKE Both");
    // Port 0 stands at the head of the command line in local mode, and the log read below is 0.LOG
    // accordingly.
    EXPECT_NE(fake.console.find(" bytes\r\n\r\n0 ha both pQ0 pB4096 sb -bck DB\\PETS\\ITEM1.TXT\r\n\r\n\r\nPress any key"),
              std::string::npos);
    EXPECT_TRUE(fake.transfers.empty());
    EXPECT_EQ(fake.fileText("0.LOG").find("Download"), std::string::npos);
    EXPECT_NE(std::find(fake.calls.begin(), fake.calls.end(), "cursor 25 1"), fake.calls.end());
}

TEST(Download, QuitReturnsToTheSamePageAndOtherAnswersLeaveTheItem) {
    // The answer is compared as a whole: "zz" and "z " with its trailing blank are not taken for
    // "z", and like an empty answer they leave the item without a transfer.
    const struct {
        const char* answer;
        bool pageAgain;
    } cases[] = {{"q\r", true}, {"\r", false}, {"zz\r", false}, {"z \r", false}};
    for (const auto& c : cases) {
        FakePlatform fake;
        const std::string screen = download(fake, {"d\r", c.answer});
        // The heading is printed each time the page is drawn, so 2 means that the page was shown
        // again after the question and 1 that the item was left.
        EXPECT_EQ(occurrences(screen, "==> ITEM1.TXT"), c.pageAgain ? 2U : 1U) << c.answer;
        EXPECT_TRUE(fake.transfers.empty());
        EXPECT_EQ(occurrences(screen, "Download: "), 0U);
        EXPECT_FALSE(fake.ranOut);
    }
}

TEST(Download, OnlyACleanTransferIsLogged) {
    FakePlatform fake;
    // The driver runs but ends with a non-zero exit code: the log entry is withheld, while the
    // session goes on to its usual goodbye.
    fake.transferExit = 1;
    const std::string screen = download(fake, {"d\r", "z\r", " "});
    EXPECT_EQ(fake.transfers.size(), 1U);
    EXPECT_EQ(fake.fileText("1.LOG").find("Download"), std::string::npos);
    EXPECT_TRUE(endsWith(screen, "Goodbye, and thanks for calling.\r\n"));
}

TEST(Download, HangUpDuringTheTransferEndsWithTheCarrierLine) {
    FakePlatform fake;
    fake.hangUpDuringTransfer = true;
    download(fake, {"d\r", "z\r"});
    const std::string& log = fake.fileText("1.LOG");
    EXPECT_TRUE(endsWith(log, " -- Carrier dropped...\r\n")) << log;
    EXPECT_EQ(log.find("Download"), std::string::npos);
}

TEST(Download, HangUpDuringTheAnnouncementStartsNoTransfer) {
    FakePlatform fake;
    // Set up by hand because download() queues further keys after the answers, whereas here the
    // hang-up has to follow directly on the "z".
    install(fake);
    fake.fileText("ZORVA.CFG") = dosLines({"LOGO LOGO.TXT", "TIMEOUT 60", "DSZPATH dsz", "LANGUAGE english"});
    addDatabase(fake, "DB\\PETS", 1, [](int) { return "DOG"; });
    fake.tail = "PORT:1";
    for (const char* a : {" ", "+\r", "1\r", "dog\r", "1\r", "d\r", "z\r"}) fake.type(a);
    fake.hangUp(1.0F);  // a second into the two seconds before the transfer
    runSession(fake);
    EXPECT_TRUE(fake.transfers.empty());
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "deinitialise 0"), 1) << "the line is let go once, at the end";
    EXPECT_TRUE(endsWith(fake.fileText("1.LOG"), " -- Carrier dropped...\r\n")) << fake.fileText("1.LOG");
    EXPECT_FALSE(fake.ranOut);
}

// The transfer gets the session's time left and no more; one that is still
// running then is ended, and the session ends as the time limit ends it:
// "Your time is up." to the caller, its line in the log, no download.
TEST(Download, ATransferThatOutlastsTheSessionsTimeEndsTheSessionAsTheLimitDoes) {
    FakePlatform fake;
    fake.tail = "PORT:1 TIME:1";
    // Ten minutes against a limit of one, so the transfer cannot end by itself within the
    // session's time.
    fake.transferSeconds = 600;
    download(fake, {"d\r", "z\r"});
    ASSERT_EQ(fake.transferAllowances.size(), 1U);
    // A minute less what the session took to reach the download.
    EXPECT_GT(fake.transferAllowances[0], 50.0F);
    EXPECT_LE(fake.transferAllowances[0], 60.0F);
    EXPECT_TRUE(endsWith(fake.line, "\r\nYour time is up.")) << fake.line.substr(fake.line.size() - 80);
    const std::string& log = fake.fileText("1.LOG");
    EXPECT_EQ(log.find("Download"), std::string::npos) << log;
    // The session starts at 10:00:00 and its one minute ends at 10:01:00; had the transfer run its
    // full length, the time would be past 10:10.
    EXPECT_TRUE(endsWith(log, "            10:01:00 -- Time limit reached\r\n")) << log;
    EXPECT_FALSE(fake.ranOut);
}

TEST(Download, LineThatCannotBeTakenUpAgainEnds) {
    FakePlatform fake;
    // The first initialise, at the start of the session, succeeds; the one after the transfer
    // fails. The message can then go only to the console, which the check on the line confirms.
    fake.initialiseFailuresAfter = 1;
    download(fake, {"d\r", "z\r"});
    EXPECT_TRUE(endsWith(fake.console, "FOSSIL driver cannot be found!\r\n"));
    EXPECT_EQ(fake.line.find("FOSSIL"), std::string::npos);
    EXPECT_EQ(fake.fileText("1.LOG").find("Download"), std::string::npos);
}

TEST(Download, NoProcessAtAllGoesToTheTrap) {
    FakePlatform fake;
    // Unlike a non-zero exit code, this is a failure to run the driver at all, and it ends up in
    // the log as an error with its number.
    fake.transferError = 7;
    download(fake, {"d\r", "z\r"});
    EXPECT_TRUE(endsWith(fake.fileText("1.LOG"), " +++ERROR 7 IN LINE  1620\r\n"));
}

TEST(Download, LanguageWithoutDownloadTakesTheKeyAsNextPage) {
    FakePlatform fake;
    install(fake);
    fake.fileText("ENGLISH.CMD") = englishLanguage() + dosLines({});
    std::string text = englishLanguage();
    // 19 is the length of the entry with its line end: 8 + 1 + 8 + 2. The entry must be present,
    // as erase() throws when find() returns npos.
    text.erase(text.find("DOWNLOAD Download\r\n"), 19);
    fake.fileText("ENGLISH.CMD") = text;
    addDatabase(fake, "DB\\PETS", 1, [](int) { return "DOG"; }, [](int) { return 40; });
    // The item's 40 lines take more than one page, so there is a next page to turn to. The "d" is
    // typed as well, to show that it no longer brings up the protocol question.
    const std::string screen = session(fake, {"+\r", "1\r", "dog\r", "1\r", "\xff\r", "d\r", "q\r", "q\r", "\r"});
    EXPECT_NE(screen.find("\r\n[P]revious, [N]ext, [Q]uit, [!]Bye? "), std::string::npos);
    EXPECT_NE(screen.find("Line 1.20\r\n"), std::string::npos);  // the code-255 key paged on
    EXPECT_EQ(screen.find("[X]modem"), std::string::npos);
}

}  // namespace
}  // namespace zorva::testing
