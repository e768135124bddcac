#include "platform/transfer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <optional>
#include <span>
#include <vector>

#include "failure.h"
#include "platform/host_path.h"
#include "platform/transfer_relay.h"
#include "platform/system_calls.h"

namespace zorva::host {

namespace {

constexpr int notExecuted = 127;
// How long a child told to end (SIGTERM) has before it is killed.
constexpr auto terminateGrace = std::chrono::seconds(1);
// How long a telnet client has to answer the request for BINARY.
constexpr auto binaryWait = std::chrono::seconds(1);
// How long the relay carries on for what a program sent before it ended.
constexpr auto relayFinish = std::chrono::seconds(2);
// How long the line may take to send what a program left, and how long the
// caller's receiver is then given to finish before the door speaks again.
constexpr auto drainWait = std::chrono::seconds(2);
constexpr auto quietPause = std::chrono::seconds(1);

// The line as the child gets it: the endpoint's descriptors (or the relay's
// end for it on a telnet line), blocking. They share their file status flags
// with the door's, so the flags found are put back afterwards.
class ChildLine {
public:
    ChildLine(LineEndpoint& line, const TransferRelay* relay) {
        if (relay != nullptr) {
            // The relay's end is the program's alone: blocking, and closed
            // in the door once the program has its copy.
            in_ = out_ = relay->programEnd();
            relayed_ = in_ >= 0 && setNonBlocking(in_, false);
            return;
        }
        if (line.open()) {
            in_ = line.in();
            out_ = line.out();
        }
        if (in_ < 0) return;
        makeBlocking(saved_[0], in_);
        if (out_ != in_) makeBlocking(saved_[1], out_);
    }
    ~ChildLine() {
        for (auto* saved : {&saved_[1], &saved_[0]}) {
            if (saved->fd >= 0) ::fcntl(saved->fd, F_SETFL, saved->flags);
        }
    }
    ChildLine(const ChildLine&) = delete;
    ChildLine& operator=(const ChildLine&) = delete;

    bool ready() const { return relayed_ || (in_ >= 0 && saved_[0].fd >= 0 && (out_ == in_ || saved_[1].fd >= 0)); }
    int in() const { return in_; }
    int out() const { return out_; }

private:
    struct Saved {
        int fd = -1;
        int flags = 0;
    };
    static void makeBlocking(Saved& saved, int fd) {
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0) return;
        saved.fd = fd;
        saved.flags = flags;
        setNonBlocking(fd, false);
    }

