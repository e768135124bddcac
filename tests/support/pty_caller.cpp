// GCC 12 takes the moves of std::function inside std::regex for uses of
// uninitialised values when the sanitizers are on (a false positive). Clang
// has no such warning and rejects the name of one it does not know.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "support/pty_caller.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

// The environment of this process, from which Process makes the child's.
extern char** environ;

namespace zorva::testing {

namespace fs = std::filesystem;

namespace {

// How long a master may read EIO before the caller takes it for the end.
constexpr auto slaveReopenGrace = std::chrono::milliseconds(500);

// Rounds up, so that 0.4 ms left gives 1 and a poll still waits instead of spinning on 0. A
// deadline already past gives 0, because a negative timeout would make poll wait without end.
int millisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

Clock::time_point deadlineAfter(Seconds bound) {
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(bound);
}

}  // namespace

// --- the line ---------------------------------------------------------------------

PseudoTerminal::PseudoTerminal() {
    // O_NOCTTY keeps the terminal from becoming the controlling one of the test's own process;
    // O_CLOEXEC keeps the master from staying open in a started program, where it would hold the
    // line up after the caller has closed it.
    master_.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    // The slave can be opened only after grantpt and unlockpt have both succeeded.
    if (!master_.open() || ::grantpt(master_.get()) != 0 || ::unlockpt(master_.get()) != 0) {
        Failure() << "no pseudo-terminal: " << std::strerror(errno);
        return;
    }
    char name[128];
    if (::ptsname_r(master_.get(), name, sizeof name) != 0) {
        Failure() << "ptsname_r: " << std::strerror(errno);
        return;
    }
    slavePath_ = name;
}

Fd PseudoTerminal::openSlave() const { return openOrFail(slavePath_, O_RDWR | O_NOCTTY); }

// The size is set on the master, but the terminal has one size for both ends, so a program on the
// slave reads the same rows and columns.
void PseudoTerminal::setWindowSize(int rows, int columns) const {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (::ioctl(master_.get(), TIOCSWINSZ, &size) != 0) Failure() << "TIOCSWINSZ: " << std::strerror(errno);
}

// Makes both ends of a TCP connection in one thread. That works because the kernel completes the
// handshake for a listening socket by itself: connect returns before accept4 is called. The
// listener closes on return, and the accepted connection lives on without it.
LoopbackConnection connectLoopback() {
    LoopbackConnection connection;
    const Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname below writes the chosen one back into
    // address, which connect then uses.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (!listener.open() || ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 1) != 0 ||
        ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        Failure() << "cannot listen on 127.0.0.1: " << std::strerror(errno);
        return connection;
    }
    connection.caller.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!connection.caller.open() ||
        ::connect(connection.caller.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        Failure() << "cannot connect to 127.0.0.1: " << std::strerror(errno);
        return connection;
    }
    connection.door.reset(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.door.open()) Failure() << "accept4: " << std::strerror(errno);
    return connection;
}

LoopbackListener::LoopbackListener(int backlog) : listener_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (!listener_.open() || ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.get(), backlog) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        Failure() << "cannot listen on 127.0.0.1: " << std::strerror(errno);
        return;
    }
    port_ = ntohs(address.sin_port);
}

// Returns an unopened Fd when nobody has called within the bound, and reports no failure: whether
// that is wrong is for the test to say. A bound of 2 s becomes a poll of 2000 ms.
Fd LoopbackListener::accept(Seconds bound) {
    pollfd watch{listener_.get(), POLLIN, 0};
    if (::poll(&watch, 1, static_cast<int>(bound.count() * 1000)) <= 0) return Fd();
    return Fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
}

// Makes one connection that is kept in waiting_ and not accepted here, so that it goes on taking
// up a place in the listener's queue. It makes just one, whatever backlog the constructor was
// given.
void LoopbackListener::fillBacklog() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port_));
    waiting_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!waiting_.open() || ::connect(waiting_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        Failure() << "cannot connect to 127.0.0.1: " << std::strerror(errno);
    }
}

