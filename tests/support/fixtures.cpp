/*
 * Gives tests and benchmarks their temporary directories and files, turns bytes and terminal
 * settings into text, and waits for files or descriptors with a time limit. Failures reported
 * here, directly or through a `Failure` message, reach `reportFailure`, which calls one function
 * pointer shared by the whole process. The caller goes on after a report, so it may hold an empty
 * path or a closed descriptor and must be ready for that.
 */
#include "support/fixtures.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace zorva::testing {

namespace fs = std::filesystem;

// --- failures ----------------------------------------------------------------------

namespace {

void toStandardError(const std::string& message) { std::cerr << "fixture: " << message << std::endl; }

// Atomic, so a thread that reports while another replaces the function calls either the old or the
// new one.
std::atomic<FailureReport> failureReport{toStandardError};

}  // namespace

// Null brings back the standard error line, so the pointer is never null and `reportFailure` can
// call it unchecked.
void setFailureReport(FailureReport report) { failureReport = report == nullptr ? toStandardError : report; }

void reportFailure(const std::string& message) { failureReport.load()(message); }

// --- descriptors and directories --------------------------------------------------

void Fd::reset(int fd) {
    // The old descriptor is closed before the new one is owned, so `fd` must not be the number
    // already held.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

Fd openOrFail(const fs::path& file, int flags) {
    // Close-on-exec is added to the caller's flags, so programs the test starts do not inherit the
    // descriptor and hold it open.
    Fd fd(::open(file.c_str(), flags | O_CLOEXEC, 0644));
    if (!fd.open()) Failure() << "cannot open " << file << ": " << std::strerror(errno);
    return fd;
}

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "zorva-test-XXXXXX").string();
    // `mkdtemp` writes the chosen name over the X's, so it needs the string's own buffer.
    if (::mkdtemp(pattern.data()) == nullptr) {
        reportFailure(std::string("mkdtemp: ") + std::strerror(errno));
        return;
    }
    // Symbolic links are resolved, so the path compares equal to one a program reports from its
    // working directory.
    path_ = fs::canonical(pattern);
}

TempDir::~TempDir() {
    // Empty when no directory was made; there is nothing to remove then.
    if (path_.empty()) return;
    std::error_code ignored;
    // The form with an error code, so that a file that cannot be removed does not throw out of the
    // destructor.
    fs::remove_all(path_, ignored);
}

// --- files ------------------------------------------------------------------------

std::string readFile(const fs::path& file) {
    // A missing file gives an empty text without a report, just as an empty file does. Binary mode
    // leaves CR LF as it is.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& file, std::string_view bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) Failure() << "cannot write " << file;
}

std::string dosLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    return text;
}

void writeDosFile(const fs::path& file, const std::vector<std::string>& lines) { writeFile(file, dosLines(lines)); }

// Undoes `dosLines`. A CR LF at the end adds no empty line, but one in the middle does: "a", CR
// LF, CR LF, "b" gives "a", "" and "b". A lone LF stays inside its line.
std::vector<std::string> splitDosLines(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const auto end = text.find("\r\n");
        if (end == std::string_view::npos) {
            lines.emplace_back(text);
            break;
        }
        lines.emplace_back(text.substr(0, end));
        text.remove_prefix(end + 2);
    }
    return lines;
}

void setLocalDate(const fs::path& file, int year, int month, int day) {
    std::tm local{};
    // `tm` counts years from 1900 and months from 0: December 2026 is 126 and 11.
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = 12;
    // Leaves it to `mktime` to find out whether summer time holds on that date.
    local.tm_isdst = -1;
    const timespec when{std::mktime(&local), 0};
    const timespec times[2] = {when, when};
    if (::utimensat(AT_FDCWD, file.c_str(), times, 0) != 0) Failure() << "utimensat " << file;
}

fs::path findInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream directories(path == nullptr ? "" : path);
    for (std::string directory; std::getline(directories, directory, ':');) {
        // An empty entry in PATH stands for the current directory.
        const fs::path candidate = fs::path(directory.empty() ? "." : directory) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    // Goes on behind the inserted text, so replacing "a" with "aa" ends. `from` must not be empty:
    // it would match at every place and the loop would not stop.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

std::string printable(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        // As a signed char, a byte above 127 would be negative and print with too many hex digits.
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\r') {
            text += "\\r";
        } else if (byte == '\n') {
            text += "\\n";
        } else if (byte == '\\') {
            // Doubled, so a backslash in the data cannot be taken for the start of an escape.
            text += "\\\\";
        } else if (byte < 32 || byte > 126) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            text += hex;
        } else {
            text += static_cast<char>(byte);
        }
    }
    return text;
}

// --- small views of the system ------------------------------------------------------

std::optional<termios> terminalSettings(int fd) {
    termios mode{};
    if (::tcgetattr(fd, &mode) != 0) return std::nullopt;
    return mode;
}

bool sameSettings(const termios& a, const termios& b) {
    // Compared field by field, because padding in the structure may differ between equal settings.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && ::cfgetispeed(&a) == ::cfgetispeed(&b) &&
           ::cfgetospeed(&a) == ::cfgetospeed(&b);
}

std::string describeSettings(const termios& mode) {
    std::ostringstream text;
    text << std::hex << "iflag " << mode.c_iflag << " oflag " << mode.c_oflag << " cflag " << mode.c_cflag
         << " lflag " << mode.c_lflag << " cc";
    // The cast prints the control characters as numbers; they would come out as raw characters
    // otherwise.
    for (const auto c : mode.c_cc) text << ' ' << static_cast<unsigned>(c);
    return text.str();
}

bool waitForFile(const fs::path& file, Seconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::nanoseconds>(bound);
    // The file is looked for before the time, so one already there is found even with a bound of
    // 0. Existing does not mean that its writer has finished.
    while (!fs::exists(file)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            Failure() << "no file " << file << " after " << bound.count() << " s";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string currentUserName() {
    const passwd* entry = ::getpwuid(::geteuid());
    // "root" stands in when the user id has no entry in the user database.
    return entry != nullptr ? entry->pw_name : "root";
}

std::string endPause() {
    const char* pause = std::getenv("ZORVA_END_PAUSE");
    return pause != nullptr ? pause : "";
}

// Signal 0 is only a check and sends nothing. An error other than ESRCH, such as EPERM, means that
// the process is there but belongs to someone else.
bool processExists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

bool readableWithin(int fd, int milliseconds) {
    pollfd entry{fd, POLLIN, 0};
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        // Worked out again on each turn, so interrupting signals do not stretch the wait. Rounded
        // up, so a remaining 0.4 ms polls for 1 ms instead of giving up early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        const int ready = ::poll(&entry, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
}

}  // namespace zorva::testing
