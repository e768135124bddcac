// The protocol driver started by the POSIX platform: directly, on the line,
// and waited for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>
#include <sys/syscall.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix_platform.h"
#include "platform/system_calls.h"
#include "platform/transfer.h"
#include "platform/waiter.h"
#include "support/fixtures.h"
#include "support/pty_caller.h"

namespace zorva {
namespace {

namespace fs = std::filesystem;
using host::Descriptor;
using testing::readableWithin;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The waits of a transfer cut short, so that every case here takes a
// fraction of a second; each test changes what it looks at.
host::TransferWaits shortWaits() {
    host::TransferWaits waits;
    waits.terminateGrace = 200ms;
    waits.binaryWait = 100ms;
    waits.relayFinish = 500ms;
    waits.drainWait = 100ms;
    waits.quietPause = 100ms;
    waits.quietLimit = 2000ms;
    return waits;
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A driver that records its arguments one per line, then the file status
// flags of its standard input, answers on its standard output and exits
// with RECORD_EXIT.
const char* const recorder =
    "#!/bin/sh\n"
    ": > \"$RECORD_FILE\"\n"
    "for argument in \"$@\"; do printf '%s\\n' \"$argument\" >> \"$RECORD_FILE\"; done\n"
    "while read -r key value; do\n"
    "  if [ \"$key\" = flags: ]; then echo \"$value\" > \"$RECORD_FILE.flags\"; fi\n"
    "done < /proc/$$/fdinfo/0\n"
    "printf 'sent'\n"
    "exit \"${RECORD_EXIT:-0}\"\n";

class TransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zorva-transfer-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root + "/bin");
        fs::create_directories(root + "/files");
        writeProgram("bin/record.sh", recorder);
        writeProgram("bin/linger.sh", "#!/bin/sh\nexec sleep 30\n");
        writeProgram("bin/stubborn.sh", "#!/bin/sh\ntrap '' TERM\nexec sleep 30\n");
        std::ofstream(root + "/files/Item.zip") << "zip";
        ::setenv("ZORVA_DRIVE_X", root.c_str(), 1);
        ::setenv("RECORD_FILE", (root + "/record").c_str(), 1);
        previous = fs::current_path();
        fs::current_path(root);

        savedStdin.reset(::dup(0));
        const Descriptor null(::open("/dev/null", O_RDONLY));
        ::dup2(null.get(), 0);
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        ours.reset(ends[0]);
        theirs.reset(ends[1]);
        originalFlags = ::fcntl(ours.get(), F_GETFL);
        startOn("");
    }
    // The platform on the socket as `prefix` + fd:N (a raw or a telnet
    // line), or on the line `lineName` names.
    void startOn(const std::string& prefix, const std::string& lineName = "") {
        os.reset();
        const std::string line = lineName.empty() ? prefix + "fd:" + std::to_string(ours.get()) : lineName;
        ::setenv("ZORVA_COM1", line.c_str(), 1);
        char name[] = "zorva";
        char port[] = "PORT:1";
        char* argv[] = {name, port, nullptr};
        os = std::make_unique<PosixPlatform>(2, argv);
        os->setTransferWaits(waits);
        ASSERT_EQ(os->fossilInitialise(0), 0x1954);
        // What the line's opening sent (a telnet line's offers) is not the driver's.
        char opening[256];
        while (readableWithin(theirs.get(), prefix.empty() ? 0 : 100)) {
            if (::read(theirs.get(), opening, sizeof opening) <= 0) break;
        }
    }
    void useWaits(const host::TransferWaits& changed) {
        waits = changed;
        os->setTransferWaits(waits);
    }
    void TearDown() override {
        os.reset();
        ::dup2(savedStdin.get(), 0);
        fs::current_path(previous);
        for (const char* name : {"ZORVA_DRIVE_X", "RECORD_FILE", "RECORD_EXIT", "ZORVA_COM1"}) ::unsetenv(name);
        fs::remove_all(root);
    }

