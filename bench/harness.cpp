#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace zorva::bench {

namespace fs = std::filesystem;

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

// --- pseudo-terminal ------------------------------------------------------------

PseudoTerminal::PseudoTerminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
        throw std::runtime_error(std::string("pseudo-terminal: ") + std::strerror(errno));
    }
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0) throw std::runtime_error("ptsname_r failed");
    slavePath_ = name;
    heldSlave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (heldSlave_ < 0) throw std::runtime_error("cannot open " + slavePath_ + ": " + std::strerror(errno));
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ::ioctl(master_, TIOCSWINSZ, &size);
}

PseudoTerminal::~PseudoTerminal() {
    closeMaster();
    if (heldSlave_ >= 0) ::close(heldSlave_);
}

int PseudoTerminal::openSlave() const {
    const int fd = ::open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot open " + slavePath_ + ": " + std::strerror(errno));
    return fd;
}

void PseudoTerminal::makeRaw() {
    termios mode{};
    if (::tcgetattr(heldSlave_, &mode) != 0) return;
    ::cfmakeraw(&mode);
    ::tcsetattr(heldSlave_, TCSANOW, &mode);
}

void PseudoTerminal::closeMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}

// --- scratch directory --------------------------------------------------------------

ScratchDirectory::ScratchDirectory(const std::string& purpose) {
    std::string pattern = "/tmp/zorva-bench-" + purpose + "-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void ScratchDirectory::write(const std::string& name, std::string_view content) const {
    const fs::path file = fs::path(path_) / name;
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string ScratchDirectory::read(const std::string& name) const {
    std::ifstream in(fs::path(path_) / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string dosLines(std::initializer_list<std::string_view> lines) {
    std::string text;
    for (const auto line : lines) {
        text += line;
        text += "\r\n";
    }
    return text;
}

std::string englishLanguage(const std::string& anyKey, const std::string& base) {
    return dosLines({
        "HELP Help", "BYE Bye", "OTHER Other language", "SECTION Section",
        "DOWNLOAD Download", "PREV Previous", "NEXT Next", "QUIT Quit",
        "AARRGGHH Aarrgghh!", "ENDITEM End of item", "GAMEOVER Your time is up.",
        "GOODBYE Goodbye.", "INVALID One keyword, please.", "NOTFOUND Nothing found.",
        "OOPS Oops, no such number.", "SLEEP Are you asleep?", "TIMELEFT minutes left",
        "WHAT Keyword", "WAIT Please wait...", "ANYKEY " + anyKey,
        "NOTHERE This database is not available.", "HELPFILE HELP.TXT",
        "MONTH JanFebMarAprMayJunJulAugSepOctNovDec", "BASE " + base,
    });
}

std::string findInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream directories(path == nullptr ? "/usr/bin:/bin" : path);
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        if (directory.empty()) directory = ".";
        const std::string candidate = directory + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// --- children ---------------------------------------------------------------------

Child::Child(const ChildLaunch& launch) {
    std::vector<std::string> words{launch.program};
    words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    started_ = Clock::now();
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid_ == 0) {
        // The bench has no threads: the child may still use the library.
        ::setsid();
        const int null = ::open("/dev/null", O_RDWR);
        const int err = launch.errPath.empty() ? (launch.err >= 0 ? launch.err : null)
                                             : ::open(launch.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Out of the way of 0..2 first, so that dup2 never closes a source.
        const int in = ::fcntl(launch.in >= 0 ? launch.in : null, F_DUPFD, 10);
        const int out = ::fcntl(launch.out >= 0 ? launch.out : null, F_DUPFD, 10);
        const int error = ::fcntl(err >= 0 ? err : null, F_DUPFD, 10);
        if (in < 0 || out < 0 || error < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(error, 2);
        ::close_range(3, ~0U, 0);
        if (launch.controllingTerminal) {
            ::ioctl(0, TIOCSCTTY, 0);
            ::tcsetpgrp(0, ::getpgrp());
        }
        for (const auto& [name, value] : launch.environment) ::setenv(name.c_str(), value.c_str(), 1);
        if (!launch.directory.empty() && ::chdir(launch.directory.c_str()) != 0) ::_exit(126);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    // A descriptor that polls readable at the child's end (Linux 5.3 on);
    // without it the wait falls back to short sleeps.
    pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (pidFd_ >= 0) ::fcntl(pidFd_, F_SETFD, FD_CLOEXEC);
}

Child::~Child() {
    if (running()) kill();
    if (pidFd_ >= 0) ::close(pidFd_);
}

Child::Child(Child&& other) noexcept { *this = std::move(other); }

Child& Child::operator=(Child&& other) noexcept {
    if (this != &other) {
        if (running()) kill();
        if (pidFd_ >= 0) ::close(pidFd_);
        pid_ = std::exchange(other.pid_, -1);
        pidFd_ = std::exchange(other.pidFd_, -1);
        reaped_ = std::exchange(other.reaped_, false);
        status_ = other.status_;
        usage_ = other.usage_;
        started_ = other.started_;
        ended_ = other.ended_;
    }
    return *this;
}

void Child::reap(int options) {
    if (!running()) return;
    int status = 0;
    rusage usage{};
    pid_t ended = -1;
    do {
        ended = ::wait4(pid_, &status, options, &usage);
    } while (ended < 0 && errno == EINTR);
    if (ended == pid_) {
        ended_ = Clock::now();
        reaped_ = true;
        status_ = status;
        usage_ = usage;
    } else if (ended < 0) {
        reaped_ = true;  // not ours any more: nothing to wait for
    }
}

bool Child::wait(double seconds) {
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (running()) {
        reap(WNOHANG);
        if (!running()) break;
        const double left = std::chrono::duration<double, std::milli>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        if (pidFd_ >= 0) {
            pollfd entry{pidFd_, POLLIN, 0};
            ::poll(&entry, 1, static_cast<int>(std::ceil(std::min(left, 1000.0))));
        } else {
            ::usleep(200);
        }
    }
    return true;
}

void Child::stop(double graceSeconds) {
    if (!running()) return;
    ::kill(pid_, SIGTERM);
    if (!wait(graceSeconds)) kill();
}

void Child::kill() {
    if (!running()) return;
    ::kill(pid_, SIGKILL);
    reap(0);
}

bool Child::exitedCleanly() const { return reaped_ && WIFEXITED(status_) && WEXITSTATUS(status_) == 0; }

// --- /proc ------------------------------------------------------------------------

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

long statusField(const std::string& status, const std::string& key) {
    const auto at = status.find(key + ":");
    if (at == std::string::npos) return -1;
    return std::strtol(status.c_str() + at + key.size() + 1, nullptr, 10);
}

}  // namespace

ProcessUse processUse(pid_t pid) {
    ProcessUse use;
    const std::string base = "/proc/" + std::to_string(pid);
    const std::string stat = slurp(base + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return use;
    std::istringstream fields(stat.substr(close + 2));
    std::vector<std::string> field;
    for (std::string word; fields >> word;) field.push_back(word);
    // Counted from field 3 (the state): utime is field 14, stime 15.
    if (field.size() < 13) return use;
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    use.cpuSeconds = (std::strtod(field[11].c_str(), nullptr) + std::strtod(field[12].c_str(), nullptr)) / ticks;
    const std::string schedstat = slurp(base + "/schedstat");
    use.scheduledSeconds = schedstat.empty() ? -1 : std::strtod(schedstat.c_str(), nullptr) / 1e9;
    const std::string status = slurp(base + "/status");
    use.voluntarySwitches = statusField(status, "voluntary_ctxt_switches");
    use.involuntarySwitches = statusField(status, "nonvoluntary_ctxt_switches");
    use.highWaterKilobytes = statusField(status, "VmHWM");
    use.residentKilobytes = statusField(status, "VmRSS");
    use.valid = true;
    return use;
}

// --- reading the master side -------------------------------------------------------------

bool Reader::readOnce(int timeoutMilliseconds) {
    if (closed_) return false;
    pollfd entry{fd_, POLLIN, 0};
    const int ready = ::poll(&entry, 1, timeoutMilliseconds);
    if (ready <= 0) return false;
    if (entry.revents & POLLIN) {
        char bytes[65536];
        const ssize_t got = ::read(fd_, bytes, sizeof bytes);
        if (got > 0) {
            text_.append(bytes, static_cast<std::size_t>(got));
            return true;
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) return false;
        closed_ = true;
        return false;
    }
    if (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) closed_ = true;
    return false;
}

namespace {
int millisecondsLeft(Clock::time_point deadline) {
    const double left = std::chrono::duration<double, std::milli>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::ceil(left));
}
Clock::time_point after(double seconds) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}
}  // namespace

bool Reader::until(std::string_view pattern, double seconds, Clock::time_point* at) {
    const auto deadline = after(seconds);
    if (at != nullptr) *at = Clock::now();  // for a pattern that is there already
    std::size_t from = mark_;
    for (;;) {
        const auto found = text_.find(pattern, from);
        if (found != std::string::npos) {
            mark_ = found + pattern.size();
            return true;
        }
        if (text_.size() >= pattern.size()) from = std::max(mark_, text_.size() - pattern.size() + 1);
        const int left = millisecondsLeft(deadline);
        if (left == 0 || closed_) return false;
        if (readOnce(left) && at != nullptr) *at = Clock::now();
    }
}

bool Reader::bytes(std::size_t count, double seconds, Clock::time_point* at) {
    const auto deadline = after(seconds);
    if (at != nullptr) *at = Clock::now();
    for (;;) {
        if (text_.size() >= mark_ + count) {
            mark_ += count;
            return true;
        }
        const int left = millisecondsLeft(deadline);
        if (left == 0 || closed_) return false;
        if (readOnce(left) && at != nullptr) *at = Clock::now();
    }
}

std::size_t Reader::drain(double seconds) {
    const auto deadline = after(seconds);
    const std::size_t before = text_.size();
    for (;;) {
        const int left = millisecondsLeft(deadline);
        if (left == 0 || closed_) break;
        readOnce(left);
    }
    return text_.size() - before;
}

void Reader::forget() {
    text_.clear();
    mark_ = 0;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno == EAGAIN) {
            pollfd entry{fd, POLLOUT, 0};
            ::poll(&entry, 1, 100);
            continue;
        }
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// --- the table -----------------------------------------------------------------------------

void Table::add(std::string figure, std::string measured, std::string target, bool passed) {
    rows_.push_back({std::move(figure), std::move(measured), std::move(target), passed ? "PASS" : "FAIL"});
}

void Table::note(std::string figure, std::string measured) {
    rows_.push_back({std::move(figure), std::move(measured), "-", "info"});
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
