// Downloads of the viewed item: the protocol driver started directly for the
// caller's line with the item as one argument, only its success logged, the
// session going on after it; a caller or a signal ending the session while
// it runs; and a real Zmodem transfer through the bridge to lrzsz.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e/door_session.h"

namespace zorva::testing::e2e {
namespace {

namespace fs = std::filesystem;

const fs::path bridge = ZORVA_BUILD_DIR "/zorva-lrzsz";

// lrzsz's sender and receiver are there and the bridge is built; else
// why the test is skipped.
std::optional<std::string> lrzszMissing() {
    if (::access("/usr/bin/rz", X_OK) != 0 || ::access("/usr/bin/sz", X_OK) != 0) {
        return "install lrzsz (apt-get install lrzsz) to run this test";
    }
    if (!fs::exists(bridge)) return "build the zorva-lrzsz target: " + bridge.string();
    return std::nullopt;
}

// The files a shell would have made had it run the driver's command line.
std::vector<std::string> shellTraces(const DoorSession& session) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(session.root())) {
        if (entry.path().filename().string().starts_with("PWNED")) found.push_back(entry.path().string());
    }
    return found;
}

TEST(E2eDownload, TheDriverRunsDirectlyForTheCallersLineAndOnlyItsSuccessIsLogged) {
    struct Case {
        const char* name;
        Line line;
        std::string dszPath;
        std::string handshake;
        std::string keyword;  // opens the one match of this keyword
        std::string file;     // of that match
        std::string protocol;
        std::string announced;
        std::vector<std::string> head;  // the driver's arguments before the item; empty: it does not run
        std::string behaviour;
        bool logged;
    };
    const std::string fake = "DRIVERS\\FAKEDSZ";
    const std::vector<Case> cases = {
        {"Zmodem, the driver succeeds", Line::pseudoTerminal, fake, "", "small", "SMALL.BIN", "z", "Zmodem",
         {"port", "1", "pQ0", "pB4096", "sz", "-bck"}, "exit 0", true},
        {"Ymodem, the driver fails", Line::pseudoTerminal, fake, "", "small", "SMALL.BIN", "b", "Ymodem",
         {"port", "1", "pQ0", "pB4096", "sb", "-bck"}, "exit 1", false},
        {"Xmodem with a handshake", Line::pseudoTerminal, fake, "Slow", "small", "SMALL.BIN", "x", "Xmodem",
         {"port", "1", "ha", "slow", "pQ0", "pB4096", "sx"}, "exit 0", true},
        {"the stdio line", Line::stdio, fake, "", "small", "SMALL.BIN", "Z", "Zmodem",
         {"port", "1", "pQ0", "pB4096", "sz", "-bck"}, "exit 0", true},
        {"an inherited socket", Line::inheritedSocket, fake, "", "small", "SMALL.BIN", "y", "True Ymodem",
         {"port", "1", "pQ0", "pB4096", "sx", "-ck"}, "exit 0", true},
        {"shell metacharacters in the item's name", Line::pseudoTerminal, fake, "", "odd", oddFileName, "z",
         "Zmodem", {"port", "1", "pQ0", "pB4096", "sz", "-bck"}, "exit 0", true},
        {"a DSZPATH that names nothing", Line::pseudoTerminal, "DRIVERS\\NOSUCH", "", "small", "SMALL.BIN", "z",
         "Zmodem", {}, "exit 0", false},
        {"no DSZPATH line", Line::pseudoTerminal, "", "", "small", "SMALL.BIN", "z", "Zmodem", {}, "exit 0",
         false},
    };
    inParallel(cases, [](const Case& c) {
        SessionOptions options;
        options.line = c.line;
        options.installation.dszPath = c.dszPath;
        options.installation.handshake = c.handshake;
        options.driverBehaviour = c.behaviour;
        DoorSession session(options);
        Caller& caller = session.caller();
        ASSERT_TRUE(reachMainPrompt(caller));
        ASSERT_TRUE(openItem(caller, c.keyword, 1, 1));
        const std::string size = std::to_string(fs::file_size(session.installation() / "DB/BOOKS" / c.file));
        const std::string announcement = c.announced + " Download: " + c.file + ", " + size + " bytes\r\n\r\n";
        ASSERT_TRUE(startDownload(caller, c.protocol, announcement));

        // The line is taken back after the driver: the closing line end, the
        // key wait, and the match list again. A driver that could not be
        // started is told first.
        const std::string notSent = c.head.empty() ? english::notSent + "\r\n" : "";
        ASSERT_TRUE(caller.expectNext(notSent + "\r\n\r\n" + anyKey));
        caller.send(" ");
        ASSERT_TRUE(caller.expect(listPrompt(1)));
        caller.send("!\r");
        ASSERT_TRUE(caller.expect(goodbye));
        session.finish();

        std::vector<std::string> log = {started, used};
        if (c.logged) log.push_back(downloaded(c.file));
        log.push_back(loggedOff);
        EXPECT_EQ(session.logEvents(), log);
        EXPECT_EQ(shellTraces(session), std::vector<std::string>{});
        EXPECT_EQ(session.console().find("DRIVERS"), std::string::npos) << "only local mode shows the command line";
        if (c.head.empty()) {
            EXPECT_FALSE(fs::exists(session.records() / "arguments"));
            return;
        }
        const std::vector<std::string> arguments = recordedArguments(session);
        ASSERT_EQ(arguments.size(), c.head.size() + 1) << ::testing::PrintToString(arguments);
        EXPECT_EQ(std::vector<std::string>(arguments.begin(), arguments.end() - 1), c.head);
        // The item as one argument, a host path from the installation directory.
        std::error_code error;
        EXPECT_TRUE(fs::equivalent(session.installation() / arguments.back(),
                                   session.installation() / "DB/BOOKS" / c.file, error))
            << arguments.back();
        // Whatever the line, the driver is on the relay's end of a socket
        // pair, never on the caller's line itself.
        EXPECT_TRUE(recorded(session, "input").starts_with("socket:")) << recorded(session, "input");
        EXPECT_NE(recorded(session, "input"), session.lineIdentity());
        EXPECT_EQ(recorded(session, "output"), recorded(session, "input"));
    });
}

