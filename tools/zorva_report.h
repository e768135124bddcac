// zorva-report: how a board is used, from its activity logs.
//
// Principles of operation: the logs of a board are the files that the
// LOGFILE prefix of ZORVA.CFG names with any port or node and ".LOG" (one
// per node, and the board's log of the callers turned away). Each is read
// once, line by line, with the door's own DOS text reader and read back
// with the door's own line formats (readLogLine). A session runs from its
// first line, the one with the date, to the next one; its end is its end
// line, or for a session without one the failure line it ended with (a
// last line of an event that is none of the door's known texts is the idle
// ending, whose text is the SLEEP message of the caller's language). Times
// of a session that go back run on past midnight. The figures are counted
// as the lines go by, by the day each session began, so memory does not
// grow with the logs: per day a few counts and the nodes busy in each of
// its minutes; the databases, items, failures and addresses by name, up
// to a bound each (beyond it they are counted together); the lines that
// cannot be read by count, the first of them by file and line.
#pragma once

#include <array>
#include <cstdio>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"

namespace zorva::tools::report {

// --- zorva_report_logs.cpp --------------------------------------------------------

// A day as the days since 1970-01-01, and back; its weekday, 0 for Monday.
long dayNumber(const LocalDate& date);
LocalDate dateOfDay(long day);
int weekday(long day);
// YYYY-MM-DD, the form of the report and of --since and --until.
std::string isoDate(long day);
bool readIsoDate(std::string_view text, long& day);

// How a session ended.
enum class End { loggedOff, carrierDropped, timeLimit, idle, endedBySystem, failure, noEndLine };
inline constexpr int endKinds = 7;
// Its name in the report ("carrier dropped") and in the CSV ("carrier_dropped").
const char* endName(End end);
const char* endColumn(End end);
inline constexpr End everyEnd[] = {End::loggedOff, End::carrierDropped, End::timeLimit, End::idle,
                                   End::endedBySystem, End::failure, End::noEndLine};

// Seconds online as the report shows them, in whole minutes.
inline long minutesOf(long seconds) { return (seconds + 30) / 60; }

// A short text made as printf makes it.
template <class... Values>
std::string formatted(const char* pattern, Values... values) {
    char text[512];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

// Counts by name for at most `capacity` different names; a name beyond
// them is counted among the others.
class Counts {
public:
    explicit Counts(std::size_t capacity) : capacity_(capacity) {}
    void add(std::string_view name, long count = 1);
    // The names with the highest counts, the highest first (ties by name).
    std::vector<std::pair<std::string, long>> top(std::size_t count) const;
    long others() const { return others_; }
    long total() const { return total_; }
    std::size_t size() const { return counts_.size(); }

private:
    std::size_t capacity_;
    std::unordered_map<std::string, long> counts_;
    long others_ = 0;
    long total_ = 0;
};

struct DayFigures {
    long calls = 0;
    long secondsOnline = 0;
    std::array<long, endKinds> ends{};
    long databaseUses = 0;
    long downloads = 0;
    long turnedAway = 0;
    std::array<long, 24> callsByHour{};
    // The nodes busy in each minute of the day, once a session touched it.
    std::vector<std::uint16_t> busy;
    int mostBusy() const;
    // The hour in which most calls began; -1 without calls.
    int busiestHour() const;
};

// A line that could not be read: where, and why.
struct Unread {
    std::string file;
    long line = 0;
    std::string why;
};

class BoardReport {
public:
    // Only sessions (and callers turned away) from day `since` to day
    // `until` count, when given.
    BoardReport(std::optional<long> since, std::optional<long> until) : since_(since), until_(until) {}

    // Reads one log, by the DOS name the door writes it under; `shown` is
    // how the report names it. Returns 0, or the failure code of a log that
    // could not be opened or read to its end (what was read counts).
    int readLog(const std::string& dosName, const std::string& shown);
    // The same for a log already open.
    int readLog(std::unique_ptr<File> file, const std::string& shown);

    // The figures.
    std::map<long, DayFigures> days;
    std::array<long, endKinds> ends{};
    Counts failureEnds{1000};     // "error 53 at 300": the failures that ended sessions
    Counts failures{1000};        // every failure line
    Counts databases{4096};       // the databases used, by description
    Counts downloads{65536};      // the items downloaded, by path
    Counts turnedAwayFrom{4096};  // the callers turned away, by address
    std::array<std::array<long, 24>, 7> callsByWeekHour{};
    long calls = 0;
    long secondsOnline = 0;
    long databaseUses = 0;
    long downloaded = 0;
    long turnedAway = 0;
    std::vector<std::string> logs;  // the logs read, as shown
    long linesRead = 0;
    long unreadable = 0;
    std::vector<Unread> firstUnread;  // the first `unreadNamed` of them
    static constexpr std::size_t unreadNamed = 100;
    // The most nodes busy at once, and the first minute it happened (the
    // minutes since 1970-01-01), across every day reported.
    int mostBusy() const;
    long mostBusyMinute() const;
    // A day with no figures yet takes a place of its own, up to this many
    // (a hundred years); a line of a day beyond them cannot be counted.
    static constexpr std::size_t dayLimit = 36600;

private:
    struct Session;
    bool inRange(long day) const;
    DayFigures* dayOf(long day);
    void note(const std::string& file, long line, std::string_view why);
    void close(Session& session);
    void markBusy(long firstMinute, long lastMinute);
    std::optional<long> since_;
    std::optional<long> until_;
};

// --- zorva_report_text.cpp ----------------------------------------------------------

// A text of the logs (CP437 as the door writes it, or UTF-8) in UTF-8, its
// control bytes shown as \xNN.
std::string shownText(std::string_view text);
// The report for the terminal: per day, then the totals.
void printText(const BoardReport& report, const std::string& board, std::ostream& out);
// One row per day, for spreadsheets.
void printCsv(const BoardReport& report, std::ostream& out);

// --- zorva_report_html.cpp ----------------------------------------------------------

// One self-contained page: the figures as plots drawn in SVG and tables,
// with nothing loaded from elsewhere and no script.
void printHtml(const BoardReport& report, const std::string& board, std::ostream& out);

}  // namespace zorva::tools::report
