#include "platform/fossil_driver.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>

#include "platform/sysop_notices.h"

namespace zorva::host {

namespace {

constexpr auto tick = std::chrono::milliseconds(55);
// A pseudo-terminal or a socket takes output as fast as the other side
// reads it: the buffer is large, so a listing goes out in a few writes.
constexpr std::size_t fastLineCapacity = 65536;
// A serial line sends at its speed: the buffer holds about a tenth of a
// second of it, so that the pause and stop keys take effect as the caller
// sees the text.
constexpr std::size_t slowestLineCapacity = 64;
constexpr std::size_t readAheadCapacity = 16384;
// The most one read takes from the line.
constexpr std::size_t readChunk = 4096;
// What the telnet protocol's answers may add to the transmit buffer beyond
// its capacity. While a read could bring more answers than fit, the line is
// not read: a client that asks and asks but never reads what it is sent
// stops itself, with its own connection's flow control.
constexpr std::size_t answerRoom = 8192;
// How long the release waits for the buffer to go out.
constexpr int releaseWaitMilliseconds = 1000;

// Bytes a serial line sends in a tenth of a second at its output speed.
std::size_t serialCapacity(int fd) {
    const long bits = lineSpeed(fd);
    if (bits == 0) return fastLineCapacity;
    return std::max(slowestLineCapacity, static_cast<std::size_t>(bits / 100));
}

}  // namespace

bool FossilDriver::open(LineEndpoint& line) {
    release();
    if (!line.open()) return false;
    endpoint_ = &line;
    const int in = line.in();
    const int out = line.out();
    const bool ready = takeover_.take(in, out, true);
    in_ = in;
    out_ = out;
    if (!ready) {
        release();
        return false;
    }
    int bits = 0;
    modemLines_ = ::isatty(in_) && ::ioctl(in_, TIOCMGET, &bits) == 0;
    carrierDetect_ = !modemLines_ || (bits & TIOCM_CAR) != 0;
    hangUpTold_ = false;
    transmitCapacity_ = modemLines_ ? serialCapacity(out_) : fastLineCapacity;
    hungUp_ = false;
    lastModemLook_ = Clock::now();
    if (!codec_) {
        // The codec lives as long as the connection: options agreed before a
        // transfer stay agreed after it.
        codec_.emplace(line.protocol(), charset_);
        tx_ += codec_->opening(Clock::now());
        if (codec_->probing()) awaitProbe();
    }
    return true;
}

void FossilDriver::awaitProbe() {
    while (active() && !hungUp_ && codec_->probing()) {
        flush();
        Watch watches[2] = {{inputDescriptor(), POLLIN, 0}, {outputDescriptor(), POLLOUT, 0}};
        const auto deadline = codec_->deadline();
        waiter_.wait(watches, deadline ? *deadline : Clock::now(), false);
        afterWait(watches[0].revents, watches[1].revents);
        expireCodec();
    }
    // What the probe sent and the terminal showed is blanked again.
    tx_ += codec_->encode(codec_->probeErasure());
    flush();
}

void FossilDriver::release() {
    if (active() && !hungUp_) flushWaiting(releaseWaitMilliseconds);
    takeover_.handBack();
    in_ = out_ = -1;
    modemLines_ = false;
    hungUp_ = false;
    rx_.clear();
    rxPosition_ = 0;
    tx_.clear();
    txPosition_ = 0;
    fullAt_ = 0;
}

void FossilDriver::lose() {
    hungUp_ = true;
    tx_.clear();
    txPosition_ = 0;
    fullAt_ = 0;
}

void FossilDriver::lookAtModemLines() {
    lastModemLook_ = Clock::now();
    int bits = 0;
    if (::ioctl(in_, TIOCMGET, &bits) == 0) carrierDetect_ = (bits & TIOCM_CAR) != 0;
}

Moment FossilDriver::nextLook() const {
    if (!active()) return never;
    Moment next = modemLines_ && carrierDetect_ ? lastModemLook_ + std::chrono::seconds(1) : never;
    if (codec_) {
        if (const auto deadline = codec_->deadline(); deadline && *deadline < next) next = *deadline;
    }
    return next;
}

void FossilDriver::takeDecoded(std::string_view raw) {
    if (!codec_) {
        rx_.append(raw);
        return;
    }
    rx_ += codec_->decode(raw, Clock::now());
    // The telnet protocol's answers go out with the next write.
    const std::string answers = codec_->takeReplies();
    makeRoom(answers.size());
    tx_ += answers;
    for (const std::string& notice : codec_->takeNotices()) {
        if (endpoint_ != nullptr) writeNotice(notice, *endpoint_);
    }
}

void FossilDriver::makeRoom(std::size_t adding) {
    // Sent bytes at the front are dropped before the buffer grows.
    if (txPosition_ > 0 && tx_.size() + adding > transmitCapacity_) {
        tx_.erase(0, txPosition_);
        fullAt_ = fullAt_ > txPosition_ ? fullAt_ - txPosition_ : 0;
        txPosition_ = 0;
    }
}

std::size_t FossilDriver::readRoom() const {
    if (!active() || hungUp_) return 0;
    // A read-ahead read to its end is emptied before the next read.
    const std::size_t kept = rxPosition_ < rx_.size() ? rx_.size() : 0;
    if (kept >= readAheadCapacity) return 0;
    std::size_t room = std::min(readChunk, readAheadCapacity - kept);
    // Only a line that answers (telnet) is held back; a raw line reads on.
    if (codec_ && codec_->answersAtMost(room) > 0) {
        const std::size_t bound = transmitCapacity_ + answerRoom;
        const std::size_t held = tx_.size() - txPosition_;
        // The largest read whose answers still fit.
        while (room > 0 && held + codec_->answersAtMost(room) > bound) room = room > 64 ? room / 2 : 0;
    }
    return room;
}

void FossilDriver::expireCodec() {
    if (!codec_) return;
    if (const auto deadline = codec_->deadline(); deadline && *deadline <= Clock::now()) {
        rx_ += codec_->expire(Clock::now());
    }
}

void FossilDriver::afterWait(short inputEvents, short outputEvents) {
    if (!active()) return;
    if (modemLines_ && lastModemLook_ + std::chrono::seconds(1) <= Clock::now()) lookAtModemLines();
    expireCodec();
    if (outputEvents & POLLOUT) flush();
    if (inputEvents & POLLIN) takeAvailable();
    // What came before the hang-up is still taken; then the line is gone.
    if ((inputEvents | outputEvents) & (POLLHUP | POLLERR | POLLNVAL)) {
        while (!hungUp_ && rx_.size() < readAheadCapacity) {
            const std::size_t before = rx_.size();
            takeAvailable();
            if (rx_.size() == before) break;
        }
        lose();
    }
}

void FossilDriver::takeAvailable() {
    if (!active() || hungUp_) return;
    if (rxPosition_ == rx_.size()) {
        rx_.clear();
        rxPosition_ = 0;
    }
    const std::size_t room = readRoom();
    if (room == 0) return;
    char bytes[readChunk];
    const long count = readSome(in_, bytes, std::min(room, sizeof bytes));
    if (count > 0) {
        takeDecoded(std::string_view(bytes, count));
    } else if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        // The end of input, EIO of a hung-up terminal, a reset connection.
        lose();
    }
}

