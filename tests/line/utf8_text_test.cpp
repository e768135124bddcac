#include "line/utf8_text.h"

#include <gtest/gtest.h>

#include <string>

#include "cp437.h"
#include "line/charset_filter.h"

namespace zorva::line {
namespace {

TEST(Utf8Text, ATextIsUtf8OnlyWhenWellFormedAndBeyondAscii) {
    const struct {
        const char* bytes;
        bool utf8;
    } cases[] = {
        {"plain ASCII\r\n", false},
        {"d\xC3\xBCnne \xE2\x80\x9E" "Bauch\xE2\x80\x9C\r\n", true},
        {"\xEF\xBB\xBFheading", true},
        {"d\x81nne K\x8ESE", false},      // CP437 letters stand alone
        {"\xC9\xCD\xCD\xBB", false},      // CP437 box drawing
        {"\xC3\xBC\xC3", false},          // cut short at the end
        {"\xC0\xBC", false},              // overlong
        {"\xED\xA0\x80", false},          // a surrogate
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isUtf8Text(c.bytes), c.utf8) << c.bytes;
}

// Long runs of ASCII are taken several bytes at a time: a character beyond
// ASCII counts wherever it stands in one, at the start, the end or between.
TEST(Utf8Text, ACharacterBeyondAsciiCountsWhereverItStandsInALongRun) {
    const std::string run(23, 'a');
    for (std::size_t at = 0; at <= run.size(); ++at) {
        const std::string utf8 = run.substr(0, at) + "\xC3\xBC" + run.substr(at);
        const std::string cp437 = run.substr(0, at) + "\x81" + run.substr(at);
        const std::string cut = run.substr(0, at) + "\xC3" + run.substr(at);
        EXPECT_TRUE(isUtf8Text(utf8)) << at;
        EXPECT_FALSE(isUtf8Text(cp437)) << at;
        EXPECT_FALSE(isUtf8Text(cut)) << at;
        EXPECT_FALSE(isAscii(cp437)) << at;
        EXPECT_EQ(utf8ToCp437(utf8).bytes, cp437) << at;
        EXPECT_EQ(utf8ToCp437(cut).bytes, run.substr(0, at) + "?" + run.substr(at)) << at;
    }
    EXPECT_TRUE(isAscii(run));
    EXPECT_TRUE(isAscii(""));
    EXPECT_FALSE(isUtf8Text(run));
}

TEST(Utf8Text, CharactersBecomeTheirCp437BytesOrAStandIn) {
    const struct {
        const char* utf8;
        const char* cp437;
        // Counts characters replaced, not bytes written: two quotes, a dash and an ellipsis make
        // 4, though the ellipsis becomes three dots.
        int standIns;
        int unknown;
    } cases[] = {
        {"Gem\xC3\xBCse und Kr\xC3\xA4uter\r\n", "Gem\x81se und Kr\x84uter\r\n", 0, 0},
        {"\xE2\x80\x9E" "Bauch\xE2\x80\x9C \xE2\x80\x93 gut\xE2\x80\xA6", "\"Bauch\" - gut...", 4, 0},
        {"\xEF\xBB\xBF\xE2\x95\x94\xE2\x95\x90", "\xC9\xCD", 0, 0},  // the mark goes, box drawing stays
        {"\xC3\x80la \xC5\x93uvre", "Ala oeuvre", 2, 0},
        {"\xE2\x82\xAC 5", "EUR 5", 1, 0},
        {"\xE4\xB8\xAD", "?", 0, 1},     // no CP437 form
        {"a\xC3" "b", "a?b", 0, 1},      // ill-formed
    };
    for (const auto& c : cases) {
        const Cp437Text text = utf8ToCp437(c.utf8);
        EXPECT_EQ(text.bytes, c.cp437) << c.utf8;
        EXPECT_EQ(text.standIns, c.standIns) << c.utf8;
        EXPECT_EQ(text.unknown, c.unknown) << c.utf8;
    }
}

TEST(Utf8Text, EveryCp437CharacterComesBackAsItsByte) {
    const CharsetEncoder encoder(Charset::utf8);
    std::string all;
    // Control bytes below 0x20 stay out of this round trip; 0x7F is in it.
    for (int b = 0x20; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(utf8ToCp437(encoder.feed(all)).bytes, all);
}

TEST(Cp437Case, TheLetterPairsOfTheCodePageChangeCaseAndNothingElse) {
    // The literal is split after \x81 because a hex escape would swallow the b and e of "ber" as
    // further digits.
    std::string text = "k\x84se \x94l \x81" "ber caf\x82 \x86 \x87 \x91 \xA4 \xE5 \xED";
    cp437UpcaseLetters(text);
    EXPECT_EQ(text, "K\x8ESE \x99L \x9A" "BER CAF\x90 \x8F \x80 \x92 \xA5 \xE4 \xE8");
    // Small letters without a capital in the code page, and sharp s, stay.
    for (const int code : {0x83, 0x85, 0x88, 0xA0, 0xE1}) {
        const auto small = static_cast<unsigned char>(code);
        EXPECT_EQ(cp437Upper(small), small);
        EXPECT_FALSE(cp437IsSmall(small));
    }
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        if (cp437IsSmall(byte)) {
            // Fails if two small letters shared a capital, since only one could come back.
            EXPECT_EQ(cp437Lower(cp437Upper(byte)), byte) << b;
        }
    }
}

}  // namespace
}  // namespace zorva::line
