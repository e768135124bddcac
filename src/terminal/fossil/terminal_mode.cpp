#include "terminal/fossil/terminal_mode.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <initializer_list>

#include "terminal/fossil/system_calls.h"

namespace zorva::host {

namespace {

// The terminals held, for the ways out that no destructor sees. A slot is
// filled before it is marked used, so a handler never sees half of one.
struct EmergencySlot {
    volatile std::sig_atomic_t used = 0;
    int fd = -1;
    termios settings{};
};

constexpr int slotCount = 4;
EmergencySlot slots[slotCount];

void restoreAll() {
    for (auto& slot : slots) {
        if (slot.used) ::tcsetattr(slot.fd, TCSANOW, &slot.settings);
    }
}

extern "C" void restoreAtExit() { restoreAll(); }

extern "C" void onFatalSignal(int number) {
    restoreAll();
    // The handler was installed with SA_RESETHAND: the default action now
    // ends the program as the signal meant to.
    ::raise(number);
}

void armEmergencyRestore() {
    static bool armed = false;
    if (armed) return;
    armed = true;
    std::atexit(restoreAtExit);
    for (const int number : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGQUIT}) {
        struct sigaction old {};
        ::sigaction(number, nullptr, &old);
        // A handler that is already there (a debugger's, a sanitizer's) stays.
        if (old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO)) continue;
        struct sigaction action {};
        action.sa_handler = onFatalSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        ::sigaction(number, &action, nullptr);
    }
}

void makeRaw(termios& mode, RawKind kind) {
    mode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    mode.c_cflag |= CS8 | CREAD;
    // The console keeps its output processing: what the door and a transfer
    // program write to it is text. The line passes every byte as it is.
    if (kind == RawKind::line) mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
}

bool sameMode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag &&
           (a.c_cflag & (CSIZE | PARENB | CREAD)) == (b.c_cflag & (CSIZE | PARENB | CREAD)) &&
           a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

int setMode(int fd, const termios& mode) {
    return retryInterrupted([&] { return ::tcsetattr(fd, TCSANOW, &mode); });
}

}  // namespace

bool SavedTerminal::takeRaw(int fd, RawKind kind) {
    restore();
    if (!::isatty(fd) || ::tcgetattr(fd, &saved_) != 0) return false;
    int free = -1;
    for (int n = 0; n < slotCount && free < 0; ++n) {
        if (!slots[n].used) free = n;
    }
    if (free < 0) return false;
    armEmergencyRestore();
    slots[free].fd = fd;
    slots[free].settings = saved_;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slots[free].used = 1;
    fd_ = fd;
    slot_ = free;

    termios wanted = saved_;
    makeRaw(wanted, kind);
    termios applied{};
    if (setMode(fd, wanted) != 0 || ::tcgetattr(fd, &applied) != 0 || !sameMode(applied, wanted)) {
        restore();
        return false;
    }
    return true;
}

void SavedTerminal::restore() {
    if (slot_ < 0) return;
    setMode(fd_, saved_);
    slots[slot_].used = 0;
    slot_ = -1;
    fd_ = -1;
}

}  // namespace zorva::host
