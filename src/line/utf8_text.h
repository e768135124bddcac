// Whole texts written in UTF-8, as every Linux editor writes them, turned
// into the door's CP437.
//
// Principles of operation: the door stores and shows CP437 bytes. A file
// that is well-formed UTF-8 throughout and holds at least one character
// beyond ASCII is taken for a UTF-8 text (a CP437 text is almost never
// well-formed UTF-8: its letters and box drawing stand alone, not in lead
// and continuation runs). Converting it gives each character its CP437
// byte; a character that CP437 lacks gets the usual stand-in (typographic
// quotes as " and ', dashes as -, an ellipsis as ..., a letter with an
// accent CP437 lacks as its base letter), and anything else '?'. A byte
// order mark at the start is dropped. Pure functions: no system call.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zorva::line {

// The next character of well-formed UTF-8 at `at`, which then stands behind
// it; none for an ill-formed sequence (then `at` stands behind its lead byte).
std::optional<char32_t> nextCharacter(std::string_view bytes, std::size_t& at);

// Every byte is ASCII (below 0x80).
bool isAscii(std::string_view bytes);

// The bytes are well-formed UTF-8 and hold at least one character beyond
// ASCII (a byte order mark counts).
bool isUtf8Text(std::string_view bytes);

struct Cp437Text {
    std::string bytes;
    int standIns = 0;  // characters CP437 lacks, given a stand-in
    int unknown = 0;   // characters with no stand-in, given '?'
};

// The CP437 form of a UTF-8 text; ill-formed bytes become '?' each. Line
// ends and every ASCII byte stay as they are.
Cp437Text utf8ToCp437(std::string_view utf8);

// A host file name as the door shows it: a name in UTF-8 (as Linux names
// files) in CP437, any other as it is.
std::string cp437Name(std::string_view name);

// The stand-in of a character that CP437 lacks, or empty when it has none.
std::string_view cp437StandIn(char32_t character);

}  // namespace zorva::line
