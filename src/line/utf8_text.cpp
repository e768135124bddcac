#include "line/utf8_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

#include "line/charset_filter.h"

namespace zorva::line {

namespace {

constexpr char32_t byteOrderMark = 0xFEFF;

// Stand-ins for the characters of European texts that CP437 lacks, ordered
// by character.
constexpr std::pair<char32_t, std::string_view> standIns[] = {
    {0x00A6, "|"},  {0x00A8, "\""}, {0x00A9, "(C)"}, {0x00AD, "-"},  {0x00AE, "(R)"}, {0x00AF, "-"},
    {0x00B3, "3"},  {0x00B4, "'"},  {0x00B8, ","},   {0x00B9, "1"},  {0x00BE, "3/4"}, {0x00C0, "A"},
    {0x00C1, "A"},  {0x00C2, "A"},  {0x00C3, "A"},   {0x00C8, "E"},  {0x00CA, "E"},   {0x00CB, "E"},
    {0x00CC, "I"},  {0x00CD, "I"},  {0x00CE, "I"},   {0x00CF, "I"},  {0x00D0, "D"},   {0x00D2, "O"},
    {0x00D3, "O"},  {0x00D4, "O"},  {0x00D5, "O"},   {0x00D7, "x"},  {0x00D8, "O"},   {0x00D9, "U"},
    {0x00DA, "U"},  {0x00DB, "U"},  {0x00DD, "Y"},   {0x00DE, "Th"}, {0x00E3, "a"},   {0x00F0, "d"},
    {0x00F5, "o"},  {0x00F8, "o"},  {0x00FD, "y"},   {0x00FE, "th"}, {0x0152, "OE"},  {0x0153, "oe"},
    {0x0160, "S"},  {0x0161, "s"},  {0x0178, "Y"},   {0x017D, "Z"},  {0x017E, "z"},   {0x02C6, "^"},
    {0x02DC, "~"},  {0x2002, " "},  {0x2003, " "},   {0x2009, " "},  {0x200B, ""},    {0x2010, "-"},
    {0x2011, "-"},  {0x2012, "-"},  {0x2013, "-"},   {0x2014, "-"},  {0x2015, "-"},   {0x2018, "'"},
    {0x2019, "'"},  {0x201A, "'"},  {0x201B, "'"},   {0x201C, "\""}, {0x201D, "\""},  {0x201E, "\""},
    {0x201F, "\""}, {0x2020, "+"},  {0x2022, "\xF9"}, {0x2026, "..."}, {0x2030, "%"}, {0x2032, "'"},
    {0x2033, "\""}, {0x2039, "<"},  {0x203A, ">"},   {0x20AC, "EUR"}, {0x2122, "TM"}, {0x2190, "<-"},
    {0x2192, "->"}, {0x2212, "-"},  {0x2260, "!="},
};

// Where the run of ASCII bytes that begins at `at` ends: texts are mostly
// ASCII, taken eight bytes at a time.
std::size_t asciiEnd(std::string_view bytes, std::size_t at) {
    constexpr std::uint64_t highBits = 0x8080808080808080U;
    // The mask finds a high bit in any of the eight bytes but not which one, so the loop stops
    // before that block and the bytewise loop finds the exact place. That loop also takes a tail
    // shorter than eight bytes.
    for (std::uint64_t eight = 0; at + sizeof eight <= bytes.size(); at += sizeof eight) {
        std::memcpy(&eight, bytes.data() + at, sizeof eight);
        if ((eight & highBits) != 0) break;
    }
    while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) < 0x80) ++at;
    return at;
}

}  // namespace

// The caller must ensure `at` is inside `bytes`. On failure `at` has moved past the first byte
// only, so decoding resumes at the very next byte and a loop over the text still ends. E2 82 AC
// gives 2, then 0x82, then 0x20AC, the euro sign.
std::optional<char32_t> nextCharacter(std::string_view bytes, std::size_t& at) {
    const auto byte = static_cast<unsigned char>(bytes[at++]);
    if (byte < 0x80) return byte;
    const Utf8Lead lead = utf8Lead(byte);
    if (lead.needed == 0) return std::nullopt;
    char32_t character = lead.bits;
    unsigned char lowest = lead.lowest;
    unsigned char highest = lead.highest;
    std::size_t next = at;
    for (int n = 0; n < lead.needed; ++n, ++next) {
        if (next >= bytes.size()) return std::nullopt;
        const auto continuation = static_cast<unsigned char>(bytes[next]);
        if (continuation < lowest || continuation > highest) return std::nullopt;
        // The lead byte narrows the range of the first continuation byte alone; the later ones may
        // be anything from 80 to BF.
        lowest = 0x80;
        highest = 0xBF;
        character = (character << 6) | (continuation & 0x3FU);
    }
    at = next;
    return character;
}

std::string_view cp437StandIn(char32_t character) {
    const auto found = std::lower_bound(std::begin(standIns), std::end(standIns), character,
                                        [](const auto& entry, char32_t c) { return entry.first < c; });
    if (found == std::end(standIns) || found->first != character) return {};
    return found->second;
}

bool isAscii(std::string_view bytes) { return asciiEnd(bytes, 0) == bytes.size(); }

// Pure ASCII and empty input give false: at least one well-formed character beyond ASCII is
// required, and one malformed sequence rules the whole text out.
bool isUtf8Text(std::string_view bytes) {
    bool beyondAscii = false;
    for (std::size_t at = asciiEnd(bytes, 0); at < bytes.size(); at = asciiEnd(bytes, at)) {
        const auto character = nextCharacter(bytes, at);
        if (!character) return false;
        if (*character >= 0x80) beyondAscii = true;
    }
    return beyondAscii;
}

Cp437Text utf8ToCp437(std::string_view utf8) {
    Cp437Text text;
    text.bytes.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        if (const std::size_t ascii = asciiEnd(utf8, at); ascii > at) {
            text.bytes.append(utf8, at, ascii - at);
            at = ascii;
            continue;
        }
        const std::size_t start = at;
        const auto character = nextCharacter(utf8, at);
        if (!character) {
            text.bytes += '?';
            ++text.unknown;
            continue;
        }
        if (*character < 0x80) {
            text.bytes += static_cast<char>(*character);
            continue;
        }
        // Only a mark at the very start is dropped; a later one goes through the lookups below
        // like any other character.
        if (*character == byteOrderMark && start == 0) continue;
        if (const unsigned char byte = cp437Byte(*character); byte != 0) {
            text.bytes += static_cast<char>(byte);
            continue;
        }
        if (const std::string_view standIn = cp437StandIn(*character); !standIn.empty() || *character == 0x200B) {
            text.bytes += standIn;
            ++text.standIns;
            continue;
        }
        text.bytes += '?';
        ++text.unknown;
    }
    return text;
}

// A name that is not UTF-8 text keeps its bytes unchanged; the counts of replaced characters are
// dropped.
std::string cp437Name(std::string_view name) {
    return isUtf8Text(name) ? utf8ToCp437(name).bytes : std::string(name);
}

}  // namespace zorva::line
