// The real binary and the caller on the other end of its line, for the
// end-to-end tests and the benchmarks of the process.
//
// Principles of operation: every test gets a directory of its own (a
// TempDir). The door (or any other
// program, such as lrzsz's receiver) is started with fork and exec in that
// directory, in a session of its own, with exactly the descriptors the test
// hands it; every other descriptor is closed in the child, so a test running
// beside others in threads never leaks its line into another's child (and a
// hang-up is a hang-up). The caller holds the far end of the line: the master
// of a pseudo-terminal or one end of a loopback TCP connection. It reads with
// poll and a deadline, keeps everything it has received, and waits for a text
// to arrive after what it waited for last, noting when the read that
// brought it returned (for the benchmarks' figures). Every wait is bounded;
// a process that outlives its bound is killed, reaped and reported.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/fixtures.h"

namespace zorva::testing {

using Clock = std::chrono::steady_clock;

// --- the line ---------------------------------------------------------------------

// A pseudo-terminal: the master held by the test, the slave named by its
// path and opened only on request.
class PseudoTerminal {
public:
    PseudoTerminal();

    int master() const { return master_.get(); }
    const std::string& slavePath() const { return slavePath_; }
    // Opens the slave (read-write, not as controlling terminal).
    Fd openSlave() const;
    // Hands the master over, to the caller's end of the line.
    Fd takeMaster() { return std::move(master_); }
    // The size the slave's programs see (a fresh one has 0 rows, 0 columns).
    void setWindowSize(int rows, int columns) const;

private:
    Fd master_;
    std::string slavePath_;
};

// Both ends of a TCP connection on 127.0.0.1.
struct LoopbackConnection {
    Fd caller;  // the end the test talks on
    Fd door;    // the end handed to the door
};
LoopbackConnection connectLoopback();

// A listener on 127.0.0.1 on a port of its own, as a host that waits for
// its door to connect back: `accept` takes the next connection, waiting for
// at most `bound`; a closed Fd when none came. A backlog of 0 with one
// connection waiting in it (`fillBacklog`) leaves a next connect
// unanswered, as a host that never answers does.
class LoopbackListener {
public:
    explicit LoopbackListener(int backlog = 4);
    int port() const { return port_; }
    Fd accept(Seconds bound);
    void fillBacklog();

private:
    Fd listener_;
    Fd waiting_;
    int port_ = 0;
};

// A port on 127.0.0.1 that nothing listens on now, for a server the test
// starts; 0, and a failure, when none can be had. Another test may take it
// meanwhile: a server that cannot have it is started again on another.
int freeLoopbackPort();

// What the descriptor refers to, as /proc shows it ("/dev/pts/3",
// "socket:[123]").
std::string descriptorIdentity(int fd);

// --- processes --------------------------------------------------------------------

struct Launch {
    std::filesystem::path program;       // a name without a slash is looked for in PATH
    std::vector<std::string> arguments;  // after the program name
    std::filesystem::path directory;     // the working directory
    std::vector<std::pair<std::string, std::string>> environment;  // set over the test's own
    std::vector<std::string> unset;                                // taken out of the environment
    // Descriptors of the test given to the child, as (the test's descriptor,
    // the child's number). 0 not named is /dev/null; 1 and 2 not named are
    // the files below, appended to (or /dev/null when no file is named).
    std::vector<std::pair<int, int>> descriptors;
    std::filesystem::path standardOutput;
    std::filesystem::path standardError;
    // A child's number that names a terminal to become the controlling
    // terminal of the child's new session; -1 for none.
    int controllingTerminal = -1;
};

class Process {
public:
    explicit Process(const Launch& launch);
    ~Process();  // a child still running is killed and reaped
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    bool running() const { return !status_.has_value(); }
    // The time just before the child was started.
    Clock::time_point startedAt() const { return startedAt_; }
    // The exit code, or 128 plus the signal that ended it, once reaped.
    std::optional<int> status() const { return status_; }
    void signal(int number) const;
    // Kills and reaps the child when it still runs.
    void kill();
    // Looks once whether the child has ended, without waiting.
    bool poll();
    // Waits for the end for at most `bound`; on timeout the child is killed,
    // a failure is reported and nothing is returned. The exit code, or 128
    // plus the signal that ended it.
    std::optional<int> waitForExit(Seconds bound, const std::function<void()>& whileWaiting = {});

private:
    pid_t pid_ = -1;
    Clock::time_point startedAt_{};
    std::optional<int> status_;
};

// --- the caller's end ---------------------------------------------------------------

// The far end of the line. A master reads EIO while no process has its
// slave open; that counts as the other side gone only when it lasts, since
// the door closes a line it opened by path around a transfer and the
// transfer program opens it again at once.
class Caller {
public:
    Caller() = default;
    explicit Caller(Fd end) : end_(std::move(end)) {}

    int descriptor() const { return end_.get(); }
    bool connected() const { return end_.open(); }

    void send(std::string_view bytes);
    // Waits until `text` has arrived after the end of what was expected last
    // and moves past it; reports a failure with what did come when it does
    // not come within `bound`.
    bool expect(std::string_view text, Seconds bound = patience);
    // Waits for the next bytes after what was expected last and checks that
    // they are exactly `text`; moves past them when they are.
    bool expectNext(std::string_view text, Seconds bound = patience);
    // The same for the first piece that matches the pattern; returns it.
    std::optional<std::string> expectMatch(const std::string& pattern, Seconds bound = patience);
    // Reads what arrives within `during`; with none, what has arrived.
    void drain(Seconds during = Seconds{0});
    // Moves past everything received so far: the next wait looks only at
    // what comes after.
    void skipReceived() { cursor_ = received_.size(); }
    // Reads until the other side has gone (end of input, an error) or for at
    // most `bound`.
    void readUntilGone(Seconds bound);
    // The caller hangs up: the end is closed.
    void hangUp() { end_.reset(); }
    // Hands the line to a program of the caller's own (a receiver) on the
    // pipes `toProgram` and `fromProgram`, as a terminal program does, until
    // the program has ended and closed its output, for at most `bound`.
    // What arrived after the last expected text goes to the program first;
    // what arrives meanwhile goes to the program and is kept too, so that
    // the next wait finds what came after the program's part.
    // False (and a failure) when the bound passes.
    bool relay(Process& program, int toProgram, int fromProgram, Seconds bound);

    const std::string& received() const { return received_; }
    // When the read returned that brought the text of the last expectation
    // met (the time of the call when it had come before).
    Clock::time_point arrivedAt() const { return arrivedAt_; }
    // What came after the end of what was expected last.
    std::string_view unexpected() const { return std::string_view(received_).substr(cursor_); }

private:
    enum class Read { bytes, nothing, gone };
    // Reads once, waiting at most `milliseconds` for something to come.
    Read readSome(int milliseconds);

    Fd end_;
    bool gone_ = false;
    std::optional<std::chrono::steady_clock::time_point> slaveClosedSince_;
    std::string received_;
    std::size_t cursor_ = 0;
    Clock::time_point arrivedAt_{};
    Clock::time_point lastReadAt_{};
};

}  // namespace zorva::testing
