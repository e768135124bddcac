/*
 * Carries bytes between the program and one line through two strings, rx_ and tx_, each with a
 * position marking how much of it is used up. Input enters in takeAvailable and leaves through
 * receive; output enters through transmit or transmitBlock and leaves in flush. A hang-up or a
 * hard read or write error leads to lose, after which buffered input can still be read but output
 * is dropped. open saves the settings it changes and release puts them back.
 */
#include "platform/serial_line.h"

#include <algorithm>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace zorva::host {

namespace {

constexpr auto tick = std::chrono::milliseconds(55);
constexpr std::size_t transmitCapacity = 8192;
constexpr std::size_t readAheadCapacity = 16384;
// How long a full transmit buffer waits for the line to take something.
constexpr int transmitWaitMilliseconds = 50;
// How long the release waits for the buffer to go out.
constexpr int releaseWaitMilliseconds = 1000;

bool isTcpSocket(int fd) {
    int type = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) return false;
    sockaddr_storage address{};
    socklen_t addressLength = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLength) != 0) return false;
    return address.ss_family == AF_INET || address.ss_family == AF_INET6;
}

bool sameFile(int a, int b) {
    struct stat first {};
    struct stat second {};
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

}  // namespace

std::string lineSpecification(int port) {
    const std::string variable = "ZORVA_COM" + std::to_string(port + 1);
    const char* value = std::getenv(variable.c_str());
    if (value != nullptr && *value != '\0') return value;
    return "/dev/ttyS" + std::to_string(port);
}

int inheritedDescriptor(const std::string& lineName) {
    if (lineName.rfind("fd:", 0) != 0 || lineName.size() == 3) return -1;
    long number = 0;
    for (std::size_t n = 3; n < lineName.size(); ++n) {
        const auto digit = static_cast<unsigned char>(lineName[n]);
        if (digit < '0' || digit > '9') return -1;
        number = number * 10 + (digit - '0');
        if (number > INT_MAX) return -1;
    }
    return static_cast<int>(number);
}

bool SerialLine::takeOver(Found& found, int fd, bool setTerminal) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    // Recorded before anything is changed, so that handBack can undo a setup that fails halfway.
    found.fd = fd;
    found.flags = flags;
    if (!setNonBlocking(fd, true)) return false;
    if (setTerminal && ::isatty(fd) && !found.terminal.takeRaw(fd, RawKind::line)) return false;
    if (isTcpSocket(fd)) {
        socklen_t length = sizeof found.noDelay;
        // found.tcp turns true only when the old value is saved and the new one set, so handBack
        // restores just what was changed. The option sends small writes at once instead of
        // gathering them.
        if (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &found.noDelay, &length) == 0) {
            const int on = 1;
            found.tcp = ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
        }
    }
    return true;
}

void SerialLine::handBack(Found& found) {
    if (found.fd < 0) return;
    found.terminal.restore();
    if (found.tcp) ::setsockopt(found.fd, IPPROTO_TCP, TCP_NODELAY, &found.noDelay, sizeof found.noDelay);
    ::fcntl(found.fd, F_SETFL, found.flags);
    found.fd = -1;
    found.tcp = false;
}

