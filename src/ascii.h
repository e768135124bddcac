// Letters of the ASCII range: DOS names, commands, verbs and answers are
// matched in these capitals, and every other byte (the accented letters of
// the code page among them) stays as it is. Only the caller's keyword is
// matched in the capitals of the whole code page (cp437.h).
#pragma once

#include <string>

namespace zorva {

inline unsigned char asciiUpper(unsigned char byte) {
    return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - 'a' + 'A') : byte;
}

inline unsigned char asciiLower(unsigned char byte) {
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

// Bytes a to z become A to Z.
inline void upcaseLetters(std::string& text) {
    for (char& c : text) c = static_cast<char>(asciiUpper(static_cast<unsigned char>(c)));
}

inline void lowercaseLetters(std::string& text) {
    for (char& c : text) c = static_cast<char>(asciiLower(static_cast<unsigned char>(c)));
}

}  // namespace zorva
