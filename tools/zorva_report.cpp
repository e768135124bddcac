// zorva-report [--since DATE] [--until DATE] [--html FILE] [--csv FILE] [DIR]:
// how the board in DIR is used, from its activity logs.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "ascii.h"
#include "check_platform.h"
#include "door.h"
#include "platform/host_files.h"
#include "platform/host_path.h"
#include "tool_support.h"
#include "zorva_report.h"

namespace {

using namespace zorva;
using namespace zorva::tools::report;

// The caller picks the stream: --help prints to standard output and exits 0, while a bad argument
// list prints to standard error and exits 2.
void usage(std::ostream& out) {
    out << "Usage: zorva-report [--since DATE] [--until DATE] [--html FILE] [--csv FILE] [DIR]\n"
           "Reports how the ZORVA board in DIR (the current directory without it) is used,\n"
           "from its activity logs: every log that the LOGFILE prefix of ZORVA.CFG names,\n"
           "all nodes and the board's log of the callers turned away, of any dates. Per day\n"
           "and in total: calls, minutes online, how the sessions ended, databases used,\n"
           "items downloaded, the busiest hours, the most nodes busy at once and the\n"
           "callers turned away.\n"
           "  --since DATE, --until DATE  only the sessions begun on these days and between\n"
           "                              them (DATE as 2026-12-31)\n"
           "  --html FILE  also a page of the figures as plots, one file that loads nothing\n"
           "  --csv FILE   also a row per day for spreadsheets (FILE - : standard output,\n"
           "               for either, in place of the report)\n"
           "Lines that cannot be read are counted, and named on standard error.\n"
           "Exit status: 0 with the report, 1 when a log could not be read (the report has\n"
           "the rest), 2 when DIR is no installation or an output cannot be written.\n";
}

std::string upper(std::string text) {
    // The cast to unsigned char hands bytes above 7Fh on as 128 to 255; as a signed char they
    // would reach asciiUpper negative.
    for (char& c : text) c = static_cast<char>(asciiUpper(static_cast<unsigned char>(c)));
    return text;
}

// The LOGFILE prefix of ZORVA.CFG, read with the door's own reader; the
// door takes the last one.
std::string logPrefix() {
    // ZORVA.CFG is opened by its bare name, so main must have changed to the board's directory
    // before this runs.
    tools::CheckPlatform platform;
    std::vector<tools::Directive> directives;
    tools::readDirectiveLines(platform, "ZORVA.CFG", directives);
    std::string prefix;
    for (const auto& directive : directives) {
        // Each well-formed LOGFILE overwrites the one before it, and malformed ones are passed
        // over. With none at all the prefix stays empty, and findLogs then takes every .LOG file
        // of the current directory.
        if (!directive.malformed && directive.verb == "LOGFILE") prefix = directive.value;
    }
    return prefix;
}

struct LogFile {
    std::string dosName;  // the prefix's directory and the file's own name
    std::string middle;   // the port or node, or BOARD
};

// Ports and nodes in their order: 2 before 10.
bool before(const LogFile& a, const LogFile& b) {
    // Digits only, and at most nine of them, so the value fits even a 32-bit long and std::stol
    // below cannot throw.
    const auto numeric = [](const std::string& text) {
        return !text.empty() && text.size() < 10 && std::all_of(text.begin(), text.end(), [](char c) {
            return c >= '0' && c <= '9';
        });
    };
    if (numeric(a.middle) && numeric(b.middle)) return std::stol(a.middle) < std::stol(b.middle);
    // Numbered logs come ahead of named ones, so BOARD follows the last node; two named ones fall
    // through to the comparison by file name.
    if (numeric(a.middle) != numeric(b.middle)) return numeric(a.middle);
    return a.dosName < b.dosName;
}

// Every regular file of the prefix's directory whose name is the prefix's
// own part, anything, and .LOG, in any case, as the door finds its log.
int findLogs(const std::string& prefix, std::vector<LogFile>& logs, std::string& directory) {
    // The last separator of either kind divides directory from name: LOGS\NODE gives the directory
    // LOGS\, separator kept, and the own part NODE.
    std::size_t split = prefix.find_last_of("\\/");
    std::string dosDirectory = split == std::string::npos ? std::string() : prefix.substr(0, split + 1);
    if (split == std::string::npos && prefix.size() >= 2 && prefix[1] == ':') {
        dosDirectory = prefix.substr(0, 2) + "\\";
        split = 1;
    }
    const std::string own = upper(split == std::string::npos ? prefix : prefix.substr(split + 1));
    std::string hostDirectory = ".";
    if (!dosDirectory.empty()) {
        std::string name = dosDirectory;
        while (name.size() > 1 && (name.back() == '\\' || name.back() == '/') && name[name.size() - 2] != ':') {
            name.pop_back();
        }
        if (const int code = host::resolveDosName(name, host::Purpose::existing, hostDirectory); code != 0) {
            // Set before returning, because main names the directory in its message for the
            // failure.
            directory = dosDirectory;
            return code;
        }
    }
    directory = dosDirectory.empty() ? "." : dosDirectory;
    DIR* entries = ::opendir(hostDirectory.c_str());
    if (entries == nullptr) return errno == ENOENT ? code::pathNotFound : code::permissionDenied;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string name = entry->d_name;
        const std::string key = upper(name);
        // The length test keeps the prefix and .LOG from overlapping. With the own part A.LOG, a
        // file A.LOG would pass both other tests, and the length of the middle, 5 - 5 - 4, would
        // wrap around below zero.
        if (key.size() < own.size() + 4 || !key.starts_with(own) || !key.ends_with(".LOG")) continue;
        struct stat status {};
        // stat follows symbolic links, so a link to a regular file counts as a log; directories
        // and entries that cannot be examined are skipped.
        if (::stat((hostDirectory + "/" + name).c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        // The middle is cut from the name in its own case: node12.log with the own part NODE has
        // 10 - 4 - 4 = 2 characters left, "12". It is empty when the file is just the prefix and
        // .LOG.
        logs.push_back({dosDirectory + name, name.substr(own.size(), name.size() - own.size() - 4)});
    }
    ::closedir(entries);
    // readdir promises no order, so sorting is what makes the logs come in the same order on each
    // run.
    std::sort(logs.begin(), logs.end(), before);
    return 0;
}

// Writes one output to FILE, or to standard output for "-".
bool writeOutput(const std::string& file, const auto& print) {
    if (file == "-") {
        print(std::cout);
        return static_cast<bool>(std::cout.flush());
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (out) print(out);
    // Closing writes out what is still buffered, so a full disk may show only here; the stream is
    // therefore tested after the close, which also covers a failed open.
    out.close();
    if (!out) {
        std::cerr << "zorva-report: " << file << ": " << std::strerror(errno != 0 ? errno : EIO)
                  << " \u2014 name a file that can be written\n";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string directory;
    std::string htmlFile;
    std::string csvFile;
    std::optional<long> since;
    std::optional<long> until;
    for (int n = 1; n < argc; ++n) {
        const std::string argument = argv[n];
        const bool valued = argument == "--since" || argument == "--until" || argument == "--html" || argument == "--csv";
        // Checked once for all four options, so the branches below can use argv[n + 1] without
        // testing again.
        if (valued && n + 1 >= argc) {
            std::cerr << "zorva-report: " << argument << " needs a value\n";
            usage(std::cerr);
            return 2;
        }
        if (argument == "--since" || argument == "--until") {
            long day = 0;
            if (!readIsoDate(argv[n + 1], day)) {
                std::cerr << "zorva-report: " << argument << " " << argv[n + 1]
                          << ": not a date \u2014 write it as 2026-12-31\n";
                return 2;
            }
            (argument == "--since" ? since : until) = day;
            ++n;
        } else if (argument == "--html") {
            htmlFile = argv[++n];
        } else if (argument == "--csv") {
            csvFile = argv[++n];
        } else if (argument == "--help" || argument == "-h") {
            usage(std::cout);
            return 0;
        } else if (!argument.empty() && argument[0] == '-') {
            std::cerr << "zorva-report: unknown option " << argument << "\n";
            usage(std::cerr);
            return 2;
        } else if (directory.empty()) {
            directory = argument;
        } else {
            // A second DIR is refused, not ignored.
            usage(std::cerr);
            return 2;
        }
    }
    // The outputs are named from where the sysop is, not from the board.
    if (char* here = ::getcwd(nullptr, 0); here != nullptr) {
        // This has to happen before the chdir below. Started in /home/op, out.html becomes
        // /home/op/out.html; "-" and absolute paths are left as they are.
        for (std::string* output : {&htmlFile, &csvFile}) {
            if (!output->empty() && *output != "-" && output->front() != '/') *output = std::string(here) + "/" + *output;
        }
        std::free(here);
    }
    // From here on, relative names such as ZORVA.CFG and a LOGFILE without a directory are looked
    // up in the board's directory.
    if (!directory.empty() && ::chdir(directory.c_str()) != 0) {
        std::cerr << "zorva-report: " << directory << ": " << std::strerror(errno) << "\n";
        return 2;
    }
    // The board by the path of its directory, as the sysop knows it.
    std::string board = directory.empty() ? "." : directory;
    if (char* here = ::getcwd(nullptr, 0); here != nullptr) {
        board = here;
        std::free(here);
    }
    DosDate date;
    if (host::findRegularFile("ZORVA.CFG", date) != 0) {
        std::cerr << "zorva-report: " << board
                  << ": no ZORVA.CFG here, so this is no ZORVA installation \u2014 name the directory that holds "
                     "ZORVA.CFG\n";
        return 2;
    }
    const std::string prefix = logPrefix();
    std::vector<LogFile> logs;
    std::string logDirectory;
    int status = 0;
    if (const int code = findLogs(prefix, logs, logDirectory); code != 0) {
        std::cerr << "zorva-report: the log directory " << tools::shownName(logDirectory) << " of LOGFILE "
                  << tools::shownName(prefix) << ": " << failureWords(code, host::systemErrorOf(code)) << "\n";
        // Not fatal: the report is still printed, without logs, and the exit status tells of the
        // failure.
        status = 1;
    } else if (logs.empty()) {
        // A board without logs is no error, so the status stays 0.
        std::cerr << "zorva-report: no activity log " << tools::shownName(prefix) << "*.LOG in "
                  << tools::shownName(logDirectory) << " yet\n";
    }
    // One report takes in all the logs, so its figures run across the nodes.
    BoardReport report(since, until);
    for (const auto& log : logs) {
        if (const int code = report.readLog(log.dosName, log.dosName); code != 0) {
            std::cerr << "zorva-report: " << tools::shownName(log.dosName) << ": "
                      << failureWords(code, host::systemErrorOf(code)) << " (error " << code
                      << "); the report has what was read of it\n";
            // The loop goes on, so one bad log does not keep the others out of the report.
            status = 1;
        }
    }
    for (const auto& unread : report.firstUnread) {
        std::cerr << "zorva-report: " << tools::shownName(unread.file) << " line " << unread.line << ": "
                  << unread.why << "\n";
    }
    // firstUnread may hold fewer lines than were counted: with 25 unreadable and 20 listed, this
    // adds "and 5 more". The cast keeps the comparison signed.
    if (report.unreadable > static_cast<long>(report.firstUnread.size())) {
        std::cerr << "zorva-report: and " << report.unreadable - static_cast<long>(report.firstUnread.size())
                  << " more lines that could not be read\n";
    }
    if (!htmlFile.empty() && !writeOutput(htmlFile, [&](std::ostream& out) { printHtml(report, board, out); })) {
        // An output that fails ends the run at once with 2, even if a log had already set the
        // status to 1; the outputs after it are not written.
        return 2;
    }
    if (!csvFile.empty() && !writeOutput(csvFile, [&](std::ostream& out) { printCsv(report, out); })) return 2;
    // The text report gives way when either output goes to standard output, so that it does not
    // end up mixed into the page or the rows.
    if (htmlFile != "-" && csvFile != "-") {
        printText(report, board, std::cout);
        std::cout.flush();
    }
    return status;
}
