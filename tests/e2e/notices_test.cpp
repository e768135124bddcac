// The sysop's notices of the real binary: an installation that cannot start,
// a transfer program that is not there, and standard error on the caller's
// own line, where no notice may go.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/door_session.h"

namespace zorva::testing::e2e {
namespace {

namespace fs = std::filesystem;

// Notices are for the sysop: none of their words reach the caller.
void expectNoNoticeFor(Caller& caller) {
    // The notices this file expects on standard error open with this lower-case prefix, so finding
    // it on the caller's screen means one leaked.
    EXPECT_EQ(caller.received().find("zorva:"), std::string::npos) << printable(caller.received());
    // The tail of a notice is looked for by itself, so one that lost its prefix on the way is
    // still caught. The caller's own "+++Error reading" line has no bracket and a capital E, and
    // does not match.
    EXPECT_EQ(caller.received().find("(error "), std::string::npos) << printable(caller.received());
}

// Each case spoils its installation through `mistake`, runs a session to its end and compares
// standard error as a whole, so a second notice or a stray line fails as well as a wrong word.
TEST(E2eNotices, AnInstallationThatCannotStartTellsTheSysopWhy) {
    struct Case {
        const char* name;
        Line line;
        std::function<void(const fs::path&)> mistake;
        std::string notice;
    };
    // With "1.LOG" added the name has 305 characters, more than the 255 bytes that Linux file
    // systems commonly allow for one name. It is declared before `cases` because a lambda there
    // holds it by reference.
    const std::string longName(300, 'L');
    // The log's name is the LOGFILE value, the node number and ".LOG": "NOSUCH\ZORVA" on node 1
    // gives "NOSUCH\ZORVA1.LOG". A missing ZORVA.CFG is reported at 20000, a log that cannot be
    // opened at 300.
    const std::vector<Case> cases = {
        {"no ZORVA.CFG, the caller on stdio", Line::stdio, [](const fs::path& root) { fs::remove(root / "ZORVA.CFG"); },
         "zorva: ZORVA.CFG: no such file (error 53 at 20000)\n"},
        {"no ZORVA.CFG, the caller on a terminal", Line::pseudoTerminal,
         [](const fs::path& root) { fs::remove(root / "ZORVA.CFG"); },
         "zorva: ZORVA.CFG: no such file (error 53 at 20000)\n"},
        {"a LOGFILE in a missing directory", Line::stdio,
         [](const fs::path& root) { replaceInFile(root / "ZORVA.CFG", "LOGFILE ZORVA", "LOGFILE NOSUCH\\ZORVA"); },
         "zorva: the activity log NOSUCH\\ZORVA1.LOG: no such directory (error 76 at 300)\n"},
        {"a LOGFILE name too long", Line::pseudoTerminal,
         [&](const fs::path& root) { replaceInFile(root / "ZORVA.CFG", "LOGFILE ZORVA", "LOGFILE " + longName); },
         "zorva: the activity log " + longName + "1.LOG: a file name too long or not allowed (error 64 at 300)\n"},
        // The code stands for many errors of the system; the notice tells which.
        {"a log that is a symbolic link to itself", Line::stdio,
         [](const fs::path& root) { fs::create_symlink("ZORVA1.LOG", root / "ZORVA1.LOG"); },
         "zorva: the activity log ZORVA1.LOG: too many levels of symbolic links (error 75 at 300)\n"},
        {"a LOGFILE whose directory is a file", Line::pseudoTerminal,
         [](const fs::path& root) { replaceInFile(root / "ZORVA.CFG", "LOGFILE ZORVA", "LOGFILE LOGO.TXT\\ZORVA"); },
         "zorva: the activity log LOGO.TXT\\ZORVA1.LOG: no such directory (error 76 at 300)\n"},
    };
    inParallel(cases, [](const Case& c) {
        SessionOptions options;
        options.line = c.line;
        options.changeInstallation = c.mistake;
        DoorSession session(options);
        // Standard error and the directory are looked at only after the door has ended, when
        // nothing more can be added to them.
        session.finish();
        EXPECT_EQ(session.errors(), c.notice);
        expectNoNoticeFor(session.caller());
        // The caller is told; nothing is half written.
        EXPECT_NE(session.caller().received().find("This door is out of order right now."), std::string::npos)
            << printable(session.caller().received());
        for (const auto& entry : fs::directory_iterator(session.installation())) {
            // The looping ZORVA1.LOG is the test's own link, not something the door wrote.
            // symlink_status looks at the link itself, where following it would fail on the loop.
            if (fs::is_symlink(entry.symlink_status())) continue;
            EXPECT_NE(entry.path().extension(), ".LOG") << entry.path();
        }
    });
}

// A caller whose session cannot start is told so in one plain line on every
// kind of line, before the line is released; the sysop's notice is as
// always. At a local console that is also standard error, the notice stands
// below the screen's clear, not wiped by it.
TEST(E2eNotices, ACallerWhoseSessionCannotStartIsToldOnEveryKindOfLine) {
    const std::string outOfOrder = "This door is out of order right now. The sysop has been told.\r\n";
    struct Case {
        std::string name;
        Line line;
        // Chooses the mistake: true points LOGFILE at a missing directory, false removes
        // ZORVA.CFG.
        bool noLogDirectory;
    };
    std::vector<Case> cases;
    // Five kinds of line, each without ZORVA.CFG, and the LOGFILE case below make six sessions.
    // The local console is not among them, since its screen must show the notice that these
    // callers must not see.
    for (const Line line : {Line::pseudoTerminal, Line::stdio, Line::inheritedTerminal, Line::inheritedSocket,
                            Line::telnetSocket}) {
        cases.push_back({std::string(lineName(line)) + ", no ZORVA.CFG", line, false});
    }
    cases.push_back({"a pseudo-terminal, a LOGFILE in a missing directory", Line::pseudoTerminal, true});
    inParallel(cases, [&](const Case& c) {
        SessionOptions options;
        options.line = c.line;
        // Holding `c` by reference is sound because the session that runs this lives and ends
        // inside the same call.
        options.changeInstallation = [&](const fs::path& root) {
            if (c.noLogDirectory) replaceInFile(root / "ZORVA.CFG", "LOGFILE ZORVA", "LOGFILE NOSUCH\\ZORVA");
            else fs::remove(root / "ZORVA.CFG");
        };
        DoorSession session(options);
        EXPECT_TRUE(session.caller().expect(outOfOrder));
        // The door ends with status 0 even though no session could start; an empty optional, for
        // no exit status, would fail here too.
        EXPECT_EQ(session.finish(), std::optional<int>(0));
        // Bytes still on their way get a moment to arrive, or the check that nothing follows the
        // line could pass too early.
        session.caller().drain(Seconds{0.2});
        EXPECT_EQ(session.caller().unexpected(), "") << "nothing after the line";
        EXPECT_EQ(session.errors(), c.noLogDirectory
                                        ? "zorva: the activity log NOSUCH\\ZORVA1.LOG: no such directory (error 76 at 300)\n"
                                        : "zorva: ZORVA.CFG: no such file (error 53 at 20000)\n");
        expectNoNoticeFor(session.caller());
    });

    SessionOptions local;
    local.line = Line::local;
    local.arguments = {"TIME:30"};
    // Standard error and the screen are one here, so the notice is looked for in what the caller
    // received, and expectNoNoticeFor would be wrong.
    local.errorsOnLine = true;
    local.changeInstallation = [](const fs::path& root) { fs::remove(root / "ZORVA.CFG"); };
    DoorSession session(local);
    session.finish();
    session.caller().drain(Seconds{0.2});
    const std::string& screen = session.caller().received();
    // The last clear is the one that matters, as any clear after the notice would wipe it. With
    // the clear at offset 0 and the notice at 10 the test passes; with the clear at 90 it fails.
    // No clear at all is fine.
    const auto clear = screen.rfind("\x1b[2J");
    const auto notice = screen.find("zorva: ZORVA.CFG: no such file (error 53 at 20000)");
    ASSERT_NE(notice, std::string::npos) << printable(screen);
    EXPECT_TRUE(clear == std::string::npos || clear < notice) << printable(screen);
    // At the local console the notice itself tells what happened, so the line meant for callers
    // must not appear as well.
    EXPECT_EQ(screen.find("out of order"), std::string::npos) << printable(screen);
}

TEST(E2eNotices, ADszPathThatNamesNoProgramIsToldAndNotLogged) {
    SessionOptions options;
    // Nothing of this name is in the installation. The notice must give the path twice: as
    // configured, with its backslash, and as looked for on disk, with slashes.
    options.installation.dszPath = "DRIVERS\\NOSUCH";
    DoorSession session(options);
    Caller& caller = session.caller();
    ASSERT_TRUE(reachMainPrompt(caller));
    ASSERT_TRUE(openItem(caller, "small", 1, 1));
    ASSERT_TRUE(startDownload(caller, "z", "Zmodem Download: SMALL.BIN, "));
    // The failed transfer must return the caller to the key prompt and then to the list, with the
    // session still usable.
    ASSERT_TRUE(caller.expect(anyKey));
    caller.send(" ");
    ASSERT_TRUE(caller.expect(listPrompt(1)));
    caller.send("!\r");
    ASSERT_TRUE(caller.expect(goodbye));
    session.finish();
    EXPECT_EQ(session.errors(),
              "zorva: DSZPATH DRIVERS\\NOSUCH: the transfer program was not found or cannot be executed "
              "(exit status 127; looked for " + session.installation().string() +
                  "/DRIVERS/NOSUCH: no such file); no download took place\n");
    EXPECT_NE(caller.received().find(english::notSent), std::string::npos) << printable(caller.received());
    // Only start, use and log-off are expected: a download that never took place leaves no entry.
    EXPECT_EQ(session.logEvents(), (std::vector<std::string>{started, used, loggedOff}));
    expectNoNoticeFor(caller);
}

// What the system log holds from the process `pid`, when journald keeps it
// and lets us read it; nothing when it cannot be read.
std::optional<std::string> journalOf(pid_t pid) {
    if (findInPath("journalctl").empty()) return std::nullopt;
    // The tag and the process id keep out the notices of other doors, such as those of tests
    // running side by side. `-o cat` leaves just the message text, without time stamps.
    const std::string command = "journalctl -q -o cat -t zorva _PID=" + std::to_string(pid) + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string text;
    char buffer[4096];
    // The buffer has no terminating null, so exactly `n` bytes are appended. Reading on to the end
    // also lets journalctl finish before pclose waits for it.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    const int status = ::pclose(pipe);
    // A failed command counts as a journal that cannot be read. An empty text with status 0 is
    // different: it was read, and the notice may still come, so the caller of this function tries
    // again.
    if (status != 0) return std::nullopt;
    return text;
}

// A host that starts the door on a pseudo-terminal often leaves standard
// error on it: the notices then go to the system log, not to the caller.
TEST(E2eNotices, StandardErrorOnTheCallersLineGetsNoNotice) {
    SessionOptions options;
    options.line = Line::stdio;
    options.errorsOnLine = true;
    // Two faults that the session survives, so that notices arise while the caller is on: a
    // missing logo at the start, and an index of 2 lines where a multiple of 3 is needed, met when
    // database 2 is opened.
    options.changeInstallation = [](const fs::path& root) {
        fs::remove(root / "LOGO.TXT");
        writeFile(root / "DB/TOOLS/ZORVA.IDX", "HAMMER.TXT\nTOOL HAMMER\n");
    };
    DoorSession session(options);
    Caller& caller = session.caller();
    ASSERT_TRUE(caller.expect(" +++Error reading LOGO file\r\n"));
    ASSERT_TRUE(reachMainPrompt(caller));
    caller.send("+\r");
    ASSERT_TRUE(caller.expect(menuPrompt));
    caller.send("2\r");
    ASSERT_TRUE(caller.expect(anyKey));
    caller.send(" ");
    ASSERT_TRUE(caller.expect(menuPrompt));
    caller.send("q\r");
    ASSERT_TRUE(caller.expect(mainPrompt));
    caller.send("!\r");
    ASSERT_TRUE(caller.expect(goodbye));
    session.finish();
    expectNoNoticeFor(caller);
    EXPECT_EQ(caller.received().find("zorva-check"), std::string::npos) << printable(caller.received());
    EXPECT_EQ(session.errors(), "");
    // The log keeps the order of events: the logo's error comes before the database is used, the
    // index's error after it.
    EXPECT_EQ(session.logEvents(),
              (std::vector<std::string>{started, "malformed:  +++ERROR 53 IN LINE  500",
                                        "malformed:  +++Error reading LOGO file", " -- used Tools of the trade",
                                        "malformed:  +++ERROR 62 IN LINE  1300", loggedOff}));

    if (!fs::exists("/dev/log")) return;  // no system log to look in: the caller's screen is what counts
    // Listed in the order the door meets the faults; the wait below relies on the last one being
    // the last to arrive.
    const std::vector<std::string> notices = {
        "LOGO.TXT: no such file (error 53 at 500)",
        "ZORVA.IDX of DB\\TOOLS: 2 lines, not a multiple of 3 (error 62 at 1300)",
    };
    std::optional<std::string> journal;
    // The journal may take a notice in a little after the door has ended, so it is asked again
    // every 100 ms until the last notice is there or `patience` runs out. A journal that cannot be
    // read ends the wait at once.
    for (const auto until = Clock::now() + patience; Clock::now() < until;) {
        journal = journalOf(session.door().pid());
        if (!journal || journal->find(notices.back()) != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!journal) {
        std::fprintf(stderr, "the system log cannot be read here (journalctl): its notices are not checked\n");
        return;
    }
    // `journal` surely holds a text here. If the wait ran out, it is the last one read, and the
    // failure shows it.
    for (const auto& notice : notices) EXPECT_NE(journal->find(notice), std::string::npos) << *journal;
}

}  // namespace
}  // namespace zorva::testing::e2e
