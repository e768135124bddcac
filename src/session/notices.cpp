// The sysop's notices of failures: what the trap logs as a code and a
// location, said on standard error in plain words, with the file the door
// was reading and its line.
#include <string>

#include "door.h"

namespace zorva {

namespace {

struct CodeWords {
    int code;
    const char* words;
};

// The failure codes in plain words.
constexpr CodeWords codeWords[] = {
    {5, "a value it cannot take"},
    {6, "a number too large"},
    {7, "not enough memory"},
    {9, "a table index out of its bounds"},
    {14, "a line over 32767 bytes"},
    {52, "a file that cannot be used"},
    {53, "no such file"},
    {55, "the file is open already"},
    {57, "an input/output error"},
    {61, "disk full"},
    {62, "the file ends inside a record"},
    {64, "a file name too long or not allowed"},
    {67, "too many files open"},
    {70, "permission denied"},
    {71, "disk not ready"},
    {75, "not a file it can use (a directory, or another system error)"},
    {76, "no such directory"},
};

struct PlaceWords {
    int from;  // the first location of the stretch
    const char* words;
};

// The parts of the door by their locations, for a failure outside a file:
// each entry holds from its location up to the next one's.
constexpr PlaceWords placeWords[] = {
    {at::startTables, "start-up"},
    {at::startLine, "start-up (the log, the line)"},
    {at::logo, "the logo"},
    {at::greeting, "the main screen"},
    {at::languageMenu, "the language menu"},
    {at::databaseMenu, "the database menu"},
    {at::indexLoad, "a database's index"},
    {at::keywordSearch, "the keyword search"},
    {at::matchList, "the match list"},
    {at::itemPage, "the item viewer"},
    {at::protocolChoice, "the download"},
    {at::typedLine, "the caller's answer"},
    {at::output, "the output to the caller"},
    {at::errorTrap, "the error trap"},
    {at::configuration, "ZORVA.CFG"},
    {at::languageFile, "a language file"},
    {at::smallRoutines, "the prompts, the timers or the log"},
    {at::shutdown, "the end of the session"},
};

// Where the door was: the file being read and its line, or the part of the
// door by the location.
std::string placeOf(const ReadingPlace& reading, int location) {
    std::string place;
    if (!reading.file.empty()) {
        place = reading.file;
        if (reading.line > 0) place += " line " + std::to_string(reading.line);
    } else {
        for (const auto& entry : placeWords) {
            if (location >= entry.from) place = entry.words;
        }
    }
    return place;
}

}  // namespace

std::string failureWords(int code) {
    for (const auto& entry : codeWords) {
        if (entry.code == code) return entry.words;
    }
    return "error " + std::to_string(code);
}

void Door::tellFailure(const Failure& failure) {
    const std::string place = placeOf(reading, failure.location);
    const std::string what = reading.what.empty() ? failureWords(failure.code) : reading.what;
    os.writeDiagnostic(place + ": " + what + " (error " + std::to_string(failure.code) + " at " +
                       std::to_string(failure.location) + ")");
    reading.clear();
}

void Door::tellUnexpected(const std::string& what) {
    os.writeDiagnostic(placeOf(reading, location) + ": an unexpected failure (" + what + ") at " +
                       std::to_string(location) + "; the session ends");
    reading.clear();
}

}  // namespace zorva
