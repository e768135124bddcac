// What only the benchmarks need beside the tests' fixtures: times between
// two moments, the median and a percentile of the figures, what a running
// process has used, and the table of figures beside their targets.
//
// Principles of operation: the benchmark plays the caller (or the sysop at a
// console) on the master side of a pseudo-terminal with the tests' Caller,
// and starts the program under test with the tests' Process, the slave side
// as its line or its console. The bench keeps a slave descriptor of its own
// open for the whole run, so the master never reads EIO in the moments when
// the program has closed the line and not yet opened it again. Nothing waits
// without a deadline, and every child still running when a figure has been
// taken is killed and reaped.
#pragma once

#include <sys/types.h>

#include <chrono>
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

}  // namespace zorva::bench