// The probe is bound but never listens, and it closes on return so that a program can bind the
// number itself. The port is therefore not reserved for the caller. 0 means that none was found.
int freeLoopbackPort() {
    const Fd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (!probe.open() || ::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        Failure() << "cannot bind a port on 127.0.0.1";
        return 0;
    }
    return ntohs(address.sin_port);
}

// The link's target names what the descriptor refers to, such as /dev/pts/3 or socket:[4711], so
// two descriptors of one socket give equal strings. A number that is not open gives an empty
// string.
std::string descriptorIdentity(int fd) {
    std::error_code error;
    const auto target = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    return error ? std::string() : target.string();
}

// --- processes --------------------------------------------------------------------

Process::Process(const Launch& launch) {
    // Everything the child needs is made before the fork: between fork and
    // exec only async-signal-safe calls are made (the test may have threads).
    fs::path program = launch.program;
    // execve does not search PATH, so a bare name is resolved here.
    if (program.string().find('/') == std::string::npos) program = findInPath(program.string());
    if (program.empty()) Failure() << "no program " << launch.program << " in PATH";
    std::vector<std::string> words{program.string()};
    words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
    // The pointers lead into the strings of words, which must not change or move from here until
    // the exec; the same holds for envp and variables below.
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        const std::string name = variable.substr(0, variable.find('='));
        // An inherited variable is dropped when it is to be unset or gets a new value, so that no
        // name appears twice. A name in both lists ends up set, since the new values are added
        // after the filtering.
        bool replaced = false;
        for (const auto& gone : launch.unset) replaced = replaced || gone == name;
        for (const auto& [key, value] : launch.environment) replaced = replaced || key == name;
        if (!replaced) variables.push_back(variable);
    }
    for (const auto& [key, value] : launch.environment) variables.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    std::vector<Fd> opened;
    // Pairs of a descriptor here and the number it is to have in the child.
    std::vector<std::pair<int, int>> mapping = launch.descriptors;
    const auto named = [&](int number) {
        for (const auto& entry : mapping) {
            if (entry.second == number) return true;
        }
        return false;
    };
    // Standard descriptors the launch does not map get a default. The Fds in opened hold the files
    // open past the fork and close this process's copies when the constructor ends.
    if (!named(0)) {
        opened.push_back(openOrFail("/dev/null", O_RDONLY));
        mapping.emplace_back(opened.back().get(), 0);
    }
    if (!named(1)) {
        // With O_APPEND each write goes to the end of the file, so processes sharing a log do not
        // overwrite one another.
        opened.push_back(openOrFail(launch.standardOutput.empty() ? fs::path("/dev/null") : launch.standardOutput,
                                    O_WRONLY | O_CREAT | O_APPEND));
        mapping.emplace_back(opened.back().get(), 1);
    }
    if (!named(2)) {
        opened.push_back(openOrFail(launch.standardError.empty() ? fs::path("/dev/null") : launch.standardError,
                                    O_WRONLY | O_CREAT | O_APPEND));
        mapping.emplace_back(opened.back().get(), 2);
    }
    // The child closes everything above the highest number it was given: with targets 0, 1, 2 and
    // 5, closing starts at 6. This also removes the temporary copies made from 100 up.
    int highest = 2;
    for (const auto& entry : mapping) highest = std::max(highest, entry.second);
    const std::string directory = launch.directory.string();
    const int controlling = launch.controllingTerminal;

    startedAt_ = Clock::now();
    pid_ = ::fork();
    if (pid_ == 0) {
        // The child starts as a board would start it: nothing blocked or
        // ignored that the test runner may have blocked or ignored.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        // execve resets handlers by itself, but an ignored signal stays ignored and a blocked one
        // stays blocked, hence the explicit reset of both.
        for (const int number : {SIGPIPE, SIGHUP, SIGINT, SIGTERM, SIGCHLD}) ::signal(number, SIG_DFL);
        ::setsid();
        // Out of the way first, so that no source is overwritten by a target.
        std::size_t n = 0;
        // A fixed array, since allocating memory is not allowed between fork and exec; a longer
        // mapping ends the child with 126.
        int moved[64];
        for (const auto& entry : mapping) {
            if (n == 64) ::_exit(126);
            // Takes the lowest free number from 100 up. With the pairs 5 to 6 and 6 to 5, a direct
            // dup2 would replace 6 before it had been copied.
            moved[n++] = ::fcntl(entry.first, F_DUPFD, 100);
        }
        n = 0;
        for (const auto& entry : mapping) {
            // The number made by dup2 does not carry close-on-exec, so it survives the execve even
            // when its source was opened with O_CLOEXEC.
            if (moved[n] < 0 || ::dup2(moved[n], entry.second) < 0) ::_exit(126);
            ++n;
        }
        ::close_range(static_cast<unsigned>(highest + 1), ~0U, 0);
        // This is a number in the child, used after the mapping is in place. Taking a controlling
        // terminal needs a session leader that has none yet, which the setsid above provides. As
        // in a shell, 126 tells of a failed preparation and 127 of a failed exec.
        if (controlling >= 0 && ::ioctl(controlling, TIOCSCTTY, 0) != 0) ::_exit(126);
        if (!directory.empty() && ::chdir(directory.c_str()) != 0) ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    if (pid_ < 0) Failure() << "fork: " << std::strerror(errno);
}

