// What the process-level benchmarks share: a pseudo-terminal for a line, a
// scratch installation, a child started with its descriptors and
// environment and ended within a deadline, reads of the master side with a
// deadline, and the table of figures.
//
// Principles of operation: the benchmark plays the caller (or the sysop at a
// console) on the master side of a pseudo-terminal and starts the program
// under test with the slave side as its line or its console. The bench keeps
// a slave descriptor of its own open for the whole run, so the master never
// reads EIO in the moments when the program has closed the line and not yet
// opened it again. Nothing waits without a deadline, and every child still
// running when a figure has been taken is killed and reaped.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorva::bench {

using Clock = std::chrono::steady_clock;

double millisecondsBetween(Clock::time_point from, Clock::time_point to);
double microsecondsBetween(Clock::time_point from, Clock::time_point to);

// The median of the figures (the mean of the middle two for an even count);
// 0 for none. `percentile` takes p in 0..100 by the nearest rank.
double median(std::vector<double> figures);
double percentile(std::vector<double> figures, double p);

// A pseudo-terminal; the slave side is left in the kernel's default mode
// unless `makeRaw` is called.
class PseudoTerminal {
public:
    PseudoTerminal();
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int master() const { return master_; }
    const std::string& slavePath() const { return slavePath_; }
    // A new descriptor of the slave side, for a child; the caller closes it.
    int openSlave() const;
    // Raw 8-bit mode on the slave side, as a door sets its line.
    void makeRaw();
    // The caller hangs up.
    void closeMaster();

private:
    int master_ = -1;
    int heldSlave_ = -1;
    std::string slavePath_;
};

// A directory under /tmp made by mkdtemp, removed with its contents.
class ScratchDirectory {
public:
    explicit ScratchDirectory(const std::string& purpose);
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::string& path() const { return path_; }
    // Writes `content` to `name` below the directory, making directories.
    void write(const std::string& name, std::string_view content) const;
    std::string read(const std::string& name) const;

private:
    std::string path_;
};

// Joins lines with CR LF after each, as DOS text files have them.
std::string dosLines(std::initializer_list<std::string_view> lines);
// The English language file of the benchmark installations, with its
// any-key text and its one database (a BASE value).
std::string englishLanguage(const std::string& anyKey, const std::string& base);

// The full path of `name` in the directories of PATH, or empty.
std::string findInPath(const std::string& name);

// How a child is started. A descriptor of -1 is /dev/null. A path in
// `inPath`/`outPath` is opened by the child itself (O_NOCTTY).
struct ChildLaunch {
    std::string program;                 // absolute path, or a name looked for in PATH
    std::vector<std::string> arguments;  // without the program's name
    std::string directory;               // empty: the bench's own
    std::vector<std::pair<std::string, std::string>> environment;  // set on top of the bench's own
    int in = -1;
    int out = -1;
    int err = -1;
    std::string errPath;                 // when set, standard error goes to this file
    // Makes the terminal on `in` the controlling terminal of a new session
    // with the child in its foreground, as a shell would for a sysop.
    bool controllingTerminal = false;
};

// A started child; killed and reaped by the destructor if still running.
class Child {
public:
    Child() = default;
    explicit Child(const ChildLaunch& launch);
    ~Child();
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    bool running() const { return pid_ > 0 && !reaped_; }
    Clock::time_point startedAt() const { return started_; }
    Clock::time_point endedAt() const { return ended_; }

    // Waits up to `seconds` for the end; true when the child was reaped.
    bool wait(double seconds);
    // SIGTERM, up to `graceSeconds` for the end, then SIGKILL; always reaps.
    void stop(double graceSeconds);
    void kill();
    int status() const { return status_; }
    bool exitedCleanly() const;
    const rusage& usage() const { return usage_; }

private:
    void reap(int options);
    pid_t pid_ = -1;
    int pidFd_ = -1;
    bool reaped_ = false;
    int status_ = 0;
    rusage usage_{};
    Clock::time_point started_{};
    Clock::time_point ended_{};
};

// What a running process has used, from /proc.
struct ProcessUse {
    double cpuSeconds = 0;       // utime + stime, in clock ticks turned into seconds
    double scheduledSeconds = 0; // sum_exec_runtime of /proc/<pid>/schedstat, or -1
    long voluntarySwitches = 0;
    long involuntarySwitches = 0;
    long highWaterKilobytes = 0; // VmHWM
    long residentKilobytes = 0;  // VmRSS
    bool valid = false;
};
ProcessUse processUse(pid_t pid);

// Reads what arrives on a descriptor (the master side) into one text, and
// waits for a pattern in what is new since the last match or `forget`.
class Reader {
public:
    explicit Reader(int fd) : fd_(fd) {}

    // Reads until `pattern` has arrived after the mark, or `seconds` pass.
    // On success the mark moves behind the pattern and `at` (when given)
    // holds the time the read that completed it returned (the time of the
    // call when it had arrived before).
    bool until(std::string_view pattern, double seconds, Clock::time_point* at = nullptr);
    // Reads until `count` more bytes have arrived after the mark.
    bool bytes(std::size_t count, double seconds, Clock::time_point* at = nullptr);
    // Reads whatever arrives within `seconds`; returns the byte count.
    std::size_t drain(double seconds);
    // Everything after the mark is dropped from view.
    void forget();
    const std::string& text() const { return text_; }
    // Where the last match or byte count ended.
    std::size_t mark() const { return mark_; }
    bool closed() const { return closed_; }

private:
    bool readOnce(int timeoutMilliseconds);
    int fd_;
    std::string text_;
    std::size_t mark_ = 0;
    bool closed_ = false;
};

// Writes all of `bytes` to `fd`; false on an error.
bool writeAll(int fd, std::string_view bytes);

// The figures of a benchmark, printed as a table.
class Table {
public:
    explicit Table(std::string title) : title_(std::move(title)) {}
    // A figure with a target: `passed` decides the verdict.
    void add(std::string figure, std::string measured, std::string target, bool passed);
    // A figure shown for information, with no target.
    void note(std::string figure, std::string measured);
    void print() const;
    bool allPassed() const;

private:
    struct Row {
        std::string figure;
        std::string measured;
        std::string target;
        std::string verdict;
    };
    std::string title_;
    std::vector<Row> rows_;
};

std::string fixed(double value, int decimals);

}  // namespace zorva::bench
