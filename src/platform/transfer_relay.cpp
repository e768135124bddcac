#include "platform/transfer_relay.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

namespace zorva::host {

namespace {
// What the relay holds for the program, and for a line that is not a
// serial line, before it stops reading the other side. One read adds at
// most a chunk (twice that where the telnet layer doubles every 0xFF).
constexpr std::size_t holdLimit = 65536;
constexpr std::size_t chunk = 16384;
// A serial line's bound: a tenth of a second at its speed, and at least this.
constexpr std::size_t slowestLineHold = 64;
// How often the line's queue is looked at while it drains (no wait tells
// when it is empty).
constexpr auto drainLook = std::chrono::milliseconds(20);
}  // namespace

void TransferRelay::Pending::append(std::string_view more) {
    // What was taken goes once it is most of the buffer.
    if (start_ > 0 && start_ >= bytes_.size() / 2) {
        bytes_.erase(0, start_);
        start_ = 0;
    }
    bytes_.append(more);
}

void TransferRelay::Pending::consume(std::size_t count) {
    start_ += std::min(count, size());
    if (start_ == bytes_.size()) clear();
}

void TransferRelay::Pending::clear() {
    bytes_.clear();
    start_ = 0;
}

TransferRelay::TransferRelay(LineEndpoint& line, line::LineCodec& codec, Waiter& waiter)
    : line_(line), codec_(codec), waiter_(waiter) {
    int ends[2];
    if (!line_.open() || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    ours_.reset(ends[0]);
    theirs_.reset(ends[1]);
    const int in = line_.in();
    const int out = line_.out();
    const bool taken = setNonBlocking(ours_.get(), true) && takeover_.take(in, out, false);
    int bits = 0;
    modemLines_ = ::isatty(in) && ::ioctl(in, TIOCMGET, &bits) == 0;
    lineHold_ = holdLimit;
    if (modemLines_) {
        lineHold_ = std::max(slowestLineHold, static_cast<std::size_t>(lineSpeed(out) / 100));
        // The program's writes wait for the line as they would on it.
        const int room = static_cast<int>(lineHold_);
        ::setsockopt(theirs_.get(), SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
        lastModemLook_ = Clock::now();
        if ((bits & TIOCM_CAR) == 0) lose();
    }
    ready_ = taken;
}

TransferRelay::~TransferRelay() { takeover_.handBack(); }

void TransferRelay::negotiate(Moment until) {
    switch (codec_.protocol()) {
        case line::LineProtocol::raw: return;
        case line::LineProtocol::telnet: break;
    }
    codec_.startTransfer();
    forLine_.append(codec_.takeReplies());
    while (!lineGone_ && Clock::now() < until && !codec_.binaryAgreed()) {
        Watch watch[2] = {{forLine_.size() < lineHold_ ? line_.in() : -1, POLLIN, 0},
                          {forLine_.empty() ? -1 : line_.out(), POLLOUT, 0}};
        waiter_.wait(watch, until, false);
        if (watch[1].fired()) toLine();
        if (watch[0].fired()) fromLine(false);
    }
}

void TransferRelay::watches(std::span<Watch, watchCount> watch) const {
    const bool open = !lineGone_;
    const bool roomForLine = forLine_.size() < lineHold_;
    watch[0] = {open && roomForLine && forProgram_.size() < holdLimit ? line_.in() : -1, POLLIN, 0};
    watch[1] = {open && !forLine_.empty() ? line_.out() : -1, POLLOUT, 0};
    watch[2] = {!programDone_ && roomForLine ? ours_.get() : -1, POLLIN, 0};
    watch[3] = {!forProgram_.empty() ? ours_.get() : -1, POLLOUT, 0};
}

void TransferRelay::afterWait(std::span<const Watch, watchCount> watch) {
    if (watch[0].fired()) fromLine(true);
    if (watch[2].fired()) fromProgram();
    if (watch[1].fired() || !forLine_.empty()) toLine();
    if (watch[3].fired() || !forProgram_.empty()) toProgram();
    if (modemLines_ && Clock::now() >= nextLook()) lookAtModemLines();
}

Moment TransferRelay::nextLook() const {
    return modemLines_ && !lineGone_ ? lastModemLook_ + std::chrono::seconds(1) : never;
}

void TransferRelay::lookAtModemLines() {
    lastModemLook_ = Clock::now();
    int bits = 0;
    if (::ioctl(line_.in(), TIOCMGET, &bits) == 0 && (bits & TIOCM_CAR) == 0) lose();
}

void TransferRelay::lose() {
    if (lineGone_) return;
    lineGone_ = true;
    forLine_.clear();
    ::shutdown(ours_.get(), SHUT_RDWR);
}

bool TransferRelay::fromLine(bool keep) {
    char bytes[chunk];
    const long count = readSome(line_.in(), bytes, sizeof bytes);
    if (count > 0) {
        const std::string_view received(bytes, count);
        switch (codec_.protocol()) {
            case line::LineProtocol::raw:
                if (keep) forProgram_.append(received);
                break;
            case line::LineProtocol::telnet: {
                const std::string data = codec_.transferFromLine(received);
                if (keep) forProgram_.append(data);
                forLine_.append(codec_.takeReplies());
                break;
            }
        }
        return true;
    }
    // The end of input, EIO of a hung-up terminal, a reset connection: the
    // caller has gone, and the program sees the end of its input.
    if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) lose();
    return false;
}

void TransferRelay::fromProgram() {
    char bytes[chunk];
    // A slow line is given no more than its bound holds.
    const std::size_t room = lineHold_ > forLine_.size() ? lineHold_ - forLine_.size() : 1;
    const long count = readSome(ours_.get(), bytes, std::min(room, sizeof bytes));
    if (count > 0) {
        const std::string_view sent(bytes, count);
        if (lineGone_) return;
        switch (codec_.protocol()) {
            case line::LineProtocol::raw: forLine_.append(sent); break;
            case line::LineProtocol::telnet: forLine_.append(codec_.transferToLine(sent)); break;
        }
    } else if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        programDone_ = true;
    }
}

void TransferRelay::toLine() {
    if (lineGone_ || forLine_.empty()) return;
    const long count = writeSome(line_.out(), forLine_.data(), forLine_.size());
    if (count > 0) forLine_.consume(count);
    else if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) lose();
}

