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
    outputLine = std::string(logText::indent) + timeText() + event;
    logLine();
}

// A caller turned away has no node and so no log of its own: the board's
// log beside the node logs (the LOGFILE prefix and BOARD.LOG) gets one line
// for each, with the date, the time, the board's nodes and where the caller
// came from. A board log that cannot be written costs the caller nothing:
// the sysop hears of it and the caller is told as always.
void Door::logTurnedAway() {
    const std::string from = portNumber != 0 ? os.callerAddress(portNumber - 1) : std::string();
    // Without NODES: the door knew the host's node alone.
    std::string line = dateText() + ", " + timeText() + std::string(logText::turnedAway) +
                       std::to_string(nodeCount != 0 ? nodeCount : 1);
    line += logText::turnedAwayNodes;
    // The caller's address, as the platform tells it after "from ".
    if (from.starts_with("from ")) line += std::string(logText::turnedAwayFrom) + from.substr(5);
    const std::string name = boardLogName();
    std::unique_ptr<File> file;
    int code = os.openForAppending(name, file);
    if (code == 0) code = file->append(line + crlf);
    if (code != 0) {
        os.writeDiagnostic("the board log " + name + ": " + failureWords(code, os.systemErrorOf(code)) +
                           " (error " + std::to_string(code) + "); the caller turned away is not recorded there");
    }
}

std::string Door::timeText() { return logTime(os.timeOfDay()); }

std::string Door::dateText() { return logDate(os.today()); }

std::string logTime(float secondsOfDay) {
    const long hundredths = std::lround(static_cast<double>(secondsOfDay) * 100.0);
    const long seconds = (hundredths + 50) / 100;
    char text[48];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

std::string logDate(const LocalDate& date) {
    char text[48];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", date.month % 100, date.day % 100, date.year % 10000);
    return text;
}

namespace {

// `count` decimal digits at `at`; false when one is not a digit.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
    if (at + count > text.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

bool leapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// A number as signedDecimal writes it: a blank or a minus, then digits.
bool signedNumber(std::string_view text, long& value) {
    if (text.size() < 2 || text.size() > 12 || (text[0] != ' ' && text[0] != '-')) return false;
    value = 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (text[0] == '-') value = -value;
    return true;
}

}  // namespace

bool readLogDate(std::string_view text, LocalDate& date) {
    int month = 0;
    int day = 0;
    int year = 0;
    if (text.size() != 10 || text[2] != '-' || text[5] != '-' || !digits(text, 0, 2, month) ||
        !digits(text, 3, 2, day) || !digits(text, 6, 4, year)) {
        return false;
    }
    static constexpr int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) return false;
    if (day > monthDays[month - 1] + (month == 2 && leapYear(year) ? 1 : 0)) return false;
    date = LocalDate{year, month, day};
    return true;
}

bool readLogTime(std::string_view text, int& secondsOfDay) {
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    if (text.size() != 8 || text[2] != ':' || text[5] != ':' || !digits(text, 0, 2, hours) ||
        !digits(text, 3, 2, minutes) || !digits(text, 6, 2, seconds)) {
        return false;
    }
    if (minutes > 59 || seconds > 59) return false;
    secondsOfDay = hours * 3600 + minutes * 60 + seconds;
    return secondsOfDay <= 86400;
}

LogLine readLogLine(std::string_view line) {
    using Kind = LogLine::Kind;
    LogLine read;
    const auto unreadable = [](std::string_view why) {
        LogLine none;
        none.text = why;
        return none;
    };
    const auto rest = [&](std::string_view start) {
        return line.starts_with(start) ? line.substr(start.size()) : std::string_view();
    };
    // The first line of a session, and the board's line for a caller
    // turned away: the date, ", ", the time.
    if (line.size() >= 20 && line[10] == ',' && line[11] == ' ' && readLogDate(line.substr(0, 10), read.date)) {
        if (!readLogTime(line.substr(12, 8), read.time)) return unreadable("a time that is none");
        const std::string_view event = line.substr(20);
        if (event.starts_with(logText::started)) {
            read.kind = Kind::started;
            read.text = event.substr(logText::started.size());
            return read;
        }
        if (event.starts_with(logText::turnedAway)) {
            std::string_view nodes = event.substr(logText::turnedAway.size());
            const auto end = nodes.find(logText::turnedAwayNodes);
            if (end == std::string_view::npos || end == 0 || end > 4) return unreadable("a line of the board's log cut short");
            for (const char c : nodes.substr(0, end)) {
                if (c < '0' || c > '9') return unreadable("a number of nodes that is none");
                read.number = read.number * 10 + (c - '0');
            }
            const std::string_view after = nodes.substr(end + logText::turnedAwayNodes.size());
            if (!after.empty() && !after.starts_with(logText::turnedAwayFrom)) {
                return unreadable("a line of the board's log of another form");
            }
            read.kind = Kind::turnedAway;
            read.text = after.empty() ? after : after.substr(logText::turnedAwayFrom.size());
            return read;
        }
        return unreadable("a dated line of another form");
    }
    // The events of a session: the indent, the time, the event.
    if (line.starts_with(logText::indent)) {
        if (line.size() < 20 || !readLogTime(line.substr(12, 8), read.time)) return unreadable("an event without its time");
        const std::string_view event = line.substr(20);
        const struct {
            std::string_view text;
            Kind kind;
        } whole[] = {
            {logText::loggedOff, Kind::loggedOff},
            {logText::carrierDropped, Kind::carrierDropped},
            {logText::timeLimit, Kind::timeLimit},
            {logText::endedBySystem, Kind::endedBySystem},
        };
        for (const auto& end : whole) {
            if (event == end.text) {
                read.kind = end.kind;
                return read;
            }
        }
        const struct {
            std::string_view start;
            Kind kind;
        } started[] = {
            {logText::language, Kind::language},
            {logText::used, Kind::database},
            {logText::download, Kind::download},
            {logText::event, Kind::otherEvent},
        };
        for (const auto& start : started) {
            if (event.starts_with(start.start)) {
                read.kind = start.kind;
                read.text = event.substr(start.start.size());
                return read;
            }
        }
        return unreadable("an event of another form");
    }
    if (const std::string_view numbers = rest(logText::error); !numbers.empty()) {
        const auto at = numbers.find(logText::errorAt);
        if (at == std::string_view::npos || !signedNumber(numbers.substr(0, at), read.number) ||
            !signedNumber(numbers.substr(at + logText::errorAt.size()), read.location)) {
            return unreadable("a failure line of another form");
        }
        read.kind = Kind::failure;
        return read;
    }
    if (line == logText::logoFailure) {
        read.kind = Kind::logoFailure;
        return read;
    }
    if (line.starts_with(logText::languageFailure)) {
        read.kind = Kind::languageFailure;
        read.text = line.substr(logText::languageFailure.size());
        return read;
    }
    return unreadable(line.empty() ? "an empty line" : "not a line of the activity log");
}

}  // namespace zorva
