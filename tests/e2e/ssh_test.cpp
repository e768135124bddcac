// The README's recipe for callers over SSH, run with a real sshd on
// 127.0.0.1 (a configuration, host key and port of the test's own, and the
// README's Match block for the test's user) and the ssh client on a
// pseudo-terminal, as a caller runs it: the whole session, a hang-up, a
// Zmodem download through the SSH channel with rz at the caller's end, a
// command asked for instead of the door, and a forwarding refused.
//
// Each case has an installation (a copy of the sample, with an item of
// every byte value to download) and an sshd of its own, so that its log
// and its door are its own.
#include <unistd.h>

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <regex>

#include "e2e/door_session.h"
#include "e2e/readme_recipes.h"
#include "platform/sysop_notices.h"
#include "support/ssh_server.h"

namespace zorva::testing {
namespace {

namespace fs = std::filesystem;

// The sample installation's texts: anyKey, mainPrompt, databasePrompt,
// keywordPrompt, goodbye, frameCorner.
using namespace sample;
const std::string oneMatch = "1....1, [P]revious, [N]ext, [Q]uit, [!]Bye? ";
const std::string itemPrompt = "[D]ownload, [P]revious, [N]ext, [Q]uit, [!]Bye? ";
const std::string protocolPrompt = "[X]modem, [Y]modem, [B]atch-Ymodem, [Z]modem, [Q]uit? ";

const fs::path contrib = fs::path(ZORVA_SOURCE_DIR) / "contrib" / "ssh";

std::string recipe(const std::string& name) { return readmeRecipe(name, "ssh"); }

// The item of every byte value: text first, then every byte four times
// over, with Zmodem's own bytes and ssh's escape among them.
std::string everyByteItem() {
    std::vector<std::string> lines = {"ZORVA item for the download test", "Every byte value, to download"};
    for (int n = 1; n <= 30; ++n) lines.push_back("Line " + std::to_string(n) + " of the text before the bytes.");
    std::string bytes = dosLines(lines);
    for (int round = 0; round < 4; ++round) {
        for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    }
    return bytes + "\r~.\r\n**\x18" "B00000000000000\r\n\x18\x18\x18\x18\x18OO\r\n";
}

// A board for SSH callers: the sample installation, the README's door
// start and sshd block with the test's paths and user, and sshd serving it.
class SshBoard {
public:
    SshBoard() : home_(copySample(dir_.path() / "zorva")) {
        writeFile(home_ / "DB/RADIO/ALLBYTES.BIN", everyByteItem());
        writeFile(home_ / "DB/RADIO/ZORVA.IDX", readFile(home_ / "DB/RADIO/ZORVA.IDX") +
                                                    dosLines({"ALLBYTES.BIN", "RADIO BYTES DOWNLOAD TEST",
                                                              "Every byte value, to download"}));
        // sshd gives a session its own PATH, without the build's bridge.
        std::string config = readFile(home_ / "ZORVA.CFG");
        replaceAll(config, "DSZPATH zorva-lrzsz", "DSZPATH " ZORVA_BUILD_DIR "/zorva-lrzsz");
        writeFile(home_ / "ZORVA.CFG", config);

        const fs::path script = dir_.path() / "zorva-ssh";
        writeSshDoorStart(contrib, script, home_, ZORVA_BINARY);
        server_ = std::make_unique<SshServer>(
            dir_.path() / "sshd", sshAccountLines(contrib, script.string(), dir_.path() / "sshd/authorized_keys"));
    }

    const fs::path& root() const { return dir_.path(); }
    const fs::path& home() const { return home_; }
    SshServer& server() { return *server_; }

    // A caller's ssh on a terminal of its own.
    Caller call(std::unique_ptr<Process>& ssh, const std::string& command = {}) {
        PseudoTerminal terminal;
        ssh = server_->call(terminal, dir_.path() / "ssh.err", command);
        return Caller(terminal.takeMaster());
    }

