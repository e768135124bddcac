/*
 * Checks the translation between the door's CP437 bytes and the caller's character set, in both
 * directions. The encoder turns door output into what the line carries, and the decoder turns
 * typed input back into door bytes. An encoder is const and keeps nothing between feeds, so one
 * serves a whole table of cases. A decoder may hold the start of an unfinished UTF-8 sequence, so
 * the tests make a new one for each case. The tests at the end cover the sets that pass bytes
 * through and the names by which a set is chosen.
 */
#include "line/charset_filter.h"

#include <gtest/gtest.h>

#include <string>

namespace zorva::line {
namespace {

// Appending one char at a time keeps the NUL at the front, which building from a C string would
// lose.
std::string allBytes() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    return bytes;
}

TEST(CharsetFilter, EveryCp437ByteGoesOutAsUtf8AndComesBackAsItself) {
    const CharsetEncoder encoder(Charset::utf8);
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const std::string sent = encoder.feed(byte);
        if (b < 0x80) EXPECT_EQ(sent, byte) << b;  // control bytes and ASCII unchanged
        else EXPECT_GE(sent.size(), 2U) << b;
        // A new decoder for each byte keeps anything left over from one value out of the next
        // value's result.
        CharsetDecoder decoder(Charset::utf8);
        EXPECT_EQ(decoder.feed(sent), byte) << b;
        // The last byte of a sequence must complete it at once; a decoder still holding here would
        // delay a caller's key until the next one.
        EXPECT_FALSE(decoder.holding()) << b;
    }
    // The whole set in one piece, too.
    CharsetDecoder decoder(Charset::utf8);
    // Fed as one string, the decoder has to find the borders between neighbouring sequences of
    // different lengths by itself.
    EXPECT_EQ(decoder.feed(encoder.feed(allBytes())), allBytes());
}

TEST(CharsetFilter, Cp437BytesAreTheirCharactersInUtf8) {
    const struct {
        unsigned char byte;
        std::string utf8;
    } cases[] = {
        {0x84, "\xC3\xA4"},      {0x94, "\xC3\xB6"},      {0x81, "\xC3\xBC"},      {0xE1, "\xC3\x9F"},  // ä ö ü ß
        {0x8E, "\xC3\x84"},      {0x99, "\xC3\x96"},      {0x9A, "\xC3\x9C"},                           // Ä Ö Ü
        {0xC9, "\xE2\x95\x94"},  {0xCD, "\xE2\x95\x90"},  {0xBA, "\xE2\x95\x91"},  {0xB3, "\xE2\x94\x82"},  // ╔ ═ ║ │
        {0xB0, "\xE2\x96\x91"},  {0xDB, "\xE2\x96\x88"},  {0x9E, "\xE2\x82\xA7"},  {0xE3, "\xCF\x80"},      // ░ █ ₧ π
        {0xFF, "\xC2\xA0"},                                                                                // no-break space
    };
    const CharsetEncoder encoder(Charset::utf8);
    // Both directions are checked against fixed bytes, since a round trip alone would also pass
    // with a table that is wrong the same way both ways.
    for (const auto& c : cases) {
        EXPECT_EQ(encoder.feed(std::string(1, static_cast<char>(c.byte))), c.utf8) << int(c.byte);
        CharsetDecoder decoder(Charset::utf8);
        EXPECT_EQ(decoder.feed(c.utf8), std::string(1, static_cast<char>(c.byte))) << int(c.byte);
    }
}

TEST(CharsetFilter, TypedUtf8BecomesCp437AndBrokenInputBecomesQuestionMarks) {
    // A complete sequence with no CP437 form gives one question mark, however long it is: the four
    // bytes of F0 9F 98 80 give one. A valid start that is cut short also gives one, as E2 95
    // does. Bytes that cannot belong to a valid sequence give one each, so E0 80 80 gives three.
    // Some literals are split in two because a hex escape would otherwise swallow the letter after
    // it.
    const struct {
        std::string typed;
        std::string door;
    } cases[] = {
        {"M\xC3\xBCnchen", "M\x81nchen"},       // two bytes
        {"\xE2\x94\x8C", "\xDA"},               // three bytes: ┌
        {"\xE2\x82\xAC", "?"},                  // € has no CP437 form
        {"\xC2\x85", "?"},                      // nor has a C1 control
        {"\xF0\x9F\x98\x80!", "?!"},            // nor a character above U+FFFF
        {"\x80", "?"},                          // continuation byte outside a sequence
        {"\xBF\xBF", "??"},
        {"\xC0\xAF", "??"},                     // 0xC0 starts nothing; its continuation stands alone
        {"\xFF\xFE", "??"},
        {"\xC3" "A", "?A"},                     // cut short: the cutting byte counts on its own
        {"\xE2\x95" "\xC3\xA4", "?\x84"},
        {"\xE0\x80\x80", "???"},                // overlong
        {"\xC1\xBF", "??"},                     // overlong two-byte form
        {"\xED\xA0\x80", "???"},                // surrogate
        {"\xF4\x90\x80\x80", "????"},           // above U+10FFFF
        {"\xF8\x88\x80\x80\x80", "?????"},      // five-byte form
        {"\r\x1b[A\x7f", "\r\x1b[A\x7f"},       // control bytes pass
    };
    for (const auto& c : cases) {
        CharsetDecoder decoder(Charset::utf8);
        EXPECT_EQ(decoder.feed(c.typed), c.door) << c.typed;
        // None of these inputs ends inside a sequence that could still become valid, so nothing
        // may be kept back.
        EXPECT_FALSE(decoder.holding()) << c.typed;
    }
}

