// The configuration file ZORVA.CFG and the directive line rule.
#include "ascii.h"
#include "config/config.h"
#include "door.h"

namespace zorva {

// Turns the lines of the configuration file into the door's settings, then has the first language
// loaded. The line rule trims before it tests, so an indented semicolon still marks a comment; "
// logo   A.TXT " gives the verb LOGO and the value A.TXT. The loader hands each directive to one
// chain of verbs, where a later line for a plain setting replaces an earlier one.
bool readDirective(const std::string& rawLine, std::string& verb, std::string& value) {
    std::string line = rawLine;
    trimRight(line);
    trimLeft(line);
    if (line.size() < 2 || line[0] == ';') return false;
    const auto blank = line.find(' ');
    if (blank == std::string::npos) throw Failure{code::badValue};
    verb = line.substr(0, blank);
    upcaseInPlace(verb);
    value = line.substr(blank + 1);
    trimLeft(value);
    return true;
}

void Door::loadConfiguration() {
    Location here(*this, at::configuration);
    {
        // The inner block ends the life of the file object before the language file is opened.
        DosTextFile file = openText("ZORVA.CFG");
        languageCount = 0;
        flowControl = 0;
        readDirectives(file, [&](const std::string& verb, std::string& value) {
            if (verb == "BANNER") {
                // Centres the text on 80 columns: 10 characters get 40 - 5 = 35 blanks. At 81
                // characters, -0.5 rounds to the even 0 and still passes; at 82 the result is -1
                // and the line fails.
                const double blanks = roundHalfEven(40.0 - static_cast<double>(value.size()) / 2.0);
                if (blanks < 0) {
                    file.explain("a BANNER over 81 characters");
                    throw Failure{code::badValue};
                }
                bannerText = crlf + std::string(static_cast<std::size_t>(blanks), ' ') + value + crlf;
            } else if (verb == "RTS") {
                // RTS counts 2 and XON counts 1, so one line of each set to ON gives 3. The value
                // is compared as written: "on" leaves the setting alone.
                if (value == "ON") flowControl += 2;
            } else if (verb == "XON") {
                if (value == "ON") flowControl += 1;
            } else if (verb == "LOGFILE") {
                logFilePrefix = value;
            } else if (verb == "LOGO") {
                logoFile = value;
            } else if (verb == "DSZPATH") {
                upcaseInPlace(value);
                dszCommand = value + " port ";
            } else if (verb == "HANDSHAKE") {
                lowercaseLetters(value);
                handshakeArgs = " ha " + value;
            } else if (verb == "TIMEOUT") {
                idleTimeout = toInt16(numericValue(value));
            } else if (verb == "LANGUAGE") {
                if (languageCount < maxLanguages) {
                    // Counted up before the store, so the names lie from index 1, where the
                    // start-up language is taken below.
                    ++languageCount;
                    upcaseInPlace(value);
                    languages[languageCount] = value;
                } else {
                    outputLine = "More than 16 languages defined!";
                    writeLine();
                }
            } else {
                outputLine = "Unknown configuration verb: " + verb;
                writeLine();
            }
        });
        tellCharacters(file);
        here.move(at::configurationEnd);
    }
    // The notices that have nowhere else to go lie beside the logs.
    os.placeNotices(noticeFileName());
    languageFile = languages[1] + ".CMD";
    loadLanguage();
}

}  // namespace zorva