    // A caller's ssh with no terminal (ssh -T), as a script's or a file
    // transfer's: sshd runs the door on pipes, and its standard error is
    // the channel's, which ssh shows the caller.
    Caller callOnPipes(std::unique_ptr<Process>& ssh, const std::vector<std::string>& options = {"-T"},
                       const std::string& command = {}) {
        int pair[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        Fd mine(pair[0]);
        Fd its(pair[1]);
        Launch launch;
        launch.program = "ssh";
        launch.arguments = server_->clientArguments(false, options, command);
        launch.directory = dir_.path();
        launch.descriptors = {{its.get(), 0}, {its.get(), 1}};
        launch.standardError = dir_.path() / "ssh.err";
        ssh = std::make_unique<Process>(launch);
        return Caller(std::move(mine));
    }
    std::string callersErrors() const { return readFile(dir_.path() / "ssh.err"); }

    // The caller's terminal answers the door's probe of CHARSET:AUTO as a
    // UTF-8 terminal does (the mark showed as nothing), then sees the logo.
    void arrive(Caller& caller) {
        ASSERT_TRUE(caller.expect("\x1b[6n")) << errors();
        caller.send("\x1b[1;1R");
        ASSERT_TRUE(caller.expect(anyKey)) << errors();
        EXPECT_NE(caller.received().find(frameCorner), std::string::npos) << "the logo's frame in UTF-8";
    }

    // A caller's ssh, through the probe and the logo to the main prompt.
    Caller reachMainPrompt(std::unique_ptr<Process>& ssh, const std::string& command = {}) {
        Caller caller = call(ssh, command);
        arrive(caller);
        caller.send(" ");
        EXPECT_TRUE(caller.expect(mainPrompt));
        return caller;
    }

    // The caller's ssh is gone at once, as when a caller's machine or
    // network goes: the connection closes.
    static void hangUp(std::unique_ptr<Process>& ssh) {
        ssh->signal(SIGKILL);
        ssh->waitForExit(patience);
    }

    // Waits until the door has ended, then gives the log's events.
    std::vector<std::string> finished() {
        EXPECT_TRUE(e2e::noDoorsWithin(home_)) << "a door outlived its caller";
        std::vector<std::string> events;
        for (std::string line : splitDosLines(readFile(home_ / "ZORVA1.LOG"))) {
            const auto time = line.find(' ', line.find(':'));
            events.push_back(time == std::string::npos ? line : line.substr(time + 1));
        }
        return events;
    }

    std::string errors() const {
        return "ssh said: " + readFile(dir_.path() / "ssh.err") + "\nsshd said: " + server_->log();
    }

    ~SshBoard() {
        for (const pid_t door : e2e::doorsIn(home_)) ::kill(door, SIGKILL);
    }

private:
    TempDir dir_;
    fs::path home_;
    std::unique_ptr<SshServer> server_;
};

void openItem(Caller& caller, const std::string& keyword) {
    caller.send("+\r");
    ASSERT_TRUE(caller.expect(databasePrompt));
    caller.send("1\r");
    ASSERT_TRUE(caller.expect(keywordPrompt));
    caller.send(keyword + "\r");
    ASSERT_TRUE(caller.expect(oneMatch));
    caller.send("1\r");
    ASSERT_TRUE(caller.expect(itemPrompt));
}

const std::string started = "-- Zorva started on PORT:1";
const std::string used = "-- used Amateur radio and modems";
const std::string carrierDropped = "-- Carrier dropped...";

TEST(E2eSsh, TheShippedFilesAreTheReadmes) {
    EXPECT_EQ(recipe("ssh-door") + "\n", readFile(contrib / "zorva-ssh"));
    EXPECT_EQ(recipe("sshd-config") + "\n", readFile(contrib / "zorva.conf"));
    EXPECT_TRUE((fs::status(contrib / "zorva-ssh").permissions() & fs::perms::others_exec) != fs::perms::none);
}

TEST(E2eSsh, CallersOverSsh) {
    if (const std::string missing = sshMissing(); !missing.empty()) GTEST_SKIP() << missing;
    if (::access("/usr/bin/rz", X_OK) != 0 || ::access("/usr/bin/sz", X_OK) != 0) {
        GTEST_SKIP() << "install lrzsz (apt-get install lrzsz) for the download over SSH";
    }
    struct Case {
        const char* name;
        std::function<void(SshBoard&)> body;
    };
    const std::vector<Case> cases = {
        {"the whole session",
         [](SshBoard& board) {
             std::unique_ptr<Process> ssh;
             Caller caller = board.reachMainPrompt(ssh);
             if (::testing::Test::HasFailure()) return;
             // A cursor key of the caller's terminal is a key the door ignores.
             caller.send("\x1b[A");
             openItem(caller, "dipole");
             EXPECT_NE(caller.received().find("==> DIPOLE.TXT - "), std::string::npos);
             for (const std::string& next : {oneMatch, keywordPrompt, databasePrompt, mainPrompt}) {
                 caller.send("q\r");
                 ASSERT_TRUE(caller.expect(next));
             }
             // The caller's terminal answered the CHARSET:AUTO probe, so it
             // speaks ANSI: its screens are cleared and coloured from the start.
             EXPECT_NE(caller.received().find("\x1b[2J"), std::string::npos);
             const std::size_t coloured = caller.received().size();
             caller.send("@\r");  // colour off
             ASSERT_TRUE(caller.expect(mainPrompt));
             EXPECT_EQ(caller.received().find("\x1b[2J", coloured), std::string::npos);
             caller.send("!\r");
             EXPECT_TRUE(caller.expect(goodbye));
             EXPECT_EQ(ssh->waitForExit(patience), std::optional<int>(0)) << board.errors();
             EXPECT_EQ(board.finished(), (std::vector<std::string>{started, used, "-- Logged off"}));
         }},
        {"a hang-up",
         [](SshBoard& board) {
             std::unique_ptr<Process> ssh;
             Caller caller = board.reachMainPrompt(ssh);
             if (::testing::Test::HasFailure()) return;
             SshBoard::hangUp(ssh);
             EXPECT_EQ(board.finished(), (std::vector<std::string>{started, carrierDropped}));
         }},
        {"a Zmodem download with rz at the caller's end",
         [](SshBoard& board) {
             std::unique_ptr<Process> ssh;
             Caller caller = board.reachMainPrompt(ssh);
             if (::testing::Test::HasFailure()) return;
             openItem(caller, "bytes");
             caller.send("d\r");
             ASSERT_TRUE(caller.expect(protocolPrompt));
             caller.send("z\r");
             e2e::receiveWithRz(caller, board.root());
             EXPECT_EQ(readFile(board.root() / "received" / "ALLBYTES.BIN"), everyByteItem());
             ASSERT_TRUE(caller.expect(anyKey));
             SshBoard::hangUp(ssh);
             EXPECT_EQ(board.finished(), (std::vector<std::string>{started, used, "- Download: DB\\RADIO\\ALLBYTES.BIN",
                                                                   carrierDropped}));
         }},
        {"a command asked for runs the door instead",
         [](SshBoard& board) {
             std::unique_ptr<Process> ssh;
             Caller caller = board.call(ssh, "id; sh -i");
             board.arrive(caller);
             EXPECT_EQ(caller.received().find("uid="), std::string::npos) << printable(caller.received());
             SshBoard::hangUp(ssh);
             EXPECT_EQ(board.finished(), (std::vector<std::string>{started, carrierDropped}));
         }},
        {"a caller without a terminal sees no notice",
         [](SshBoard& board) {
             std::unique_ptr<Process> ssh;
             Caller caller = board.callOnPipes(ssh);
             board.arrive(caller);
             if (::testing::Test::HasFailure()) return;
             caller.send(" ");
             ASSERT_TRUE(caller.expect(mainPrompt));
             caller.send("!\r");
             EXPECT_TRUE(caller.expect(goodbye));
             EXPECT_EQ(ssh->waitForExit(patience), std::optional<int>(0)) << board.errors();
             EXPECT_EQ(board.finished(), (std::vector<std::string>{started, "-- Logged off"}));
             // Neither the node notice nor the probe's reached the caller,
             // on the screen or on ssh's standard error.
             for (const std::string& seen : {caller.received(), board.callersErrors()}) {
                 EXPECT_EQ(seen.find("zorva:"), std::string::npos) << printable(seen);
                 EXPECT_EQ(seen.find("node 1"), std::string::npos) << printable(seen);
             }
             if (host::systemLogPresent()) return;
             // On a machine without a system log they are beside the logs,
             // with the caller's address as sshd tells it.
             const std::string notices = readFile(board.home() / "ZORVA.ERR");
             EXPECT_TRUE(std::regex_search(notices, std::regex(R"(\]: node 1 of 16: a caller from 127\.0\.0\.1 port [0-9]+ \(SSH_CLIENT\)\n)")))
                 << notices;
             EXPECT_NE(notices.find("]: CHARSET:AUTO: the caller's terminal put the cursor at column 1: UTF-8\n"),
                       std::string::npos)
                 << notices;
         }},
        {"a subsystem asked for gets the door",
         [](SshBoard& board) {
             std::unique_ptr<Process> ssh;
             Caller caller = board.callOnPipes(ssh, {"-T", "-s"}, "sftp");
             // The door's probe, not an SFTP server's version packet.
             EXPECT_TRUE(caller.expect("\x1b[6n")) << board.errors();
             SshBoard::hangUp(ssh);
             EXPECT_EQ(board.finished().front(), started);
         }},
        {"a forwarding is refused",
         [](SshBoard& board) {
             Launch launch;
             launch.program = "ssh";
             launch.arguments = board.server().clientArguments(
                 false, {"-N", "-W", "127.0.0.1:" + std::to_string(board.server().port())});
             launch.directory = board.root();
             launch.standardError = board.root() / "ssh.err";
             Process ssh(launch);
             EXPECT_NE(ssh.waitForExit(patience), std::optional<int>(0));
             EXPECT_NE(board.server().log().find("refused local port forward"), std::string::npos)
                 << board.errors();
             EXPECT_TRUE(e2e::doorsIn(board.home()).empty());
         }},
    };
    e2e::inParallel(cases, [](const Case& c) {
        SshBoard board;
        ASSERT_TRUE(board.server().listening()) << board.errors();
        c.body(board);
    });
}

}  // namespace
}  // namespace zorva::testing
