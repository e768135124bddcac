#include "line/key_sequence_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace zorva::line {
namespace {

using namespace std::chrono_literals;
using Clock = KeySequenceFilter::Clock;

const Clock::time_point t0 = Clock::time_point() + 1h;

std::string key(int scanCode) { return std::string{'\0', static_cast<char>(scanCode)}; }

TEST(KeySequenceFilter, TheCallersKeysBecomePcKeys) {
    const struct {
        std::string received;
        std::string keys;
    } cases[] = {
        {"\x1b[A\x1b[B\x1b[C\x1b[D", key(72) + key(80) + key(77) + key(75)},
        {"\x1bOP\x1bOS", key(59) + key(62)},
        {"\x1b[11~\x1b[21~\x1b[3~\x1b[5~", key(59) + key(68) + key(83) + key(73)},
        {"\x1b[1;5A", key(72)},
        {"ab\x1b[24~c\x1b[200~d", "abcd"},  // no key for F12, nor for a paste bracket
        {"M\x81nchen\r", "M\x81nchen\r"},
        {"\x1bx", "\x1bx"},  // Escape, then a letter
        {std::string("a\0b\r\0", 5), "ab\r"},  // a NUL is never a key of its own
    };
    for (const auto& c : cases) {
        KeySequenceFilter filter;
        EXPECT_EQ(filter.feed(c.received, t0), c.keys) << testing::PrintToString(c.received);
        EXPECT_EQ(filter.deadline(), std::nullopt);
    }
}

TEST(KeySequenceFilter, ASequenceCutAcrossReadsIsOneKey) {
    const std::string received = "x\x1b[A\x1b[11~y\x1bOBz\x1b[1;5D";
    const std::string keys = "x" + key(72) + key(59) + "y" + key(80) + "z" + key(75);
    for (std::size_t cut = 0; cut <= received.size(); ++cut) {
        KeySequenceFilter filter;
        std::string got = filter.feed(received.substr(0, cut), t0);
        got += filter.feed(received.substr(cut), t0 + 50ms);
        EXPECT_EQ(got, keys) << cut;
        EXPECT_EQ(filter.deadline(), std::nullopt) << cut;
    }
    // Byte by byte, each within the wait of the one before.
    KeySequenceFilter filter;
    std::string got;
    Clock::time_point now = t0;
    for (const char c : received) got += filter.feed(std::string(1, c), now += 90ms);
    EXPECT_EQ(got, keys);
}

TEST(KeySequenceFilter, ALoneEscIsEscapeOnceItsWaitIsOver) {
    KeySequenceFilter filter(100ms);
    EXPECT_EQ(filter.feed("a\x1b", t0), "a");
    EXPECT_EQ(filter.deadline(), t0 + 100ms);
    EXPECT_EQ(filter.expire(t0 + 99ms), "");
    EXPECT_EQ(filter.expire(t0 + 100ms), "\x1b");
    EXPECT_EQ(filter.deadline(), std::nullopt);
    EXPECT_EQ(filter.expire(t0 + 1s), "");

    // Each byte of a sequence start moves the deadline on.
    EXPECT_EQ(filter.feed("\x1b", t0 + 2s), "");
    EXPECT_EQ(filter.feed("[", t0 + 2s + 60ms), "");
    EXPECT_EQ(filter.deadline(), t0 + 2s + 160ms);
    // Given up on, the start is Escape and what followed it a key of its own.
    EXPECT_EQ(filter.expire(t0 + 2s + 160ms), "\x1b[");
}

TEST(KeySequenceFilter, BytesThatComeAfterTheWaitDoNotCompleteASequence) {
    // The owner was late to call expire: the ESC still counts as Escape,
    // because nothing came within its wait.
    KeySequenceFilter filter(100ms);
    EXPECT_EQ(filter.feed("\x1b", t0), "");
    EXPECT_EQ(filter.feed("[A", t0 + 300ms), "\x1b[A");
    EXPECT_EQ(filter.feed("\x1b", t0 + 1s), "");
    EXPECT_EQ(filter.feed("[A", t0 + 1s + 99ms), key(72));
}

// A sequence that never ends (ESC [ and parameter bytes without end) is no
// key: it is dropped once it is longer than any key's, so the filter holds
// a few bytes of it at most, whatever comes and however it is cut.
TEST(KeySequenceFilter, AnEndlessSequenceIsNotHeldOnTo) {
    KeySequenceFilter filter;
    std::string keys = filter.feed("\x1b[", t0);
    for (int read = 0; read < 2000; ++read) keys += filter.feed(std::string(512, '1'), t0);
    keys += filter.feed("x", t0);
    // The bytes behind the dropped part are keys of their own, as for any
    // broken sequence; the Escape never is.
    EXPECT_EQ(keys.size(), 2000U * 512U - 32U + 1U);
    EXPECT_EQ(keys.find('\x1b'), std::string::npos);
    EXPECT_EQ(keys.find_first_not_of('1'), keys.size() - 1);
    EXPECT_EQ(filter.deadline(), std::nullopt);
}

}  // namespace
}  // namespace zorva::line
