// The activity log: one file per port, one append per line.
#include <cmath>
#include <cstdio>

#include "door.h"

namespace zorva {

void Door::openLog() {
    std::unique_ptr<File> file;
    logName = logFilePrefix + portText + ".LOG";
    if (int code = os.openForAppending(logName, file); code != 0) {
        nameTheLog();
        throw Failure{code};
    }
    logFile = std::move(file);
}

void Door::logLine() {
    if (!logFile) return;
    Location here(*this, at::smallRoutines);
    if (int code = logFile->append(outputLine + crlf); code != 0) {
        nameTheLog();
        throw Failure{code};
    }
}

// The log is the file the sysop hears of when it cannot be opened or written.
void Door::nameTheLog() {
    reading.clear();
    reading.file = "the activity log " + logName;
}

void Door::logEvent(const std::string& event) {
    outputLine = std::string(12, ' ') + timeText() + event;
    logLine();
}

// A caller turned away has no node and so no log of its own: the board's
// log beside the node logs (the LOGFILE prefix and BOARD.LOG) gets one line
// for each, with the date, the time, the board's nodes and where the caller
// came from. A board log that cannot be written costs the caller nothing:
// the sysop hears of it and the caller is told as always.
void Door::logTurnedAway() {
    const std::string from = portNumber != 0 ? os.callerAddress(portNumber - 1) : std::string();
    const std::string line = dateText() + ", " + timeText() + " -- Turned away: all " + std::to_string(nodeCount) +
                             " nodes in use" + (from.empty() ? std::string() : "; a caller from " + from);
    const std::string name = boardLogName();
    std::unique_ptr<File> file;
    int code = os.openForAppending(name, file);
    if (code == 0) code = file->append(line + crlf);
    if (code != 0) {
        os.writeDiagnostic("the board log " + name + ": " + failureWords(code, os.systemErrorOf(code)) +
                           " (error " + std::to_string(code) + "); the caller turned away is not recorded there");
    }
}

// hh:mm:ss, the seconds rounded: half a second or less before midnight reads
// 24:00:00.
std::string Door::timeText() {
    const long hundredths = std::lround(static_cast<double>(os.timeOfDay()) * 100.0);
    const long seconds = (hundredths + 50) / 100;
    char text[48];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

std::string Door::dateText() {
    const LocalDate date = os.today();
    char text[48];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", date.month % 100, date.day % 100, date.year % 10000);
    return text;
}

}  // namespace zorva
