#include "platform/transfer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <initializer_list>
#include <vector>

#include "platform/host_path.h"
#include "platform/serial_line.h"
#include "platform/system_calls.h"

namespace zorva::host {

namespace {

constexpr int notExecuted = 127;
// How long a child told to end (SIGTERM) has before it is killed.
constexpr auto terminateGrace = std::chrono::seconds(1);

// The line as the child gets it: blocking. An inherited descriptor shares
// its file status flags with the child, so they are put back afterwards.
class ChildLine {
public:
    explicit ChildLine(const std::string& lineName) {
        if (lineName == "stdio") {
            in_ = 0;
            out_ = 1;
        } else if (lineName.rfind("fd:", 0) == 0) {
            in_ = out_ = inheritedDescriptor(lineName);
        } else {
            // Non-blocking for the open only: without carrier a blocking open
            // of a modem line would wait for one.
            device_.reset(retryInterrupted([&] {
                return ::open(lineName.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
            }));
            in_ = out_ = device_.get();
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

    bool ready() const { return in_ >= 0 && saved_[0].fd >= 0 && (out_ == in_ || saved_[1].fd >= 0); }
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

    Descriptor device_;
    int in_ = -1;
    int out_ = -1;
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

int millisecondsUntil(std::chrono::steady_clock::time_point when) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for the child's end; a signal to end, or the caller's hang-up, ends
// the child first. False when the child could not be waited for.
bool waitForChild(pid_t child, const SignalWatch& signals, int& status) {
    bool terminated = false;
    bool killed = false;
    auto killAt = std::chrono::steady_clock::now();
    for (;;) {
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child) return true;
        if (ended < 0 && errno != EINTR) return false;
        if (!terminated && (signals.endSignalled() || signals.hangupSignalled())) {
            ::kill(child, SIGTERM);
            terminated = true;
            killAt = std::chrono::steady_clock::now() + terminateGrace;
        }
        if (terminated && !killed && std::chrono::steady_clock::now() >= killAt) {
            ::kill(child, SIGKILL);
            killed = true;
        }
        // SIGCHLD and the signals to end all wake the self-pipe; the timeout
        // is there for the grace period, and in case the pipe is missing.
        int timeout = 1000;
        if (terminated && !killed) timeout = millisecondsUntil(killAt);
        pollfd wake{signals.wakeDescriptor(), POLLIN, 0};
        ::poll(&wake, 1, timeout);
        signals.drain();
    }
}

}  // namespace

int runTransferProgram(const std::string& lineName, const TransferCommand& command, const SignalWatch& signals,
                       int& exitStatus) {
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

    const ChildLine line(lineName);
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
    if (child < 0) return forkError == ENOMEM || forkError == EAGAIN ? 7 : 5;

    int status = 0;
    if (!waitForChild(child, signals, status)) exitStatus = notExecuted;
    else if (WIFEXITED(status)) exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) exitStatus = 128 + WTERMSIG(status);
    else exitStatus = 1;
    return 0;
}

}  // namespace zorva::host