bool SerialLine::open(const std::string& lineName) {
    // A device opened by path and still in use moves to held_ here, so opening the same name again
    // goes on with the same descriptor.
    release();
    int in = -1;
    int out = -1;
    if (lineName == "stdio") {
        in = 0;
        out = 1;
    } else if (lineName.rfind("fd:", 0) == 0) {
        in = out = inheritedDescriptor(lineName);
    } else if (held_ && heldName_ == lineName) {
        // Taken up again after a transfer: the device held meanwhile is the
        // line, also when the caller has hung up in between.
        owned_ = std::move(held_);
        in = out = owned_.get();
    } else {
        // O_NONBLOCK keeps the open from waiting for carrier on a serial port, O_NOCTTY keeps the
        // line from becoming the controlling terminal, and O_CLOEXEC keeps the descriptor out of
        // programs executed later.
        owned_.reset(retryInterrupted([&] {
            return ::open(lineName.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        }));
        in = out = owned_.get();
    }
    if (in < 0 || ::fcntl(in, F_GETFL) < 0 || ::fcntl(out, F_GETFL) < 0) {
        owned_.reset();
        return false;
    }
    bool ready = takeOver(found_[0], in, true);
    // One terminal seen through two descriptors is set up once, so that
    // handing back restores what was found, not the raw mode.
    if (ready && out != in) ready = takeOver(found_[1], out, !sameFile(in, out));
    in_ = in;
    out_ = out;
    if (!ready) {
        release();
        return false;
    }
    // Closes a device held under another name, now that the new line is set up; held_ is already
    // empty when its own device was taken up again.
    held_.reset();
    name_ = lineName;
    int bits = 0;
    modemLines_ = ::isatty(in_) && ::ioctl(in_, TIOCMGET, &bits) == 0;
    carrierDetect_ = !modemLines_ || (bits & TIOCM_CAR) != 0;
    hungUp_ = false;
    lastRefresh_ = std::chrono::steady_clock::now();
    return true;
}

void SerialLine::release() {
    if (active() && !hungUp_) flushWaiting(releaseWaitMilliseconds);
    // The reverse order of open matters when both descriptors share one open file: the second then
    // saved O_NONBLOCK and TCP_NODELAY as the first had just set them. Restoring it first lets
    // found_[0], which saw the settings before any change, have the last word.
    handBack(found_[1]);
    handBack(found_[0]);
    if (owned_) {
        held_ = std::move(owned_);
        heldName_ = name_;
    }
    in_ = out_ = -1;
    modemLines_ = false;
    hungUp_ = false;
    rx_.clear();
    rxPosition_ = 0;
    tx_.clear();
    txPosition_ = 0;
}

// rx_ is left alone, so what arrived earlier can still be received. hungUp_ stays set until
// release or a successful open clears it.
void SerialLine::lose() {
    hungUp_ = true;
    tx_.clear();
    txPosition_ = 0;
}

void SerialLine::refresh() {
    lastRefresh_ = std::chrono::steady_clock::now();
    if (modemLines_) {
        int bits = 0;
        if (::ioctl(in_, TIOCMGET, &bits) == 0) carrierDetect_ = (bits & TIOCM_CAR) != 0;
    }
    if (hungUp_) return;
    pollfd entry{in_, POLLIN, 0};
    if (retryInterrupted([&] { return ::poll(&entry, 1, 0); }) <= 0) return;
    if (entry.revents & POLLIN) takeAvailable();
    // What came before the hang-up is still taken; then the line is gone.
    if (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        // Ends when a read adds nothing, the read-ahead is full or takeAvailable has called lose
        // itself. It has to come before lose, since takeAvailable reads nothing once hungUp_ is
        // set.
        while (!hungUp_ && rx_.size() < readAheadCapacity) {
            const std::size_t before = rx_.size();
            takeAvailable();
            if (rx_.size() == before) break;
        }
        lose();
    }
}

void SerialLine::takeAvailable() {
    if (!active() || hungUp_) return;
    // Bytes already read leave the buffer only when all are read, and until then they use up room:
    // with 16000 bytes stored, 15000 of them read, just 384 more fit.
    if (rxPosition_ == rx_.size()) {
        rx_.clear();
        rxPosition_ = 0;
    }
    if (rx_.size() >= readAheadCapacity) return;
    char bytes[4096];
    const std::size_t room = readAheadCapacity - rx_.size();
    const long count = readSome(in_, bytes, room < sizeof bytes ? room : sizeof bytes);
    if (count > 0) {
        rx_.append(bytes, static_cast<std::size_t>(count));
    } else if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        // The end of input, EIO of a hung-up terminal, a reset connection.
        lose();
    }
}

// The refresh comes first so that the bits show a hang-up it finds. An idle line with carrier
// gives 0x0008 + 0x0080 + 0x2000 + 0x4000 = 0x6088, and 0x6188 with a byte waiting.
std::uint16_t SerialLine::status(bool hangupSignalled) {
    if (!active()) return 0;
    if (std::chrono::steady_clock::now() - lastRefresh_ >= tick) refresh();
    std::uint16_t word = 0x0008;
    if (!hungUp_ && !hangupSignalled && carrierDetect_) word |= 0x0080;
    if (pendingInput()) word |= 0x0100;
    if (tx_.size() - txPosition_ < transmitCapacity) word |= 0x2000;
    if (!pendingOutput()) word |= 0x4000;
    return word;
}

