// The real binary and the caller on the other end of its line, for the
// end-to-end tests.
//
// Principles of operation: every test gets a directory of its own, made
// with mkdtemp and removed with everything in it. The door (or any other
// program, such as lrzsz's receiver) is started with fork and exec in that
// directory, in a session of its own, with exactly the descriptors the test
// hands it; every other descriptor is closed in the child, so a test running
// beside others in threads never leaks its line into another's child (and a
// hang-up is a hang-up). The caller holds the far end of the line: the master
// of a pseudo-terminal or one end of a loopback TCP connection. It reads with
// poll and a deadline, keeps everything it has received, and waits for a text
// to arrive after what it waited for last. Every wait is bounded; a process
// that outlives its bound is killed, reaped and reported.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorva::testing {

using Seconds = std::chrono::duration<double>;

// How long a test waits for what must come. Generous: it only keeps a test
// that fails from hanging, and says nothing about speed.
inline constexpr Seconds patience{20.0};

// A descriptor owned; closed when the owner goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// A fresh directory under the system's temporary directory, removed with
// its content at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// --- files -----------------------------------------------------------------------

std::string readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, std::string_view bytes);
// A DOS text file: every line followed by CR LF.
void writeDosFile(const std::filesystem::path& file, const std::vector<std::string>& lines);
// Sets the file's modification time to noon of that local date.
void setLocalDate(const std::filesystem::path& file, int year, int month, int day);
// The lines of a DOS text file, without their CR LF. A last piece without a
// line end is a line of its own.
std::vector<std::string> dosLines(std::string_view text);

// Bytes made readable for a failure message: control bytes and bytes above
// 126 as \xNN, CR and LF as \r and \n.
std::string printable(std::string_view bytes);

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

// What the descriptor refers to, as /proc shows it ("/dev/pts/3",
// "socket:[123]").
std::string descriptorIdentity(int fd);

// --- processes --------------------------------------------------------------------

struct Launch {
    std::filesystem::path program;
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
    void signal(int number) const;
    // Looks once whether the child has ended, without waiting.
    bool poll();
    // Waits for the end for at most `bound`; on timeout the child is killed,
    // a failure is reported and nothing is returned. The exit code, or 128
    // plus the signal that ended it.
    std::optional<int> waitForExit(Seconds bound, const std::function<void()>& whileWaiting = {});

private:
    pid_t pid_ = -1;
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
    // Reads what has arrived, without waiting.
    void drain();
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
};

// The terminal settings of `fd`, or nothing when they cannot be read.
std::optional<termios> terminalSettings(int fd);
bool sameSettings(const termios& a, const termios& b);
std::string describeSettings(const termios& mode);

// Waits until `file` exists, for at most `bound`.
bool waitForFile(const std::filesystem::path& file, Seconds bound = patience);

// Waits up to `milliseconds` for `fd` to become readable (or hung up).
bool readableWithin(int fd, int milliseconds);

// True while a process of that id exists (a zombie counts).
bool processExists(pid_t pid);

}  // namespace zorva::testing
