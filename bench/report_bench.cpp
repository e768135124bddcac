// zorva-report on a year of a 16-node board (about 600,000 lines, made up
// by the tests' log generator): the report, the rows for spreadsheets and
// the page, beside wc -l and cat over the same logs in the same run; then
// one log of a gigabyte, whose peak memory must be that of the year's.
// The year's page is kept, for its load time in the browser (bench/run).
//
// Usage: zorva_bench_report [directory to keep the page in]
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "harness.h"
#include "support/activity_logs.h"
#include "support/fixtures.h"

namespace zorva::bench {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

struct Use {
    double seconds = -1;
    long peakKilobytes = 0;
    int status = -1;
};

// Runs the program with its output to /dev/null, in `directory`.
Use run(const std::vector<std::string>& command, const fs::path& directory) {
    // A pipe closed by the exec: the program's own memory is measured from then on.
    int execed[2];
    if (::pipe2(execed, O_CLOEXEC) != 0) return {};
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) return {};
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0 || ::chdir(directory.c_str()) != 0) ::_exit(126);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::vector<char*> arguments;
        for (const auto& word : command) arguments.push_back(const_cast<char*>(word.c_str()));
        arguments.push_back(nullptr);
        ::execvp(arguments[0], arguments.data());
        ::_exit(127);
    }
    ::close(execed[1]);
    char byte = 0;
    while (::read(execed[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(execed[0]);
    // The peak is the program's own high-water mark, read while it runs
    // (the rusage of a child counts the parent's pages it was forked with).
    Use use;
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) break;
        if (ended < 0) return {};
        if (const ProcessUse now = processUse(pid); now.valid) {
            use.peakKilobytes = std::max(use.peakKilobytes, now.highWaterKilobytes);
        }
        ::usleep(2000);
    }
    use.seconds = millisecondsBetween(start, Clock::now()) / 1000.0;
    use.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return use;
}

// The median time of five runs, and the largest peak.
Use timed(const std::vector<std::string>& command, const fs::path& directory) {
    std::vector<double> times;
    Use most;
    for (int n = 0; n < 5; ++n) {
        const Use use = run(command, directory);
        if (use.status != 0) return use;
        times.push_back(use.seconds);
        most.peakKilobytes = std::max(most.peakKilobytes, use.peakKilobytes);
        most.status = 0;
    }
    most.seconds = median(times);
    return most;
}

std::string seconds(double value) { return fixed(value * 1000.0, 0) + " ms"; }

}  // namespace

int runBench(int argc, char** argv) {
    const std::string report = ZORVA_REPORT_BINARY;
    TempDir dir;
    const fs::path board = dir.path() / "board";
    fs::create_directories(board / "LOGS");
    testing::writeFile(board / "ZORVA.CFG", "LOGFILE LOGS\\ZORVA\r\nLANGUAGE ENGLISH\r\n");
    testing::LogPlan plan;
    plan.year = 2025;
    plan.month = 1;
    plan.day = 1;
    plan.days = 365;
    plan.nodes = 16;
    plan.sessionsPerNodeAndDay = 23;
    plan.turnedAwayPerDay = 4;
    const testing::ExpectedBoard expected = testing::writeActivityLogs(board / "LOGS", "ZORVA", plan);
    std::uintmax_t bytes = 0;
    std::vector<std::string> files;
    for (const auto& name : expected.files) {
        files.push_back("LOGS/" + name);
        bytes += fs::file_size(board / "LOGS" / name);
    }

    Table table("zorva-report: a year of a 16-node board, " + std::to_string(expected.lines) + " lines, " +
                fixed(static_cast<double>(bytes) / 1e6, 1) + " MB in " + std::to_string(files.size()) + " logs");
    const Use text = timed({report, "."}, board);
    std::vector<std::string> wc = {"wc", "-l"};
    wc.insert(wc.end(), files.begin(), files.end());
    std::vector<std::string> cat = {"cat"};
    cat.insert(cat.end(), files.begin(), files.end());
    const Use lines = timed(wc, board);
    const Use copied = timed(cat, board);
    const fs::path kept = argc > 1 ? fs::path(argv[1]) : fs::current_path();
    const fs::path page = fs::absolute(kept / "zorva-report-year.html");
    const Use html = timed({report, "--html", page.string(), "--csv", (dir.path() / "year.csv").string(), "."}, board);
    table.add("the report of the year", seconds(text.seconds), "< 1000 ms", text.status == 0 && text.seconds < 1.0);
    table.note("wc -l over the same logs", seconds(lines.seconds));
    table.note("cat over the same logs", seconds(copied.seconds));
    table.add("the report, the page and the rows", seconds(html.seconds), "< 1000 ms",
              html.status == 0 && html.seconds < 1.0);
    table.note("the page", fixed(static_cast<double>(fs::file_size(page)) / 1024.0, 0) + " KiB, kept as " + page.string());
    table.note("peak memory, the year", std::to_string(text.peakKilobytes) + " KB");

    // One log of a gigabyte: the year's logs again and again, as a log that
    // was never rotated.
    const fs::path huge = dir.path() / "huge";
    fs::create_directories(huge / "LOGS");
    testing::writeFile(huge / "ZORVA.CFG", "LOGFILE LOGS\\ZORVA\r\nLANGUAGE ENGLISH\r\n");
    {
        std::ofstream out(huge / "LOGS" / "ZORVA1.LOG", std::ios::binary);
        std::string year;
        for (const auto& file : files) year += testing::readFile(board / file);
        for (std::uintmax_t written = 0; written < (1ULL << 30); written += year.size()) out << year;
    }
    const std::uintmax_t hugeBytes = fs::file_size(huge / "LOGS" / "ZORVA1.LOG");
    const Use big = run({report, "."}, huge);
    const Use bigLines = run({"wc", "-l", "LOGS/ZORVA1.LOG"}, huge);
    table.note("one log of " + fixed(static_cast<double>(hugeBytes) / 1e9, 2) + " GB", seconds(big.seconds));
    table.note("wc -l over it", seconds(bigLines.seconds));
    table.add("peak memory, the gigabyte", std::to_string(big.peakKilobytes) + " KB",
              "< the year's + 1024 KB (" + std::to_string(text.peakKilobytes + 1024) + " KB)",
              big.status == 0 && big.peakKilobytes > 0 && big.peakKilobytes < text.peakKilobytes + 1024);
    table.print();
    return table.allPassed() ? 0 : 1;
}

}  // namespace zorva::bench

int main(int argc, char** argv) { return zorva::bench::runBench(argc, argv); }
