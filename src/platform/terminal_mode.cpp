#include "platform/terminal_mode.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <initializer_list>

#include "platform/system_calls.h"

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

// Called on the ways out only, where a terminal that cannot be set leaves
// nothing else to try: tcsetattr's result is not looked at.
void restoreAll() {
    for (auto& slot : slots) {
        if (slot.used) ::tcsetattr(slot.fd, TCSANOW, &slot.settings);
    }
}

// The handlers of atexit and sigaction have C linkage; static, since an
// extern "C" name is one for the whole program, unnamed namespace or not.
extern "C" {
static void restoreAtExit() { restoreAll(); }
}

// The dispositions found for the fatal signals, taken up again after the
// terminals are restored.
constexpr int fatalSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGQUIT};
struct sigaction foundActions[sizeof fatalSignals / sizeof fatalSignals[0]];

extern "C" {
static void onFatalSignal(int number, siginfo_t* info, void*) {
    restoreAll();
    for (std::size_t n = 0; n < sizeof fatalSignals / sizeof fatalSignals[0]; ++n) {
        if (fatalSignals[n] == number) ::sigaction(number, &foundActions[n], nullptr);
    }
    // A fault the program made comes again when the handler returns, now to
    // the handler found (the default, a sanitizer's); a signal sent (kill,
    // abort, a key) is sent again.
    const bool madeHere = info != nullptr && info->si_code > 0 &&
                          (number == SIGSEGV || number == SIGBUS || number == SIGFPE || number == SIGILL);
    if (!madeHere) ::raise(number);
}
}

void armEmergencyRestore() {
    static bool armed = false;
    if (armed) return;
    armed = true;
    std::atexit(restoreAtExit);
    for (std::size_t n = 0; n < sizeof fatalSignals / sizeof fatalSignals[0]; ++n) {
        ::sigaction(fatalSignals[n], nullptr, &foundActions[n]);
        // A signal ignored stays ignored.
        if (!(foundActions[n].sa_flags & SA_SIGINFO) && foundActions[n].sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_sigaction = onFatalSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
        ::sigaction(fatalSignals[n], &action, nullptr);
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

// With SIGTTOU blocked, a door that was put in the background still hands
// its terminal back instead of being stopped by the attempt.
int setMode(int fd, const termios& mode) {
    sigset_t stop;
    sigset_t previous;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTTOU);
    ::pthread_sigmask(SIG_BLOCK, &stop, &previous);
    const int result = retryInterrupted([&] { return ::tcsetattr(fd, TCSANOW, &mode); });
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return result;
}

}  // namespace

long lineSpeed(int fd) {
    termios mode{};
    if (::tcgetattr(fd, &mode) != 0) return 0;
    const speed_t speed = ::cfgetospeed(&mode);
    static constexpr struct {
        speed_t code;
        long bits;
    } speeds[] = {{B300, 300},       {B1200, 1200},     {B2400, 2400},     {B4800, 4800},
                  {B9600, 9600},     {B19200, 19200},   {B38400, 38400},   {B57600, 57600},
                  {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
    for (const auto& entry : speeds) {
        if (entry.code == speed) return entry.bits;
    }
    return 115200;
}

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
