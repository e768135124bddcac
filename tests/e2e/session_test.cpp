// A whole session of the real binary: the caller on a pseudo-terminal line,
// the echo of what is typed, the ends of a remote session, and the local
// console's terminal in raw mode while the door runs and as found after.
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
    ASSERT_TRUE(caller.expectNext("@\r\r\n\x1b[2J\r\n" + banner));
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
    ASSERT_TRUE(caller.expectNext("\r\r\n\x1b[2J\r\n" + banner));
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
        const char* name;
        int signal;  // 0: the caller hangs up
        std::vector<std::string> log;
    };
    const std::vector<End> ends = {
        {"the caller hangs up", 0, {started, carrierDropped}},
        {"SIGHUP", SIGHUP, {started, carrierDropped}},
        {"SIGTERM", SIGTERM, {started}},
        {"SIGINT", SIGINT, {started}},
    };
    inParallel(ends, [](const End& end) {
        DoorSession session;
        ASSERT_TRUE(reachMainPrompt(session.caller()));
        if (end.signal == 0) session.caller().hangUp();
        else session.door().signal(end.signal);
        session.finish(grace);
        EXPECT_EQ(session.logEvents(), end.log);
        const bool carrierLost = end.log.back() == carrierDropped;
        EXPECT_EQ(session.console().ends_with("\r\nCarrier Dropped"), carrierLost) << printable(session.console());
        EXPECT_EQ(session.caller().received().find("Carrier Dropped"), std::string::npos);
    });
}

TEST(E2eSession, TheLocalTerminalIsRawWhileTheDoorRunsAndAsFoundAfterEveryEnd) {
    struct End {
        const char* name;
        int signal;  // 0: the bye command
    };
    const std::vector<End> ends = {{"the bye command", 0}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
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
                            : std::vector<std::string>{" -- Zorva started on PORT:0"};
        EXPECT_EQ(session.logEvents(), log);
    });
}

}  // namespace
}  // namespace zorva::testing::e2e
