// zorva-report: the logs read, and the figures counted as they go by.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>

#include "dos_services.h"
#include "failure.h"
#include "platform/host_files.h"
#include "session/session.h"
#include "zorva_report.h"

namespace zorva::tools::report {

namespace {

// Reads the logs line by line and adds them up in the public figures of BoardReport, with the date
// arithmetic that needs. readLog keeps one Session per log: a first line closes the session before
// it and opens the next, and the lines between move its clock and its state. close settles how a
// session ended, adds its time and has markBusy count its minutes, so it must also run after the
// last line. The figures carry over from log to log, which is how nodes busy together add up, and
// a log read twice would count twice.
long floorDivide(long long value, long long by) {
    long long quotient = value / by;
    // C++ division cuts towards zero: -1 / 1440 is 0 with remainder -1, and the correction makes
    // it -1, so the minute before 1970 falls on the day before.
    if (value % by != 0 && (value < 0) != (by < 0)) --quotient;
    return static_cast<long>(quotient);
}

// long long, as long has 32 bits on some platforms and a day times 86400 would overflow it from
// day 24856, in January 2038.
constexpr long long secondsPerDay = 86400;
// A session runs for at most 32767 minutes, the longest time limit: times
// of one session that go back more often than this are out of order.
constexpr int longestSessionDays = 23;

}  // namespace

// The days of the proleptic Gregorian calendar (after Howard Hinnant's
// days_from_civil and civil_from_days).
long dayNumber(const LocalDate& date) {
    // The year is counted from March, so a leap day comes last in it; January and February belong
    // to the year before.
    const long year = date.year - (date.month <= 2 ? 1 : 0);
    const long era = floorDivide(year, 400);
    const long yearOfEra = year - era * 400;
    const long dayOfYear = (153 * (date.month + (date.month > 2 ? -3 : 9)) + 2) / 5 + date.day - 1;
    const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // For 1970-01-01 the year is 1969, era 4, year 369 of it and day 306 of that year: 4 * 146097
    // + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

LocalDate dateOfDay(long day) {
    // Undoes the steps of dayNumber in reverse; the two must keep the same shift and the same
    // start in March.
    const long shifted = day + 719468;
    const long era = floorDivide(shifted, 146097);
    const long dayOfEra = shifted - era * 146097;
    // The leap days are taken out before dividing by 365. The last day of an era, 146096, becomes
    // 145999 and gives year 399; undivided by this it would give 400.
    const long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // 0 for March to 11 for February. Day 306 gives 10, which is January, and the line below gives
    // its day 1.
    const long monthIndex = (5 * dayOfYear + 2) / 153;
    LocalDate date;
    date.day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    date.month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    date.year = static_cast<int>(yearOfEra + era * 400 + (date.month <= 2 ? 1 : 0));
    return date;
}

// The 7 added keeps the result from going negative: day 0 gives 3, Thursday, and day -1 gives 2,
// Wednesday.
int weekday(long day) { return static_cast<int>(((day % 7) + 7 + 3) % 7); }  // 1970-01-01 was a Thursday

std::string isoDate(long day) {
    const LocalDate date = dateOfDay(day);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
    return text;
}

bool readIsoDate(std::string_view text, long& day) {
    // The log's own reader takes mm-dd-yyyy: the same date, its parts turned.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    // 2024-03-15 is handed on as 03-15-2024. Whether the parts make a date is left to readLogDate,
    // and day stays as it was when the answer is no.
    const std::string logForm = std::string(text.substr(5, 2)) + "-" + std::string(text.substr(8, 2)) + "-" +
                                std::string(text.substr(0, 4));
    LocalDate date;
    if (!readLogDate(logForm, date)) return false;
    day = dayNumber(date);
    return true;
}

const char* endName(End end) {
    switch (end) {
        case End::loggedOff: return "logged off";
        case End::carrierDropped: return "carrier dropped";
        case End::timeLimit: return "time limit";
        case End::idle: return "idle";
        case End::endedBySystem: return "ended by the system";
        case End::failure: return "a failure";
        case End::noEndLine: return "no end line";
    }
    // Reached only by a value that is none of the enumerators.
    return "";
}

const char* endColumn(End end) {
    switch (end) {
        case End::loggedOff: return "logged_off";
        case End::carrierDropped: return "carrier_dropped";
        case End::timeLimit: return "time_limit";
        case End::idle: return "idle";
        case End::endedBySystem: return "ended_by_system";
        case End::failure: return "failure";
        case End::noEndLine: return "no_end_line";
    }
    return "";
}

void Counts::add(std::string_view name, long count) {
    total_ += count;
    // Looked up before the capacity is asked, so a name with a place goes on counting in a full
    // table. With room for two, the names a, b, c, a give a 2, b 1, others 1 and total 4.
    if (const auto found = counts_.find(std::string(name)); found != counts_.end()) {
        found->second += count;
    } else if (counts_.size() < capacity_) {
        counts_.emplace(name, count);
    } else {
        others_ += count;
    }
}

std::vector<std::pair<std::string, long>> Counts::top(std::size_t count) const {
    std::vector<std::pair<std::string, long>> all(counts_.begin(), counts_.end());
    // The tie by name makes the order certain, as an unordered_map gives its entries in no fixed
    // order.
    const auto higher = [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    };
    const std::size_t kept = std::min(count, all.size());
    std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(kept), all.end(), higher);
    all.resize(kept);
    return all;
}

int DayFigures::mostBusy() const { return busy.empty() ? 0 : *std::max_element(busy.begin(), busy.end()); }

int DayFigures::busiestHour() const {
    // max_element returns the first of equals, so the earlier hour wins a tie.
    const auto most = std::max_element(callsByHour.begin(), callsByHour.end());
    return *most == 0 ? -1 : static_cast<int>(most - callsByHour.begin());
}

int BoardReport::mostBusy() const {
    int most = 0;
    for (const auto& [day, figures] : days) most = std::max(most, figures.mostBusy());
    return most;
}

long BoardReport::mostBusyMinute() const {
    const int most = mostBusy();
    // Days and minutes both go by in ascending order, so the first match is the earliest minute.
    for (const auto& [day, figures] : days) {
        for (std::size_t minute = 0; minute < figures.busy.size(); ++minute) {
            if (most > 0 && figures.busy[minute] == most) return day * 1440 + static_cast<long>(minute);
        }
    }
    return LONG_MIN;
}

// A session being read: from its first line up to the next session's.
struct BoardReport::Session {
    bool open = false;
    bool counted = false;     // it began within the days reported
    long day = 0;             // the day it began
    long long start = 0;      // its first line, in seconds since 1970-01-01
    long long last = 0;       // its last line
    int daysRun = 0;          // the midnights its times have passed
    std::optional<End> end;   // its end line
    // Has a meaning only once end is set.
    long long endAt = 0;
    // Cleared by the next line with a valid time, which shows that the session went on after the
    // failure.
    bool lastWasFailure = false;
    long failureCode = 0;
    long failureLocation = 0;
    // An event of no known text: the idle ending when it is the session's last.
    bool pendingEvent = false;
    // Kept so that the event can be noted under its own line if the session goes on.
    long pendingLine = 0;
    long long pendingAt = 0;
    // The last minute in which the log's node was busy: the next caller of
    // the node in that minute is no second node.
    long lastBusyMinute = LONG_MIN;
};

bool BoardReport::inRange(long day) const {
    // Both bounds belong to the range, and one not given leaves that side open.
    return (!since_ || day >= *since_) && (!until_ || day <= *until_);
}

DayFigures* BoardReport::dayOf(long day) {
    // Looked up before the limit is asked, so a day already there still counts when no new one
    // fits. The range is not checked here but by the callers, who must also expect a null pointer.
    // Adding a day to a map leaves pointers to the others valid.
    if (const auto found = days.find(day); found != days.end()) return &found->second;
    if (days.size() >= dayLimit) return nullptr;
    return &days[day];
}

void BoardReport::note(const std::string& file, long line, std::string_view why) {
    // Counts on when the list is full.
    ++unreadable;
    if (firstUnread.size() < unreadNamed) firstUnread.push_back({file, line, std::string(why)});
}

// Both minutes are included, and a first after the last marks nothing.
void BoardReport::markBusy(long firstMinute, long lastMinute) {
    // Day by day, each day's minutes in one go.
    for (long minute = firstMinute; minute <= lastMinute;) {
        const long day = floorDivide(minute, 1440);
        // 23:50 to 00:10 is done in two pieces, minutes 1430 to 1439 of one day and 0 to 10 of the
        // next.
        const long dayEnd = std::min(lastMinute, day * 1440 + 1439);
        // Each day is checked by itself, so the minutes a session runs past the last day reported
        // are left out.
        DayFigures* figures = inRange(day) ? dayOf(day) : nullptr;
        if (figures != nullptr) {
            // The 1440 counts are made only for a day that a session touches.
            if (figures->busy.empty()) figures->busy.assign(1440, 0);
            for (long m = minute; m <= dayEnd; ++m) {
                std::uint16_t& busy = figures->busy[static_cast<std::size_t>(m - day * 1440)];
                // Stops at 65535 instead of wrapping round to 0.
                if (busy < UINT16_MAX) ++busy;
            }
        }
        minute = dayEnd + 1;
    }
}

void BoardReport::close(Session& session) {
    // The first session of a log finds none open before it.
    if (!session.open) return;
    session.open = false;
    // The event is still pending only if no line with a valid time followed. A failure line after
    // it does not clear it, so the session still ends as idle.
    if (session.pendingEvent) {
        session.end = End::idle;
        session.endAt = session.pendingAt;
    }
    // An end line outranks a failure. The failure line has no time of its own, so the session ends
    // at its last timed line.
    if (!session.end && session.lastWasFailure) {
        session.end = End::failure;
        session.endAt = session.last;
        if (session.counted) {
            failureEnds.add("error " + std::to_string(session.failureCode) + " at " +
                            std::to_string(session.failureLocation));
        }
    }
    const End end = session.end.value_or(End::noEndLine);
    // Without any ending the time online runs to the last line whose time was accepted.
    const long long endAt = session.end ? session.endAt : session.last;
    if (!session.counted) return;
    DayFigures* figures = dayOf(session.day);
    if (figures == nullptr) return;
    ++figures->ends[static_cast<std::size_t>(end)];
    ++ends[static_cast<std::size_t>(end)];
    // Never negative, as momentOf does not let a session's time go back.
    const long seconds = static_cast<long>(endAt - session.start);
    figures->secondsOnline += seconds;
    secondsOnline += seconds;
    long first = floorDivide(session.start, 60);
    const long lastMinute = floorDivide(endAt, 60);
    // If one caller leaves at 14:05:20 and the next begins at 14:05:50, the second is marked from
    // 14:06, so one node does not count as two.
    if (first == session.lastBusyMinute) ++first;
    markBusy(first, lastMinute);
    session.lastBusyMinute = std::max(session.lastBusyMinute, lastMinute);
}

int BoardReport::readLog(const std::string& dosName, const std::string& shown) {
    std::unique_ptr<File> file;
    // A log that cannot be opened is not listed among the logs read.
    if (const int code = host::openFileForReading(dosName, file); code != 0) return code;
    return readLog(std::move(file), shown);
}

int BoardReport::readLog(std::unique_ptr<File> file, const std::string& shown) {
    logs.push_back(shown);
    DosTextFile text(std::move(file));
    // New for each log, so the last busy minute of one node does not hide the caller of another.
    Session session;
    std::string line;
    int result = 0;
    // The moment of an event of the session at `timeOfDay`: a time before
    // the last one has passed midnight.
    const auto momentOf = [&](int timeOfDay, long long& moment) {
        // After a start at 23:50, a line at 00:10 would lie before it; one day is added and it
        // comes 20 minutes later.
        const long long base = (session.day + session.daysRun) * secondsPerDay;
        moment = base + timeOfDay;
        if (moment < session.last) {
            // Refused before anything is changed, so the session keeps its last good time. 32767
            // minutes are about 22.8 days and can pass 23 midnights at most.
            if (session.daysRun >= longestSessionDays) return false;
            ++session.daysRun;
            moment += secondsPerDay;
        }
        session.last = moment;
        return true;
    };
    while (!text.atEnd()) {
        const int code = text.readLine(line);
        // Before :: only namespaces and types are looked up, so the local variable code does not
        // hide the namespace.
        if (code == code::lineTooLong) {
            ++linesRead;
            note(shown, text.linesRead() + 1, "a line over 32767 characters");
            if (const int skipped = text.skipLine(); skipped != 0) {
                result = skipped;
                break;
            }
            continue;
        }
        if (code != 0) {
            result = code;
            break;
        }
        ++linesRead;
        const long number = text.linesRead();
        const LogLine read = readLogLine(line);
        using Kind = LogLine::Kind;
        // Lines that cannot be read and callers turned away are taken before the session is looked
        // at, so they leave its state as it is.
        if (read.kind == Kind::unreadable) {
            note(shown, number, read.text);
            continue;
        }
        if (read.kind == Kind::turnedAway) {
            const long day = dayNumber(read.date);
            // Null for two reasons: a day outside the range is passed over silently, one without
            // room is noted below.
            DayFigures* figures = inRange(day) ? dayOf(day) : nullptr;
            if (figures != nullptr) {
                ++figures->turnedAway;
                ++turnedAway;
                // The address without the caller's port: who keeps calling.
                const std::string_view from = read.text.substr(0, read.text.find(" port "));
                // A caller without an address still counts in the totals above.
                if (!from.empty()) turnedAwayFrom.add(from);
            } else if (inRange(day)) {
                note(shown, number, "a day beyond the report's hundred years");
            }
            continue;
        }
        if (read.kind == Kind::started) {
            close(session);
            // The one thing carried over to the next session, as both are on the same node.
            const long lastBusy = session.lastBusyMinute;
            session = Session{};
            session.lastBusyMinute = lastBusy;
            session.open = true;
            session.day = dayNumber(read.date);
            session.start = session.day * secondsPerDay + read.time;
            session.last = session.start;
            // The day a session began decides for all of it: one begun the day before the range
            // does not count, even if it runs on into it.
            session.counted = inRange(session.day);
            // It stays open, so its lines are followed and not noted as lines without a session.
            if (!session.counted) continue;
            DayFigures* figures = dayOf(session.day);
            if (figures == nullptr) {
                session.counted = false;
                note(shown, number, "a day beyond the report's hundred years");
                continue;
            }
            // Keeps the index inside the 24 hours: a time of 86400 would give 24.
            const int hour = std::min(read.time / 3600, 23);
            ++figures->calls;
            ++figures->callsByHour[static_cast<std::size_t>(hour)];
            ++callsByWeekHour[static_cast<std::size_t>(weekday(session.day))][static_cast<std::size_t>(hour)];
            ++calls;
            continue;
        }
        if (!session.open) {
            note(shown, number, "a line of a session whose first line is not there");
            continue;
        }
        // The lines of the error trap carry no time: they are the moment of
        // the line before.
        if (read.kind == Kind::failure) {
            session.lastWasFailure = true;
            // A later failure replaces an earlier one, so the last is the one that can have ended
            // the session.
            session.failureCode = read.number;
            session.failureLocation = read.location;
            failures.add("error " + std::to_string(read.number) + " at " + std::to_string(read.location));
            continue;
        }
        // Passed over without touching the clock, a pending event or the mark of a failure.
        if (read.kind == Kind::logoFailure || read.kind == Kind::languageFailure) continue;
        long long moment = 0;
        if (!momentOf(read.time, moment)) {
            note(shown, number, "a time out of order");
            continue;
        }
        session.lastWasFailure = false;
        if (session.pendingEvent) {
            // The note is for the line of the event, not for the line just read.
            note(shown, session.pendingLine, "an event of no known kind that does not end its session");
            session.pendingEvent = false;
        }
        // Null in a session that does not count; its uses are skipped below, while its endings are
        // still followed.
        DayFigures* figures = session.counted ? dayOf(session.day) : nullptr;
        switch (read.kind) {
            case Kind::database:
                if (figures == nullptr) break;
                ++figures->databaseUses;
                ++databaseUses;
                databases.add(read.text);
                break;
            case Kind::download:
                if (figures == nullptr) break;
                ++figures->downloads;
                ++downloaded;
                downloads.add(read.text);
                break;
            case Kind::loggedOff:
            case Kind::carrierDropped:
            case Kind::timeLimit:
            case Kind::endedBySystem:
                // A second end line replaces the first, its time included.
                session.end = read.kind == Kind::loggedOff        ? End::loggedOff
                              : read.kind == Kind::carrierDropped ? End::carrierDropped
                              : read.kind == Kind::timeLimit      ? End::timeLimit
                                                                  : End::endedBySystem;
                session.endAt = moment;
                break;
            case Kind::otherEvent:
                // Only an event before any end line can become the idle ending.
                if (session.end) {
                    note(shown, number, "an event of no known kind after the session's end");
                    break;
                }
                session.pendingEvent = true;
                session.pendingLine = number;
                session.pendingAt = moment;
                break;
            // Its time has already moved the session's clock; there is nothing more to count.
            case Kind::language:
                break;
            case Kind::started:
            case Kind::turnedAway:
            case Kind::failure:
            case Kind::logoFailure:
            case Kind::languageFailure:
            case Kind::unreadable:
                break;  // taken above
        }
    }
    // The last session has no first line after it to close it. This also runs when reading broke
    // off, so what was read counts.
    close(session);
    return result;
}

}  // namespace zorva::tools::report
