// The platform on Linux: the pieces of this folder joined to the door's
// interface, the clock, and the wait of a time slice.
#include "platform/posix_platform.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>

#include "platform/console.h"
#include "platform/fossil_driver.h"
#include "full_text/engine_loader.h"
#include "platform/host_files.h"
#include "platform/line_endpoint.h"
#include "platform/sysop_notices.h"
#include "platform/system_calls.h"
#include "platform/transfer.h"
#include "platform/waiter.h"

namespace zorva {

namespace {

std::string joinArguments(int argc, char** argv) {
    std::string tail;
    for (int n = 1; n < argc; ++n) {
        if (n > 1) tail += ' ';
        tail += argv[n];
    }
    return tail;
}

// The longest single wait: the door looks at its clock again at least this
// often, so a clock set forward or back cannot hold a deadline up for long.
constexpr double longestWaitSeconds = 60.0;

}  // namespace

struct PosixPlatform::State {
    explicit State(std::string tail)
        : commandTail(std::move(tail)), console(STDIN_FILENO, STDOUT_FILENO, waiter), line(waiter) {}

    std::string commandTail;
    host::Waiter waiter;
    host::Console console;
    host::LineEndpoint endpoint;
    host::FossilDriver line;
    host::TransferWaits transferWaits;
    float endPause = 3.0F;
    int linePort = -1;  // the port the endpoint belongs to
    host::Descriptor node;  // the lock of the board's node this program holds
    std::vector<std::string> untold;  // notices of the start, until the door has named its line
    bool lineNamed = false;  // the door has named its line, or said it has none
    // The clock: the local time of day of the last whole second seen.
    std::time_t clockSecond = -1;
    long secondsOfDay = 0;
    long lastHundredths = -1;
    float lastTime = 0;

