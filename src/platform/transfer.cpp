#include "platform/transfer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "failure.h"
#include "platform/host_path.h"
#include "platform/sysop_notices.h"
#include "platform/transfer_relay.h"

namespace zorva::host {

namespace {

constexpr int notExecuted = 127;
// Without a process descriptor a child's end is looked for this often.
constexpr auto childLook = std::chrono::milliseconds(10);
// How long a killed child may take to go before the door stops waiting.
constexpr auto killedBound = std::chrono::seconds(5);

// A process descriptor of `pid`, or -1 where the system has none (its
// signals and its end then go by the process id).
int openProcess(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

int signalProcess(int process, int number) {
#ifdef SYS_pidfd_send_signal
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, process, number, nullptr, 0));
#else
    (void)process;
    (void)number;
    errno = ENOSYS;
    return -1;
#endif
}

bool findProgram(const std::string& name, std::string& path) {
    if (name.empty()) return false;
    if (hasDirectoryPart(name)) return resolveDosName(name, Purpose::existing, path) == 0 && ::access(path.c_str(), X_OK) == 0;
    return searchPath(name, path);
}

}  // namespace

std::string describeProgramSearch(const std::string& name) {
    if (name.empty()) return "no program is named";
    std::string path;
    const std::string found = ", which could not be run or ended with status 127 itself";
    if (hasDirectoryPart(name)) {
        const int code = resolveDosName(name, Purpose::existing, path);
        // The sysop is told the whole path, wherever the door runs.
        if (!path.empty() && path.front() != '/') {
            char directory[4096];
            if (::getcwd(directory, sizeof directory) != nullptr) path = std::string(directory) + "/" + path;
        }
        if (code != 0) return "looked for " + path + ": no such file";
        if (::access(path.c_str(), X_OK) != 0) return "looked for " + path + ": not an executable file";
        return "found " + path + found;
    }
    if (searchPath(name, path)) return "found " + path + " in PATH" + found;
    const char* variable = std::getenv("PATH");
    if (variable == nullptr) {
        return "looked in /usr/local/bin, /usr/bin and /bin, as the door's environment has no PATH";
    }
    return "looked in PATH (" + std::string(variable) + ")";
}

namespace {

// Only async-signal-safe calls from here to exec: the parent may have threads.
// The program's standard input and output are its end of the relay; the
// caller's line itself is not left open in it. Its standard error is the
// door's, or `errorOutput` (/dev/null) where the door's is the caller's
// line: what a sender says there (lrzsz's progress on a terminal) would
// land among the bytes of the transfer.
[[noreturn]] void startChild(int programEnd, int lineIn, int lineOut, int errorOutput, char* const* argv) {
    resetSignalsForChild();
    if (::dup2(programEnd, 0) < 0 || ::dup2(programEnd, 1) < 0) ::_exit(notExecuted);
    if (errorOutput >= 0 && ::dup2(errorOutput, 2) < 0) ::_exit(notExecuted);
    for (const int fd : {programEnd, lineIn, lineOut, errorOutput}) {
        if (fd > 2) ::close(fd);
    }
    ::execv(argv[0], argv);
    ::_exit(notExecuted);
}

// Waits for the child's end while the relay carries its bytes. A signal to
// end, the caller's hang-up, the moment `stopAt`, or a line gone for the
// grace ends the child first; a child that cannot be waited for is ended.
void waitForChild(TransferChild& child, Waiter& waiter, Moment stopAt, TransferRelay& relay,
                  Clock::duration grace) {
    const SignalWatch& signals = waiter.signals();
    Moment lineGoneAt = never;
    // While bytes flow the child is looked at only when its end descriptor
    // (where there is one) or a signal says so, or a wait ran out.
    bool look = true;
    while (!look || !child.ended()) {
        if (child.waitError() != 0) {
            child.end();
            return;
        }
        // SIGHUP is the caller hanging up: the program's input ends too.
        if (signals.hangupSignalled()) relay.lose();
        const Moment now = Clock::now();
        // A program whose caller has gone is given the grace to notice.
        if (relay.lineGone() && lineGoneAt == never) lineGoneAt = now;
        const Moment stop = lineGoneAt == never ? stopAt : std::min(stopAt, lineGoneAt + grace);
        if (!child.terminating() && (signals.endSignalled() || signals.hangupSignalled() || now >= stop)) {
            child.terminate();
        }
        // The child's end descriptor (or SIGCHLD) and the signals to end
        // wake the wait; a second's look in case a wake-up was lost.
        const Moment next = std::min({stop, child.poll(), relay.nextLook(), now + std::chrono::seconds(1)});
        Watch watches[TransferRelay::watchCount + 1];
        relay.watches(std::span<Watch, TransferRelay::watchCount>(watches, TransferRelay::watchCount));
        Watch& end = watches[TransferRelay::watchCount];
        end = {child.endDescriptor(), POLLIN, 0};
        const Waiter::Woken woken = waiter.wait(watches, next);
        relay.afterWait(std::span<const Watch, TransferRelay::watchCount>(watches, TransferRelay::watchCount));
        look = end.fd < 0 || end.fired() || woken != Waiter::Woken::descriptor;
    }
}

}  // namespace

