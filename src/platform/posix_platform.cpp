// The platform on Linux: the pieces of this folder joined to the door's
// interface, the clock, and the wait of a time slice.
#include "platform/posix_platform.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "platform/console.h"
#include "platform/host_files.h"
#include "platform/serial_line.h"
#include "platform/signals.h"
#include "platform/transfer.h"

namespace zorva {

namespace {

// One tick of the PC clock, the unit of every short wait.
constexpr auto tick = std::chrono::milliseconds(55);
constexpr int tickMilliseconds = 55;

std::string joinArguments(int argc, char** argv) {
    std::string tail;
    for (int n = 1; n < argc; ++n) {
        if (n > 1) tail += ' ';
        tail += argv[n];
    }
    return tail;
}

// The port the door will take from its command line: the number behind the
// first "PORT:", in any case, rounded as the door rounds it; 0 when none.
int commandLinePort(const std::string& tail) {
    std::string upper = tail;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    const auto at = upper.find("PORT:");
    if (at == std::string::npos) return 0;
    std::size_t n = at + 5;
    while (n < upper.size() && (upper[n] == '\t' || upper[n] == '\n')) ++n;
    const std::size_t start = n;
    if (n < upper.size() && (upper[n] == '+' || upper[n] == '-')) ++n;
    while (n < upper.size() && ((upper[n] >= '0' && upper[n] <= '9') || upper[n] == '.')) ++n;
    const double value = std::atof(upper.substr(start, n - start).c_str());
    return static_cast<int>(std::nearbyint(value));
}

// A line on descriptors 0 or 1 leaves no room for a console. The door opens
// its line only after it has written to the console, so this is decided
// from the command line before anything is written.
bool consoleTakenByLine(const std::string& tail) {
    const int port = commandLinePort(tail);
    if (port < 1 || port > 8) return false;
    const std::string line = host::lineSpecification(port - 1);
    const int inherited = host::inheritedDescriptor(line);
    return line == "stdio" || inherited == 0 || inherited == 1;
}

int millisecondsUntil(std::chrono::steady_clock::time_point when) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

struct PosixPlatform::State {
    State(std::string tail, bool consolePresent)
        : commandTail(std::move(tail)), console(STDIN_FILENO, STDOUT_FILENO, consolePresent) {}

    std::string commandTail;
    host::SignalWatch signals;
    host::Console console;
    host::SerialLine line;
    int linePort = -1;
    // The clock: the local time of day of the last whole second seen.
    std::time_t clockSecond = -1;
    long secondsOfDay = 0;