    bool lineOn(int port) const { return line.active() && port == linePort; }
    bool endpointOf(int port) const { return port == linePort && endpoint.kind() != host::LineEndpoint::Kind::none; }
};

PosixPlatform::PosixPlatform(int argc, char** argv) {
    // Before anything opens a file (the zone's rules, the signals' pipe).
    host::openNullOnClosedStandardDescriptors();
    ::tzset();
    state_ = std::make_unique<State>(joinArguments(argc, argv));
    if (const int error = state_->waiter.signals().pipeError(); error != 0) {
        // Told once the door has named its line, so that it cannot land on
        // the caller's screen.
        state_->untold.push_back("no pipe for the signals could be made (" + std::string(std::strerror(error)) +
                                 "): a signal ends a wait only when the wait ends by itself, up to a minute late");
    }
    if (const char* pause = std::getenv("ZORVA_END_PAUSE"); pause != nullptr) {
        char* end = nullptr;
        const double seconds = std::strtod(pause, &end);
        if (end != pause && *end == '\0' && seconds >= 0 && seconds <= 10) {
            state_->endPause = static_cast<float>(seconds);
        } else {
            state_->untold.push_back(std::string("ZORVA_END_PAUSE=") + pause +
                                     ": not a number of seconds from 0 to 10; the door pauses 3 seconds at the end");
        }
    }
}

PosixPlatform::~PosixPlatform() {
    tellUntold();
    // The line goes first: what it holds unsent goes out, then everything
    // found is handed back; the console and the signals follow.
    state_->line.release();
    state_->console.flush();
    host::endNotices();
}

void PosixPlatform::tellUntold() {
    for (const std::string& notice : state_->untold) writeDiagnostic(notice);
    state_->untold.clear();
}

std::string PosixPlatform::commandTail() { return state_->commandTail; }

float PosixPlatform::endPause() { return state_->endPause; }

bool PosixPlatform::endRequested() {
    State& s = *state_;
    const host::SignalWatch& signals = s.waiter.signals();
    // Keys piped into a local session that have run out leave no one to
    // answer: the session ends in order, as when the console goes away.
    const bool keysEnded = s.console.keysEnded() && !s.line.active();
    if (keysEnded && s.console.closedUntold()) {
        writeDiagnostic("the keys of standard input have ended, so the local session ends");
    }
    s.console.toldClosed();
    return signals.endSignalled() || s.console.closed() || keysEnded || (signals.hangupSignalled() && !s.line.active());
}

// --- console and local screen -------------------------------------------------

void PosixPlatform::writeStdout(std::string_view text) { state_->console.write(text); }

void PosixPlatform::writeDiagnostic(std::string_view text) {
    // The console's screen goes out first (once it is known not to be the
    // caller's), so that a notice on the same terminal comes after the
    // screen, its clear among it, and is not wiped by it.
    if (state_->lineNamed) state_->console.flush();
    host::writeNotice(text, state_->endpoint);
}

void PosixPlatform::placeNotices(const std::string& dosName) { host::placeNoticeFile(dosName); }

std::string PosixPlatform::readLocalKey(float waitSeconds) {
    State& s = *state_;
    if (!s.untold.empty()) tellUntold();
    if (waitSeconds <= 0) return s.console.readKey(host::Moment{});
    // Whatever was sent is on the line and the screen before the door waits.
    s.console.flush();
    s.line.flush();
    return s.console.readKey(host::momentAfter(std::min<double>(waitSeconds, longestWaitSeconds)));
}

void PosixPlatform::clearLocalScreen() { state_->console.writeScreenControl("\x1b[2J\x1b[H"); }

void PosixPlatform::showLocalCursor() { state_->console.writeScreenControl("\x1b[?25h"); }

void PosixPlatform::moveLocalCursor(int row, int column) {
    if (row >= 23) {
        state_->console.parkCursor();
        return;
    }
    state_->console.writeScreenControl("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
}

// --- clock ------------------------------------------------------------------------

float PosixPlatform::timeOfDay() {
    State& s = *state_;
    // The coarse clock is good to a few milliseconds, finer than the
    // hundredths the door reads, and costs far less: it is read per line.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    // The local time (and so the zone's offset) is looked up once a second.
    if (now.tv_sec != s.clockSecond) {
        std::tm local{};
        if (::localtime_r(&now.tv_sec, &local) != nullptr) {
            s.secondsOfDay = local.tm_hour * 3600L + local.tm_min * 60L + (local.tm_sec > 59 ? 59 : local.tm_sec);
        }
        s.clockSecond = now.tv_sec;
    }
    const long hundredths = s.secondsOfDay * 100 + now.tv_nsec / 10'000'000;
    // A listing asks for the time with every line: the same hundredth is
    // the same value.
    if (hundredths != s.lastHundredths) {
        s.lastHundredths = hundredths;
        s.lastTime = static_cast<float>(static_cast<double>(hundredths) / 100.0);
    }
    return s.lastTime;
}

double PosixPlatform::steadySeconds() {
    // The system's monotonic clock, which the waits use too: it does not
    // move when the time is set.
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<double>(static_cast<long long>(now.tv_sec) * 100 + now.tv_nsec / 10'000'000) / 100.0;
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

void PosixPlatform::reserveLine(int port) {
    State& s = *state_;
    s.lineNamed = true;
    if (port < 0 || s.endpointOf(port)) return;
    s.line.release();
    s.endpoint = host::LineEndpoint::parse(host::LineEndpoint::nameOfPort(port));
    s.linePort = port;
    // The console's descriptors belong to the caller from now on.
    if (s.endpoint.onConsoleDescriptors()) s.console.detach();
    tellUntold();
}

void PosixPlatform::chooseCharset(const std::string& name) {
    const auto charset = line::parseCharset(name);
    if (!charset) {
        writeDiagnostic("CHARSET:" + name + " is not a character set (CP437, UTF-8, ASCII or AUTO); CP437 is used");
        return;
    }
    state_->line.chooseCharset(*charset);
}

std::uint16_t PosixPlatform::fossilInitialise(int port) {
    State& s = *state_;
    if (port < 0) return 0;
    if (s.lineOn(port)) return 0x1954;
    reserveLine(port);
    const bool first = s.line.codec() == nullptr;
    if (!s.line.open(s.endpoint)) {
        writeDiagnostic("the caller's line " + s.endpoint.name() + " for PORT:" + std::to_string(port + 1) +
                        " cannot be used" + (s.endpoint.problem().empty() ? "" : ": " + s.endpoint.problem()));
        return 0;
    }
    if (const line::LineCodec* codec = s.line.codec(); first && codec != nullptr && codec->probed()) {
        const auto column = codec->probedColumn();
        writeDiagnostic("CHARSET:AUTO: the caller's terminal " +
                        (column ? "put the cursor at column " + std::to_string(*column) : std::string("did not answer")) +
                        ": " + std::string(line::charsetName(*codec->probed())));
    }
    return 0x1954;
}

bool PosixPlatform::callerAnswersAnsi(int port) {
    State& s = *state_;
    const line::LineCodec* codec = port == s.linePort ? s.line.codec() : nullptr;
    return codec != nullptr && codec->probedColumn().has_value();
}

std::string PosixPlatform::callerAddress(int port) {
    State& s = *state_;
    if (!s.endpointOf(port)) return {};
    if (s.endpoint.kind() == host::LineEndpoint::Kind::connection) {
        // The host knows the caller; the door knows the host.
        return "of the host, through its socket at " + s.endpoint.connectionTarget() +
               " (the caller's own address is the host's)";
    }
    const std::string peer = s.endpoint.peerAddress();
    if (!peer.empty()) return "from " + peer;
    if (s.endpoint.kind() == host::LineEndpoint::Kind::standard) {
        const std::string told = host::callerInEnvironment();
        if (!told.empty()) return "from " + told;
    }
    return {};
}

void PosixPlatform::fossilDeinitialise(int port) {
    if (state_->lineOn(port)) state_->line.release();
}

std::uint16_t PosixPlatform::fossilReadStatus(int port) {
    State& s = *state_;
    return s.lineOn(port) ? s.line.status(s.waiter.signals().hangupSignalled()) : 0;
}

int PosixPlatform::fossilPeek(int port) { return state_->lineOn(port) ? state_->line.peek() : -1; }

int PosixPlatform::fossilReceive(int port) { return state_->lineOn(port) ? state_->line.receive() : -1; }

int PosixPlatform::fossilTransmitBlock(int port, std::string_view bytes, float waitSeconds) {
    State& s = *state_;
    if (!s.lineOn(port)) return 0;
    // The sysop sees the text before the door waits for the line to take it.
    if (s.line.transmitFull()) s.console.flush();
    return static_cast<int>(s.line.transmitBlock(bytes, std::min<double>(waitSeconds, longestWaitSeconds)));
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

void PosixPlatform::giveUpTimeSlice(float waitSeconds) {
    State& s = *state_;
    if (!s.untold.empty()) tellUntold();
    // The console's copy goes first, as each text does.
    s.console.flush();
    s.line.flush();
    const host::Moment until = host::momentAfter(std::min<double>(waitSeconds, longestWaitSeconds));
    // Input that has come and not been taken does not end the wait: the
    // door is not reading now, and would be woken over and over.
    const bool pending = s.console.keyWaiting() || s.line.pendingInput();
    // A hang-up found by a read or a write is news the door must hear first.
    if (s.line.hangUpUntold() || s.console.closedUntold()) return;
    for (;;) {
        host::Watch watches[3] = {
            {pending ? -1 : s.console.keyboardDescriptor(), POLLIN, 0},
            {pending ? -1 : s.line.inputDescriptor(), POLLIN, 0},
            {s.line.outputDescriptor(), POLLOUT, 0},
        };
        const host::Moment next = std::min({until, s.console.nextLook(), s.line.nextLook()});
        const host::Waiter::Woken woken = s.waiter.wait(watches, next);
        s.console.afterWait(watches[0].revents);
        s.line.afterWait(watches[1].revents, watches[2].revents);
        if (woken == host::Waiter::Woken::signal) return;
        // A key, a byte from the caller, a hang-up, or the Escape key that
        // its wait has made: the door has something to look at.
        if ((s.console.keyWaiting() || s.line.pendingInput()) && !pending) return;
        if (watches[1].fired() || s.console.closedUntold() || s.line.hangUpUntold()) return;
        if (host::Clock::now() >= until) return;
    }
}

// --- the nodes of a board ---------------------------------------------------------------

int PosixPlatform::holdNode(const std::string& dosName) {
    host::Descriptor lock;
    const int code = host::holdLockFile(dosName, lock);
    if (code == 0) state_->node = std::move(lock);
    return code;
}

// --- files by DOS name ------------------------------------------------------------------

int PosixPlatform::openForReading(const std::string& dosName, std::unique_ptr<File>& file) {
    return host::openFileForReading(dosName, file);
}

int PosixPlatform::openForAppending(const std::string& dosName, std::unique_ptr<File>& file) {
    return host::openFileForAppending(dosName, file);
}

int PosixPlatform::findFile(const std::string& dosName, DosDate& date) { return host::findRegularFile(dosName, date); }

int PosixPlatform::systemErrorOf(int failureCode) { return host::systemErrorOf(failureCode); }
int PosixPlatform::openFullText(const std::string& dosDirectory, std::unique_ptr<FullTextIndex>& index,
                                std::string& problem) {
    return full_text::openFullTextOf(dosDirectory, index, problem);
}

// --- the protocol driver ------------------------------------------------------------------

int PosixPlatform::runTransfer(int port, const TransferCommand& command, float secondsAllowed, int& exitStatus) {
    State& s = *state_;
    // The driver has the line to itself: a line still held is released.
    if (s.lineOn(port)) s.line.release();
    s.console.flush();
    if (!s.endpointOf(port)) reserveLine(port);
    // A line the door never opened has no codec yet: its bytes pass as they are.
    std::optional<line::LineCodec> unopened;
    line::LineCodec* codec = s.line.codec();
    if (codec == nullptr) codec = &unopened.emplace(s.endpoint.protocol(), line::Charset::cp437);
    const host::TransferRun run = host::runTransferProgram(s.endpoint, command, host::momentAfter(secondsAllowed),
                                                           s.waiter, *codec, s.transferWaits);
    if (!run.trouble.empty()) writeDiagnostic(run.trouble);
    exitStatus = run.exitStatus;
    return run.failure;
}

std::string PosixPlatform::programSearch(const std::string& program) { return host::describeProgramSearch(program); }

void PosixPlatform::setTransferWaits(const host::TransferWaits& waits) { state_->transferWaits = waits; }

}  // namespace zorva
