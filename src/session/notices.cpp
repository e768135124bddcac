// The sysop's notices of failures: what the trap logs as a code and a
// location, said on standard error in plain words, with the file the door
// was reading and its line.
#include <cstring>
#include <string>

#include "door.h"

namespace zorva {

namespace {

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

}  // namespace

std::string failureWords(int failureCode, int systemError) {
    if (!codeSaysAll(failureCode, systemError)) {
        // The system's own words, as a phrase of the notice.
        std::string words = std::strerror(systemError);
        if (words.size() > 1 && words[0] >= 'A' && words[0] <= 'Z' && !(words[1] >= 'A' && words[1] <= 'Z')) {
            words[0] = static_cast<char>(words[0] - 'A' + 'a');
        }
        return words;
    }
    if (const CodeWords* entry = codeWordsOf(failureCode)) return std::string(entry->words);
    return "error " + std::to_string(failureCode);
}

void Door::tellFailure(const Failure& failure) {
    std::string place;
    if (!reading.file.empty()) {
        place = reading.file;
        if (reading.line > 0) place += " line " + std::to_string(reading.line);
    } else {
        for (const auto& entry : placeWords) {
            if (failure.location >= entry.from) place = entry.words;
        }
    }
    const int systemError = failure.systemError != 0 ? failure.systemError : os.systemErrorOf(failure.code);
    const std::string what = reading.what.empty() ? failureWords(failure.code, systemError) : reading.what;
    os.writeDiagnostic(place + ": " + what + " (error " + std::to_string(failure.code) + " at " +
                       std::to_string(failure.location) + ")");
    reading.clear();
}

}  // namespace zorva
