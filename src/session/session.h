// Session control: start-up, the session driver, time limits, the carrier,
// the end of the program, the error trap and the activity log.
//
// Principles of operation: `startUp` reads the command line, the
// configuration and the first language, opens the log, starts the line and
// shows the logo; `runSession` then shows the main screen until the caller
// leaves. Deadlines are moments of a steady clock that runs on past
// midnight (the log's times are the time of day), tested by the polling loops of the terminal routines; an expired deadline or a lost
// carrier ends the program on the spot through `endSession`, which is the
// one way out. Every failure goes to the one error trap `recoverFromError`,
// which logs it and either repairs one of four known situations or ends the
// session.
#pragma once

#include <string>
#include <string_view>

#include "failure.h"
#include "platform/platform.h"

namespace zorva {

// What the board's door32.sys drop file tells of the caller.
struct DropFile {
    int minutesLeft = 0;
    int emulation = 0;
    // The board's node of the caller (line 11); 0 when the file names none
    // the door can take.
    int node = 0;
};

// --- session/activity_log.cpp: the lines of the activity log ----------------------
//
// The log is the door's record and the sysop's source (zorva-report reads
// it back): its texts are written here once. A session's first line carries
// the date; its events begin with `logText::indent` and the time of day;
// the error trap's lines begin with a blank.
namespace logText {
inline constexpr std::string_view indent = "            ";  // the width of the date and ", "
inline constexpr std::string_view started = " -- Zorva started on PORT:";
inline constexpr std::string_view language = " -- Language: ";
inline constexpr std::string_view used = " -- used ";
inline constexpr std::string_view download = " - Download: ";
inline constexpr std::string_view loggedOff = " -- Logged off";
inline constexpr std::string_view event = " -- ";  // the idle ending: the SLEEP text follows
inline constexpr std::string_view carrierDropped = " -- Carrier dropped...";
inline constexpr std::string_view timeLimit = " -- Time limit reached";
inline constexpr std::string_view endedBySystem = " -- Ended by the system";
inline constexpr std::string_view error = " +++ERROR";
inline constexpr std::string_view errorAt = " IN LINE ";
inline constexpr std::string_view logoFailure = " +++Error reading LOGO file";
inline constexpr std::string_view languageFailure = " +++Error reading Language file ";
// The board's log: a caller turned away because every node is in use.
inline constexpr std::string_view turnedAway = " -- Turned away: all ";
inline constexpr std::string_view turnedAwayNodes = " nodes in use";
inline constexpr std::string_view turnedAwayFrom = "; a caller from ";
}  // namespace logText

// The date of a session's first line, mm-dd-yyyy; the time of day,
// hh:mm:ss, the seconds rounded (half a second or less before midnight
// reads 24:00:00).
std::string logDate(const LocalDate& date);
std::string logTime(float secondsOfDay);
// The same read back: false for a text of any other form, or a date that
// is none (02-30-2026). A time reads as its seconds, 0 to 86400.
bool readLogDate(std::string_view text, LocalDate& date);
bool readLogTime(std::string_view text, int& secondsOfDay);

// One line of a log, read back: what it records, and its parts.
struct LogLine {
    enum class Kind {
        started,          // date, time, text: the port (or node)
        turnedAway,       // date, time, number: the nodes, text: where the caller came from (may be empty)
        language,         // time, text: the language
        database,         // time, text: the database's description
        download,         // time, text: the item's path
        loggedOff,        // time
        carrierDropped,   // time
        timeLimit,        // time
        endedBySystem,    // time
        otherEvent,       // time, text: the idle ending's SLEEP text (any other text of an event)
        failure,          // number: the failure code, location
        logoFailure,      //
        languageFailure,  // text: the language file
        unreadable,       // text: what is wrong
    };
    Kind kind = Kind::unreadable;
    LocalDate date;
    int time = 0;  // seconds of the day
    std::string_view text;
    long number = 0;
    long location = 0;
};
LogLine readLogLine(std::string_view line);

}  // namespace zorva
