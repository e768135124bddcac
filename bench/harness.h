// What only the benchmarks need beside the tests' fixtures: times between
// two moments, the median and a percentile of the figures, what a running
// process has used, the table of figures beside their targets, and the
// Zmodem download that the transfer benchmarks time on every kind of line.
//
// Principles of operation: the benchmark plays the caller (or the sysop at a
// console) on the master side of a pseudo-terminal with the tests' Caller,
// and starts the program under test with the tests' Process, the slave side
// as its line or its console. The bench keeps a slave descriptor of its own
// open for the whole run, so the master never reads EIO in the moments when
// the program has closed the line and not yet opened it again. Nothing waits
// without a deadline, and every child still running when a figure has been
// taken is killed and reaped.
//
// A download benchmark offers 1 MiB of random bytes in an installation of
// its own, walks the door's screens to the Zmodem key, and starts lrzsz's
// receiver on the caller's end once the sender's first header has come. It
// times the transfer from that header until the receiver has closed the
// received file, watched with inotify, so neither the door's start and
// screens nor the receiver's end count.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/english.h"
#include "support/pty_caller.h"

namespace zorva::bench {

// The tests' fixtures that the benchmarks of the process use.
using testing::Caller;
using testing::Clock;
using testing::Fd;
using testing::Launch;
using testing::Process;
using testing::PseudoTerminal;
using testing::Seconds;

double millisecondsBetween(Clock::time_point from, Clock::time_point to);
double microsecondsBetween(Clock::time_point from, Clock::time_point to);

// The median of the figures (the mean of the middle two for an even count);
// 0 for none. `percentile` takes p in 0..100 by the nearest rank.
double median(std::vector<double> figures);
double percentile(std::vector<double> figures, double p);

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

// The figures of a benchmark, printed as a table.
class Table {
public:
    explicit Table(std::string title) : title_(std::move(title)) {}
    // A figure with a target: `passed` decides the verdict.
    void add(std::string figure, std::string measured, std::string target, bool passed);
    // A figure shown for information, with no target.
    void note(std::string figure, std::string measured);
    // A figure that was not taken, and why.
    void notRun(std::string figure, std::string why, std::string target);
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

// --- a Zmodem download ---------------------------------------------------------------

// The programs a download benchmark runs, as absolute paths.
struct DownloadPrograms {
    std::string zorva;
    std::string bridge;    // zorva-lrzsz
    std::string sender;    // lrzsz's sz
    std::string receiver;  // lrzsz's rz
};
// The door and the bridge from the arguments (else the built ones),
// lrzsz's programs from PATH. False, with the reason said under `name` (on
// standard output for lrzsz missing, on standard error for a program that
// cannot run), and `exitCode` the benchmark's.
bool findDownloadPrograms(int argc, char** argv, const std::string& zorvaBuilt, const std::string& bridgeBuilt,
                          const std::string& name, DownloadPrograms& programs, int& exitCode);

inline constexpr int downloadRuns = 9;
inline constexpr std::size_t downloadSize = 1 << 20;

// The item: the same 1 MiB of random bytes every run.
std::string randomItem();

// An installation in `home` offering `item` as RANDOM.BIN, the one match of
// the keyword RANDOM in its one database, downloaded through `bridge`.
void writeDownloadInstallation(const std::filesystem::path& home, const std::string& banner,
                               const std::string& bridge, const std::string& item);
std::filesystem::path downloadItemPath(const std::filesystem::path& home);

// From the logo's key wait to the Zmodem key of the item, each prompt
// awaited for at most `bound`. Empty, or which prompt did not come.
std::string walkToZmodem(Caller& caller, Seconds bound);

// lrzsz's receiver on the caller's end of the line, once the sender's first
// header is there (bounded by 20 seconds), until it has closed the received
// file (bounded by 60 seconds).
struct Reception {
    std::string problem;              // empty when `expected` came whole
    Clock::time_point headerAt{};     // when the first header arrived
    double transferMilliseconds = 0;  // from the first header to the received file closed
    // The receiver, left running: it still answers the sender's end of the
    // session, and once the sender has ended it is not waited for, since
    // the sender alone on a pseudo-terminal now and then flushes its own
    // last "OO" away, and the receiver then waits out a 10-second timeout.
    // (Through the door the sender's end is a socket the door relays, and
    // the "OO" always arrives.)
    std::optional<Process> receiver;
};
bool receiveZmodem(Caller& line, const std::string& receiver, const std::string& expected, Reception& reception);

// A download time as the tables show it: milliseconds and the rate.
std::string downloadFigure(double milliseconds);

}  // namespace zorva::bench
