// A whole session of the real binary: the caller on a pseudo-terminal line,
// the echo of what is typed, the ends of a remote session, the console's
// terminal in raw mode while the door runs and as found after every end, and
// after a fatal signal too.
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <string>
#include <vector>

#include "e2e/door_session.h"

namespace zorva::testing::e2e {
namespace {

TEST(E2eSession, ARemoteCallerSeesTheScreensTypesAndLeaves) {
    DoorSession session;
    Caller& caller = session.caller();

    ASSERT_TRUE(caller.expect(anyKey));
    // The logo is the first thing on the line, then the programme's banner.
    EXPECT_TRUE(caller.received().starts_with(logoFirstLine + "\r\nA logo of two lines\r\n"))
        << printable(caller.received());
    EXPECT_NE(caller.received().find("\r\n" + programBannerStart), std::string::npos) << printable(caller.received());
    caller.send(" ");
    ASSERT_TRUE(caller.expectMatch("\r\n" + banner + "\r\n (29|30) minutes left\r\n\r\n"));
    ASSERT_TRUE(caller.expectNext(mainPrompt));

    // A letter comes back as typed; an answer that is no command shows the
    // main screen again.
    caller.send("x");
    ASSERT_TRUE(caller.expectNext("x"));
    caller.send("\r");
    ASSERT_TRUE(caller.expectNext("\r\r\n" + std::string("\r\n") + banner));
    ASSERT_TRUE(caller.expect(mainPrompt));
    EXPECT_EQ(caller.received().find('\x1b'), std::string::npos) << "colour is off until the caller turns it on";

    caller.send("@\r");
    ASSERT_TRUE(caller.expectNext("@\r\r\n\x1b[2J\x1b[H\r\n" + banner));
    ASSERT_TRUE(caller.expectMatch("\r\n\x1b\\[33;40m (29|30) minutes left\x1b\\[0m\r\n\r\n"));
    ASSERT_TRUE(caller.expectNext("\x1b[36;40m" + mainPrompt + "\x1b[0m"));

    // In the search screen the typed "q" is the QUIT command "Q": back to the
    // database menu, with no search made.
    caller.send("+\r");
    ASSERT_TRUE(caller.expect(menuPrompt));
    caller.send("1\r");
    ASSERT_TRUE(caller.expect(keywordPrompt + "\x1b[0m"));
    caller.send("q");
    ASSERT_TRUE(caller.expectNext("q"));
    caller.send("\r");
    ASSERT_TRUE(caller.expectNext("\r\r\n\x1b[2J\x1b[H\r\n" + banner));
    ASSERT_TRUE(caller.expect(menuPrompt));
    caller.send("\r");
    ASSERT_TRUE(caller.expect(mainPrompt + "\x1b[0m"));

    caller.send("!\r");
    ASSERT_TRUE(caller.expectNext("!\r\r\n\r\n\r\n" + goodbye + "\r\n"));
    session.finish();
    caller.readUntilGone(patience);
    EXPECT_EQ(caller.unexpected(), "") << "nothing comes after the goodbye";
    EXPECT_EQ(session.logEvents(), (std::vector<std::string>{started, used, loggedOff}));
}

TEST(E2eSession, HangUpAndSignalsEndARemoteSessionInOrder) {
    struct End {
        std::string name;
        int signal;  // 0: the caller hangs up
        std::vector<std::string> log;
        bool consoleOnTerminal;
    };
    std::vector<End> ends;
    for (const bool onTerminal : {false, true}) {
        const std::string console = onTerminal ? ", console on a pseudo-terminal" : ", console to a file";
        ends.push_back({"the caller hangs up" + console, 0, {started, carrierDropped}, onTerminal});
        ends.push_back({"SIGHUP" + console, SIGHUP, {started, carrierDropped}, onTerminal});
        ends.push_back({"SIGTERM" + console, SIGTERM, {started, endedBySystem}, onTerminal});
        ends.push_back({"SIGINT" + console, SIGINT, {started, endedBySystem}, onTerminal});
    }
    inParallel(ends, [](const End& end) {
        SessionOptions options;
        options.consoleOnTerminal = end.consoleOnTerminal;
        DoorSession session(options);
        ASSERT_TRUE(reachMainPrompt(session.caller()));
        if (end.consoleOnTerminal) {
            const auto running = terminalSettings(session.consoleCopy());
            ASSERT_TRUE(running.has_value());
            EXPECT_EQ(running->c_lflag & (ICANON | ECHO | ISIG), 0U) << describeSettings(*running);
        }
        if (end.signal == 0) session.caller().hangUp();
        else session.door().signal(end.signal);
        session.finish(grace);
        EXPECT_EQ(session.logEvents(), end.log);
        const bool carrierLost = end.log.back() == carrierDropped;
        // On a terminal the notice is followed by where the cursor is left.
        const std::string console = session.console();
        if (end.consoleOnTerminal) {
            EXPECT_EQ(console.find("\nCarrier Dropped") != std::string::npos, carrierLost) << printable(console);
        } else {
            EXPECT_EQ(console.ends_with("\r\nCarrier Dropped"), carrierLost) << printable(console);
        }
        EXPECT_EQ(session.caller().received().find("Carrier Dropped"), std::string::npos);
        if (end.consoleOnTerminal) {
            ASSERT_TRUE(session.foundConsoleSettings().has_value());
            const auto after = terminalSettings(session.consoleCopy());
            ASSERT_TRUE(after.has_value());
            EXPECT_TRUE(sameSettings(*after, *session.foundConsoleSettings()))
                << "found:  " << describeSettings(*session.foundConsoleSettings())
                << "\nafter:  " << describeSettings(*after);
        }
    });
}

TEST(E2eSession, TheLocalTerminalIsRawWhileTheDoorRunsAndAsFoundAfterEveryEnd) {
    struct End {
        const char* name;
        int signal;  // 0: the bye command
    };
    const std::vector<End> ends = {
        {"the bye command", 0}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
    inParallel(ends, [](const End& end) {
        SessionOptions options;
        options.line = Line::local;
        options.arguments = {"TIME:30"};
        DoorSession session(options);
        Caller& console = session.caller();
        ASSERT_TRUE(session.foundSettings().has_value());
        const termios found = *session.foundSettings();
        ASSERT_TRUE(found.c_lflag & ICANON) << "a fresh pseudo-terminal edits lines";

        ASSERT_TRUE(console.expect(anyKey));
        const auto running = terminalSettings(session.lineCopy());
        ASSERT_TRUE(running.has_value());
        EXPECT_EQ(running->c_lflag & (ICANON | ECHO | ISIG), 0U) << describeSettings(*running);
        EXPECT_EQ(running->c_iflag & (IXON | ICRNL), 0U) << describeSettings(*running);
        console.send(" ");
        ASSERT_TRUE(console.expect(mainPrompt));

        if (end.signal == 0) {
            console.send("!\r");
            ASSERT_TRUE(console.expect(goodbye));
            session.finish();
        } else {
            session.door().signal(end.signal);
            session.finish(grace);
        }
        const auto after = terminalSettings(session.lineCopy());
        ASSERT_TRUE(after.has_value());
        EXPECT_TRUE(sameSettings(*after, found)) << "found:  " << describeSettings(found)
                                                 << "\nafter:  " << describeSettings(*after);
        const std::vector<std::string> log =
            end.signal == 0 ? std::vector<std::string>{" -- Zorva started on PORT:0", loggedOff}
                            : std::vector<std::string>{" -- Zorva started on PORT:0", endedBySystem};
        EXPECT_EQ(session.logEvents(), log);
    });
}

// A fatal signal, sent or caught, ends the door on the spot; the console's
// terminal is put back as found before it dies, so the sysop's shell is not
// left raw.
TEST(E2eSession, AFatalSignalLeavesTheLocalTerminalAsFound) {
    struct Fatal {
        const char* name;
        int signal;
    };
    const std::vector<Fatal> fatals = {{"SIGSEGV", SIGSEGV}, {"SIGABRT", SIGABRT}, {"SIGQUIT", SIGQUIT},
                                       {"SIGBUS", SIGBUS},   {"SIGFPE", SIGFPE},   {"SIGILL", SIGILL}};
    inParallel(fatals, [](const Fatal& fatal) {
        SessionOptions options;
        options.line = Line::local;
        options.arguments = {"TIME:30"};
        DoorSession session(options);
        ASSERT_TRUE(session.foundSettings().has_value());
        ASSERT_TRUE(reachMainPrompt(session.caller()));
        const auto running = terminalSettings(session.lineCopy());
        ASSERT_TRUE(running.has_value());
        ASSERT_EQ(running->c_lflag & (ICANON | ECHO | ISIG), 0U) << describeSettings(*running);

        session.door().signal(fatal.signal);
        // Killed by the signal, or ended by a sanitizer's report of it.
        const auto code = session.door().waitForExit(grace, [&session] { session.caller().drain(); });
        ASSERT_TRUE(code.has_value());
        EXPECT_NE(*code, 0) << "standard error: " << session.errors();
        const auto after = terminalSettings(session.lineCopy());
        ASSERT_TRUE(after.has_value());
        EXPECT_TRUE(sameSettings(*after, *session.foundSettings()))
            << "found:  " << describeSettings(*session.foundSettings()) << "\nafter:  " << describeSettings(*after);
    });
}

}  // namespace
}  // namespace zorva::testing::e2e
