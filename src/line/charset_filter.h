// The character-set layer of a line: CP437 bytes of the door on one side,
// the caller's terminal on the other.
//
// Principles of operation: the door speaks CP437. On the way out a
// `CharsetEncoder` turns every byte 0x80-0xFF into what the caller's
// terminal shows as that character: the UTF-8 of its CP437 character, or a
// 7-bit stand-in (box drawing as + - |, accented letters as their base
// letter, everything else as ?). Control bytes and ASCII pass unchanged, so
// the door's screen control and line ends are untouched. On the way in a
// `CharsetDecoder` turns what the caller types back into CP437 bytes, one
// byte per character, so that echo, erasing, line lengths and searching
// work in characters. Both are pure byte filters: no system calls, no
// clock; the same encoder serves the local console's mirror of the screen
// when that console is a UTF-8 terminal. Until a probe has decided, AUTO
// is treated as CP437.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "line/charset.h"

namespace zorva::line {

// The Unicode character of a CP437 byte 0x80-0xFF.
char32_t cp437Character(unsigned char byte);
// The CP437 byte of a Unicode character, or 0 when CP437 has none above 0x7F.
unsigned char cp437Byte(char32_t character);
// The 7-bit stand-in of a CP437 byte 0x80-0xFF.
char asciiFold(unsigned char byte);

// What a byte 0x80-0xFF starts in well-formed UTF-8: how many continuation
// bytes follow (0: it starts nothing), the character's bits of the lead
// byte, and the range the first continuation byte must lie in (narrower
// than 0x80-0xBF where a wider one would allow overlong forms, surrogates
// or characters above U+10FFFF).
struct Utf8Lead {
    int needed = 0;
    char32_t bits = 0;
    unsigned char lowest = 0x80;
    unsigned char highest = 0xBF;
};
Utf8Lead utf8Lead(unsigned char byte);

class CharsetEncoder {
public:
    explicit CharsetEncoder(Charset charset = Charset::cp437) : charset_(charset) {}
    void setCharset(Charset charset) { charset_ = charset; }
    Charset charset() const { return charset_; }

    // The door's bytes as the caller's terminal wants them. Holds no state:
    // each byte is translated on its own.
    std::string feed(std::string_view door) const;

private:
    Charset charset_;
};

// What the decoder does with each byte the caller sends:
// - CP437 (and AUTO before the probe): every byte passes unchanged.
// - ASCII: 7-bit bytes pass; every byte 0x80-0xFF becomes '?'.
// - UTF-8: ASCII passes; a complete sequence becomes the CP437 byte of its
//   character, or '?' when CP437 has no form for it (C1 controls, most
//   characters outside Latin-1, every character above U+FFFF). A sequence
//   cut across two feeds is completed by the second. Broken input becomes
//   '?' for each largest broken piece, as Unicode recommends:
//   * a continuation byte 0x80-0xBF outside a sequence: '?';
//   * a byte that can start no sequence (0xC0, 0xC1, 0xF5-0xFF): '?';
//   * a sequence cut short by a byte that cannot continue it: '?' for the
//     sequence, and the byte is decoded afresh ("\xC3A" gives "?A");
//   * an overlong form, a surrogate (U+D800-U+DFFF) or a character above
//     U+10FFFF is refused at its second byte: '?' for the lead byte, then
//     '?' for each continuation byte after it ("\xE0\x80\x80" gives "???").
//   The start of a sequence at the end of a feed is held until the next
//   feed says whether it goes on.
class CharsetDecoder {
public:
    explicit CharsetDecoder(Charset charset = Charset::cp437) : charset_(charset) {}
    // Switching drops a held sequence start.
    void setCharset(Charset charset);
    Charset charset() const { return charset_; }

    std::string feed(std::string_view received);
    // The start of a UTF-8 sequence is held.
    bool holding() const { return needed_ > 0; }

private:
    void decodeUtf8(unsigned char byte, std::string& out);

    Charset charset_;
    char32_t character_ = 0;
    int needed_ = 0;             // continuation bytes still to come
    unsigned char lowest_ = 0;   // the range the next continuation byte must be in
    unsigned char highest_ = 0;
};

}  // namespace zorva::line