int SerialLine::peek() {
    // A listing peeks after every line; the line is read at most once a
    // millisecond for it. The waits read what arrives as it arrives.
    if (!pendingInput()) {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastPeekRead_ >= std::chrono::milliseconds(1)) {
            lastPeekRead_ = now;
            takeAvailable();
        }
    }
    // Through unsigned char a byte 0xFF gives 255, which stays apart from the -1 for no input.
    return pendingInput() ? static_cast<unsigned char>(rx_[rxPosition_]) : -1;
}

int SerialLine::receive() {
    const int byte = peek();
    if (byte >= 0) ++rxPosition_;
    return byte;
}

bool SerialLine::transmit(unsigned char byte) {
    if (!active()) return false;
    // A caller who has gone takes everything; the carrier check ends the session.
    if (hungUp_) return true;
    if (tx_.size() - txPosition_ >= transmitCapacity) {
        flushWaiting(transmitWaitMilliseconds);
        if (hungUp_) return true;
        if (tx_.size() - txPosition_ >= transmitCapacity) return false;
    }
    tx_.push_back(static_cast<char>(byte));
    return true;
}

std::size_t SerialLine::transmitBlock(std::string_view bytes) {
    if (!active()) return 0;
    if (hungUp_) return bytes.size();
    if (tx_.size() - txPosition_ >= transmitCapacity) {
        flushWaiting(transmitWaitMilliseconds);
        if (hungUp_) return bytes.size();
    }
    // With 8000 bytes unsent and 500 offered, room is 192 and 192 are taken; the caller has to
    // offer the rest again. The inner min keeps the unsigned subtraction from wrapping.
    const std::size_t room = transmitCapacity - std::min(transmitCapacity, tx_.size() - txPosition_);
    const std::size_t taken = std::min(room, bytes.size());
    tx_.append(bytes.data(), taken);
    return taken;
}

void SerialLine::flush() {
    while (active() && !hungUp_ && pendingOutput()) {
        // A partial write only moves txPosition_; tx_ is emptied once all is out. A vanished
        // reader shows up as EPIPE here as long as SIGPIPE is ignored, which SignalWatch sees to
        // while it lives.
        const ssize_t written = ::write(out_, tx_.data() + txPosition_, tx_.size() - txPosition_);
        if (written > 0) {
            txPosition_ += static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            // EPIPE, EIO, ECONNRESET: the other side has gone.
            lose();
        }
    }
    if (!pendingOutput()) {
        tx_.clear();
        txPosition_ = 0;
    }
}

void SerialLine::flushWaiting(int milliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    flush();
    while (active() && !hungUp_ && pendingOutput()) {
        // Recomputed each round, so interruptions do not stretch the wait. Rounding up turns the
        // last 0.4 ms into 1; rounding down would give 0 and return early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        pollfd entry{out_, POLLOUT, 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) return;
        if (ready > 0 && (entry.revents & (POLLERR | POLLHUP | POLLNVAL))) {
            lose();
            return;
        }
        flush();
    }
}

void SerialLine::purgeOutput() {
    tx_.clear();
    txPosition_ = 0;
    if (active() && ::isatty(out_)) ::tcflush(out_, TCOFLUSH);
}

void SerialLine::purgeInput() {
    rx_.clear();
    rxPosition_ = 0;
    if (!active()) return;
    if (::isatty(in_)) {
        ::tcflush(in_, TCIFLUSH);
        return;
    }
    // A socket or pipe has no flush of its own: what it holds now is read
    // and dropped.
    for (int round = 0; round < 16 && !hungUp_; ++round) {
        takeAvailable();
        if (!pendingInput()) break;
        rx_.clear();
        rxPosition_ = 0;
    }
}

// TIOCMBIS and TIOCMBIC change just the bits given, so the other modem lines keep their state.
void SerialLine::setDtr(bool on) {
    if (!active() || !modemLines_) return;
    const int bits = TIOCM_DTR;
    ::ioctl(in_, on ? TIOCMBIS : TIOCMBIC, &bits);
}

}  // namespace zorva::host