std::uint16_t FossilDriver::status(bool hangupSignalled) {
    if (!active()) return 0;
    if (modemLines_ && Clock::now() - lastModemLook_ >= tick) lookAtModemLines();
    std::uint16_t word = 0x0008;
    if (!hungUp_ && !hangupSignalled && carrierDetect_) word |= 0x0080;
    if (hungUp_) hangUpTold_ = true;
    if (pendingInput()) word |= 0x0100;
    if (tx_.size() - txPosition_ < transmitCapacity_) word |= 0x2000;
    if (!pendingOutput()) word |= 0x4000;
    return word;
}

int FossilDriver::peek() {
    // A listing peeks after every line; the line is read at most once a
    // millisecond for it. The waits read what arrives as it arrives.
    if (!pendingInput()) {
        const auto now = coarseNow();
        if (now - lastPeekRead_ >= std::chrono::milliseconds(1)) {
            lastPeekRead_ = now;
            takeAvailable();
            expireCodec();
        }
    }
    return pendingInput() ? static_cast<unsigned char>(rx_[rxPosition_]) : -1;
}

int FossilDriver::receive() {
    const int byte = peek();
    if (byte >= 0) ++rxPosition_;
    return byte;
}

std::size_t FossilDriver::transmitBlock(std::string_view bytes, double waitSeconds) {
    if (!active()) return 0;
    if (hungUp_) return bytes.size();
    if (transmitFull()) {
        awaitRoom(momentAfter(waitSeconds));
        if (hungUp_) return bytes.size();
    }
    makeRoom(bytes.size());
    const std::size_t room = transmitCapacity_ - std::min(transmitCapacity_, tx_.size() - txPosition_);
    const std::size_t taken = std::min(room, bytes.size());
    if (codec_) codec_->encodeInto(bytes.substr(0, taken), tx_);
    else tx_.append(bytes.substr(0, taken));
    // Every few kilobytes go out at once, in one write of about what a
    // pseudo-terminal takes at a time, so the line is busy while the door
    // composes the rest; a line that took no more last time is offered the
    // next piece, not every line.
    const std::size_t flushStep = transmitCapacity_ / 16;
    if (tx_.size() - txPosition_ >= flushStep && tx_.size() >= fullAt_ + flushStep) {
        flush();
        fullAt_ = pendingOutput() ? tx_.size() : 0;
    }
    return taken;
}

