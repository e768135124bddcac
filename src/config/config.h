// Configuration and languages: ZORVA.CFG, the language command files, the
// language menu and the small text helpers that the readers and menus share.
//
// Principles of operation: both kinds of file are DOS text files read with
// one line rule, the directive line: blanks trimmed at both ends, short lines
// and comments ignored, a verb in capitals and a value behind the first blank.
// The configuration is read once at start-up and names the languages; each
// language file fills the command keys, labels, messages and databases of
// the session, overwriting only what it names.
#pragma once

#include <string>
#include <string_view>

#include "failure.h"
#include "dos_services.h"

namespace zorva {

// configuration.cpp
// Splits a directive line into its verb, in capitals, and its value. Returns
// false for a line that is ignored; a line without a blank is a failure
// (code 5).
bool readDirective(const std::string& rawLine, std::string& verb, std::string& value);
// Reads the file to its end and hands every directive line that is not
// ignored to `carryOut(verb, value)`; a line that cannot be read fails.
template <class CarryOut>
void readDirectives(DosTextFile& file, CarryOut&& carryOut) {
    std::string line;
    std::string verb;
    std::string value;
    while (!file.atEnd()) {
        if (int code = file.readLine(line); code != 0) throw Failure{code};
        bool directive = false;
        try {
            directive = readDirective(line, verb, value);
        } catch (const Failure&) {
            file.explain("a line without a blank");
            throw;
        }
        if (directive) carryOut(verb, value);
    }
}

// text_helpers.cpp
void trimLeft(std::string& text);
void trimRight(std::string& text);
// Leaves what follows the last backslash.
void stripPath(std::string& text);
// The number at the start of the text, blanks inside it ignored; 0 when the
// text does not begin with one. A number too large for a double is a failure
// (code 6) at the caller's location.
double numericValue(std::string_view text);
// Rounds to the nearest whole number, halves to the even neighbour.
double roundHalfEven(double value);
// Stores a value into a 16-bit field; outside -32768..32767 is a failure
// (code 6).
int toInt16(double value);
// A whole number as decimal digits, with one blank in front when it is not
// negative (the place of its sign).
std::string signedDecimal(long value);

}  // namespace zorva
