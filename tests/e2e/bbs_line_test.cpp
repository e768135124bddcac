// The door as today's BBS software starts it: the caller on the door's own
// standard input and output (stdio), or on a descriptor handed over open
// (fd:N, a pseudo-terminal or a TCP socket); what the board gets back at
// every end; a line that cannot be had; the line ends of telnet clients.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <string>
#include <vector>

#include "e2e/door_session.h"

namespace zorva::testing::e2e {
namespace {

TEST(E2eBbsLine, TheStdioLineCarriesEveryByteOnceAndNothingOfTheConsole) {
    SessionOptions options;
    options.line = Line::stdio;
    DoorSession session(options);
    Caller& caller = session.caller();
    ASSERT_TRUE(reachMainPrompt(caller));
    caller.send("!\r");
    ASSERT_TRUE(caller.expect(goodbye + "\r\n"));
    session.finish();

    const std::string& got = caller.received();
    // No reset of the console's attributes, no local screen services in
    // front of the logo, and colour is off: not one escape byte.
    EXPECT_TRUE(got.starts_with(logoFirstLine + "\r\n")) << printable(got);
    EXPECT_EQ(got.find('\x1b'), std::string::npos) << printable(got);
    for (const std::string& text : {logoFirstLine, programBannerStart, anyKey, banner, mainPrompt, goodbye}) {
        EXPECT_EQ(occurrences(got, text), 1U) << text << " in " << printable(got);
    }
    EXPECT_EQ(session.errors(), "");
    EXPECT_EQ(session.logEvents(), (std::vector<std::string>{started, loggedOff}));
}

// The port is read once, by the door's own number reader: every form it
// takes for 2 names the line of ZORVA_COM2, which here is the caller on
// standard input and output.
TEST(E2eBbsLine, EveryFormOfAPortNumberNamesItsLine) {
    struct Case {
        const char* name;
    };
    const std::vector<Case> cases = {{"PORT:&H2"}, {"PORT:2.4"}, {"PORT:+2"}, {"port:2"}};
    inParallel(cases, [](const Case& c) {
        SessionOptions options;
        options.line = Line::stdio;
        options.linePort = 2;
        options.arguments = {c.name, "TIME:5"};
        DoorSession session(options);
        Caller& caller = session.caller();
        ASSERT_TRUE(reachMainPrompt(caller));
        caller.send("!\r");
        ASSERT_TRUE(caller.expect(goodbye + "\r\n"));
        session.finish();
        std::string port = c.name;
        for (char& ch : port) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_EQ(session.logEvents(),
                  (std::vector<std::string>{" -- Zorva started on " + port, loggedOff}));
        EXPECT_EQ(caller.received().find('\x1b'), std::string::npos) << printable(caller.received());
        const auto after = terminalSettings(session.lineCopy());
        ASSERT_TRUE(after && session.foundSettings());
        EXPECT_TRUE(sameSettings(*after, *session.foundSettings())) << describeSettings(*after);
    });
}

TEST(E2eBbsLine, AHandedOverLineIsGivenBackAsFoundAtEveryEnd) {
    enum class End { bye, hangUp, hangupSignal, terminateSignal, interruptSignal };
    struct Case {
        std::string name;
        Line line;
        End end;
    };
    std::vector<Case> cases;
    const std::vector<std::pair<End, const char*>> ends = {
        {End::bye, "the bye command"},
        {End::hangUp, "the caller hangs up"},
        {End::hangupSignal, "SIGHUP"},
        {End::terminateSignal, "SIGTERM"},
        {End::interruptSignal, "SIGINT"},
    };
    for (const Line line : {Line::stdio, Line::inheritedTerminal, Line::inheritedSocket}) {
        for (const auto& [end, endName] : ends) {
            cases.push_back({std::string(lineName(line)) + ", " + endName, line, end});
        }
    }
    inParallel(cases, [](const Case& c) {
        SessionOptions options;
        options.line = c.line;
        DoorSession session(options);
        Caller& caller = session.caller();
        const int line = session.lineCopy();
        ASSERT_GE(session.foundFlags(), 0);
        ASSERT_EQ(session.foundFlags() & O_NONBLOCK, 0) << "the board hands the line over blocking";
        const bool socket = c.line == Line::inheritedSocket;
        if (socket) ASSERT_EQ(session.foundNoDelay(), 0);
        else ASSERT_TRUE(session.foundSettings().has_value());

        // While the door runs, the line is its own: non-blocking, raw, and
        // for a socket without delay. (The test sees it through its own
        // descriptor of the same open file.)
        ASSERT_TRUE(reachMainPrompt(caller));
        EXPECT_NE(::fcntl(line, F_GETFL) & O_NONBLOCK, 0);
        if (socket) {
            EXPECT_EQ(noDelay(line), 1);
        } else {
            const auto running = terminalSettings(line);
            ASSERT_TRUE(running.has_value());
            EXPECT_EQ(running->c_lflag & (ICANON | ECHO), 0U) << describeSettings(*running);
        }

        std::vector<std::string> log = {started};
        switch (c.end) {
            case End::bye:
                caller.send("!\r");
                ASSERT_TRUE(caller.expect(goodbye));
                session.finish();
                log.push_back(loggedOff);
                break;
            case End::hangUp:
                caller.hangUp();
                session.finish(grace);
                log.push_back(carrierDropped);
                break;
            case End::hangupSignal:
                session.door().signal(SIGHUP);
                session.finish(grace);
                log.push_back(carrierDropped);
                break;
            case End::terminateSignal:
            case End::interruptSignal:
                session.door().signal(c.end == End::terminateSignal ? SIGTERM : SIGINT);
                session.finish(grace);
                log.push_back(endedBySystem);
                break;
        }
        EXPECT_EQ(session.logEvents(), log);
        EXPECT_EQ(caller.received().find("Carrier Dropped"), std::string::npos) << "a console text reached the caller";

        EXPECT_EQ(::fcntl(line, F_GETFL), session.foundFlags());
        if (socket) {
            EXPECT_EQ(noDelay(line), session.foundNoDelay());
        } else if (c.end != End::hangUp) {
            // (A terminal whose master has gone answers no questions.)
            const auto after = terminalSettings(line);
            ASSERT_TRUE(after.has_value());
            EXPECT_TRUE(sameSettings(*after, *session.foundSettings()))
                << "found: " << describeSettings(*session.foundSettings()) << "\nafter: " << describeSettings(*after);
        }
    });
}

TEST(E2eBbsLine, ALineThatCannotBeHadEndsTheDoorAtOnce) {
    struct Case {
        const char* name;
        std::string line;
        std::string notice;  // after "zorva: the caller's line LINE for PORT:1 cannot be used"
    };
    // A host that listens and never answers: its one place for a waiting
    // connection is taken.
    LoopbackListener silent(0);
    silent.fillBacklog();
    const std::string silentLine = "tcp:127.0.0.1:" + std::to_string(silent.port());
    const std::string closedLine = "tcp:127.0.0.1:" + std::to_string(freeLoopbackPort());
    const std::vector<Case> cases = {
        {"a descriptor that is not open", "fd:9", ""},
        {"a descriptor that is no number", "fd:three", ""},
        {"a device that does not exist", "/dev/zorva-no-such-line", ""},
        {"a port where nothing listens", closedLine,
         ": the host at 127.0.0.1 port " + closedLine.substr(14) + ": connection refused"},
        {"a host that never answers", silentLine,
         ": the host at 127.0.0.1 port " + silentLine.substr(14) + " did not take the connection within 5 seconds"},
        {"a host by name", "tcp:bbs.example.org:2000",
         ": tcp: is followed by a numeric address and a port, as tcp:127.0.0.1:2000"},
        {"a port that is no number", "telnet:tcp:127.0.0.1:telnet",
         ": tcp: is followed by a numeric address and a port, as tcp:127.0.0.1:2000"},
    };
    inParallel(cases, [](const Case& c) {
        SessionOptions options;
        options.lineValue = c.line;
        DoorSession session(options);
        session.finish(Seconds(10));
        EXPECT_TRUE(session.console().ends_with("FOSSIL driver cannot be found!\r\n")) << printable(session.console());
        EXPECT_EQ(session.logEvents(), std::vector<std::string>{started});
        EXPECT_EQ(session.caller().received(), "");
        // The host a line goes to is told first, as the door's caller.
        std::string told;
        if (const std::string port = c.line.substr(c.line.rfind(':') + 1); c.line.starts_with("tcp:127.0.0.1:")) {
            told = "zorva: PORT:1: a caller of the host, through its socket at 127.0.0.1 port " + port +
                   " (the caller's own address is the host's)\n";
        }
        EXPECT_EQ(session.errors(),
                  told + "zorva: the caller's line " + c.line + " for PORT:1 cannot be used" + c.notice + "\n");
    });
}

// Telnet clients end a line with CR LF or CR NUL. What follows the CR that
// ended an answer belongs to that line end and never answers the next
// question: here the key wait after the INVALID message.
TEST(E2eBbsLine, TheLineEndsOfTelnetClientsDoNotAnswerTheNextQuestion) {
    struct Case {
        const char* name;
        std::string end;    // sent after every answer
        std::string later;  // sent once the key wait shows
    };
    const std::vector<Case> cases = {
        {"CR LF", "\r\n", ""},
        {"CR NUL", std::string("\r\0", 2), ""},
        {"CR, and its LF after the key wait has shown", "\r", "\n"},
        {"LF alone", "\n", ""},
    };
    inParallel(cases, [](const Case& c) {
        SessionOptions options;
        options.line = Line::inheritedSocket;
        DoorSession session(options);
        Caller& caller = session.caller();
        ASSERT_TRUE(reachMainPrompt(caller));
        caller.send("+" + c.end);
        ASSERT_TRUE(caller.expect(menuPrompt));
        caller.send("1" + c.end);
        ASSERT_TRUE(caller.expect(keywordPrompt));
        caller.send("a b" + c.end);
        ASSERT_TRUE(caller.expect(invalid));
        ASSERT_TRUE(caller.expect(anyKey));
        // "x" ends the wait; "y", there before the keyword prompt is
        // complete, is taken by the prompt's own poll of one key. Had the line
        // end ended the wait, the prompt would take "x" and "y" would be
        // typed, and come back as its echo before the "q" below.
        caller.send(c.later + "xy");
        ASSERT_TRUE(caller.expect(keywordPrompt));
        caller.send("q");
        ASSERT_TRUE(caller.expectNext("q"));
        caller.send(c.end);
        ASSERT_TRUE(caller.expect(menuPrompt));
        caller.send("q" + c.end);
        ASSERT_TRUE(caller.expect(mainPrompt));
        caller.send("!" + c.end);
        ASSERT_TRUE(caller.expect(goodbye));
        session.finish();
        EXPECT_EQ(session.logEvents(), (std::vector<std::string>{started, used, loggedOff}));
    });
}

}  // namespace
}  // namespace zorva::testing::e2e
