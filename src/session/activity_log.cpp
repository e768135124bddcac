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

// Beside the logs: the LOGFILE prefix and ".ERR" (ZORVA.ERR beside
// ZORVA1.LOG), or ZORVA.ERR in a prefix that names a directory.
std::string Door::noticeFileName() const {
    if (logFilePrefix.empty() || logFilePrefix.back() == '\\' || logFilePrefix.back() == '/' ||
        logFilePrefix.back() == ':') {
        return logFilePrefix + "ZORVA.ERR";
    }
    return logFilePrefix + ".ERR";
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