// A child still running does not outlive its Process object.
Process::~Process() { kill(); }

void Process::kill() {
    if (pid_ <= 0 || !running()) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    // SIGKILL cannot be caught, so the wait is short; it also reaps the child, which would
    // otherwise remain as a zombie.
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // The same form poll() gives a death by signal: 128 + 9 = 137.
    status_ = 128 + SIGKILL;
}

void Process::signal(int number) const {
    // Once the status is known the child has been reaped, and the system may have given its pid to
    // another process.
    if (pid_ > 0 && !status_.has_value()) ::kill(pid_, number);
}

// True when the process has ended or was never started. A child can be waited for only once, so
// its status is kept in status_ and later calls answer from there.
bool Process::poll() {
    if (pid_ <= 0 || status_.has_value()) return true;
    int status = 0;
    const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
    if (ended != pid_) return false;
    // An exit with 3 gives 3; a death by SIGTERM, signal 15, gives 143.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

// whileWaiting runs about every 10 ms, which lets a test read the line meanwhile, so that the
// process does not block on output nobody takes. Without a result the process was either killed at
// the bound or never started.
std::optional<int> Process::waitForExit(Seconds bound, const std::function<void()>& whileWaiting) {
    const auto deadline = deadlineAfter(bound);
    while (!poll()) {
        if (Clock::now() >= deadline) {
            kill();
            Failure() << "process " << pid_ << " still running after " << bound.count() << " s; killed";
            return std::nullopt;
        }
        if (whileWaiting) whileWaiting();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

// --- the caller's end ---------------------------------------------------------------

void Caller::send(std::string_view bytes) {
    // A write may take only part of the bytes: when 4 of 10 have gone, the loop goes on with the
    // other 6. An end that is not open sends nothing and reports nothing.
    while (!bytes.empty() && end_.open()) {
        const ssize_t written = ::write(end_.get(), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            Failure() << "cannot send " << printable(bytes) << ": " << std::strerror(errno);
            return;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Waits for at most one poll and does at most one read, appending to received_, which the
// expecting methods search. Once the line has gone, each later call says so at once.
Caller::Read Caller::readSome(int milliseconds) {
    if (!end_.open() || gone_) return Read::gone;
    pollfd entry{end_.get(), POLLIN, 0};
    const int ready = ::poll(&entry, 1, milliseconds);
    if (ready <= 0) return Read::nothing;
    char bytes[65536];
    const ssize_t got = ::read(end_.get(), bytes, sizeof bytes);
    if (got > 0) {
        received_.append(bytes, static_cast<std::size_t>(got));
        // Bytes prove that the slave is open again, so the next EIO starts a new grace period.
        slaveClosedSince_.reset();
        lastReadAt_ = Clock::now();
        return Read::bytes;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return Read::nothing;
    if (got < 0 && errno == EIO) {
        // A master whose slave no process has open. The door closes a line
        // it opened by path around a transfer, and the program that takes
        // the line opens it again at once; only a lasting EIO is the end.
        const auto now = Clock::now();
        if (!slaveClosedSince_) slaveClosedSince_ = now;
        if (now - *slaveClosedSince_ < slaveReopenGrace) {
            // The master polls readable all the while: no spinning.
            if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return Read::nothing;
        }
    }
    // The end of input, or a lasting EIO of a master whose slave is closed.
    gone_ = true;
    return Read::gone;
}

// Finds the text anywhere after the cursor, skipping what comes before it, and moves the cursor
// behind it, so that the next call looks only at later output. On failure the cursor stays where
// it was.
bool Caller::expect(std::string_view text, Seconds bound) {
    const auto deadline = deadlineAfter(bound);
    // A text that had already been received counts as arriving at the moment of this call.
    arrivedAt_ = Clock::now();
    // Only what came since the last look can complete the text: a long
    // listing is not searched again from its start after every read.
    std::size_t from = cursor_;
    for (;;) {
        const auto at = received_.find(text, from);
        if (at != std::string::npos) {
            cursor_ = at + text.size();
            return true;
        }
        // With 100 bytes received and a text of 5, the next search starts at 96: a match from 95
        // or earlier would have been complete and found. The cursor is the lower limit, so that
        // bytes already matched are not used again.
        if (received_.size() >= text.size()) from = std::max(cursor_, received_.size() - text.size() + 1);
        if (gone_ || Clock::now() >= deadline) break;
        if (readSome(std::min(millisecondsLeft(deadline), 100)) == Read::bytes) arrivedAt_ = lastReadAt_;
    }
    Failure() << "the caller waited for \"" << printable(text) << "\"" << (gone_ ? " (the line has gone)" : "")
                  << "\nand got after the last expected text: \"" << printable(unexpected()) << "\"";
    return false;
}

// Stricter than expect(): the text must come directly at the cursor, with nothing skipped.
bool Caller::expectNext(std::string_view text, Seconds bound) {
    const auto deadline = deadlineAfter(bound);
    arrivedAt_ = Clock::now();
    // Waits only until enough bytes are there to compare, even if the first of them already
    // differs.
    while (received_.size() - cursor_ < text.size() && !gone_ && Clock::now() < deadline) {
        if (readSome(std::min(millisecondsLeft(deadline), 100)) == Read::bytes) arrivedAt_ = lastReadAt_;
    }
    // If fewer bytes came, this is a shorter piece and the comparison fails.
    const std::string_view next = unexpected().substr(0, text.size());
    if (next == text) {
        cursor_ += text.size();
        return true;
    }
    Failure() << "the caller waited for the next bytes to be \"" << printable(text) << "\""
                  << (gone_ ? " (the line has gone)" : "") << "\nand got after the last expected text: \""
                  << printable(unexpected()) << "\"";
    return false;
}

// Searches after every read, so a pattern with an open end can match too early: [0-9]+ takes 12
// while the 3 of 123 is still on its way. A pattern should therefore end in something that closes
// the match.
std::optional<std::string> Caller::expectMatch(const std::string& pattern, Seconds bound) {
    const std::regex expression(pattern);
    const auto deadline = deadlineAfter(bound);
    for (;;) {
        std::smatch match;
        // The match holds iterators into the string searched, so that string has to be a named
        // copy that outlives it.
        const std::string rest(unexpected());
        if (std::regex_search(rest, match, expression)) {
            // A match at position 7 of length 3 moves the cursor on by 10, past the skipped bytes
            // as well.
            cursor_ += static_cast<std::size_t>(match.position(0) + match.length(0));
            return match.str(0);
        }
        if (gone_ || Clock::now() >= deadline) break;
        readSome(std::min(millisecondsLeft(deadline), 100));
    }
    Failure() << "the caller waited for a match of /" << printable(pattern) << "/"
                  << (gone_ ? " (the line has gone)" : "") << "\nand got after the last expected text: \""
                  << printable(unexpected()) << "\"";
    return std::nullopt;
}

void Caller::drain(Seconds during) {
    const auto deadline = deadlineAfter(during);
    // After the deadline the timeout is 0, and reading goes on while bytes are ready, so that
    // output already waiting is still taken in.
    while (readSome(std::min(millisecondsLeft(deadline), 100)) == Read::bytes || Clock::now() < deadline) {
        if (gone_) return;
    }
}

void Caller::readUntilGone(Seconds bound) {
    // Running out of time is not reported here; the line may still be open on return.
    const auto deadline = deadlineAfter(bound);
    while (end_.open() && !gone_ && Clock::now() < deadline) readSome(std::min(millisecondsLeft(deadline), 100));
}

// Joins the caller's line to a local program, for a transfer, until the program has closed its
// output and ended. Both directions run in one loop with a buffer each, so that neither side waits
// for the other to be read.
bool Caller::relay(Process& program, int toProgram, int fromProgram, Seconds bound) {
    const auto deadline = deadlineAfter(bound);
    // What came after the last expected text may already belong to the transfer, so the program
    // gets it first. The cursor then moves to the end, and a later expect() sees only what came
    // during the relay or after it.
    std::string toSend(unexpected());
    cursor_ = received_.size();
    std::string toCaller;
    ::fcntl(toProgram, F_SETFL, ::fcntl(toProgram, F_GETFL) | O_NONBLOCK);
    bool programOutputOpen = true;
    // Both conditions are needed: a program that has ended may have left output in the pipe, and
    // one that has closed its output may still be running.
    while (programOutputOpen || !program.poll()) {
        if (Clock::now() >= deadline) {
            Failure() << "the caller's program still talking after " << bound.count() << " s";
            return false;
        }
        // poll passes over an entry whose descriptor is -1. Writing is watched only when there is
        // something to write, since a writable descriptor would otherwise make each poll return at
        // once.
        pollfd entries[3] = {{end_.get(), POLLIN, 0},
                             {programOutputOpen ? fromProgram : -1, POLLIN, 0},
                             {toSend.empty() ? -1 : toProgram, POLLOUT, 0}};
        if (!toCaller.empty()) entries[0].events |= POLLOUT;
        // The 50 ms let the loop look at the deadline and at the program's end even when no bytes
        // move.
        if (::poll(entries, 3, 50) < 0 && errno != EINTR) return false;
        char bytes[8192];
        if (entries[0].revents & POLLIN) {
            const ssize_t got = ::read(end_.get(), bytes, sizeof bytes);
            if (got > 0) {
                // Kept as well: what the door sends once the transfer is
                // over may come before the program has quite finished.
                toSend.append(bytes, static_cast<std::size_t>(got));
                received_.append(bytes, static_cast<std::size_t>(got));
            }
        }
        if ((entries[0].revents & POLLOUT) && !toCaller.empty()) {
            const ssize_t written = ::write(end_.get(), toCaller.data(), toCaller.size());
            if (written > 0) toCaller.erase(0, static_cast<std::size_t>(written));
        }
        // A pipe whose writer has closed may show POLLHUP alone; the read then returns 0, which
        // marks the end of the output.
        if (entries[1].revents & (POLLIN | POLLHUP)) {
            const ssize_t got = ::read(fromProgram, bytes, sizeof bytes);
            if (got > 0) toCaller.append(bytes, static_cast<std::size_t>(got));
            else if (got == 0) programOutputOpen = false;
        }
        if ((entries[2].revents & POLLOUT) && !toSend.empty()) {
            // The descriptor is non-blocking, so a full pipe takes a part or nothing and the other
            // direction keeps moving; the rest stays in toSend.
            const ssize_t written = ::write(toProgram, toSend.data(), toSend.size());
            if (written > 0) toSend.erase(0, static_cast<std::size_t>(written));
        }
        if (entries[2].revents & (POLLERR | POLLHUP)) toSend.clear();  // the program stopped reading
        // A master whose slave is closed for a moment reads EIO: no spinning.
        if (entries[0].revents & POLLHUP) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The program's last output may still be in the buffer when the loop ends.
    send(toCaller);
    return true;
}

}  // namespace zorva::testing
