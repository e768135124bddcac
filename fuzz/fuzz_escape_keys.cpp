// The key-sequence filter of the line against arbitrary bytes from a
// caller's terminal. The first byte chooses the length of the reads and
// the time between them; the rest is what the terminal sends.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "line/key_sequence_filter.h"

namespace {

// Every 0 the door receives is followed by the scan code of a PC key.
void checkKeys(const std::string& keys) {
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] != '\0') continue;
        if (i + 1 >= keys.size()) std::abort();
        const auto scan = static_cast<unsigned char>(keys[++i]);
        if (!((scan >= 59 && scan <= 68) || (scan >= 71 && scan <= 83))) std::abort();
    }
}

// A sequence longer than any keyboard sends is dropped as far as it has
// come, so where such junk is cut decides how much of it is dropped; the
// decoding may depend on the cut only there.
bool holdsOverlongSequence(std::string_view bytes) {
    std::size_t run = 0;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        run = byte >= 0x40 && byte <= 0x7E ? 0 : run + 1;
        if (run >= 30) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace std::chrono_literals;
    using Clock = zorva::line::KeySequenceFilter::Clock;
    if (size == 0) return 0;
    const unsigned control = data[0];
    std::string_view received(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t readLength = (control & 0x0F) + 1;
    const auto step = std::chrono::milliseconds(((control >> 4) & 0x0F) * 20);

    // Read by read at the same moment: as if all came at once.
    const Clock::time_point start = Clock::time_point() + 1h;
    zorva::line::KeySequenceFilter whole;
    const std::string once = whole.feed(received, start);
    zorva::line::KeySequenceFilter pieces;
    std::string twice;
    for (std::size_t at = 0; at < received.size(); at += readLength)
        twice += pieces.feed(received.substr(at, readLength), start);
    if (once != twice && !holdsOverlongSequence(received)) std::abort();
    checkKeys(once);

    // Read by read with time passing, and the deadline kept.
    zorva::line::KeySequenceFilter timed;
    Clock::time_point now = start;
    std::string keys;
    for (std::size_t at = 0; at < received.size(); at += readLength) {
        keys += timed.feed(received.substr(at, readLength), now);
        now += step;
        if (const auto deadline = timed.deadline(); deadline && *deadline <= now) keys += timed.expire(now);
    }
    keys += timed.expire(now + 1s);
    if (timed.deadline()) std::abort();
    checkKeys(keys);
    return 0;
}
