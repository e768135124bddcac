// The error trap's currency: failures with their failure code and location
// number, and the end of the session.
//
// Every routine, or stretch of a routine, has a location number, so that the
// trap's log line tells where a failure happened. The numbers stand here, in
// one table, for every subsystem; a routine marks its stretch with a
// `Location` guard (door.h) naming one of them.
#pragma once

namespace zorva {

// A failure for the error trap: its failure code and the location number of
// the routine it happened in (-1 until the place that catches it fills in
// the innermost location that was running).
struct Failure {
    int code = 0;
    int location = -1;
};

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
