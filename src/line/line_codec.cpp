/*
 * Each direction is a chain of filters that keep partial sequences between calls, so bytes must be
 * passed in the order they came. The two directions meet in the telnet filter, which both share
 * with transfers, and in the probe, whose verdict on the input also switches the output's
 * character set. Time enters only as an argument, and a probe starts only in the opening.
 */
#include "line/line_codec.h"

#include <algorithm>

namespace zorva::line {

namespace {
// Until the probe has decided, the caller is taken for a CP437 terminal.
Charset working(Charset charset) { return charset == Charset::automatic ? Charset::cp437 : charset; }
}  // namespace

// `charset_` keeps the setting as given, automatic included, since the opening decides by it
// whether to probe. `telnet_` stays null on a raw line, which is what the other methods test.
LineCodec::LineCodec(LineProtocol protocol, Charset charset)
    : protocol_(protocol), charset_(charset), encoder_(working(charset)), decoder_(working(charset)) {
    switch (protocol) {
        case LineProtocol::raw: break;
        case LineProtocol::telnet: telnet_ = std::make_unique<TelnetFilter>(); break;
    }
}

std::string LineCodec::opening(Clock::time_point now) {
    std::string bytes;
    if (telnet_) {
        telnet_->open();
        bytes += telnet_->takeReplies();
    }
    // A second opening leaves a running or finished probe as it is.
    if (charset_ == Charset::automatic && !probe_) {
        probe_.emplace(now);
        const std::string_view request = CharsetProbe::request();
        bytes += telnet_ ? telnet_->encode(request) : std::string(request);
    }
    return bytes;
}

std::string LineCodec::probeErasure() const {
    const std::string_view erasure = CharsetProbe::erasure();
    return std::string(erasure);
}

// None means either that no probe was started or that it still waits.
std::optional<Charset> LineCodec::probed() const {
    if (!probe_ || !probe_->decided()) return std::nullopt;
    return probe_->result();
}

std::optional<int> LineCodec::probedColumn() const { return probe_ ? probe_->reportedColumn() : std::nullopt; }

std::string LineCodec::afterTelnet(std::string_view data, Clock::time_point now) {
    std::string text(data);
    if (probing()) {
        text = probe_->feed(text, now);
        if (probe_->decided()) {
            // Both sets change before the decoder sees this text, so keys typed right behind the
            // report are already read in the set found. So are bytes of the same call that came
            // before it.
            encoder_.setCharset(probe_->result());
            decoder_.setCharset(probe_->result());
        }
    }
    return keys_.feed(decoder_.feed(text), now);
}

std::string LineCodec::decode(std::string_view received, Clock::time_point now) {
    if (!telnet_) return afterTelnet(received, now);
    return afterTelnet(telnet_->feed(received), now);
}

std::string LineCodec::expire(Clock::time_point now) {
    std::string keys;
    if (probing()) {
        const std::string held = probe_->expire(now);
        if (probe_->decided()) {
            encoder_.setCharset(probe_->result());
            decoder_.setCharset(probe_->result());
        }
        keys += keys_.feed(decoder_.feed(held), now);
    }
    // Bytes the probe has just given back are stamped `now`, so an ESC among them still gets its
    // full wait: released at 1000 ms, it becomes Escape at 1100 ms by the default waits.
    keys += keys_.expire(now);
    return keys;
}

std::optional<LineCodec::Clock::time_point> LineCodec::deadline() const {
    std::optional<Clock::time_point> next = keys_.deadline();
    if (probing()) {
        if (const auto probeDeadline = probe_->deadline(); probeDeadline && (!next || *probeDeadline < *next)) {
            next = probeDeadline;
        }
    }
    return next;
}

// Asks the encoder and not `charset_`, so the answer follows the probe: an automatic raw line
// stays on the short way if CP437 is found and leaves it if UTF-8 is.
bool LineCodec::bytesAsStored() const {
    bool plainLine = false;
    switch (protocol_) {
        case LineProtocol::raw: plainLine = true; break;
        case LineProtocol::telnet: break;
    }
    bool storedCharset = false;
    switch (encoder_.charset()) {
        case Charset::cp437:
        case Charset::automatic: storedCharset = true; break;
        case Charset::utf8:
        case Charset::ascii: break;
    }
    return plainLine && storedCharset;
}

void LineCodec::encodeInto(std::string_view door, std::string& line) {
    // The door's own bytes, as most boards' callers take them.
    if (bytesAsStored()) {
        home_.feedInto(door, line);
        return;
    }
    line += encode(door);
}

std::string LineCodec::encode(std::string_view door) {
    if (bytesAsStored()) return home_.feed(door);
    // The home filter comes first because it matches the door's own bytes, and telnet escaping
    // comes last because it must cover the encoder's output. Both ways out use the same `home_`,
    // so an erase split between them is still seen.
    const std::string text = encoder_.feed(home_.feed(door));
    return telnet_ ? telnet_->encode(text) : text;
}

std::string LineCodec::takeReplies() { return telnet_ ? telnet_->takeReplies() : std::string(); }

std::size_t LineCodec::answersAtMost(std::size_t received) const {
    switch (protocol_) {
        case LineProtocol::raw: return 0;
        case LineProtocol::telnet: return TelnetFilter::answersAtMost(received);
    }
    return 0;
}

std::vector<std::string> LineCodec::takeNotices() {
    return telnet_ ? telnet_->takeNotices() : std::vector<std::string>();
}

void LineCodec::startTransfer() {
    if (telnet_) telnet_->requestBinary();
}

void LineCodec::endTransfer() {
    if (telnet_) telnet_->releaseBinary();
}

// Skips the home filter and the character set, which would alter a file: an ESC [ 2 J inside it
// must not gain an ESC [ H.
std::string LineCodec::transferToLine(std::string_view program) {
    return telnet_ ? telnet_->encode(program) : std::string(program);
}

std::string LineCodec::transferFromLine(std::string_view received) {
    // Telnet commands among the bytes may queue answers here too, which `takeReplies` hands out.
    return telnet_ ? telnet_->feed(received) : std::string(received);
}

}  // namespace zorva::line
