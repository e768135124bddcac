// The caller's character set, as the board names it on the door's command
// line (CHARSET:x).
//
// The door stores and speaks CP437 bytes; the line translates them for a
// caller whose terminal wants something else. `automatic` asks the line to
// find out with a short probe at the start of the session; until the probe
// has decided, the line treats the caller as CP437.
#pragma once

#include <optional>
#include <string_view>

#include "ascii.h"

namespace zorva::line {

enum class Charset {
    cp437,      // bytes as stored: the default
    utf8,       // every byte 0x80-0xFF as the UTF-8 of its CP437 character
    ascii,      // folded to 7 bits, for plain terminals
    automatic,  // probed at the start of the session
};

// The value of CHARSET:x, in any case: CP437, UTF-8 (or UTF8), ASCII, AUTO.
// Anything else is no character set; what to do then is the caller's choice.
inline std::optional<Charset> parseCharset(std::string_view value) {
    auto same = [value](std::string_view name) {
        if (value.size() != name.size()) return false;
        for (std::size_t i = 0; i < name.size(); ++i) {
            if (asciiUpper(static_cast<unsigned char>(value[i])) != static_cast<unsigned char>(name[i])) return false;
        }
        return true;
    };
    if (same("CP437")) return Charset::cp437;
    if (same("UTF-8") || same("UTF8")) return Charset::utf8;
    if (same("ASCII")) return Charset::ascii;
    if (same("AUTO")) return Charset::automatic;
    return std::nullopt;
}

// The name of a character set for the sysop's notices.
inline std::string_view charsetName(Charset charset) {
    switch (charset) {
        case Charset::cp437: return "CP437";
        case Charset::utf8: return "UTF-8";
        case Charset::ascii: return "ASCII";
        case Charset::automatic: return "AUTO";
    }
    return "CP437";
}

}  // namespace zorva::line