void TransferRelay::toProgram() {
    const long count = writeSome(ours_.get(), forProgram_.data(), forProgram_.size());
    if (count > 0) forProgram_.consume(count);
    else if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) forProgram_.clear();
}

void TransferRelay::finish(Moment until) {
    while (!lineGone_ && Clock::now() < until && (!programDone_ || !forLine_.empty())) {
        Watch watch[watchCount];
        watches(watch);
        watch[0].fd = -1;  // the caller's bytes now wait for the quiet
        watch[3].fd = -1;
        waiter_.wait(watch, std::min(until, nextLook()), false);
        afterWait(watch);
    }
    switch (codec_.protocol()) {
        case line::LineProtocol::raw: return;
        case line::LineProtocol::telnet: break;
    }
    codec_.endTransfer();
    forLine_.append(codec_.takeReplies());
    const Moment soon = std::min(until, Clock::now() + std::chrono::milliseconds(200));
    while (!lineGone_ && !forLine_.empty() && Clock::now() < soon) {
        Watch room{line_.out(), POLLOUT, 0};
        waiter_.wait(std::span(&room, 1), soon, false);
        toLine();
    }
}

bool TransferRelay::lineDrained() const {
    if (!forLine_.empty()) return false;
    int unsent = 0;
    return ::ioctl(line_.out(), TIOCOUTQ, &unsent) != 0 || unsent <= 0;
}

void TransferRelay::quiet(Moment drainUntil, Clock::duration pause, Moment until) {
    const SignalWatch& signals = waiter_.signals();
    std::optional<Moment> drainedAt;
    Moment lastHeard{};
    while (!lineGone_ && !signals.hangupSignalled() && !signals.endSignalled()) {
        const Moment now = Clock::now();
        if (now >= until) break;
        if (!drainedAt && (lineDrained() || now >= drainUntil)) drainedAt = now;
        Moment next = std::min({until, drainUntil, now + drainLook});
        if (drainedAt) {
            // The caller's receiver has had the last byte: the quiet ends
            // once it has been silent for the pause.
            const Moment silentAt = std::max(*drainedAt, lastHeard) + pause;
            if (now >= silentAt) break;
            next = std::min(until, silentAt);
        }
        Watch watch[2] = {{forLine_.size() < lineHold_ ? line_.in() : -1, POLLIN, 0},
                          {forLine_.empty() ? -1 : line_.out(), POLLOUT, 0}};
        waiter_.wait(watch, std::min(next, nextLook()));
        if (watch[1].fired()) toLine();
        if (watch[0].fired() && fromLine(false)) lastHeard = Clock::now();
        if (modemLines_ && Clock::now() >= nextLook()) lookAtModemLines();
    }
    dropArrived();
}

void TransferRelay::dropArrived() {
    if (lineGone_) return;
    // A terminal drops what it holds; a socket's bytes are read (a telnet
    // line's commands still get their answers) and dropped.
    if (::isatty(line_.in())) {
        ::tcflush(line_.in(), TCIFLUSH);
        return;
    }
    for (int round = 0; round < 16 && !lineGone_ && forLine_.size() < lineHold_; ++round) {
        if (!fromLine(false)) break;
    }
    toLine();
}

}  // namespace zorva::host