    void writeProgram(const std::string& name, const std::string& text) {
        std::ofstream(root + "/" + name) << text;
        ::chmod((root + "/" + name).c_str(), 0755);
    }

    std::string contents(const std::string& path) {
        std::ifstream in(path);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // As the door does it: the line released for the driver, then taken up again.
    int transfer(const TransferCommand& command, int& exitStatus, float secondsAllowed = 600) {
        os->fossilDeinitialise(0);
        const int code = os->runTransfer(0, command, secondsAllowed, exitStatus);
        os->fossilInitialise(0);
        return code;
    }

    std::string root;
    fs::path previous;
    Descriptor savedStdin;
    Descriptor ours;
    Descriptor theirs;
    int originalFlags = 0;
    host::TransferWaits waits = shortWaits();
    std::unique_ptr<PosixPlatform> os;
};

TEST_F(TransferTest, TheDriverRunsWithoutAShellOnTheBlockingLine) {
    TransferCommand command;
    command.program = "X:\\BIN\\RECORD.SH";
    command.arguments = {"port", "1", "a;b", "$(touch PWNED)", "`touch PWNED`", "it's \"quoted\"",
                         "two  words", "X:\\FILES\\ITEM.ZIP"};
    command.pathArgument = 7;
    // Handed over non-blocking: the driver gets it blocking all the same.
    os->fossilDeinitialise(0);
    ::fcntl(ours.get(), F_SETFL, ::fcntl(ours.get(), F_GETFL) | O_NONBLOCK);
    originalFlags = ::fcntl(ours.get(), F_GETFL);
    os->fossilInitialise(0);
    int exitStatus = -1;
    ASSERT_EQ(transfer(command, exitStatus), 0);
    EXPECT_EQ(exitStatus, 0);

    EXPECT_EQ(contents(root + "/record"),
              "port\n1\na;b\n$(touch PWNED)\n`touch PWNED`\nit's \"quoted\"\ntwo  words\n" + root + "/files/Item.zip\n");
    EXPECT_FALSE(fs::exists(root + "/PWNED"));
    const long childFlags = std::strtol(contents(root + "/record.flags").c_str(), nullptr, 8);
    EXPECT_EQ(childFlags & O_NONBLOCK, 0);
    // Handed back as found once released again.
    os->fossilDeinitialise(0);
    EXPECT_EQ(::fcntl(ours.get(), F_GETFL), originalFlags);
    char answer[8];
    EXPECT_EQ(host::readSome(theirs.get(), answer, sizeof answer), 4);
    EXPECT_EQ(std::string(answer, 4), "sent");
}

TEST_F(TransferTest, TheExitStatusOfTheDriverComesBack) {
    TransferCommand command;
    command.program = "x:/bin/record.sh";
    for (const int status : {0, 1, 3}) {
        ::setenv("RECORD_EXIT", std::to_string(status).c_str(), 1);
        int exitStatus = -1;
        EXPECT_EQ(transfer(command, exitStatus), 0);
        EXPECT_EQ(exitStatus, status);
    }
}

TEST_F(TransferTest, ABareNameIsLookedForInPath) {
    const char* saved = std::getenv("PATH");
    const std::string savedPath = saved != nullptr ? saved : "";
    ::setenv("PATH", ("/nonexistent:" + root + "/bin:/usr/bin:/bin").c_str(), 1);
    TransferCommand command;
    command.program = "RECORD.SH";
    command.arguments = {"sz"};
    int exitStatus = -1;
    EXPECT_EQ(transfer(command, exitStatus), 0);
    ::setenv("PATH", savedPath.c_str(), 1);
    EXPECT_EQ(exitStatus, 0);
    EXPECT_EQ(contents(root + "/record"), "sz\n");
}

TEST_F(TransferTest, ADriverThatCannotBeRunIsAFailedTransferNotAFailure) {
    writeProgram("files/notes.txt", "plain text, not a program");
    ::chmod((root + "/files/notes.txt").c_str(), 0644);
    for (const std::string program : {"X:\\BIN\\NOSUCH", "NOSUCHDRIVER", "X:\\NONE\\RECORD.SH", "X:\\FILES\\NOTES.TXT",
                                      ""}) {
        TransferCommand command;
        command.program = program;
        int exitStatus = 0;
        EXPECT_EQ(transfer(command, exitStatus), 0) << program;
        EXPECT_NE(exitStatus, 0) << program;
    }
}

TEST_F(TransferTest, ARequestToEndStopsTheDriverAndReapsIt) {
    TransferCommand command;
    command.program = "X:\\BIN\\LINGER.SH";
    std::thread signaller([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::kill(::getpid(), SIGTERM);
    });
    int exitStatus = -1;
    EXPECT_EQ(transfer(command, exitStatus), 0);
    signaller.join();
    EXPECT_EQ(exitStatus, 128 + SIGTERM);
    EXPECT_TRUE(os->endRequested());
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

// A driver still running at the transfer's stop moment (the session's time
// left) is ended with SIGTERM, or with SIGKILL after the grace when it
// ignores that, and reaped, on a raw and on a telnet line alike.
TEST_F(TransferTest, ADriverStillRunningAtItsStopMomentIsEndedAndReaped) {
    const struct {
        const char* prefix;
        const char* program;
        int exitStatus;
    } cases[] = {
        {"", "X:\\BIN\\LINGER.SH", 128 + SIGTERM},
        {"", "X:\\BIN\\STUBBORN.SH", 128 + SIGKILL},
        {"telnet:", "X:\\BIN\\LINGER.SH", 128 + SIGTERM},
        {"telnet:", "X:\\BIN\\STUBBORN.SH", 128 + SIGKILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.prefix) + c.program);
        startOn(c.prefix);
        TransferCommand command;
        command.program = c.program;
        int exitStatus = -1;
        const auto start = Clock::now();
        EXPECT_EQ(transfer(command, exitStatus, 0.3F), 0);
        EXPECT_EQ(exitStatus, c.exitStatus);
        // Ended at its moment, not at the end of the sleep.
        EXPECT_LT(secondsSince(start), 10.0);
        EXPECT_FALSE(os->endRequested());
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
    }
}

// A device line (here a pseudo-terminal by path, found in the terminal's
// ordinary cooked mode) is raw while the relay holds it: the program's
// bytes reach the caller and the caller's reach the program unchanged
// (no CR added or taken, no echo, no flow control), and the terminal is
// handed back as found.
TEST_F(TransferTest, ADeviceLineIsRawWhileTheRelayHoldsItAndHandedBackAsFound) {
    testing::PseudoTerminal pty;
    const testing::Fd watch = pty.openSlave();
    const auto found = testing::terminalSettings(watch.get());
    ASSERT_TRUE(found.has_value());
    ASSERT_NE(found->c_lflag & ECHO, 0U) << "a fresh pseudo-terminal echoes";
    startOn("", pty.slavePath());
    writeProgram("bin/both.sh", "#!/bin/sh\nhead -c 5 > \"$RECORD_FILE\"\nprintf 'a\\nb\\023\\377'\n");
    std::string received;
    std::thread caller([&] {
        std::this_thread::sleep_for(200ms);
        if (::write(pty.master(), "x\ry\021\n", 5) != 5) return;
        const auto until = Clock::now() + 5s;
        while (received.size() < 4 && Clock::now() < until) {
            char bytes[64];
            if (!readableWithin(pty.master(), 100)) continue;
            const ssize_t got = ::read(pty.master(), bytes, sizeof bytes);
            if (got <= 0) break;
            received.append(bytes, static_cast<std::size_t>(got));
        }
    });
    TransferCommand command;
    command.program = "X:\\BIN\\BOTH.SH";
    int exitStatus = -1;
    os->fossilDeinitialise(0);
    // (A line that is not raw loses the XON, and the program waits for it.)
    EXPECT_EQ(os->runTransfer(0, command, 10, exitStatus), 0);
    caller.join();
    EXPECT_EQ(exitStatus, 0);
    EXPECT_EQ(testing::printable(contents(root + "/record")), testing::printable("x\ry\021\n"));
    EXPECT_EQ(testing::printable(received), testing::printable("a\nb\023\377"));
    const auto after = testing::terminalSettings(watch.get());
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(testing::sameSettings(*after, *found)) << testing::describeSettings(*after);
    os.reset();
}

// After the driver the caller's receiver may still be closing: the line
// stays quiet while the caller sends, and what the caller sent is dropped,
// so none of it reaches the door.
TEST_F(TransferTest, TheLineStaysQuietWhileTheCallerSendsAndNothingOfItReachesTheDoor) {
    host::TransferWaits changed = shortWaits();
    changed.quietPause = 500ms;
    changed.quietLimit = 20000ms;
    useWaits(changed);
    std::atomic<long long> lastSent = 0;  // nanoseconds of the steady clock
    std::thread receiver([&] {
        // The driver's bytes first, then the receiver's own closing for
        // three times the pause.
        char bytes[16];
        if (readableWithin(theirs.get(), 5000)) host::readSome(theirs.get(), bytes, sizeof bytes);
        const auto start = Clock::now();
        while (Clock::now() - start < 1500ms) {
            if (::write(theirs.get(), "*", 1) == 1) lastSent = Clock::now().time_since_epoch().count();
            std::this_thread::sleep_for(10ms);
        }
    });
    TransferCommand command;
    command.program = "X:\\BIN\\RECORD.SH";
    int exitStatus = -1;
    os->fossilDeinitialise(0);
    EXPECT_EQ(os->runTransfer(0, command, 600, exitStatus), 0);
    const long long returnedAt = Clock::now().time_since_epoch().count();
    receiver.join();
    EXPECT_EQ(exitStatus, 0);
    EXPECT_GE(returnedAt, lastSent.load()) << "the door spoke while the caller's receiver was still sending";
    ASSERT_EQ(os->fossilInitialise(0), 0x1954);
    EXPECT_EQ(os->fossilPeek(0), -1) << "a byte of the receiver's is left for the door";
}

// A caller that never stops sending holds the quiet no longer than its
// limit, and never past the transfer's stop moment; a hang-up ends it at once.
TEST_F(TransferTest, TheQuietEndsAtItsLimitAtTheStopMomentAndAtAHangUp) {
    const struct {
        const char* name;
        std::chrono::milliseconds pause;
        std::chrono::milliseconds limit;
        float secondsAllowed;
        bool hangUp;
    } cases[] = {
        {"at the limit", 1000ms, 1000ms, 600, false},
        {"at the stop moment", 1000ms, 60000ms, 1.5F, false},
        {"at a hang-up", 60000ms, 60000ms, 600, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startOn("");
        host::TransferWaits changed = shortWaits();
        changed.quietPause = c.pause;
        changed.quietLimit = c.limit;
        useWaits(changed);
        std::atomic<bool> sending = true;
        std::thread receiver([&] {
            char bytes[16];
            if (readableWithin(theirs.get(), 5000)) host::readSome(theirs.get(), bytes, sizeof bytes);
            if (c.hangUp) {
                ::shutdown(theirs.get(), SHUT_RDWR);
                return;
            }
            while (sending) {
                if (::write(theirs.get(), "*", 1) != 1) return;
                std::this_thread::sleep_for(10ms);
            }
        });
        TransferCommand command;
        command.program = "X:\\BIN\\RECORD.SH";
        int exitStatus = -1;
        const auto start = Clock::now();
        os->fossilDeinitialise(0);
        EXPECT_EQ(os->runTransfer(0, command, c.secondsAllowed, exitStatus), 0);
        const double took = secondsSince(start);
        sending = false;
        receiver.join();
        EXPECT_EQ(exitStatus, 0);
        // Well inside the waits that did not end it.
        EXPECT_LT(took, 15.0);
        if (c.hangUp) {
            EXPECT_NE(os->fossilReadStatus(0) & 0x80, 0x80) << "the hang-up is the door's news";
            // A fresh pair for the next case.
            int ends[2];
            ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
            os.reset();
            ours.reset(ends[0]);
            theirs.reset(ends[1]);
        }
    }
}

// While the caller floods the line with telnet commands and reads nothing,
// the relay stops reading the line once the answers it holds reach their
// bound: what the caller manages to send stays small (the socket's own
// buffers and the relay's bound), not what it could send in the time.
TEST_F(TransferTest, TheRelayStopsReadingACallerWhoFloodsItAndReadsNothing) {
    startOn("telnet:");
    writeProgram("bin/pause.sh", "#!/bin/sh\nsleep 1\n");
    ::fcntl(theirs.get(), F_SETFL, ::fcntl(theirs.get(), F_GETFL) | O_NONBLOCK);
    std::atomic<bool> flooding = true;
    std::atomic<long long> sent = 0;
    std::thread caller([&] {
        std::string storm;
        for (int n = 0; n < 4096; ++n) storm += "\xff\xfd\xc8";  // IAC DO 200
        while (flooding) {
            const ssize_t written = ::write(theirs.get(), storm.data(), storm.size());
            if (written > 0) sent += written;
            else std::this_thread::sleep_for(1ms);
        }
    });
    TransferCommand command;
    command.program = "X:\\BIN\\PAUSE.SH";
    int exitStatus = -1;
    os->fossilDeinitialise(0);
    EXPECT_EQ(os->runTransfer(0, command, 600, exitStatus), 0);
    flooding = false;
    caller.join();
    EXPECT_EQ(exitStatus, 0);
    EXPECT_LT(sent.load(), 16LL << 20) << "the relay read " << sent.load() << " bytes it could not answer";
}

// The transfer program's guard ends it on every way out: a child that
// ignores SIGTERM is killed after the grace and reaped when its holder
// goes, and a process that cannot be waited for (here one that is not our
// child at all) is ended all the same.
TEST(TransferChildTest, IsEndedAndReapedOnEveryWayOut) {
    host::Waiter waiter;
    const auto stubborn = [] {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::signal(SIGTERM, SIG_IGN);
            ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid;
    };
    {
        const pid_t pid = stubborn();
        ASSERT_GT(pid, 0);
        const auto start = Clock::now();
        {
            host::TransferChild child(pid, waiter, 200ms);
            EXPECT_FALSE(child.ended());
        }
        EXPECT_LT(secondsSince(start), 10.0);
        EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1) << "the child is left unreaped";
        EXPECT_EQ(errno, ECHILD);
    }
    {
        // A grandchild: its parent goes at once, and waitpid fails for it.
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        const pid_t middle = ::fork();
        if (middle == 0) {
            const pid_t pid = stubborn();
            if (::write(ends[1], &pid, sizeof pid) != sizeof pid) ::_exit(1);
            ::_exit(0);
        }
        ::close(ends[1]);
        pid_t pid = -1;
        ASSERT_EQ(::read(ends[0], &pid, sizeof pid), static_cast<ssize_t>(sizeof pid));
        ::close(ends[0]);
        ::waitpid(middle, nullptr, 0);
        const Descriptor watch(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
        ASSERT_TRUE(watch) << "no process descriptor for " << pid;
        {
            host::TransferChild child(pid, waiter, 200ms);
            EXPECT_FALSE(child.ended());
            EXPECT_NE(child.waitError(), 0);
        }
        pollfd ended{watch.get(), POLLIN, 0};
        EXPECT_EQ(::poll(&ended, 1, 5000), 1) << "the process that could not be waited for is left running";
    }
}

}  // namespace
}  // namespace zorva