    bool lineOn(int port) const { return line.active() && port == linePort; }
};

PosixPlatform::PosixPlatform(int argc, char** argv) {
    std::string tail = joinArguments(argc, argv);
    const bool consolePresent = !consoleTakenByLine(tail);
    ::tzset();
    state_ = std::make_unique<State>(std::move(tail), consolePresent);
}

PosixPlatform::~PosixPlatform() {
    // The line goes first: what it holds unsent goes out, then everything
    // found is handed back; the console and the signals follow.
    state_->line.release();
    state_->console.flush();
}

std::string PosixPlatform::commandTail() { return state_->commandTail; }

bool PosixPlatform::endRequested() {
    const State& s = *state_;
    return s.signals.endSignalled() || s.console.closed() || (s.signals.hangupSignalled() && !s.line.active());
}

// --- console and local screen -------------------------------------------------

void PosixPlatform::writeStdout(std::string_view text) { state_->console.write(text); }

void PosixPlatform::writeDiagnostic(std::string_view text) {
    std::string line = "zorva: ";
    line.append(text);
    line.push_back('\n');
    host::writeAll(2, line);
}

std::string PosixPlatform::readLocalKey(bool waitOneTick) {
    State& s = *state_;
    // Whatever was sent is on the line and the screen before the door waits.
    if (waitOneTick) {
        s.console.flush();
        s.line.flush();
    }
    return s.console.readKey(waitOneTick ? tickMilliseconds : 0, s.signals.wakeDescriptor());
}

void PosixPlatform::clearLocalScreen() { state_->console.writeScreenControl("\x1b[2J\x1b[H"); }

void PosixPlatform::showLocalCursor() { state_->console.writeScreenControl("\x1b[?25h"); }

void PosixPlatform::moveLocalCursor(int row, int column) {
    state_->console.writeScreenControl("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
}

// --- clock ------------------------------------------------------------------------

float PosixPlatform::timeOfDay() {
    State& s = *state_;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // The local time (and so the zone's offset) is looked up once a second.
    if (now.tv_sec != s.clockSecond) {
        std::tm local{};
        if (::localtime_r(&now.tv_sec, &local) != nullptr) {
            s.secondsOfDay = local.tm_hour * 3600L + local.tm_min * 60L + (local.tm_sec > 59 ? 59 : local.tm_sec);
        }
        s.clockSecond = now.tv_sec;
    }
    const long hundredths = s.secondsOfDay * 100 + now.tv_nsec / 10'000'000;
    return static_cast<float>(static_cast<double>(hundredths) / 100.0);
}

LocalDate PosixPlatform::today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    LocalDate date;
    if (::localtime_r(&now, &local) != nullptr) {
        date.year = local.tm_year + 1900;
        date.month = local.tm_mon + 1;
        date.day = local.tm_mday;
    }
    return date;
}

// --- FOSSIL driver ----------------------------------------------------------------

std::uint16_t PosixPlatform::fossilInitialise(int port) {
    State& s = *state_;
    if (port < 0) return 0;
    if (s.lineOn(port)) return 0x1954;
    s.line.release();
    s.linePort = -1;
    if (const std::string line = host::lineSpecification(port); !s.line.open(line)) {
        writeDiagnostic("the caller's line " + line + " for PORT:" + std::to_string(port + 1) + " cannot be used");
        return 0;
    }
    s.linePort = port;
    if (s.line.usesStandardDescriptors()) s.console.detach();
    return 0x1954;
}

void PosixPlatform::fossilDeinitialise(int port) {
    State& s = *state_;
    if (!s.lineOn(port)) return;
    s.line.release();
    s.linePort = -1;
}

std::uint16_t PosixPlatform::fossilReadStatus(int port) {
    State& s = *state_;
    return s.lineOn(port) ? s.line.status(s.signals.hangupSignalled()) : 0;
}

int PosixPlatform::fossilPeek(int port) { return state_->lineOn(port) ? state_->line.peek() : -1; }

int PosixPlatform::fossilReceive(int port) { return state_->lineOn(port) ? state_->line.receive() : -1; }

int PosixPlatform::fossilTransmitNoWait(int port, std::uint8_t byte) {
    return state_->lineOn(port) && state_->line.transmit(byte) ? 1 : 0;
}

int PosixPlatform::fossilTransmitBlock(int port, std::string_view bytes) {
    return state_->lineOn(port) ? static_cast<int>(state_->line.transmitBlock(bytes)) : 0;
}

void PosixPlatform::fossilSetDtr(int port, int state) {
    if (state_->lineOn(port)) state_->line.setDtr(state != 0);
}

void PosixPlatform::fossilPurgeOutput(int port) {
    if (state_->lineOn(port)) state_->line.purgeOutput();
}

void PosixPlatform::fossilPurgeInput(int port) {
    if (state_->lineOn(port)) state_->line.purgeInput();
}

// --- multitaskers ---------------------------------------------------------------------

std::uint16_t PosixPlatform::multiLinkVector() { return 0; }

void PosixPlatform::multiLinkInterrupt(std::uint16_t& /*ax*/, std::uint16_t /*bx*/) {}

void PosixPlatform::detectMultitasker() {}

void PosixPlatform::giveUpTimeSlice() {
    State& s = *state_;
    // The console's copy goes first, as each text does.
    s.console.flush();
    s.line.flush();
    // Input that has come and not been taken does not end the wait: the
    // door is not reading now, and would be woken over and over.
    const bool pending = s.console.pending() || s.line.pendingInput();
    const auto deadline = std::chrono::steady_clock::now() + tick;
    for (;;) {
        const int timeout = millisecondsUntil(deadline);
        if (timeout <= 0) return;
        pollfd entries[4];
        nfds_t count = 0;
        auto add = [&](int fd, short events) {
            if (fd < 0) return -1;
            entries[count] = pollfd{fd, events, 0};
            return static_cast<int>(count++);
        };
        const int wake = add(s.signals.wakeDescriptor(), POLLIN);
        const int keyboard = pending ? -1 : add(s.console.pollDescriptor(), POLLIN);
        const int lineIn = pending ? -1 : add(s.line.inputDescriptor(), POLLIN);
        const int lineOut = s.line.pendingOutput() ? add(s.line.outputDescriptor(), POLLOUT) : -1;
        const int ready = ::poll(entries, count, timeout);
        // EINTR: a signal, which the door looks at first.
        if (ready < 0) return;
        if (ready == 0) continue;
        auto fired = [&](int index) { return index >= 0 && entries[index].revents != 0; };
        if (fired(wake)) {
            s.signals.drain();
            return;
        }
        if (fired(lineOut)) s.line.flush();
        bool input = false;
        if (fired(keyboard)) {
            s.console.takeAvailable();
            input = true;
        }
        if (fired(lineIn)) {
            s.line.takeAvailable();
            input = true;
        }
        if (input) return;
    }
}

// --- files by DOS name ------------------------------------------------------------------

int PosixPlatform::openForReading(const std::string& dosName, std::unique_ptr<File>& file) {
    return host::openFileForReading(dosName, file);
}

int PosixPlatform::openForAppending(const std::string& dosName, std::unique_ptr<File>& file) {
    return host::openFileForAppending(dosName, file);
}

int PosixPlatform::findFile(const std::string& dosName, DosDate& date) { return host::findRegularFile(dosName, date); }

// --- the protocol driver ------------------------------------------------------------------

int PosixPlatform::runTransfer(int port, const TransferCommand& command, int& exitStatus) {
    State& s = *state_;
    // The driver has the line to itself: a line still held is released.
    if (s.lineOn(port)) fossilDeinitialise(port);
    s.console.flush();
    return host::runTransferProgram(host::lineSpecification(port), command, s.signals, exitStatus);
}

}  // namespace zorva
