/*
 * Trims texts, cuts paths and turns the text of a number into a value for a 16-bit field. Such a
 * number goes through numericValue and then toInt16, which rounds it before it checks the range. A
 * text that starts with an ampersand is read by radixValue; other texts are collected without
 * their blanks and handed to strtod. Text without a number counts as 0, while a number too large
 * is a failure.
 */
#include <cmath>
#include <cstdlib>

#include "ascii.h"
#include "config/config.h"
#include "failure.h"

namespace zorva {

void trimLeft(std::string& text) {
    std::size_t n = 0;
    while (n < text.size() && text[n] == ' ') ++n;
    text.erase(0, n);
}

void trimRight(std::string& text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
}

void stripPath(std::string& text) {
    const auto slash = text.rfind('\\');
    if (slash != std::string::npos) text.erase(0, slash + 1);
}

namespace {

bool isSkipped(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// A whole number after an ampersand: hexadecimal after H, else octal. Like
// the other 16-bit fields, values from 8000h to FFFFh are the negative ones.
double radixValue(std::string_view text, std::size_t i) {
    // &HFF gives 255, &HFFFF gives -1, and &17 or &O17 gives 15. The first character that is no
    // digit of the base ends the number.
    int base = 8;
    if (i < text.size() && asciiUpper(static_cast<unsigned char>(text[i])) == 'H') {
        base = 16;
        ++i;
    } else if (i < text.size() && asciiUpper(static_cast<unsigned char>(text[i])) == 'O') {
        ++i;
    }
    unsigned long value = 0;
    for (; i < text.size(); ++i) {
        const unsigned char c = asciiUpper(static_cast<unsigned char>(text[i]));
        int digit = -1;
        if (isDigit(c)) digit = c - '0';
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0 || digit >= base) break;
        value = value * static_cast<unsigned long>(base) + static_cast<unsigned long>(digit);
        // Checked after each digit, so a long row of digits fails before `value` can wrap around.
        if (value > 0xFFFF) throw Failure{code::overflow};
    }
    return value > 0x7FFF ? static_cast<double>(value) - 65536.0 : static_cast<double>(value);
}

}  // namespace

double numericValue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isSkipped(static_cast<unsigned char>(text[i]))) ++i;
    if (i < text.size() && text[i] == '&') return radixValue(text, i + 1);

    // Collect the number without its blanks, then let strtod weigh it.
    std::string number;
    auto skip = [&] {
        while (i < text.size() && isSkipped(static_cast<unsigned char>(text[i]))) ++i;
    };
    // Moves `i` past blanks before it looks, so after a call text[i] is the character returned; 0
    // means the end. This is how "1 000" becomes 1000.
    auto peek = [&]() -> unsigned char {
        skip();
        return i < text.size() ? asciiUpper(static_cast<unsigned char>(text[i])) : 0;
    };
    if (peek() == '+' || peek() == '-') number.push_back(text[i++]);
    bool digits = false;
    bool point = false;
    for (;;) {
        const unsigned char c = peek();
        if (isDigit(c)) {
            number.push_back(static_cast<char>(c));
            digits = true;
        } else if (c == '.' && !point) {
            number.push_back('.');
            point = true;
        } else {
            break;
        }
        ++i;
    }
    if (!digits) return 0;
    // D marks an exponent just as E does, but strtod is handed an e: 1D3 gives 1000.
    if (const unsigned char c = peek(); c == 'E' || c == 'D') {
        const std::size_t mark = i;
        ++i;
        std::string exponent = "e";
        if (peek() == '+' || peek() == '-') exponent.push_back(text[i++]);
        bool expDigits = false;
        while (isDigit(peek())) {
            exponent.push_back(text[i++]);
            expDigits = true;
        }
        if (expDigits) {
            number += exponent;
        } else if (exponent.size() == 1) {
            i = mark;  // an E or D with neither sign nor digit behind it ends the number
        }
    }
    const double value = std::strtod(number.c_str(), nullptr);
    if (std::isinf(value)) throw Failure{code::overflow};
    return value;
}

double roundHalfEven(double value) { return std::nearbyint(value); }

int toInt16(double value) {
    const double rounded = roundHalfEven(value);
    // Rounding comes first, so 32767.4 passes and 32767.5 becomes 32768 and fails. Written as a
    // negation, the test also refuses a NaN.
    if (!(rounded >= -32768.0 && rounded <= 32767.0)) throw Failure{code::overflow};
    return static_cast<int>(rounded);
}

// 5 gives " 5" and -5 gives "-5".
std::string signedDecimal(long value) {
    return (value < 0 ? "" : " ") + std::to_string(value);
}

}  // namespace zorva
