#include "line/charset_filter.h"

#include <algorithm>
#include <array>
#include <utility>

namespace zorva::line {

namespace {

// The characters of CP437 0x80-0xFF.
constexpr std::array<char16_t, 128> upperHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 0x80
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 0x90
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 0xA0
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // 0xB0
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // 0xC0
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // 0xD0
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // 0xE0
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // 0xF0
};

// The 7-bit stand-ins of 0x80-0xFF, a row of sixteen a line: accented
// letters as their base letter, box drawing as + - |, the no-break space as
// a blank, the rest as '?'.
constexpr std::string_view folded =
    "CueaaaaceeeiiiAA"   // 0x80 Ç ü é â ä à å ç ê ë è ï î ì Ä Å
    "E??ooouuyOU????f"   // 0x90 É æ Æ ô ö ò û ù ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    "aiounN??????????"   // 0xA0 á í ó ú ñ Ñ ª º ¿ ⌐ ¬ ½ ¼ ¡ « »
    "???|++++++|+++++"   // 0xB0 shades, then │ ┤ ╡ ╢ ╖ ╕ ╣ ║ ╗ ╝ ╜ ╛ ┐
    "++++-++++++++-++"   // 0xC0 └ ┴ ┬ ├ ─ ┼ ╞ ╟ ╚ ╔ ╩ ╦ ╠ ═ ╬ ╧
    "+++++++++++?????"   // 0xD0 ╨ ╤ ╥ ╙ ╘ ╒ ╓ ╫ ╪ ┘ ┌, then blocks
    "????????????????"   // 0xE0 Greek letters and mathematical signs
    "??????????????? ";  // 0xF0 ... ■, no-break space
static_assert(folded.size() == 128);

// The CP437 bytes 0x80-0xFF ordered by their characters, for the way in.
const std::array<std::pair<char16_t, unsigned char>, 128>& byCharacter() {
    static const auto table = [] {
        std::array<std::pair<char16_t, unsigned char>, 128> sorted{};
        for (std::size_t i = 0; i < upperHalf.size(); ++i) sorted[i] = {upperHalf[i], static_cast<unsigned char>(0x80 + i)};
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }();
    return table;
}

void appendUtf8(char32_t character, std::string& out) {
    if (character < 0x800) {
        out += static_cast<char>(0xC0 | (character >> 6));
    } else {
        out += static_cast<char>(0xE0 | (character >> 12));
        out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (character & 0x3F));
}

constexpr char unknown = '?';

}  // namespace

char32_t cp437Character(unsigned char byte) { return byte < 0x80 ? byte : upperHalf[byte - 0x80U]; }

unsigned char cp437Byte(char32_t character) {
    const auto& table = byCharacter();
    const auto found = std::lower_bound(table.begin(), table.end(), character,
                                        [](const auto& entry, char32_t c) { return entry.first < c; });
    return found != table.end() && found->first == character ? found->second : 0;
}

char asciiFold(unsigned char byte) { return byte < 0x80 ? static_cast<char>(byte) : folded[byte - 0x80U]; }

Utf8Lead utf8Lead(unsigned char byte) {
    Utf8Lead lead;
    if (byte >= 0xC2 && byte <= 0xDF) {
        lead.needed = 1;
        lead.bits = byte & 0x1FU;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        lead.needed = 2;
        lead.bits = byte & 0x0FU;
        if (byte == 0xE0) lead.lowest = 0xA0;        // shorter forms are overlong
        else if (byte == 0xED) lead.highest = 0x9F;  // U+D800 on are surrogates
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        lead.needed = 3;
        lead.bits = byte & 0x07U;
        if (byte == 0xF0) lead.lowest = 0x90;        // shorter forms are overlong
        else if (byte == 0xF4) lead.highest = 0x8F;  // above U+10FFFF
    }
    return lead;
}

std::string CharsetEncoder::feed(std::string_view door) const {
    std::string out;
    switch (charset_) {
        case Charset::cp437:
        case Charset::automatic:
            return std::string(door);
        case Charset::ascii:
            out.reserve(door.size());
            for (const char c : door) {
                const auto byte = static_cast<unsigned char>(c);
                out += byte < 0x80 ? c : asciiFold(byte);
            }
            return out;
        case Charset::utf8:
            out.reserve(door.size());
            for (const char c : door) {
                const auto byte = static_cast<unsigned char>(c);
                if (byte < 0x80) out += c;
                else appendUtf8(cp437Character(byte), out);
            }
            return out;
    }
    return std::string(door);
}

void CharsetDecoder::setCharset(Charset charset) {
    charset_ = charset;
    needed_ = 0;
}

std::string CharsetDecoder::feed(std::string_view received) {
    std::string out;
    switch (charset_) {
        case Charset::cp437:
        case Charset::automatic:
            return std::string(received);
        case Charset::ascii:
            out.reserve(received.size());
            for (const char c : received) out += static_cast<unsigned char>(c) < 0x80 ? c : unknown;
            return out;
        case Charset::utf8:
            out.reserve(received.size());
            for (const char c : received) decodeUtf8(static_cast<unsigned char>(c), out);
            return out;
    }
    return std::string(received);
}

void CharsetDecoder::decodeUtf8(unsigned char byte, std::string& out) {
    if (needed_ > 0) {
        if (byte >= lowest_ && byte <= highest_) {
            character_ = (character_ << 6) | (byte & 0x3FU);
            lowest_ = 0x80;
            highest_ = 0xBF;
            if (--needed_ == 0) {
                const unsigned char cp437 = cp437Byte(character_);
                out += cp437 != 0 ? static_cast<char>(cp437) : unknown;
            }
            return;
        }
        // The sequence is broken; the byte that broke it starts afresh.
        out += unknown;
        needed_ = 0;
    }
    if (byte < 0x80) {
        out += static_cast<char>(byte);
        return;
    }
    const Utf8Lead lead = utf8Lead(byte);
    if (lead.needed == 0) {
        out += unknown;
        return;
    }
    needed_ = lead.needed;
    character_ = lead.bits;
    lowest_ = lead.lowest;
    highest_ = lead.highest;
}

}  // namespace zorva::line
