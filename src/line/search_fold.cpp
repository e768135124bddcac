#include "line/search_fold.h"

#include "ascii.h"
#include "line/charset_filter.h"

namespace zorva::line {

namespace {

// Three bytes reach up to U+FFFF, enough for the code page's characters. U+2500 becomes E2 94 80.
void appendCharacter(char32_t character, std::string& out) {
    if (character < 0x80) {
        out += static_cast<char>(character);
    } else if (character < 0x800) {
        out += static_cast<char>(0xC0 | (character >> 6));
        out += static_cast<char>(0x80 | (character & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (character >> 12));
        out += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (character & 0x3F));
    }
}

// The Latin letters of the upper half: Ç ü é ... ƒ (0x80-0x9A, 0x9F) and
// á í ó ú ñ Ñ (0xA0-0xA5).
bool latinLetter(unsigned char byte) {
    // The first range also holds æ and Æ (0x91, 0x92), so the caller must test for those before
    // asking here.
    return (byte >= 0x80 && byte <= 0x9A) || byte == 0x9F || (byte >= 0xA0 && byte <= 0xA5);
}

// A letter or digit of a name, on either side of a joining underscore.
bool nameCharacter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || latinLetter(byte);
}

}  // namespace

std::string searchFolded(std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size() + cp437.size() / 8);
    for (std::size_t at = 0; at < cp437.size(); ++at) {
        const auto byte = static_cast<unsigned char>(cp437[at]);
        if (byte == '_') {
            const bool joins = at > 0 && at + 1 < cp437.size() && nameCharacter(cp437[at - 1]) && nameCharacter(cp437[at + 1]);
            out += joins ? '-' : ' ';
        } else if (byte < 0x80) {
            out += static_cast<char>(asciiLower(byte));
        } else if (byte == 0x91 || byte == 0x92) {  // æ Æ
            out += "ae";
        } else if (byte == 0xE1) {  // ß
            out += "ss";
        } else if (latinLetter(byte)) {
            out += static_cast<char>(asciiLower(static_cast<unsigned char>(asciiFold(byte))));
        } else {
            appendCharacter(cp437Character(byte), out);
        }
    }
    return out;
}

}  // namespace zorva::line
