// The error trap's currency: failures with their failure code and location
// number, and the end of the session.
//
// Every routine, or stretch of a routine, has a location number, so that the
// trap's log line tells where a failure happened. The numbers stand here, in
// one table, for every subsystem; a routine marks its stretch with a
// `Location` guard (door.h) naming one of them. The failure codes stand here
// too, each with the plain words in which the sysop's notices and the sysop
// tools tell it.
#pragma once

#include <cerrno>
#include <string_view>

namespace zorva {

// A failure for the error trap: its failure code and the location number of
// the routine it happened in (-1 until the place that catches it fills in
// the innermost location that was running). A failure that came from the
// system keeps the system's own error number (errno) beside the code, since
// one code stands for many of them; 0 when it did not come from the system.
struct Failure {
    int code = 0;
    int location = -1;
    int systemError = 0;
};

// The failure codes.
namespace code {
inline constexpr int badValue = 5;           // an operation was given a value it cannot take
inline constexpr int overflow = 6;           // a number does not fit its 16-bit field
inline constexpr int outOfMemory = 7;
inline constexpr int indexOutOfBounds = 9;   // a table index beyond its table
inline constexpr int lineTooLong = 14;       // no room left for texts: a line over 32767 bytes
inline constexpr int badFile = 52;           // a file number or name that cannot be used
inline constexpr int fileNotFound = 53;
inline constexpr int fileAlreadyOpen = 55;
inline constexpr int deviceError = 57;       // device input/output error
inline constexpr int diskFull = 61;
inline constexpr int pastEnd = 62;           // reading past the end of a file
inline constexpr int badFileName = 64;
inline constexpr int tooManyFiles = 67;
inline constexpr int permissionDenied = 70;
inline constexpr int diskNotReady = 71;
inline constexpr int accessError = 75;       // path or file access error
inline constexpr int pathNotFound = 76;
}  // namespace code

// A failure code in the sysop's words, and the errors of the system that
// the code says all of: a notice tells the system's own words only for the
// others (an EROFS or an ELOOP behind code 75), where the code alone would
// not tell them apart.
struct CodeWords {
    int code;
    std::string_view words;
    int systemErrors[2];
};

inline constexpr CodeWords codeWords[] = {
    {code::badValue, "a value it cannot take", {}},
    {code::overflow, "a number too large", {}},
    {code::outOfMemory, "not enough memory", {ENOMEM}},
    {code::indexOutOfBounds, "a table index out of its bounds", {}},
    {code::lineTooLong, "a line over 32767 bytes", {}},
    {code::badFile, "a file that cannot be used", {}},
    {code::fileNotFound, "no such file", {ENOENT}},
    {code::fileAlreadyOpen, "the file is open already", {}},
    {code::deviceError, "an input/output error", {EIO}},
    {code::diskFull, "disk full", {ENOSPC}},
    {code::pastEnd, "the file ends inside a record", {}},
    {code::badFileName, "a file name too long or not allowed", {ENAMETOOLONG}},
    {code::tooManyFiles, "too many files open", {EMFILE}},
    {code::permissionDenied, "permission denied", {EACCES}},
    {code::diskNotReady, "disk not ready", {}},
    {code::accessError, "not a file it can use (a directory, or another system error)", {}},
    {code::pathNotFound, "no such directory", {ENOTDIR, ENOENT}},
};

// The table's entry of a code, or none.
constexpr const CodeWords* codeWordsOf(int failureCode) {
    for (const auto& entry : codeWords) {
        if (entry.code == failureCode) return &entry;
    }
    return nullptr;
}

// True when the code's words already say what the system's error says.
constexpr bool codeSaysAll(int failureCode, int systemError) {
    if (systemError == 0) return true;
    const CodeWords* entry = codeWordsOf(failureCode);
    return entry != nullptr && (entry->systemErrors[0] == systemError || entry->systemErrors[1] == systemError);
}

// Thrown by `endSession` once the line is released and the files are closed;
// it unwinds every routine back to `runDoor`.
struct SessionEnd {};

// The location numbers.
namespace at {
inline constexpr int startTables = 0;         // start-up: the tables and the screen
inline constexpr int startCommandLine = 200;  // start-up: command line, configuration
inline constexpr int startLine = 300;         // start-up: deadline, log, line, multitasker
inline constexpr int logo = 500;              // start-up: the logo file
inline constexpr int greeting = 600;          // the session driver's greeting
inline constexpr int mainLoop = 1000;         // the session driver's main screen
inline constexpr int languageMenu = 1100;
inline constexpr int databaseMenu = 1200;
inline constexpr int indexLoad = 1300;        // a database's index, up to its closing
inline constexpr int keywordSearch = 1310;
inline constexpr int searchReturn = 1399;
inline constexpr int matchList = 1400;
inline constexpr int itemPage = 1500;         // the item viewer up to a shown page
inline constexpr int itemCommands = 1501;
inline constexpr int itemReturn = 1510;
inline constexpr int protocolChoice = 1600;
inline constexpr int transferAnnouncement = 1610;
inline constexpr int transferRun = 1620;
inline constexpr int transferEnd = 1630;
inline constexpr int typedLine = 10000;       // readInput
inline constexpr int output = 11000;          // the output routines and waitForKey
inline constexpr int errorTrap = 13000;
inline constexpr int configuration = 20000;   // ZORVA.CFG up to its end
inline constexpr int configurationEnd = 20100;
inline constexpr int languageFile = 21000;    // a language file while it is read
inline constexpr int smallRoutines = 21100;   // prompts, timers, the log, the carrier
inline constexpr int shutdown = 50000;        // endSession and the text helpers
}  // namespace at

}  // namespace zorva
