#include "platform/console.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <clocale>
#include <cstring>

#include "line/key_decoder.h"
#include "platform/system_calls.h"

namespace zorva::host {

namespace {

// An ESC followed by nothing for this long is the Escape key; a terminal
// sends the bytes of one sequence together.
constexpr auto escapeWait = std::chrono::milliseconds(30);
// What is read ahead at most; the door takes one key per poll.
constexpr std::size_t readAheadLimit = 4096;
// How long a console that takes no output may hold the door up per write.
constexpr auto screenStall = std::chrono::milliseconds(1000);
constexpr std::size_t screenBufferLimit = 8192;

}  // namespace

namespace {

// The character set of the locale the door was started in.
bool localeIsUtf8() {
    const bool set = ::setlocale(LC_CTYPE, "") != nullptr;
    const bool utf8 = set && std::strcmp(::nl_langinfo(CODESET), "UTF-8") == 0;
    ::setlocale(LC_CTYPE, "C");
    return utf8;
}

}  // namespace

Console::Console(int keyboardFd, int screenFd, Waiter& waiter)
    : waiter_(waiter), keyboardFd_(keyboardFd), screenFd_(screenFd) {
    screenIsTerminal_ = ::isatty(screenFd_) != 0;
    utf8_ = screenIsTerminal_ && localeIsUtf8();
}

void Console::attach() {
    if (attached_ || !present_) return;
    attached_ = true;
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
        piped_ = keyboardOpen_;
    }
}

void Console::detach() {
    terminal_.restore();
    present_ = false;
    keyboardOpen_ = false;
    piped_ = false;
    buffer_.clear();
    screenBuffer_.clear();
}

void Console::write(std::string_view text) {
    if (!present_ || text.empty()) return;
    // On a terminal every clear also homes the cursor, as the PC's did.
    if (utf8_) screenBuffer_.append(encoder_.feed(home_.feed(text)));
    else if (screenIsTerminal_) home_.feedInto(text, screenBuffer_);
    else screenBuffer_.append(text);
    atLineStart_ = text.back() == '\n';
    if (screenBuffer_.size() >= screenBufferLimit) flush();
}

void Console::flush() {
    attach();
    // A console that fails is no reason to stop the session.
    if (present_ && !screenBuffer_.empty()) writeWithin(waiter_, screenFd_, screenBuffer_, screenStall);
    screenBuffer_.clear();
}

void Console::writeScreenControl(std::string_view sequence) {
    if (!screenIsTerminal_ || !present_) return;
    screenBuffer_.append(sequence);
}

void Console::parkCursor() {
    if (!screenIsTerminal_ || !present_) return;
    if (!atLineStart_) screenBuffer_.append("\r\n");
    atLineStart_ = true;
}

int Console::keyboardDescriptor() {
    attach();
    return present_ && keyboardOpen_ && !keyWaiting() ? keyboardFd_ : -1;
}

void Console::afterLook(short events) {
    if (events & POLLNVAL) {
        keyboardOpen_ = false;
        return;
    }
    if (events != 0) take();
}

void Console::afterWait(short events) {
    afterLook(events);
    waited();
}

void Console::waited() {
    if (!piped_ || !asked_) return;
    released_ = true;
    if (buffer_.empty() && !keyboardOpen_) keysEnded_ = true;
}

void Console::take() {
    if (!present_ || !keyboardOpen_ || buffer_.size() >= readAheadLimit) return;
    char bytes[512];
    const long count = readSome(keyboardFd_, bytes, sizeof bytes);
    if (count > 0) {
        const std::string_view typed(bytes, count);
        if (utf8_ && decoding_) buffer_.append(decoder_.feed(typed));
        else buffer_.append(typed);
        lastByte_ = Clock::now();
        return;
    }
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    // The end of the input: a terminal that hung up is a console gone away;
    // a pipe or file that ended simply gives no more keys.
    keyboardOpen_ = false;
    if (decoding_) closed_ = true;
}

bool Console::sequenceOpen() const {
    return decoding_ && !buffer_.empty() && line::decodeKey(buffer_).kind == line::DecodedKey::Kind::incomplete;
}

Moment Console::nextLook() const {
    // A door that asked for a key and waits has one at once, or learns at
    // once that no more come.
    if (piped_ && asked_ && !released_ && (!buffer_.empty() || (!keyboardOpen_ && !keysEnded_))) return Clock::now();
    return sequenceOpen() && keyboardOpen_ ? lastByte_ + escapeWait : never;
}

bool Console::keyWaiting() const {
    if (buffer_.empty()) return false;
    if (piped_) return released_;
    return !sequenceOpen() || !keyboardOpen_ || Clock::now() >= lastByte_ + escapeWait;
}

std::string Console::nextKey() {
    while (!buffer_.empty()) {
        if (!decoding_) {
            if (piped_ && !released_) return {};
            released_ = false;
            std::string key(1, buffer_[0]);
            buffer_.erase(0, 1);
            return key;
        }
        const line::DecodedKey decoded = line::decodeKey(buffer_);
        if (decoded.kind == line::DecodedKey::Kind::incomplete) {
            if (keyboardOpen_ && Clock::now() < lastByte_ + escapeWait) return {};
            buffer_.erase(0, 1);
            return std::string(1, static_cast<char>(line::escapeByte));
        }
        buffer_.erase(0, decoded.length);
        if (decoded.kind == line::DecodedKey::Kind::key) return decoded.key;
    }
    return {};
}

std::string Console::readKey(Moment until) {
    attach();
    // The poll of a listing: nothing has come, and the keyboard was looked
    // at less than a millisecond ago.
    if (buffer_.empty() && until == Moment{} &&
        (!keyboardOpen_ || coarseNow() - lastLook_ < std::chrono::milliseconds(1))) {
        if (piped_) asked_ = true;
        return {};
    }
    std::string key = lookForKey(until);
    if (piped_) asked_ = key.empty();
    return key;
}

std::string Console::lookForKey(Moment until) {
    for (;;) {
        Watch keyboard{keyboardDescriptor(), POLLIN, 0};
        // What has come is taken first, without waiting; a listing polls
        // after every line, so the keyboard is looked at once a millisecond.
        if (keyboard.fd >= 0 && (until > Clock::now() || coarseNow() - lastLook_ >= std::chrono::milliseconds(1))) {
            lastLook_ = coarseNow();
            waiter_.look(std::span(&keyboard, 1));
            afterLook(keyboard.revents);
        }
        std::string key = nextKey();
        if (!key.empty() || Clock::now() >= until) return key;
        if (piped_) asked_ = true;
        keyboard = Watch{keyboardDescriptor(), POLLIN, 0};
        const Moment next = std::min(until, nextLook());
        if (waiter_.wait(std::span(&keyboard, 1), next) == Waiter::Woken::signal) return nextKey();
        afterWait(keyboard.revents);
        key = nextKey();
        if (!key.empty() || keysEnded_) return key;
    }
}

}  // namespace zorva::host