    int in_ = -1;
    int out_ = -1;
    bool relayed_ = false;
    Saved saved_[2];
};

bool findProgram(const std::string& name, std::string& path) {
    if (name.empty()) return false;
    if (hasDirectoryPart(name)) return resolveDosName(name, Purpose::existing, path) == 0 && ::access(path.c_str(), X_OK) == 0;
    return searchPath(name, path);
}

// Only async-signal-safe calls from here to exec: the parent may have threads.
[[noreturn]] void startChild(const ChildLine& line, char* const* argv) {
    resetSignalsForChild();
    if (::dup2(line.in(), 0) < 0 || ::dup2(line.out(), 1) < 0) ::_exit(notExecuted);
    if (line.in() > 2) ::close(line.in());
    if (line.out() > 2 && line.out() != line.in()) ::close(line.out());
    ::execv(argv[0], argv);
    ::_exit(notExecuted);
}

// Waits for the child's end; a signal to end, the caller's hang-up or the
// moment `stopAt` ends the child first. False when the child could not be waited for.
bool waitForChild(pid_t child, Waiter& waiter, Moment stopAt, TransferRelay* relay, int& status) {
    const SignalWatch& signals = waiter.signals();
    bool terminated = false;
    bool killed = false;
    Moment killAt = never;
    for (;;) {
        const pid_t ended = retryInterrupted([&] { return ::waitpid(child, &status, WNOHANG); });
        if (ended == child) return true;
        if (ended < 0) return false;
        if (!terminated && (signals.endSignalled() || signals.hangupSignalled() || Clock::now() >= stopAt)) {
            ::kill(child, SIGTERM);
            terminated = true;
            killAt = Clock::now() + terminateGrace;
        }
        if (terminated && !killed && Clock::now() >= killAt) {
            ::kill(child, SIGKILL);
            killed = true;
        }
        // SIGCHLD and the signals to end all wake the wait; the deadline is
        // the grace period, and a second's look in case a wake-up was lost.
        const Moment next = terminated && !killed ? killAt : std::min(stopAt, Clock::now() + std::chrono::seconds(1));
        Watch watches[4];
        if (relay != nullptr) relay->watches(watches);
        waiter.wait(relay != nullptr ? std::span<Watch>(watches) : std::span<Watch>(), next);
        if (relay != nullptr) relay->afterWait(watches);
    }
}

// After a transfer the caller's receiver is still reading the line: what
// the program sent is let out first (for a while at most), then a second of
// what the caller sends is dropped, so that the end of the receiver's own
// sequence does not answer the door's next question and the receiver does
// not swallow the door's next text. A hang-up ends it at once.
void quietLine(LineEndpoint& line, line::LineCodec* telnetCodec, Waiter& waiter) {
    if (!line.open()) return;
    const Moment drained = Clock::now() + drainWait;
    int unsent = 0;
    while (::ioctl(line.out(), TIOCOUTQ, &unsent) == 0 && unsent > 0 && Clock::now() < drained) {
        Watch hangUp{line.in(), 0, 0};
        waiter.wait(std::span(&hangUp, 1), std::min(drained, Clock::now() + std::chrono::milliseconds(20)), false);
        if (hangUp.fired()) return;
    }
    const Moment quiet = Clock::now() + quietPause;
    while (Clock::now() < quiet) {
        Watch input{line.in(), POLLIN, 0};
        waiter.wait(std::span(&input, 1), quiet, false);
        if (!input.fired()) continue;
        char bytes[4096];
        const long count = readSome(line.in(), bytes, sizeof bytes);
        if (count <= 0 && !(count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) return;  // gone
        if (count > 0 && telnetCodec != nullptr) {
            // Negotiation still has its answer.
            telnetCodec->transferFromLine(std::string_view(bytes, count));
            const std::string replies = telnetCodec->takeReplies();
            if (!replies.empty()) writeAll(line.out(), replies);
        }
    }
    // A terminal the program left in line mode holds what the caller typed
    // as an unfinished line, which no wait reports; it goes too.
    if (::isatty(line.in())) ::tcflush(line.in(), TCIFLUSH);
}

}  // namespace

int runTransferProgram(LineEndpoint& lineEndpoint, const TransferCommand& command, Moment stopAt, Waiter& waiter,
                       line::LineCodec* telnetCodec, int& exitStatus) {
    exitStatus = notExecuted;
    std::string program;
    if (!findProgram(command.program, program)) return 0;

    std::vector<std::string> arguments{program};
    for (std::size_t n = 0; n < command.arguments.size(); ++n) {
        std::string argument = command.arguments[n];
        if (static_cast<int>(n) == command.pathArgument) {
            // A missing item still gets its best host path; the driver reports it.
            std::string hostPath;
            resolveDosName(argument, Purpose::existing, hostPath);
            argument = hostPath;
        }
        arguments.push_back(std::move(argument));
    }
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    std::optional<TransferRelay> relay;
    if (telnetCodec != nullptr) {
        relay.emplace(lineEndpoint, *telnetCodec, waiter);
        if (!relay->ready()) return 0;
        relay->negotiate(std::min(stopAt, Clock::now() + binaryWait));
    }
    const ChildLine line(lineEndpoint, relay ? &*relay : nullptr);
    if (!line.ready()) return 0;
    const ChildWatch childWatch;
    // Signals wait until the child has put its handlers back to the
    // defaults, so a request to end that comes at once still ends it.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t child = ::fork();
    const int forkError = errno;
    if (child == 0) startChild(line, argv.data());
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (child < 0) {
        return plainFailure(forkError == ENOMEM || forkError == EAGAIN ? code::outOfMemory : code::badValue, forkError);
    }
    if (relay) relay->programStarted();

    int status = 0;
    const bool reaped = waitForChild(child, waiter, stopAt, relay ? &*relay : nullptr, status);
    if (relay) relay->finish(Clock::now() + relayFinish);
    relay.reset();
    quietLine(lineEndpoint, telnetCodec, waiter);
    if (!reaped) exitStatus = notExecuted;
    else if (WIFEXITED(status)) exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) exitStatus = 128 + WTERMSIG(status);
    else exitStatus = 1;
    return 0;
}

}  // namespace zorva::host
