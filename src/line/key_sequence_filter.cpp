/*
 * Gathers received bytes and lets `decodeKey` cut keys off their front until nothing or only the
 * start of a sequence is left. One time stamp, that of the latest bytes, measures the wait for all
 * that is held.
 */
#include "line/key_sequence_filter.h"

#include "line/key_decoder.h"

namespace zorva::line {

std::string KeySequenceFilter::feed(std::string_view received, Clock::time_point now) {
    // This must precede the append, or late bytes would complete an expired sequence: ESC, then [A
    // 150 ms later, gives Escape, [ and A by the default wait.
    std::string keys = expire(now);
    if (received.empty()) return keys;
    pending_.append(received);
    lastByte_ = now;
    keys += decode(false);
    return keys;
}

std::string KeySequenceFilter::expire(Clock::time_point now) {
    if (pending_.empty() || now - lastByte_ < escapeWait_) return {};
    return decode(true);
}

std::optional<KeySequenceFilter::Clock::time_point> KeySequenceFilter::deadline() const {
    if (pending_.empty()) return std::nullopt;
    return lastByte_ + escapeWait_;
}

std::string KeySequenceFilter::decode(bool waitOver) {
    std::string keys;
    std::size_t at = 0;
    while (at < pending_.size()) {
        if (pending_[at] == '\0') {
            ++at;
            continue;
        }
        const DecodedKey decoded = decodeKey(std::string_view(pending_).substr(at));
        if (decoded.kind == DecodedKey::Kind::incomplete) {
            if (!waitOver) break;
            // Only input that begins with ESC is ever incomplete, so this byte is the ESC itself.
            keys += static_cast<char>(escapeByte);
            ++at;
            continue;
        }
        at += decoded.length;
        if (decoded.kind == DecodedKey::Kind::key) keys += decoded.key;
    }
    pending_.erase(0, at);
    return keys;
}

}  // namespace zorva::line
