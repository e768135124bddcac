// The keys of a terminal keyboard as the door knows them.
//
// Principles of operation: a terminal sends a cursor or function key as an
// escape sequence (the xterm, vt100 and Linux console forms); the door wants
// the two bytes 0 and the PC scan code of that key. `decodeKey` looks at the
// bytes received so far and says what the front of them is: a key, a
// sequence the door has no key for (dropped whole, so no stray bytes reach
// the door), or the beginning of a sequence that needs more bytes. An ESC
// after which nothing comes for a short time is the Escape key itself; that
// decision needs the clock and is the console's.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zorva::line {

// PC scan codes of the extended keys.
namespace scan {
inline constexpr unsigned char f1 = 59;  // F1..F10 are 59..68
inline constexpr unsigned char home = 71;
inline constexpr unsigned char up = 72;
inline constexpr unsigned char pageUp = 73;
inline constexpr unsigned char left = 75;
inline constexpr unsigned char right = 77;
inline constexpr unsigned char end = 79;
inline constexpr unsigned char down = 80;
inline constexpr unsigned char pageDown = 81;
inline constexpr unsigned char insert = 82;
inline constexpr unsigned char del = 83;
}  // namespace scan

inline constexpr unsigned char escapeByte = 27;

struct DecodedKey {
    enum class Kind { key, dropped, incomplete };
    Kind kind = Kind::incomplete;
    std::size_t length = 0;  // bytes taken from the front; 0 when incomplete
    std::string key;         // one byte, or 0 and a scan code
};

// Decodes the front of `pending`, which is not empty.
DecodedKey decodeKey(std::string_view pending);

}  // namespace zorva::line
