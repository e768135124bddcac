// The sysop's notices of failures: what the trap logs as a code and a
// location, said on standard error in plain words, with the file the door
// was reading and its line.
#include <cstring>
#include <string>

#include "door.h"

namespace zorva {

namespace {

// Words the sysop's notices and sends them out through `os.writeDiagnostic`. A failure notice
// joins a place, taken from the shared `reading` record or else from a location number, to the
// cause in words and the raw numbers; `reading` is then cleared. Notices of what is missing, left
// out or garbled go through `tellOnce`, which remembers their texts in `toldNotices` and drops
// repeats.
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
        // The loop runs on without a break, so the last entry at or below the location wins: the
        // table must stay in ascending order. A location below the first entry leaves the place
        // empty.
        for (const auto& entry : placeWords) {
            if (location >= entry.from) place = entry.words;
        }
    }
    return place;
}

}  // namespace

// Takes the words from `systemError` when `codeSaysAll` finds the code alone too little, else from
// the code's own entry; a code without an entry still gets its number, as "error 99".
std::string failureWords(int failureCode, int systemError) {
    if (!codeSaysAll(failureCode, systemError)) {
        // The system's own words, as a phrase of the notice.
        std::string words = std::strerror(systemError);
        // The phrase follows a colon, so its capital is lowered: "Permission denied" becomes
        // "permission denied". Two capitals in a row are left, to keep an abbreviation whole.
        if (words.size() > 1 && words[0] >= 'A' && words[0] <= 'Z' && !(words[1] >= 'A' && words[1] <= 'Z')) {
            words[0] = static_cast<char>(words[0] - 'A' + 'a');
        }
        return words;
    }
    if (const CodeWords* entry = codeWordsOf(failureCode)) return std::string(entry->words);
    return "error " + std::to_string(failureCode);
}

// `failure.location` must be settled by now: `runDoor` replaces a negative one with the door's
// current location before it calls.
void Door::tellFailure(const Failure& failure) {
    const std::string place = placeOf(reading, failure.location);
    // `recoverFromError` has already filled this in, but `runDoor` can also come here directly,
    // without the trap.
    const int systemError = failure.systemError != 0 ? failure.systemError : os.systemErrorOf(failure.code);
    // A cause noted by the reader, such as "no file named" from `openText`, is more exact than the
    // code and wins.
    const std::string what = reading.what.empty() ? failureWords(failure.code, systemError) : reading.what;
    os.writeDiagnostic(place + ": " + what + " (error " + std::to_string(failure.code) + " at " +
                       std::to_string(failure.location) + ")");
    // Left in place, the file would be blamed for a later failure that has nothing to do with it.
    reading.clear();
}

// A foreign exception carries no location, so the door's current one stands in for it.
void Door::tellUnexpected(const std::string& what) {
    os.writeDiagnostic(placeOf(reading, location) + ": an unexpected failure (" + what + ") at " +
                       std::to_string(location) + "; the session ends");
    reading.clear();
}

}  // namespace zorva

// --- what the door leaves out, told once a session --------------------------------

namespace zorva {

void Door::tellOnce(const std::string& notice) {
    // The whole text is the key: the same file with another code or line number counts as a new
    // notice.
    if (toldNotices.insert(notice).second) os.writeDiagnostic(notice);
}

// The sign of `itemRecord` tells where the item came from: above 0 a record of the index, below 0
// the full-text index, 0 the help file.
void Door::tellMissingItem(int code) {
    const std::string path = databasePath + itemFile;
    if (itemRecord > 0) {
        // A record's first line names its file.
        tellOnce(indexName() + " line " + std::to_string(3 * itemRecord - 2) + " names the item " + path + ": " +
                 failureWords(code) + "; a caller who picks it is told it is not found");
    } else if (itemRecord < 0) {
        tellOnce(indexName(fullTextIndexName) + " names the item " + path + ": " + failureWords(code) +
                 "; a caller who picks it is told it is not found (zorva-index --full-text drops it)");
    } else if (path.empty()) {
        tellOnce(languageFile + " names no HELPFILE; a caller who asks for help is told it is not found");
    } else {
        tellOnce("HELPFILE " + path + ": " + failureWords(code) +
                 "; a caller who asks for help is told it is not found");
    }
}

// `count` includes the line named, so it must be at least 1: a count of 3 reads "and 2 more after
// it".
void Door::tellDroppedDatabases(const std::string& file, int firstLine, int count) {
    tellOnce(file + " line " + std::to_string(firstLine) + ": a BASE line past the 16th; the door offers " +
             std::to_string(maxDatabases) + " databases and leaves out this line" +
             (count == 1 ? std::string()
                         : " and " + std::to_string(count - 1) + " more after it"));
}

void Door::tellDroppedRecords(const std::string& index, int line) {
    tellOnce(index + " line " + std::to_string(line) + ": records past the " + std::to_string(maxRecords) +
             "th; the door searches the first " + std::to_string(maxRecords) + " and leaves out the rest");
}

// `standIns` and `unknown` matter only with `converted`; when both are 0 the bracket is left out.
void Door::tellUtf8Text(const std::string& file, bool converted, int standIns, int unknown) {
    std::string notice = file + ": a UTF-8 text; ";
    if (converted) {
        notice += "the door shows it in CP437";
        if (standIns > 0 || unknown > 0) {
            notice += " (" + std::to_string(standIns) + " characters CP437 lacks as stand-ins, " +
                      std::to_string(unknown) + " as ?)";
        }
        notice += " and sends it as it is when downloaded";
    } else {
        notice += "the door shows it as CP437, so callers see its characters beyond ASCII garbled";
    }
    tellOnce(notice + " (run zorva-check --fix to store it in CP437)");
}

// Names only the first UTF-8 line and gives the number of them; the wording follows whether that
// is one or more.
void Door::tellMixedText(const DosTextFile& file, bool converted) {
    const int lines = file.utf8Lines();
    std::string notice = file.name() + " line " + std::to_string(file.firstUtf8Line()) + ": " +
                         (lines == 1 ? std::string("a line") : std::to_string(lines) + " lines") +
                         " in UTF-8 in a CP437 text; ";
    if (converted) {
        notice += "the door shows " + std::string(lines == 1 ? "it" : "them") +
                  " in CP437 and sends the file as it is when downloaded";
    } else {
        notice += "callers see " + std::string(lines == 1 ? "its" : "their") + " characters beyond ASCII garbled";
    }
    tellOnce(notice + " (run zorva-check --fix to store " + (lines == 1 ? "it" : "them") + " in CP437)");
}

// For a text already shown unconverted, as `showLogo` does after its last line. A file that is
// neither UTF-8 nor mixed brings no notice.
void Door::tellCharacters(const DosTextFile& file) {
    if (file.utf8Text()) tellUtf8Text(file.name(), false);
    else if (file.mixedText()) tellMixedText(file, false);
}

}  // namespace zorva