void FossilDriver::flush() {
    while (active() && !hungUp_ && pendingOutput()) {
        const long written = writeSome(out_, tx_.data() + txPosition_, tx_.size() - txPosition_);
        if (written > 0) {
            txPosition_ += written;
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
        fullAt_ = 0;
    }
}

void FossilDriver::awaitRoom(Moment until) {
    flush();
    while (active() && !hungUp_ && transmitFull()) {
        Watch room{out_, POLLOUT, 0};
        // A signal ends the wait: the door hears of it at its carrier check.
        if (waiter_.wait(std::span(&room, 1), until) != Waiter::Woken::descriptor) return;
        if (room.revents & (POLLERR | POLLHUP | POLLNVAL)) {
            lose();
            return;
        }
        flush();
    }
}

void FossilDriver::flushWaiting(int milliseconds) {
    const Moment until = Clock::now() + std::chrono::milliseconds(milliseconds);
    flush();
    while (active() && !hungUp_ && pendingOutput() && Clock::now() < until) {
        Watch room{out_, POLLOUT, 0};
        // A signal does not cut the wait short: the door sees it at its next poll.
        waiter_.wait(std::span(&room, 1), until, false);
        if (!room.fired()) return;
        if (room.revents & (POLLERR | POLLHUP | POLLNVAL)) {
            lose();
            return;
        }
        flush();
    }
}

void FossilDriver::purgeOutput() {
    tx_.clear();
    txPosition_ = 0;
    fullAt_ = 0;
    // A purge drops what it can; a terminal that refuses (tcflush fails)
    // sends what it holds, as the line would without the purge.
    if (active() && ::isatty(out_)) ::tcflush(out_, TCOFLUSH);
}

void FossilDriver::purgeInput() {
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

void FossilDriver::setDtr(bool on) {
    if (!active() || !modemLines_) return;
    const int bits = TIOCM_DTR;
    ::ioctl(in_, on ? TIOCMBIS : TIOCMBIC, &bits);
}

}  // namespace zorva::host