TEST(CharsetFilter, ASequenceCutAcrossFeedsIsCompletedByTheNext) {
    const std::string typed = "a\xC3\xA4\xE2\x95\x94\xF0\x9F\x98\x80" "b";
    const std::string door = "a\x84\xC9?b";
    // The cuts run from 0 to the full length, so either piece may be empty. With the cut at 2, the
    // first feed gives only "a" and holds C3; the second begins with A4 and completes 0x84.
    for (std::size_t cut = 0; cut <= typed.size(); ++cut) {
        CharsetDecoder decoder(Charset::utf8);
        std::string got = decoder.feed(typed.substr(0, cut));
        got += decoder.feed(typed.substr(cut));
        EXPECT_EQ(got, door) << cut;
    }
    CharsetDecoder decoder(Charset::utf8);
    EXPECT_EQ(decoder.feed("x\xE2\x95"), "x");
    EXPECT_TRUE(decoder.holding());
    EXPECT_EQ(decoder.feed("\x94"), "\xC9");
    // A switch of character set drops what was held.
    EXPECT_EQ(decoder.feed("\xC3"), "");
    // Setting the same set again still clears the held C3. Without that, the A4 that follows would
    // complete it and give 0x84.
    decoder.setCharset(Charset::utf8);
    EXPECT_EQ(decoder.feed("\xA4"), "?");
}

TEST(CharsetFilter, AsciiFoldsTheDoorsBytesAndRefusesEightBitInput) {
    // Each door byte becomes exactly one ASCII character, so columns and frames keep their width.
    // Frame corners and junctions become "+", and letters lose their accents where a plain letter
    // stands for them.
    const struct {
        std::string door;
        std::string sent;
    } cases[] = {
        {"\xC9\xCD\xCD\xBB", "+--+"},
        {"\xBA Z \xB3", "| Z |"},
        {"\xC8\xC4\xC1\xBC", "+-++"},
        {"M\x81nchen \x8E\x99\x9A \x84\x94", "Munchen AOU ao"},
        {"Stra\xE1" "e", "Stra?e"},
        {"\xA4\xA5\x82\x87", "nNec"},
        {"\xB0\xDB\xE3\xFE", "????"},
        {"\xFF", " "},
        {"\x1b[2J\r\n", "\x1b[2J\r\n"},
    };
    const CharsetEncoder encoder(Charset::ascii);
    for (const auto& c : cases) EXPECT_EQ(encoder.feed(c.door), c.sent) << c.door;
    // Whatever the upper half folds to must be printable, 0x20 to 0x7E, so that no door byte turns
    // into a control byte on the line.
    for (int b = 0x80; b < 0x100; ++b) {
        const auto stand = static_cast<unsigned char>(asciiFold(static_cast<unsigned char>(b)));
        EXPECT_TRUE(stand >= 0x20 && stand < 0x7F) << b;
    }
    CharsetDecoder decoder(Charset::ascii);
    // Under ASCII the decoder does not assemble UTF-8: C3, A4 and 84 are refused one by one,
    // giving three question marks.
    EXPECT_EQ(decoder.feed("ok\x1b[A\xC3\xA4\x84"), "ok\x1b[A???");
}

TEST(CharsetFilter, Cp437AndAutoPassEveryByteBothWays) {
    for (const Charset charset : {Charset::cp437, Charset::automatic}) {
        const CharsetEncoder encoder(charset);
        CharsetDecoder decoder(charset);
        EXPECT_EQ(encoder.feed(allBytes()), allBytes());
        EXPECT_EQ(decoder.feed(allBytes()), allBytes());
    }
}

TEST(CharsetFilter, TheCommandLineNamesEachCharacterSet) {
    const struct {
        std::string value;
        std::optional<Charset> charset;
    } cases[] = {
        {"CP437", Charset::cp437}, {"UTF-8", Charset::utf8}, {"utf8", Charset::utf8},   {"Ascii", Charset::ascii},
        {"AUTO", Charset::automatic}, {"", std::nullopt},   {"UTF-16", std::nullopt}, {"CP4370", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseCharset(c.value), c.charset) << c.value;
    // The name given for a set must be one that the parser accepts for the same set.
    for (const Charset charset : {Charset::cp437, Charset::utf8, Charset::ascii, Charset::automatic})
        EXPECT_EQ(parseCharset(charsetName(charset)), charset);
}

}  // namespace
}  // namespace zorva::line
