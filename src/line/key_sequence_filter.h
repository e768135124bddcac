// The caller's cursor and function keys, decoded on the line.
//
// Principles of operation: a caller's terminal sends its cursor and
// function keys as escape sequences (ESC [ A, ESC O P, ESC [ 1 1 ~ ...),
// as the local keyboard does; `decodeKey` turns them into the PC keys, the
// two bytes 0 and a scan code, which the door ignores where it ignores them
// locally. The filter holds the start of a sequence until the rest arrives,
// so sequences cut across reads are handled. An ESC after which nothing
// comes for `escapeWait` is the Escape key itself; the filter never reads
// the clock: the owner says when bytes came, and asks `deadline` when it
// must call `expire` so that a held ESC goes on in time, which lets the
// line's wait sleep until then.
//
// What the door receives: a key of one byte (any byte but 0), or 0 and a
// scan code, always both in the same output. A NUL the caller sends is
// dropped, so that every 0 the door sees starts a two-byte key. A sequence
// the door has no key for (F12, Shift-Tab, a paste bracket) is dropped whole.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zorva::line {

class KeySequenceFilter {
public:
    using Clock = std::chrono::steady_clock;
    // A line over a network splits a sequence further apart than a local
    // keyboard does, so its wait is longer than the console's.
    static constexpr Clock::duration defaultEscapeWait = std::chrono::milliseconds(100);

    explicit KeySequenceFilter(Clock::duration escapeWait = defaultEscapeWait) : escapeWait_(escapeWait) {}

    // The keys in bytes that came at `now`. A held ESC whose wait was over
    // before these bytes came is Escape.
    std::string feed(std::string_view received, Clock::time_point now);
    // The keys whose wait is over at `now`: a held sequence start becomes
    // Escape, and what followed it is decoded afresh.
    std::string expire(Clock::time_point now);
    // When `expire` must be called next, or none while nothing is held.
    std::optional<Clock::time_point> deadline() const;

private:
    std::string decode(bool waitOver);

    Clock::duration escapeWait_;
    std::string pending_;  // the start of a sequence, not yet complete
    Clock::time_point lastByte_{};
};

}  // namespace zorva::line
