// The letter pairs of code page 437: the small letters that have a capital
// in the code page, and back.
//
// The door's texts are CP437. Besides a to z, the code page holds eight
// Latin pairs (ü Ü, é É, ä Ä, å Å, ç Ç, æ Æ, ö Ö, ñ Ñ) and two Greek ones
// (σ Σ, φ Φ); its other accented small letters (â, à, ê, ...) and ß have
// no capital in it and stay as they are. A caller's keyword is matched in
// these capitals, so `käse`, `Käse` and `KÄSE` find the same record.
#pragma once

#include <array>
#include <string>

#include "ascii.h"

namespace zorva {

namespace cp437_detail {
struct Pair {
    unsigned char small;
    unsigned char capital;
};
inline constexpr std::array<Pair, 10> pairs = {{
    {0x81, 0x9A},  // ü Ü
    {0x82, 0x90},  // é É
    {0x84, 0x8E},  // ä Ä
    {0x86, 0x8F},  // å Å
    {0x87, 0x80},  // ç Ç
    {0x91, 0x92},  // æ Æ
    {0x94, 0x99},  // ö Ö
    {0xA4, 0xA5},  // ñ Ñ
    {0xE5, 0xE4},  // σ Σ
    {0xED, 0xE8},  // φ Φ
}};
}  // namespace cp437_detail

inline unsigned char cp437Upper(unsigned char byte) {
    if (byte < 0x80) return asciiUpper(byte);
    for (const auto& pair : cp437_detail::pairs) {
        if (pair.small == byte) return pair.capital;
    }
    return byte;
}

inline unsigned char cp437Lower(unsigned char byte) {
    if (byte < 0x80) return asciiLower(byte);
    for (const auto& pair : cp437_detail::pairs) {
        if (pair.capital == byte) return pair.small;
    }
    return byte;
}

// A small letter that has a capital in the code page.
inline bool cp437IsSmall(unsigned char byte) { return cp437Upper(byte) != byte; }

// Every letter of the text that has a capital becomes that capital.
inline void cp437UpcaseLetters(std::string& text) {
    for (char& c : text) c = static_cast<char>(cp437Upper(static_cast<unsigned char>(c)));
}

}  // namespace zorva
