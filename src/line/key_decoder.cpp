#include "line/key_decoder.h"

namespace zorva::line {

namespace {

// A sequence longer than this is nothing a keyboard sends; it is dropped.
constexpr std::size_t longestSequence = 32;

DecodedKey extended(unsigned char scanCode, std::size_t length) {
    return {DecodedKey::Kind::key, length, std::string{'\0', static_cast<char>(scanCode)}};
}

DecodedKey dropped(std::size_t length) { return {DecodedKey::Kind::dropped, length, {}}; }

DecodedKey incomplete(std::size_t sofar) {
    if (sofar >= longestSequence) return dropped(sofar);
    return {};
}

// The key of a final letter, shared by the CSI and SS3 forms.
int letterKey(unsigned char final) {
    switch (final) {
        case 'A': return scan::up;
        case 'B': return scan::down;
        case 'C': return scan::right;
        case 'D': return scan::left;
        case 'H': return scan::home;
        case 'F': return scan::end;
        case 'P': return scan::f1;
        case 'Q': return scan::f1 + 1;
        case 'R': return scan::f1 + 2;
        case 'S': return scan::f1 + 3;
        default: return -1;
    }
}

// The key of ESC [ n ~.
int tildeKey(int number) {
    switch (number) {
        case 1: case 7: return scan::home;
        case 2: return scan::insert;
        case 3: return scan::del;
        case 4: case 8: return scan::end;
        case 5: return scan::pageUp;
        case 6: return scan::pageDown;
        default: break;
    }
    if (number >= 11 && number <= 15) return scan::f1 + (number - 11);   // F1..F5
    if (number >= 17 && number <= 21) return scan::f1 + 5 + (number - 17);  // F6..F10
    return -1;
}

// The most parameter and intermediate bytes of a sequence: a terminal's keys
// send a few; a longer run is no key, and is not held on to.
constexpr std::size_t longestParameters = 32;

// ESC [ or ESC O, then parameter bytes, intermediate bytes and one final
// byte. `start` is the index of the first byte after the introducer.
DecodedKey controlSequence(std::string_view bytes, std::size_t start, bool tildeForms) {
    std::size_t at = start;
    int firstNumber = 0;
    bool inFirstNumber = true;
    while (at < bytes.size()) {
        if (at - start >= longestParameters) return dropped(at);
        const auto byte = static_cast<unsigned char>(bytes[at]);
        if (byte >= 0x30 && byte <= 0x3F) {
            if (byte >= '0' && byte <= '9' && inFirstNumber && firstNumber < 1000) {
                firstNumber = firstNumber * 10 + (byte - '0');
            } else {
                inFirstNumber = false;
            }
            ++at;
            continue;
        }
        if (byte >= 0x20 && byte <= 0x2F) {
            inFirstNumber = false;
            ++at;
            continue;
        }
        if (byte >= 0x40 && byte <= 0x7E) {
            const std::size_t length = at + 1;
            int key = -1;
            if (byte == '~' && tildeForms) key = tildeKey(firstNumber);
            else key = letterKey(byte);
            return key < 0 ? dropped(length) : extended(static_cast<unsigned char>(key), length);
        }
        // A byte that cannot be inside a sequence ends the broken one before it.
        return dropped(at);
    }
    return incomplete(bytes.size());
}

}  // namespace

DecodedKey decodeKey(std::string_view pending) {
    const auto first = static_cast<unsigned char>(pending[0]);
    if (first != escapeByte) return {DecodedKey::Kind::key, 1, std::string(1, pending[0])};
    if (pending.size() < 2) return incomplete(1);
    const auto second = static_cast<unsigned char>(pending[1]);
    if (second == 'O') return controlSequence(pending, 2, false);
    if (second != '[') return {DecodedKey::Kind::key, 1, std::string(1, pending[0])};
    if (pending.size() < 3) return incomplete(2);
    if (static_cast<unsigned char>(pending[2]) == '[') {
        // The Linux console's F1..F5: ESC [ [ A .. ESC [ [ E.
        if (pending.size() < 4) return incomplete(3);
        const auto letter = static_cast<unsigned char>(pending[3]);
        if (letter >= 'A' && letter <= 'E') return extended(static_cast<unsigned char>(scan::f1 + (letter - 'A')), 4);
        return dropped(4);
    }
    return controlSequence(pending, 2, true);
}

}  // namespace zorva::line