TEST(E2eDownload, ACallerWhoHangsUpDuringTheTransferEndsTheSessionWithoutADownload) {
    struct Case {
        const char* name;
        Line line;
        std::vector<std::string> log;
        std::string console;  // how the console's copy ends
    };
    const std::vector<Case> cases = {
        // The device held through the transfer is taken up again and found
        // hung up.
        {"a pseudo-terminal by path", Line::pseudoTerminal, {started, used, carrierDropped}, "\r\nCarrier Dropped"},
        {"the stdio line", Line::stdio, {started, used, carrierDropped}, ""},
        {"an inherited socket", Line::inheritedSocket, {started, used, carrierDropped}, "\r\nCarrier Dropped"},
        // The relay between the program and a telnet line ends the
        // program's input when the caller goes.
        {"a telnet line", Line::telnetSocket, {started, used, carrierDropped}, "\r\nCarrier Dropped"},
    };
    inParallel(cases, [](const Case& c) {
        SessionOptions options;
        options.line = c.line;
        // A driver that sends until the line drops and then fails, as a real one does.
        options.driverBehaviour = "cat > /dev/null\nexit 1";
        DoorSession session(options);
        ASSERT_GT(startSmallDownload(session), 0);
        session.caller().hangUp();
        session.finish();
        EXPECT_EQ(session.logEvents(), c.log);
        EXPECT_TRUE(session.console().ends_with(c.console)) << printable(session.console());
        EXPECT_FALSE(processExists(std::stoi(recorded(session, "pid"))));
    });
}

TEST(E2eDownload, ACallerWhoHangsUpBeforeTheTransferStartsNoDriver) {
    struct Case {
        const char* name;
        Line line;
    };
    const std::vector<Case> cases = {{"a pseudo-terminal by path", Line::pseudoTerminal},
                                     {"an inherited socket", Line::inheritedSocket}};
    inParallel(cases, [](const Case& c) {
        SessionOptions options;
        options.line = c.line;
        DoorSession session(options);
        Caller& caller = session.caller();
        ASSERT_TRUE(reachMainPrompt(caller));
        ASSERT_TRUE(openItem(caller, "small", 1, 1));
        // The announcement stands for two seconds before the driver starts.
        ASSERT_TRUE(startDownload(caller, "z", smallAnnouncement("Zmodem")));
        caller.hangUp();
        session.finish(grace);
        EXPECT_EQ(session.logEvents(), (std::vector<std::string>{started, used, carrierDropped}));
        EXPECT_FALSE(fs::exists(session.records() / "arguments")) << "the driver was started on a dead line";
    });
}

TEST(E2eDownload, AnEndSignalDuringTheTransferEndsTheDriverFirst) {
    struct Case {
        const char* name;
        int signal;
        std::vector<std::string> log;
    };
    const std::vector<Case> cases = {
        {"SIGTERM", SIGTERM, {started, used, endedBySystem}},
        {"SIGINT", SIGINT, {started, used, endedBySystem}},
        {"SIGHUP", SIGHUP, {started, used, carrierDropped}},
    };
    inParallel(cases, [](const Case& c) {
        SessionOptions options;
        options.driverBehaviour = "exec sleep 60";
        DoorSession session(options);
        const pid_t driver = startSmallDownload(session);
        ASSERT_GT(driver, 0);
        ASSERT_TRUE(processExists(driver));

        session.door().signal(c.signal);
        session.finish(grace);
        EXPECT_FALSE(processExists(driver)) << "the driver is left running";
        if (processExists(driver)) ::kill(driver, SIGKILL);
        EXPECT_EQ(session.logEvents(), c.log);
    });
}

