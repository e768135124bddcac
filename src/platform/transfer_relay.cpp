#include "platform/transfer_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>

namespace zorva::host {

namespace {
// What the relay holds for one side before it stops reading the other.
constexpr std::size_t holdLimit = 65536;
constexpr std::size_t chunk = 16384;
}  // namespace

TransferRelay::TransferRelay(LineEndpoint& line, line::LineCodec& codec, Waiter& waiter)
    : line_(line), codec_(codec), waiter_(waiter) {
    int ends[2];
    if (!line_.open() || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    ours_.reset(ends[0]);
    theirs_.reset(ends[1]);
    setNonBlocking(ours_.get(), true);
    foundFlags_[0] = ::fcntl(line_.in(), F_GETFL);
    foundFlags_[1] = ::fcntl(line_.out(), F_GETFL);
    setNonBlocking(line_.in(), true);
    setNonBlocking(line_.out(), true);
}

TransferRelay::~TransferRelay() {
    if (foundFlags_[1] >= 0) ::fcntl(line_.out(), F_SETFL, foundFlags_[1]);
    if (foundFlags_[0] >= 0) ::fcntl(line_.in(), F_SETFL, foundFlags_[0]);
}

void TransferRelay::negotiate(Moment until) {
    codec_.startTransfer();
    forLine_ += codec_.takeReplies();
    // The caller's keys in the meantime are not the program's.
    while (!lineGone_ && Clock::now() < until && !codec_.binaryAgreed()) {
        Watch watch[2] = {{line_.in(), POLLIN, 0}, {forLine_.empty() ? -1 : line_.out(), POLLOUT, 0}};
        waiter_.wait(watch, until, false);
        if (watch[1].fired()) toLine();
        if (watch[0].fired()) {
            fromLine();
            forProgram_.clear();
        }
    }
}

void TransferRelay::watches(std::span<Watch, 4> watch) {
    const bool open = !lineGone_;
    watch[0] = {open && forProgram_.size() < holdLimit ? line_.in() : -1, POLLIN, 0};
    watch[1] = {open && !forLine_.empty() ? line_.out() : -1, POLLOUT, 0};
    watch[2] = {!programDone_ && forLine_.size() < holdLimit ? ours_.get() : -1, POLLIN, 0};
    watch[3] = {!forProgram_.empty() ? ours_.get() : -1, POLLOUT, 0};
}

void TransferRelay::afterWait(std::span<const Watch, 4> watch) {
    if (watch[0].fired()) fromLine();
    if (watch[2].fired()) fromProgram();
    if (watch[1].fired() || !forLine_.empty()) toLine();
    if (watch[3].fired() || !forProgram_.empty()) toProgram();
}

void TransferRelay::fromLine() {
    char bytes[chunk];
    const long count = readSome(line_.in(), bytes, sizeof bytes);
    if (count > 0) {
        forProgram_ += codec_.transferFromLine(std::string_view(bytes, count));
        forLine_ += codec_.takeReplies();
    } else if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        // The caller has gone: the program sees the end of its input.
        lineGone_ = true;
        forLine_.clear();
        ::shutdown(ours_.get(), SHUT_RDWR);
    }
}

void TransferRelay::fromProgram() {
    char bytes[chunk];
    const long count = readSome(ours_.get(), bytes, sizeof bytes);
    if (count > 0) {
        forLine_ += codec_.transferToLine(std::string_view(bytes, count));
    } else if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        programDone_ = true;
    }
}

void TransferRelay::toLine() {
    if (lineGone_) return;
    const long count = writeSome(line_.out(), forLine_.data(), forLine_.size());
    if (count > 0) {
        forLine_.erase(0, count);
    } else if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        lineGone_ = true;
        forLine_.clear();
        ::shutdown(ours_.get(), SHUT_RDWR);
    }
}

void TransferRelay::toProgram() {
    const long count = writeSome(ours_.get(), forProgram_.data(), forProgram_.size());
    if (count > 0) forProgram_.erase(0, count);
    else if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) forProgram_.clear();
}

void TransferRelay::finish(Moment until) {
    while (!lineGone_ && Clock::now() < until && (!programDone_ || !forLine_.empty())) {
        Watch watch[4];
        watches(watch);
        watch[0].fd = -1;  // the caller's bytes now wait for the door
        watch[3].fd = -1;
        waiter_.wait(watch, until, false);
        afterWait(watch);
    }
    codec_.endTransfer();
    forLine_ = codec_.takeReplies();
    const Moment soon = std::min(until, Clock::now() + std::chrono::milliseconds(200));
    while (!lineGone_ && !forLine_.empty() && Clock::now() < soon) {
        Watch room{line_.out(), POLLOUT, 0};
        waiter_.wait(std::span(&room, 1), soon, false);
        toLine();
    }
}

}  // namespace zorva::host
