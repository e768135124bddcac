/*
 * Drives the door from its command line to the point where a session begins or is given up, and
 * compares what it leaves behind. Each test installs a FakePlatform, changes its command tail,
 * files, keys or devices, and then starts the door; those changes must come first, since the
 * results are read from the fake afterwards. Console, remote line, diagnostics, files and the
 * ordered list of platform calls are separate records, which shows who was told what. Only the
 * keyword test builds a Door itself, to read its fields.
 */
#include <gtest/gtest.h>

#include <functional>

#include "support/installation.h"

namespace zorva::testing {
namespace {

// The blank lines are made by \n\r\n, a lone line feed before the CR LF pair, while the other
// lines end in \r\n. The text is compared exactly, so evening out the line ends breaks the first
// test.
const std::string usage =
    "    " + Door::programBanner + "\n\r\n"
    "Usage: ZORVA PORT:x TIME:y [/ANSI]\n\r\n"
    "Where:\r\n"
    "  PORT:x  'x' can be port 0 thru 8. If port 0 selected, no async I/O is done\r\n"
    "          and the console I/O may be redirected to COM1 or COM2.  Default is\r\n"
    "          0 (local mode).\n\r\n"
    "  TIME:y  'y' is the maximum time (minutes) a session may last.  It defaults\r\n"
    "          to 15 minutes.\n\r\n"
    "  /ANSI   Turn ANSI control codes on\n\r\n"
    "See ZORVA200.DOC for more information.\r\n";

TEST(StartUp, QuestionMarkAnywhereShowsTheUsageTextAndEnds) {
    // The third tail puts the question mark after valid arguments. These must not take effect: no
    // 1.LOG, and no reserve or initialise among the calls.
    for (const char* tail : {"?", "/?", "PORT:1 TIME:30 /?"}) {
        FakePlatform fake;
        install(fake);
        fake.tail = tail;
        EXPECT_EQ(runSession(fake), 0);
        EXPECT_EQ(fake.console, "\x1b[0m" + usage) << tail;
        EXPECT_EQ(fake.files.count("0.LOG") + fake.files.count("1.LOG"), 0U);
        EXPECT_EQ(fake.calls, (std::vector<std::string>{"clear screen", "show cursor", "cursor 23 1"}));
    }
}

// --help tells every argument and variable the door takes, and does nothing
// else: no screen cleared, no file opened, nothing for the sysop.
TEST(StartUp, HelpTellsEveryArgumentAndOpensNothing) {
    for (const char* tail : {"--help", "--HELP", "PORT:1 --help ?"}) {
        FakePlatform fake;
        install(fake);
        fake.tail = tail;
        EXPECT_EQ(runSession(fake), 0);
        const std::string& help = fake.console;
        // rfind from position 0 can match only at the front, so 0 means that the help begins with
        // this text and npos that it does not.
        EXPECT_EQ(help.rfind(Door::programBanner + "\r\n\r\nUsage: zorva [PORT:x] [TIME:y] [/ANSI] [DOOR32:path] [CHARSET:set] [NODES:n]\r\n", 0), 0U)
            << tail;
        for (const char* named : {"PORT:x", "TIME:y", "/ANSI", "DOOR32:path", "CHARSET:set", "NODES:n", "CP437", "UTF-8", "ASCII",
                                  "AUTO", "ZORVA_COMx", "fd:N", "stdio", "telnet:stdio", "telnet:fd:N", "/dev/ttyS",
                                  "ZORVA_DRIVE_X", "zorva ?"}) {
            EXPECT_NE(help.find(named), std::string::npos) << named;
        }
        EXPECT_TRUE(endsWith(help, "The exit status is always 0. See zorva(1) and ZORVA200.DOC.\r\n"));
        // Every line fits a screen of 80 columns.
        for (const std::string& line : splitDosLines(help)) EXPECT_LT(line.size(), 80U) << line;
        EXPECT_EQ(fake.files.count("0.LOG") + fake.files.count("1.LOG"), 0U);
        EXPECT_EQ(help.find("*** ZORVA ***"), std::string::npos);
        EXPECT_EQ(fake.diagnostics, "");
        EXPECT_EQ(fake.calls, (std::vector<std::string>{"cursor 23 1"}));
    }
}

TEST(StartUp, PortOutsideZeroToEightEndsWithTheMessage) {
    for (const char* tail : {"PORT:9", "PORT:-1"}) {
        FakePlatform fake;
        install(fake);
        fake.tail = tail;
        runSession(fake);
        EXPECT_EQ(fake.console, "\x1b[0mInvalid portnumber! Must be 0....8\r\n") << tail;
        EXPECT_TRUE(fake.files.find("9.LOG") == fake.files.end());
        // The console may be the caller's line: the sysop hears of it too.
        EXPECT_EQ(fake.diagnostics, std::string(tail) + " is not a port: it must be 0 to 8\n");
    }
}

TEST(StartUp, CommandLineKeywords) {
    struct Case {
        const char* tail;
        const char* log;
        int fossilPort;  // -1: local mode
        double deadline;
        bool ansi;
    };
    // The clock starts at 36000 and each minute adds 60: 20 minutes give 37200, the default 15
    // give 36900. The FOSSIL port is one below the port named. Halves do not carry up here: 8.5
    // gives port 8, and 2.5 minutes give 36120. TIME:0 gives 900 minutes, TIME:-5 a deadline
    // already past, and COM2 counts as port 0. XPORT:1 shows that the keyword is found inside a
    // word. The log's name keeps the argument as typed, so 02 and 2 have different logs.
    const Case cases[] = {
        {"", "0.LOG", -1, 36900, false},
        {"port:3 time:20 /ansi", "3.LOG", 2, 37200, true},
        {"  PORT:02", "02.LOG", 1, 36900, false},
        {"PORT:8.5", "8.5.LOG", 7, 36900, false},
        // Every form the door's number reader takes names its port.
        {"PORT:&H2", "&H2.LOG", 1, 36900, false},
        {"PORT:2.4", "2.4.LOG", 1, 36900, false},
        {"PORT:+2", "+2.LOG", 1, 36900, false},
        {"port:2", "2.LOG", 1, 36900, false},
        {"PORT:0.5", "0.5.LOG", -1, 36900, false},
        {"PORT:COM2", "COM2.LOG", -1, 36900, false},
        {"PORT: 1", ".LOG", -1, 36900, false},
        {"TIME:30 PORT:1", "1.LOG", 0, 37800, false},
        {"XPORT:1 TIME:2.5", "1.LOG", 0, 36120, false},
        {"TIME:0", "0.LOG", -1, 36000 + 900 * 60, false},
        {"TIME:-5", "0.LOG", -1, 35700, false},
    };
    for (const auto& c : cases) {
        FakePlatform fake;
        install(fake);
        fake.tail = c.tail;
        Door door(fake);
        // No keys are typed. The line is hung up in advance and endsSession takes up the session's
        // end, so the fields of door can still be read after it.
        fake.hangUp();
        endsSession([&] { door.startUp(); });
        EXPECT_EQ(fake.files.count(c.log), 1U) << c.tail;
        EXPECT_EQ(door.localMode, c.fossilPort < 0) << c.tail;
        if (c.fossilPort >= 0) {
            // The port is named to the platform as soon as it is read, and
            // the driver started on it after the log is open.
            EXPECT_EQ(fake.calls[2], "reserve " + std::to_string(c.fossilPort)) << c.tail;
            EXPECT_EQ(fake.calls[3], "initialise " + std::to_string(c.fossilPort)) << c.tail;
        }
        EXPECT_DOUBLE_EQ(door.sessionDeadline, c.deadline) << c.tail;
        EXPECT_EQ(door.ansiOn, c.ansi) << c.tail;
    }
}


// Without PORT the log would be 0.LOG, so its absence shows that the number is refused before the
// log is opened.
TEST(StartUp, NumberTooLargeForItsFieldEndsBeforeAnythingIsLogged) {
    FakePlatform fake;
    install(fake);
    fake.tail = "TIME:40000";
    runSession(fake);
    EXPECT_EQ(fake.files.count("0.LOG"), 0U);
    EXPECT_EQ(fake.console.find("Press any key"), std::string::npos);
}

TEST(StartUp, MissingFossilDriverIsLoggedThenEnds) {
    FakePlatform fake;
    install(fake);
    fake.tail = "PORT:2";
    fake.fossilPresent = false;
    runSession(fake);
    // The message with its CR LF is 32 characters long, so a changed text needs a changed number.
    // On a shorter console the subtraction wraps and substr throws.
    EXPECT_EQ(fake.console.substr(fake.console.size() - 32), "FOSSIL driver cannot be found!\r\n");
    // The whole file is compared: the first line is there although the driver is missing, and the
    // failure adds no line of its own.
    EXPECT_EQ(fake.fileText("2.LOG"), "12-22-2026, 10:00:00 -- Zorva started on PORT:2\r\n");
    EXPECT_TRUE(fake.line.empty());
    // Still in local mode: no pause, no purge, no release.
    EXPECT_EQ(fake.calls.back(), "cursor 23 1");
    EXPECT_FLOAT_EQ(fake.clock, 36000);
}

// A session that cannot start (any failure before the logo) tells a caller
// on a remote line so in one plain line before the line is released; the
// sysop's notice, the codes and the trap's messages on the console are as
// they were. A local session's console keeps the trap's messages alone; a
// failure with a course of its own (the logo) is no failure to start.
TEST(StartUp, ASessionThatCannotStartTellsItsRemoteCallerInOnePlainLine) {
    const std::string outOfOrder = "This door is out of order right now. The sysop has been told.\r\n";
    const struct Case {
        const char* name;
        std::string tail;
        std::function<void(FakePlatform&)> mistake;
        std::string notice;  // the first one
        bool told;
    } cases[] = {
        {"no ZORVA.CFG", "PORT:1", [](FakePlatform& f) { f.files.erase("ZORVA.CFG"); },
         "ZORVA.CFG: no such file (error 53 at 20000)\n", true},
        {"no first language file", "PORT:1", [](FakePlatform& f) { f.files.erase("ENGLISH.CMD"); },
         "ENGLISH.CMD: no such file (error 53 at 21000)\n"
         "the first language ENGLISH.CMD gave the door none of its texts, so the session cannot start\n",
         true},
        {"a log that cannot be opened", "PORT:1", [](FakePlatform& f) { f.files["1.LOG"].openError = 70; },
         "the activity log 1.LOG: permission denied (error 70 at 300)\n", true},
        {"a node lock that cannot be made", "PORT:1 NODES:2",
         [](FakePlatform& f) { f.files["1.LCK"].openError = 70; },
         "the node lock 1.LCK: permission denied (error 70 at 300)\n", true},
        {"a time limit too large", "PORT:1 TIME:40000", [](FakePlatform&) {},
         "start-up: a number too large (error 6 at 200)\n", true},
        {"a disk too full for the first line", "PORT:1", [](FakePlatform& f) { f.diskRoom = 10; },
         "the activity log 1.LOG: disk full (error 61 at 21100)\n", true},
        {"no ZORVA.CFG, a local session", "", [](FakePlatform& f) { f.files.erase("ZORVA.CFG"); },
         "ZORVA.CFG: no such file (error 53 at 20000)\n", false},
        {"no logo: the session goes on", "PORT:1", [](FakePlatform& f) { f.files.erase("LOGO.TXT"); },
         "LOGO.TXT: no such file (error 53 at 500)\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform fake;
        install(fake);
        // The mistake must follow install, which lays down the files; an erase before it would
        // have no effect. Using files[...] for an openError also creates the entry that carries
        // it.
        c.mistake(fake);
        fake.tail = c.tail;
        // These serve the case without a logo, whose session goes on: a key for the any-key wait,
        // then a line at the prompt.
        fake.type(" ");
        fake.type("!\r");
        runSession(fake);
        EXPECT_FALSE(fake.ranOut);
        EXPECT_TRUE(fake.diagnostics.starts_with(c.notice)) << fake.diagnostics;
        if (c.told) {
            // Equality rather than a search: the remote caller must get this line and nothing
            // before it, neither logo nor banner.
            EXPECT_EQ(fake.line, outOfOrder);
            EXPECT_TRUE(endsWith(fake.console, outOfOrder)) << printable(fake.console);
            // The end pause lets the line take it; then the line is released.
            const std::vector<std::string> end(fake.calls.end() - 4, fake.calls.end());
            EXPECT_EQ(end, (std::vector<std::string>{"purge output 0", "purge input 0", "deinitialise 0", "cursor 23 1"}));
            EXPECT_GE(fake.steadySeconds(), 36003.0);
        } else {
            // A failed local session and a remote one that goes on both come here, so the text
            // must be missing from line and console alike.
            EXPECT_EQ(fake.line.find("out of order"), std::string::npos) << printable(fake.line);
            EXPECT_EQ(fake.console.find("out of order"), std::string::npos) << printable(fake.console);
        }
    }
}

TEST(StartUp, MultiLinkIsCalledAndAnnounced) {
    FakePlatform fake;
    install(fake);
    fake.multiLink = 0x1234;
    fake.typeLocal(" ");
    fake.typeLocal("!\r");
    runSession(fake);
    EXPECT_NE(fake.console.find("MultiLink detected.\r\n"), std::string::npos);
    // Without PORT the session is local, so MultiLink has the place in the calls where a session
    // on a port has its reserve.
    EXPECT_EQ(fake.calls[2], "multilink 1792 0");
    EXPECT_EQ(fake.calls[3], "multilink 512 0");  // the first wait yields through MultiLink
}

TEST(StartUp, LogoFailureIsReportedAndTheSessionGoesOn) {
    // Two ways to have no logo: the configuration names none, logged as error 64, or the named
    // file is gone, logged as error 53. The console shows the same for both.
    for (const bool noLogoLine : {false, true}) {
        FakePlatform fake;
        install(fake);
        if (noLogoLine) fake.fileText("ZORVA.CFG") = dosLines({"LANGUAGE english", "TIMEOUT 60"});
        else fake.files.erase("LOGO.TXT");
        fake.typeLocal(" ");
        fake.typeLocal("!\r");
        runSession(fake);
        const std::string shown =
            "\x1b[0m +++Error reading LOGO file\r\nAarrgghh!\r\n\r\n " + Door::programBanner + "\r\n\r\n";
        EXPECT_EQ(fake.console.substr(0, shown.size()), shown);
        const std::string log = fake.fileText("0.LOG");
        const std::string code = noLogoLine ? "64" : "53";
        // Beginning the search text with PORT:0 ties the error lines to the place right after the
        // log's first line.
        EXPECT_NE(log.find("PORT:0\r\n +++ERROR " + code + " IN LINE  500\r\n +++Error reading LOGO file\r\n"),
                  std::string::npos) << log;
    }
}

TEST(StartUp, EmptyLogoShowsNothing) {
    FakePlatform fake;
    install(fake);
    fake.fileText("LOGO.TXT").clear();
    fake.typeLocal(" ");
    fake.typeLocal("!\r");
    runSession(fake);
    // Seven characters: four of the reset sequence, CR, LF and the space that leads the banner
    // line. A logo or an error message would stand in between.
    EXPECT_EQ(fake.console.substr(0, 7), "\x1b[0m\r\n ");
}

}  // namespace
}  // namespace zorva::testing
