#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include "platform/key_decoder.h"
#include "platform/system_calls.h"

namespace zorva::host {

namespace {

// An ESC followed by nothing for this long is the Escape key; a terminal
// sends the bytes of one sequence together.
constexpr auto escapeWait = std::chrono::milliseconds(30);
// What is read ahead at most; the door takes one key per poll.
constexpr std::size_t readAheadLimit = 4096;
// How long a console that takes no output may hold the door up per write.
constexpr int screenStallMilliseconds = 1000;

int millisecondsUntil(std::chrono::steady_clock::time_point when) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

Console::Console(int keyboardFd, int screenFd, bool present)
    : keyboardFd_(keyboardFd), screenFd_(screenFd), present_(present) {
    if (!present_) return;
    screenIsTerminal_ = ::isatty(screenFd_) != 0;
    if (::isatty(keyboardFd_)) {
        // A door started in the background must not touch the terminal: the
        // first attempt would stop it (SIGTTOU). It has no keyboard then.
        const pid_t foreground = ::tcgetpgrp(keyboardFd_);
        const bool background = foreground >= 0 && foreground != ::getpgrp();
        if (!background && terminal_.takeRaw(keyboardFd_, RawKind::keyboard)) {
            decoding_ = true;
            keyboardOpen_ = true;
        }
    } else {
        keyboardOpen_ = ::fcntl(keyboardFd_, F_GETFL) >= 0;
    }
}

void Console::detach() {
    terminal_.restore();
    present_ = false;
    keyboardOpen_ = false;
    buffer_.clear();
    screenBuffer_.clear();
}

namespace {
constexpr std::size_t screenBufferLimit = 8192;
}  // namespace

void Console::write(std::string_view text) {
    if (!present_ || text.empty()) return;
    screenBuffer_.append(text);
    if (screenBuffer_.size() >= screenBufferLimit) flush();
}

void Console::flush() {
    // A console that fails is no reason to stop the session.
    if (present_ && !screenBuffer_.empty()) writeAll(screenFd_, screenBuffer_, screenStallMilliseconds);
    screenBuffer_.clear();
}

void Console::writeScreenControl(std::string_view sequence) {
    if (screenIsTerminal_) write(sequence);
}

int Console::pollDescriptor() const { return present_ && keyboardOpen_ ? keyboardFd_ : -1; }

void Console::takeAvailable() {
    if (!present_ || !keyboardOpen_ || buffer_.size() >= readAheadLimit) return;
    pollfd entry{keyboardFd_, POLLIN, 0};
    if (retryInterrupted([&] { return ::poll(&entry, 1, 0); }) <= 0) return;
    if (entry.revents & POLLNVAL) {
        keyboardOpen_ = false;
        return;
    }
    char bytes[512];
    const long count = readSome(keyboardFd_, bytes, sizeof bytes);
    if (count > 0) {
        buffer_.append(bytes, static_cast<std::size_t>(count));
        lastByte_ = std::chrono::steady_clock::now();
        return;
    }
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // The end of the input: a terminal that hung up is a console gone away;
    // a pipe or file that ended simply gives no more keys.
    keyboardOpen_ = false;
    if (decoding_) closed_ = true;
}

std::string Console::nextKey() {
    while (!buffer_.empty()) {
        if (!decoding_) {
            std::string key(1, buffer_[0]);
            buffer_.erase(0, 1);
            return key;
        }
        const DecodedKey decoded = decodeKey(buffer_);
        if (decoded.kind == DecodedKey::Kind::incomplete) {
            if (std::chrono::steady_clock::now() - lastByte_ < escapeWait && keyboardOpen_) return {};
            buffer_.erase(0, 1);
            return std::string(1, static_cast<char>(escapeByte));
        }
        buffer_.erase(0, decoded.length);
        if (decoded.kind == DecodedKey::Kind::key) return decoded.key;
    }
    return {};
}

std::string Console::readKey(int waitMilliseconds, int wakeFd) {
    takeAvailable();
    std::string key = nextKey();
    if (!key.empty() || waitMilliseconds <= 0) return key;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
    for (;;) {
        int timeout = millisecondsUntil(deadline);
        if (timeout == 0) return nextKey();
        // The start of a sequence waits only until it counts as Escape.
        if (!buffer_.empty()) timeout = std::max(1, std::min(timeout, millisecondsUntil(lastByte_ + escapeWait)));
        pollfd entries[2];
        nfds_t count = 0;
        if (const int fd = pollDescriptor(); fd >= 0) entries[count++] = pollfd{fd, POLLIN, 0};
        const nfds_t wakeIndex = count;
        if (wakeFd >= 0) entries[count++] = pollfd{wakeFd, POLLIN, 0};
        const int ready = ::poll(entries, count, timeout);
        if (ready < 0 && errno != EINTR) return nextKey();
        if (ready < 0 || (wakeFd >= 0 && (entries[wakeIndex].revents & POLLIN))) {
            // A signal: the door looks at it before anything else.
            char bytes[64];
            while (wakeFd >= 0 && ::read(wakeFd, bytes, sizeof bytes) > 0) {
            }
            return nextKey();
        }
        takeAvailable();
        key = nextKey();
        if (!key.empty()) return key;
    }
}

}  // namespace zorva::host
