#include "line/key_decoder.h"

#include <gtest/gtest.h>

#include <string>

namespace zorva::line {
namespace {

std::string extendedKey(int scanCode) { return std::string{'\0', static_cast<char>(scanCode)}; }

TEST(KeyDecoder, CursorAndFunctionKeysBecomeExtendedKeys) {
    const struct {
        std::string bytes;
        int scanCode;
    } cases[] = {
        // xterm and vt100, normal and application cursor mode
        {"\x1b[A", 72}, {"\x1b[B", 80}, {"\x1b[C", 77}, {"\x1b[D", 75}, {"\x1b[H", 71}, {"\x1b[F", 79},
        {"\x1bOA", 72}, {"\x1bOB", 80}, {"\x1bOC", 77}, {"\x1bOD", 75}, {"\x1bOH", 71}, {"\x1bOF", 79},
        {"\x1bOP", 59}, {"\x1bOQ", 60}, {"\x1bOR", 61}, {"\x1bOS", 62},
        // with a modifier (Ctrl-Up, Shift-F1): the key itself
        {"\x1b[1;5A", 72}, {"\x1b[1;2P", 59},
        // the editing keys
        {"\x1b[1~", 71}, {"\x1b[2~", 82}, {"\x1b[3~", 83}, {"\x1b[4~", 79}, {"\x1b[5~", 73}, {"\x1b[6~", 81},
        {"\x1b[7~", 71}, {"\x1b[8~", 79}, {"\x1b[3;5~", 83},
        // F1..F10 of the vt220 form, and the Linux console's F1..F5
        {"\x1b[11~", 59}, {"\x1b[12~", 60}, {"\x1b[13~", 61}, {"\x1b[14~", 62}, {"\x1b[15~", 63},
        {"\x1b[17~", 64}, {"\x1b[18~", 65}, {"\x1b[19~", 66}, {"\x1b[20~", 67}, {"\x1b[21~", 68},
        {"\x1b[[A", 59}, {"\x1b[[B", 60}, {"\x1b[[C", 61}, {"\x1b[[D", 62}, {"\x1b[[E", 63},
    };
    for (const auto& c : cases) {
        const DecodedKey decoded = decodeKey(c.bytes + "x");
        EXPECT_EQ(decoded.kind, DecodedKey::Kind::key) << c.bytes.substr(1);
        EXPECT_EQ(decoded.length, c.bytes.size()) << c.bytes.substr(1);
        EXPECT_EQ(decoded.key, extendedKey(c.scanCode)) << c.bytes.substr(1);
    }
}

TEST(KeyDecoder, SequencesWithoutAKeyAreDroppedWhole) {
    const struct {
        std::string bytes;
        std::size_t length;
    } cases[] = {
        {"\x1b[24~", 5},   // F12
        {"\x1b[Z", 3},     // Shift-Tab
        {"\x1b[200~", 6},  // start of a paste
        {"\x1bOx", 3},     // keypad 8 in application mode
        {"\x1b[[Z", 4},
        {"\x1b[1\x01", 3},  // broken by a control byte, which stays
    };
    for (const auto& c : cases) {
        const DecodedKey decoded = decodeKey(c.bytes);
        EXPECT_EQ(decoded.kind, DecodedKey::Kind::dropped) << c.bytes.substr(1);
        EXPECT_EQ(decoded.length, c.length) << c.bytes.substr(1);
    }
    EXPECT_EQ(decodeKey("\x1b[" + std::string(40, '1')).kind, DecodedKey::Kind::dropped);
}

TEST(KeyDecoder, TheStartOfASequenceWaitsForMoreBytes) {
    for (const std::string bytes : {"\x1b", "\x1b[", "\x1b[1", "\x1b[1;5", "\x1bO", "\x1b[["}) {
        const DecodedKey decoded = decodeKey(bytes);
        EXPECT_EQ(decoded.kind, DecodedKey::Kind::incomplete) << bytes.substr(1);
        EXPECT_EQ(decoded.length, 0U);
    }
}

TEST(KeyDecoder, OtherBytesAreKeysOfTheirOwn) {
    const struct {
        std::string bytes;
        std::string key;
    } cases[] = {
        {"a", "a"},
        {"\r", "\r"},
        {"\xe3", "\xe3"},
        {std::string(1, '\0'), std::string(1, '\0')},
        {"\x1bx", "\x1b"},      // ESC and a letter: Escape, then the letter
        {"\x1b\x1b[A", "\x1b"},  // Escape, then a cursor key
    };
    for (const auto& c : cases) {
        const DecodedKey decoded = decodeKey(c.bytes);
        EXPECT_EQ(decoded.kind, DecodedKey::Kind::key);
        EXPECT_EQ(decoded.length, 1U);
        EXPECT_EQ(decoded.key, c.key);
    }
}

}  // namespace
}  // namespace zorva::line
