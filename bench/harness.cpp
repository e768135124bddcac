/*
 * Gives the benchmarks their arithmetic, their result table, a look at a process through /proc and
 * a Zmodem download to time. Measured doubles go through median or percentile, fixed turns them
 * into text, and Table keeps that text in rows until print. A download runs in order:
 * findDownloadPrograms, writeDownloadInstallation with the bytes of randomItem, walkToZmodem
 * through the menus, then receiveZmodem on the same line. The installation and the walk depend on
 * each other, since the prompts and the keyword sent rest on the files written.
 */
#include "harness.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>

#include "support/fixtures.h"

namespace zorva::bench {

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double microsecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::micro>(to - from).count();
}

// Takes a copy, so sorting leaves the caller's order alone. An even number of figures gives the
// mean of the middle two: 1, 2, 4 and 9 give 3. No figures give 0.
double median(std::vector<double> figures) {
    if (figures.empty()) return 0;
    std::sort(figures.begin(), figures.end());
    const std::size_t n = figures.size();
    return n % 2 == 1 ? figures[n / 2] : (figures[n / 2 - 1] + figures[n / 2]) / 2;
}

double percentile(std::vector<double> figures, double p) {
    if (figures.empty()) return 0;
    std::sort(figures.begin(), figures.end());
    // Nearest rank, so the answer is one of the figures and not a value between two. For p = 99,
    // 10 figures give ceil(9.9) = 10, index 9, the largest; 300 figures give rank 297, index 296.
    const double rank = std::ceil(p / 100.0 * static_cast<double>(figures.size()));
    const std::size_t at = rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1;
    return figures[std::min(at, figures.size() - 1)];
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// --- /proc ------------------------------------------------------------------------

namespace {

long statusField(const std::string& status, const std::string& key) {
    // The first hit counts. "voluntary_ctxt_switches:" is also the tail of the nonvoluntary line's
    // name, so this relies on the kernel writing the voluntary line first.
    const auto at = status.find(key + ":");
    if (at == std::string::npos) return -1;
    return std::strtol(status.c_str() + at + key.size() + 1, nullptr, 10);
}

}  // namespace

ProcessUse processUse(pid_t pid) {
    ProcessUse use;
    const std::string base = "/proc/" + std::to_string(pid);
    const std::string stat = testing::readFile(base + "/stat");
    // The program's name stands in parentheses and may itself hold blanks and parentheses, so the
    // fields are counted from the last closing one.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return use;
    std::istringstream fields(stat.substr(close + 2));
    std::vector<std::string> field;
    for (std::string word; fields >> word;) field.push_back(word);
    // Counted from field 3 (the state): utime is field 14, stime 15.
    if (field.size() < 13) return use;
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    // field[0] is field 3, so fields 14 and 15 are at 11 and 12. They count clock ticks: at 100 a
    // second, 250 ticks are 2.5 s.
    use.cpuSeconds = (std::strtod(field[11].c_str(), nullptr) + std::strtod(field[12].c_str(), nullptr)) / ticks;
    const std::string schedstat = testing::readFile(base + "/schedstat");
    // The first number of schedstat is the time on the CPU in nanoseconds. -1 says that nothing
    // could be read there.
    use.scheduledSeconds = schedstat.empty() ? -1 : std::strtod(schedstat.c_str(), nullptr) / 1e9;
    const std::string status = testing::readFile(base + "/status");
    use.voluntarySwitches = statusField(status, "voluntary_ctxt_switches");
    use.involuntarySwitches = statusField(status, "nonvoluntary_ctxt_switches");
    use.highWaterKilobytes = statusField(status, "VmHWM");
    use.residentKilobytes = statusField(status, "VmRSS");
    // Set last, so the early returns for a process that is gone or a stat line that is too short
    // do not reach it.
    use.valid = true;
    return use;
}

// --- the table -----------------------------------------------------------------------------

void Table::add(std::string figure, std::string measured, std::string target, bool passed) {
    rows_.push_back({std::move(figure), std::move(measured), std::move(target), passed ? "PASS" : "FAIL"});
}

void Table::note(std::string figure, std::string measured) {
    rows_.push_back({std::move(figure), std::move(measured), "-", "info"});
}

void Table::notRun(std::string figure, std::string why, std::string target) {
    rows_.push_back({std::move(figure), std::move(why), std::move(target), "-"});
}

// Only "FAIL" counts: rows from note and notRun do not change the result, and an empty table
// passes.
bool Table::allPassed() const {
    return std::none_of(rows_.begin(), rows_.end(), [](const Row& row) { return row.verdict == "FAIL"; });
}

void Table::print() const {
    // The lengths of the three headings. Together with the loop below they make sure that no text
    // is wider than its column; otherwise the unsigned subtraction in pad would wrap.
    std::size_t widths[3] = {6, 8, 6};
    for (const auto& row : rows_) {
        widths[0] = std::max(widths[0], row.figure.size());
        widths[1] = std::max(widths[1], row.measured.size());
        widths[2] = std::max(widths[2], row.target.size());
    }
    auto pad = [](const std::string& text, std::size_t width) { return text + std::string(width - text.size(), ' '); };
    const std::string rule(widths[0] + widths[1] + widths[2] + 16, '-');
    std::cout << '\n' << title_ << '\n' << rule << '\n'
              << pad("Figure", widths[0]) << "  " << pad("Measured", widths[1]) << "  " << pad("Target", widths[2])
              << "  Result\n"
              << rule << '\n';
    for (const auto& row : rows_) {
        std::cout << pad(row.figure, widths[0]) << "  " << pad(row.measured, widths[1]) << "  "
                  << pad(row.target, widths[2]) << "  " << row.verdict << '\n';
    }
    std::cout << rule << std::endl;
}

// --- a Zmodem download ---------------------------------------------------------------

bool findDownloadPrograms(int argc, char** argv, const std::string& zorvaBuilt, const std::string& bridgeBuilt,
                          const std::string& name, DownloadPrograms& programs, int& exitCode) {
    programs.zorva = argc > 1 ? argv[1] : zorvaBuilt;
    programs.bridge = argc > 2 ? argv[2] : bridgeBuilt;
    programs.sender = testing::findInPath("sz").string();
    programs.receiver = testing::findInPath("rz").string();
    // Some systems install the lrzsz programs as lsz and lrz.
    if (programs.sender.empty()) programs.sender = testing::findInPath("lsz").string();
    if (programs.receiver.empty()) programs.receiver = testing::findInPath("lrz").string();
    // Stays 0 when lrzsz is missing, so the caller can end without a failure; a program that
    // cannot be run sets it to 1. Both cases return false.
    exitCode = 0;
    if (programs.sender.empty() || programs.receiver.empty()) {
        std::cout << name << ": lrzsz's sz and rz are not in PATH; install lrzsz (apt-get install lrzsz)" << std::endl;
        return false;
    }
    for (const std::string& program : {programs.zorva, programs.bridge}) {
        if (::access(program.c_str(), X_OK) != 0) {
            std::cerr << name << ": cannot run " << program << '\n';
            exitCode = 1;
            return false;
        }
    }
    // A relative path would no longer lead to the program from a process started in another
    // directory.
    programs.zorva = std::filesystem::absolute(programs.zorva).string();
    programs.bridge = std::filesystem::absolute(programs.bridge).string();
    return true;
}

std::string randomItem() {
    // The seed is fixed and the C++ standard fixes the numbers of this generator, so the item has
    // the same bytes in another run.
    std::mt19937_64 random(1989);
    std::string bytes(downloadSize, '\0');
    for (std::size_t n = 0; n < downloadSize; n += 8) {
        const std::uint64_t word = random();
        // Eight bytes a step, the lowest first whatever the machine's byte order. downloadSize has
        // to be a multiple of 8, or the last step would write past the end.
        for (std::size_t b = 0; b < 8; ++b) bytes[n + b] = static_cast<char>((word >> (8 * b)) & 0xFF);
    }
    return bytes;
}

void writeDownloadInstallation(const std::filesystem::path& home, const std::string& banner,
                               const std::string& bridge, const std::string& item) {
    testing::writeDosFile(home / "ZORVA.CFG", {
                                                  "BANNER " + banner,
                                                  "LOGFILE BENCH",
                                                  "LOGO LOGO.TXT",
                                                  "DSZPATH " + bridge,
                                                  "TIMEOUT 300",
                                                  "LANGUAGE ENGLISH",
                                              });
    testing::writeFile(home / "ENGLISH.CMD", testing::englishLanguage({"DB\\BENCH Benchmark downloads"}));
    testing::writeFile(home / "LOGO.TXT", "");
    testing::writeDosFile(home / "HELP.TXT", {"help", "Help", "Type a keyword."});
    // File name, keywords and description of the one item. walkToZmodem finds it by the keyword
    // RANDOM.
    testing::writeDosFile(home / "DB/BENCH/ZORVA.IDX", {"RANDOM.BIN", "RANDOM DATA", "One megabyte of random bytes"});
    testing::writeFile(downloadItemPath(home), item);
}

std::filesystem::path downloadItemPath(const std::filesystem::path& home) { return home / "DB/BENCH/RANDOM.BIN"; }

// Returns an empty string on success, otherwise a message with the prompt that did not come. The
// bound holds for a single step, so the walk of seven steps can take up to seven times as long.
std::string walkToZmodem(Caller& caller, Seconds bound) {
    struct Step {
        const char* prompt;
        const char* answer;
    };
    // The menus read "1....1" because there is one database and one match; a second of either
    // would stop the walk.
    const Step steps[] = {
        {"Press any key", " "},
        {"[@]ANSI? ", "+\r"},
        {"1....1, [Q]uit? ", "1\r"},
        {"Keyword, [Q]uit, [!]Bye? ", "random\r"},
        {"1....1, [P]revious, [N]ext, [Q]uit, [!]Bye? ", "1\r"},
        {"[D]ownload, [P]revious, [N]ext, [Q]uit, [!]Bye? ", "d\r"},
        {"[Z]modem, [Q]uit? ", "z\r"},
    };
    for (const Step& step : steps) {
        if (!caller.expect(step.prompt, bound)) return std::string("the door did not show \"") + step.prompt + "\"";
        caller.send(step.answer);
    }
    return {};
}

bool receiveZmodem(Caller& line, const std::string& receiver, const std::string& expected, Reception& reception) {
    constexpr double transferSeconds = 60.0;
    // The literal is in two parts because B is a hexadecimal digit, and "\x18B" would be read as a
    // single escape.
    if (!line.expect("**\x18" "B", Seconds(20.0))) {
        reception.problem = "no Zmodem header on the line";
        return false;
    }
    reception.headerAt = line.arrivedAt();
    const testing::TempDir incoming;
    // The watch is in place before the receiver starts, so the closing of the received file cannot
    // be missed.
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0 || ::inotify_add_watch(watch, incoming.path().c_str(), IN_CLOSE_WRITE) < 0) {
        if (watch >= 0) ::close(watch);
        reception.problem = "inotify is not available";
        return false;
    }
    Launch launch;
    launch.program = receiver;
    launch.arguments = {"-b"};
    launch.directory = incoming.path();
    launch.descriptors = {{line.descriptor(), 0}, {line.descriptor(), 1}};
    // The process is kept in reception, so it lives on after this function returns.
    Process& rz = reception.receiver.emplace(launch);
    bool closed = false;
    Clock::time_point closedAt{};
    const auto deadline = Clock::now() + std::chrono::seconds(static_cast<int>(transferSeconds));
    while (!closed && Clock::now() < deadline && rz.running()) {
        // Waits 100 ms at most, so the loop also notices the deadline and the end of the receiver.
        // The time is taken before the event is read.
        pollfd entry{watch, POLLIN, 0};
        if (::poll(&entry, 1, 100) > 0) {
            closedAt = Clock::now();
            alignas(inotify_event) char events[4096];
            closed = ::read(watch, events, sizeof events) > 0;
        } else {
            rz.poll();
        }
    }
    ::close(watch);
    if (!closed) {
        reception.problem = rz.running() ? "no file within " + fixed(transferSeconds, 0) + " s"
                                         : "the receiver ended without a file (status " +
                                               std::to_string(rz.status().value_or(-1)) + ")";
        return false;
    }
    // Runs from the header's arrival to the closing of the file: the receiver's start is included,
    // the comparison below is not.
    reception.transferMilliseconds = millisecondsBetween(reception.headerAt, closedAt);
    std::string got;
    for (const auto& entry : std::filesystem::directory_iterator(incoming.path())) {
        got = testing::readFile(entry.path());
    }
    if (got != expected) {
        reception.problem = "the received file differs (" + std::to_string(got.size()) + " bytes)";
        return false;
    }
    return true;
}

std::string downloadFigure(double milliseconds) {
    // Megabytes of 1,000,000 bytes: 1,048,576 bytes in 500 ms would give 2.10 MB/s.
    const double megabytes = static_cast<double>(downloadSize) / 1e6;
    return fixed(milliseconds, 1) + " ms, " + fixed(megabytes / (milliseconds / 1000.0), 2) + " MB/s";
}

}  // namespace zorva::bench
