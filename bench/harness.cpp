#include "harness.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "support/fixtures.h"

namespace zorva::bench {

double millisecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double microsecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::micro>(to - from).count();
}

double median(std::vector<double> figures) {
    if (figures.empty()) return 0;
    std::sort(figures.begin(), figures.end());
    const std::size_t n = figures.size();
    return n % 2 == 1 ? figures[n / 2] : (figures[n / 2 - 1] + figures[n / 2]) / 2;
}

double percentile(std::vector<double> figures, double p) {
    if (figures.empty()) return 0;
    std::sort(figures.begin(), figures.end());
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
    const auto at = status.find(key + ":");
    if (at == std::string::npos) return -1;
    return std::strtol(status.c_str() + at + key.size() + 1, nullptr, 10);
}

}  // namespace

ProcessUse processUse(pid_t pid) {
    ProcessUse use;
    const std::string base = "/proc/" + std::to_string(pid);
    const std::string stat = testing::readFile(base + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return use;
    std::istringstream fields(stat.substr(close + 2));
    std::vector<std::string> field;
    for (std::string word; fields >> word;) field.push_back(word);
    // Counted from field 3 (the state): utime is field 14, stime 15.
    if (field.size() < 13) return use;
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    use.cpuSeconds = (std::strtod(field[11].c_str(), nullptr) + std::strtod(field[12].c_str(), nullptr)) / ticks;
    const std::string schedstat = testing::readFile(base + "/schedstat");
    use.scheduledSeconds = schedstat.empty() ? -1 : std::strtod(schedstat.c_str(), nullptr) / 1e9;
    const std::string status = testing::readFile(base + "/status");
    use.voluntarySwitches = statusField(status, "voluntary_ctxt_switches");
    use.involuntarySwitches = statusField(status, "nonvoluntary_ctxt_switches");
    use.highWaterKilobytes = statusField(status, "VmHWM");
    use.residentKilobytes = statusField(status, "VmRSS");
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

bool Table::allPassed() const {
    return std::none_of(rows_.begin(), rows_.end(), [](const Row& row) { return row.verdict == "FAIL"; });
}

void Table::print() const {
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

}  // namespace zorva::bench