// A host that leaves the door's standard error on the caller's terminal
// (sshd with a pseudo-terminal, many boards) must not get the transfer
// program's words among the bytes of the transfer: lrzsz's sender tells its
// progress on standard error when that is a terminal.
TEST(E2eDownload, WhatTheDriverSaysOnStandardErrorNeverReachesTheCallersLine) {
    SessionOptions options;
    options.line = Line::stdio;
    options.errorsOnLine = true;
    options.driverBehaviour = "echo 'Bytes Sent: 1024 of the driver' >&2; printf 'DATA'; exit 0";
    DoorSession session(options);
    Caller& caller = session.caller();
    ASSERT_TRUE(reachMainPrompt(caller));
    ASSERT_TRUE(openItem(caller, "small", 1, 1));
    ASSERT_TRUE(startDownload(caller, "z", smallAnnouncement("Zmodem")));
    ASSERT_TRUE(caller.expect("DATA"));
    ASSERT_TRUE(caller.expect(anyKey));
    caller.send(" ");
    ASSERT_TRUE(caller.expect(listPrompt(1)));
    caller.send("!\r");
    ASSERT_TRUE(caller.expect(goodbye));
    session.finish();
    EXPECT_EQ(caller.received().find("Bytes Sent"), std::string::npos) << printable(caller.received());
    EXPECT_EQ(session.logEvents(), (std::vector<std::string>{started, used, downloaded("SMALL.BIN"), loggedOff}));
}

// A real Zmodem download through the bridge to lrzsz's receiver at the
// caller's end, on every kind of line: the file arrives byte for byte, and
// every download ends with the prompt on the caller's screen and nothing of
// the receiver's answering the key wait, whatever the sender did to its
// terminal at its end. The caller's terminal program runs the receiver
// behind a pseudo-terminal's master or a telnet client, or, as minicom and
// picocom do on a serial port, on its own end of a pair of pseudo-terminals
// (the door on the other, by path or as its standard input and output),
// tried ten times over.
TEST(E2eDownload, ZmodemThroughTheBridgeReachesLrzszByteForByteAndEndsWithThePrompt) {
    if (const auto missing = lrzszMissing()) GTEST_SKIP() << *missing;
    struct Case {
        std::string name;
        Line line;
        bool callerOnTerminal;
        TelnetClient::Manner client;
        // On a telnet line: the options the door turned on and off in the client.
        std::vector<std::string> negotiation;
    };
    std::vector<Case> cases = {
        {"a pseudo-terminal by path, the receiver behind its master", Line::pseudoTerminal, false,
         TelnetClient::Manner::answering, {}},
        // BINARY both ways for the transfer, and put back after it.
        {"a telnet line with a client that answers", Line::telnetSocket, false, TelnetClient::Manner::answering,
         {"WILL ECHO", "WILL SGA", "DO SGA", "WILL BINARY", "DO BINARY", "WONT BINARY", "DONT BINARY"}},
        {"a telnet line with a client that answers nothing", Line::telnetSocket, false,
         TelnetClient::Manner::silent, {}},
        {"a serial line as standard input and output", Line::stdio, true, TelnetClient::Manner::answering, {}},
    };
    for (int n = 1; n <= 10; ++n) {
        cases.push_back({"a serial line by path, try " + std::to_string(n), Line::pseudoTerminal, true,
                         TelnetClient::Manner::answering, {}});
    }
    std::atomic<int> prompted = 0;
    inParallel(cases, [&prompted](const Case& c) {
        SessionOptions options;
        options.line = c.line;
        options.callerOnTerminal = c.callerOnTerminal;
        options.telnetClient = c.client;
        options.installation.dszPath = bridge.string();
        DoorSession session(options);
        Caller& caller = session.caller();
        ASSERT_TRUE(reachMainPrompt(caller));
        ASSERT_TRUE(openItem(caller, "small", 1, 1));
        ASSERT_TRUE(startDownload(caller, "z", smallAnnouncement("Zmodem")));

        const std::vector<fs::path> files = receiveWithRz(session);
        ASSERT_EQ(files.size(), 1U);
        EXPECT_EQ(files.front().filename().string().size(), std::string("SMALL.BIN").size()) << files.front();
        const std::string bytes = readFile(files.front());
        EXPECT_TRUE(bytes == smallFileBytes())
            << "received " << bytes.size() << " bytes of " << smallFileBytes().size();

        if (answerKeyWaitAndLeave(caller, Seconds(30))) ++prompted;
        session.finish();
        EXPECT_EQ(session.logEvents(),
                  (std::vector<std::string>{started, used, downloaded("SMALL.BIN"), loggedOff}));
        if (session.telnetClient() != nullptr) {
            EXPECT_EQ(session.telnetClient()->negotiation(), c.negotiation);
        }
    });
    EXPECT_EQ(prompted.load(), static_cast<int>(cases.size())) << "downloads that ended with the prompt";
}

}  // namespace
}  // namespace zorva::testing::e2e