// --- the child ------------------------------------------------------------------

TransferChild::TransferChild(pid_t pid, Waiter& waiter, Clock::duration grace)
    : pid_(pid), waiter_(waiter), grace_(grace), process_(openProcess(pid)) {}

bool TransferChild::ended() {
    if (ended_) return true;
    if (waitError_ == 0) {
        int status = 0;
        const pid_t done = retryInterrupted([&] { return ::waitpid(pid_, &status, WNOHANG); });
        if (done == pid_) {
            reaped_ = ended_ = true;
            status_ = status;
            process_.reset();
            return true;
        }
        if (done < 0) waitError_ = errno;
        if (done == 0) return false;
    }
    // It cannot be waited for: its process descriptor tells its end.
    if (process_) {
        Watch end{process_.get(), POLLIN, 0};
        waiter_.wait(std::span(&end, 1), Moment{}, false);
        ended_ = end.fired();
    } else {
        ended_ = ::kill(pid_, 0) != 0 && errno == ESRCH;
    }
    return ended_;
}

void TransferChild::signal(int number) {
    if (ended_) return;
    // A signal that finds no process finds one that has ended: its end is
    // seen when it is reaped.
    if (!process_ || (signalProcess(process_.get(), number) != 0 && errno == ENOSYS)) ::kill(pid_, number);
}

void TransferChild::terminate() {
    if (terminatedAt_) return;
    signal(SIGTERM);
    terminatedAt_ = Clock::now();
}

Moment TransferChild::poll() {
    if (ended_ || !terminatedAt_ || killed_) return never;
    const Moment killAt = *terminatedAt_ + grace_;
    if (Clock::now() < killAt) return killAt;
    signal(SIGKILL);
    killed_ = true;
    return never;
}

void TransferChild::end() {
    if (ended()) return;
    terminate();
    const Moment killAt = *terminatedAt_ + grace_;
    const Moment giveUp = killAt + killedBound;
    while (!ended() && Clock::now() < giveUp) {
        poll();
        const Moment phaseEnd = killed_ ? giveUp : killAt;
        Watch end{endDescriptor(), POLLIN, 0};
        // The door's signals stay for its own next wait.
        waiter_.wait(std::span(&end, 1), process_ ? phaseEnd : std::min(phaseEnd, Clock::now() + childLook), false);
    }
}

// --- the transfer ----------------------------------------------------------------

TransferRun runTransferProgram(LineEndpoint& lineEndpoint, const TransferCommand& command, Moment stopAt,
                               Waiter& waiter, line::LineCodec& codec, const TransferWaits& waits) {
    TransferRun run;
    std::string program;
    if (!findProgram(command.program, program)) return run;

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

    TransferRelay relay(lineEndpoint, codec, waiter);
    if (!relay.ready()) {
        run.exitStatus = 1;
        run.trouble = "the caller's line " + lineEndpoint.name() +
                      " could not be set up for the transfer program; no download took place";
        return run;
    }
    relay.negotiate(std::min(stopAt, Clock::now() + waits.binaryWait));
    Descriptor quietErrors;
    if (errorOutputOnLine(lineEndpoint)) {
        quietErrors.reset(retryInterrupted([] { return ::open("/dev/null", O_WRONLY | O_CLOEXEC); }));
    }
    const ChildWatch childWatch;
    // Signals wait until the child has put its handlers back to the
    // defaults, so a request to end that comes at once still ends it.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = ::fork();
    const int forkError = errno;
    if (pid == 0) startChild(relay.programEnd(), lineEndpoint.in(), lineEndpoint.out(), quietErrors.get(), argv.data());
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0) {
        run.failure = plainFailure(forkError == ENOMEM || forkError == EAGAIN ? code::outOfMemory : code::badValue,
                                   forkError);
        return run;
    }
    // From here the child is ended and reaped however this returns.
    TransferChild child(pid, waiter, waits.terminateGrace);
    relay.programStarted();

    waitForChild(child, waiter, stopAt, relay, waits.terminateGrace);
    relay.finish(std::min(stopAt, Clock::now() + waits.relayFinish));
    const Moment quietFrom = Clock::now();
    relay.quiet(std::min(stopAt, quietFrom + waits.drainWait), waits.quietPause,
                std::min(stopAt, quietFrom + waits.quietLimit));

    const int status = child.status();
    if (!child.reaped()) {
        run.exitStatus = 1;
        run.trouble = "the transfer program (process " + std::to_string(pid) + ") could not be waited for (waitpid: " +
                      std::strerror(child.waitError()) + "); it was ended, and the download counts as failed";
    } else if (WIFEXITED(status)) {
        run.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        run.exitStatus = 128 + WTERMSIG(status);
    } else {
        run.exitStatus = 1;
    }
    return run;
}

}  // namespace zorva::host
