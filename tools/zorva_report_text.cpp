// zorva-report: the report for the terminal, and the rows for spreadsheets.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "line/charset_filter.h"
#include "line/utf8_text.h"
#include "zorva_report.h"

namespace zorva::tools::report {

namespace {


// An empty whole gives an empty string, which avoids a division by zero and leaves the column
// blank. Otherwise 1 of 8 gives " 12.5%", padded to five characters before the sign.
std::string percent(long part, long whole) {
    return whole == 0 ? std::string() : formatted("%5.1f%%", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
}

// Lays out one line of the day table, for a single day as well as for the total. The field widths
// have to agree with the heading that printText writes as a fixed string, and the counts in ends
// come out in index order, so a change to either needs the same change in the heading.
std::string dayRow(const std::string& label, long calls, long seconds, const std::array<long, endKinds>& ends,
                   long databaseUses, long downloads, int hour, int busy, long away) {
    std::string row = formatted("%-10s %7ld %8ld", label.c_str(), calls, minutesOf(seconds));
    for (const long count : ends) row += formatted(" %6ld", count);
    row += formatted(" %9ld %9ld", databaseUses, downloads);
    // A negative hour means there is no busiest hour. The dash is padded to seven characters, as
    // wide as "  09:00", so the columns after it stay in line.
    row += hour < 0 ? std::string("      -") : formatted("  %02d:00", hour);
    row += formatted(" %4d %5ld", busy, away);
    return row;
}

}  // namespace

// Makes text taken from the logs fit for a terminal. Text that is not UTF-8 is first converted by
// the encoder, then control bytes are written out visibly, so an escape byte appears as \x1B and
// can't move the cursor or break a row.
std::string shownText(std::string_view text) {
    const std::string utf8 =
        line::isUtf8Text(text) ? std::string(text) : line::CharsetEncoder(line::Charset::utf8).feed(text);
    std::string shown;
    for (const char c : utf8) {
        // Plain char may be signed; without the cast the bytes of a multibyte UTF-8 character
        // would be negative, pass the test for less than 0x20 and be escaped.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) shown += formatted("\\x%02X", byte);
        else shown += c;
    }
    return shown;
}

void printText(const BoardReport& report, const std::string& board, std::ostream& out) {
    out << "The activity of the board in " << board << ": " << report.logs.size() << " logs, " << report.linesRead
        << " lines";
    // With no days there is no first or last element to dereference. The range relies on days
    // being ordered by date.
    if (!report.days.empty()) {
        out << ", " << isoDate(report.days.begin()->first) << " to " << isoDate(report.days.rbegin()->first);
    }
    out << "\n\n";
    out << "day          calls  minutes    bye carrier  time   idle system  fail.  none databases downloads   hour busy  away\n";
    for (const auto& [day, figures] : report.days) {
        out << dayRow(isoDate(day), figures.calls, figures.secondsOnline, figures.ends, figures.databaseUses,
                      figures.downloads, figures.busiestHour(), figures.mostBusy(), figures.turnedAway)
            << "\n";
    }
    // Adds the same hour of every weekday together. The sums serve both the total row and the list
    // of busiest hours below.
    std::array<long, 24> byHour{};
    for (const auto& week : report.callsByWeekHour) {
        for (std::size_t hour = 0; hour < 24; ++hour) byHour[hour] += week[hour];
    }
    // Filled with the hourly sums only, to borrow busiestHour() for the total row. The other
    // totals come from the report, since a peak such as mostBusy() can't be had by adding up days.
    DayFigures all;
    all.callsByHour = byHour;
    out << dayRow("total", report.calls, report.secondsOnline, report.ends, report.databaseUses, report.downloaded,
                  all.busiestHour(), report.mostBusy(), report.turnedAway)
        << "\n";
    out << "(bye: logged off; time: the time limit; system: ended by the system; fail.: a failure; none: no end "
           "line;\n hour: the hour most calls began in; busy: the most nodes busy at once; away: callers turned "
           "away)\n";

    out << "\nHow the " << report.calls << " sessions ended\n";
    for (const End end : everyEnd) {
        const long count = report.ends[static_cast<std::size_t>(end)];
        out << formatted("  %-22s %8ld %s", endName(end), count, percent(count, report.calls).c_str()) << "\n";
        if (end == End::failure) {
            for (const auto& [failure, times] : report.failureEnds.top(10)) {
                out << formatted("    %-20s %8ld", failure.c_str(), times) << "\n";
            }
        }
    }
    if (report.ends[static_cast<std::size_t>(End::noEndLine)] > 0) {
        out << "  (no end line: the door was killed or crashed, or the session is still running)\n";
    }

    out << "\nDatabases used: " << report.databaseUses << " times\n";
    for (const auto& [database, times] : report.databases.top(20)) {
        out << formatted("  %8ld  ", times) << shownText(database) << "\n";
    }
    if (report.databases.others() > 0) out << formatted("  %8ld  (others)", report.databases.others()) << "\n";

    // The plus sign marks the number of different items as a lower bound when others() is above
    // zero.
    out << "\nItems downloaded: " << report.downloaded << ", of " << report.downloads.size()
        << (report.downloads.others() > 0 ? "+" : "") << " different items; the top ones\n";
    for (const auto& [item, times] : report.downloads.top(10)) {
        out << formatted("  %8ld  ", times) << shownText(item) << "\n";
    }

    out << "\nThe busiest hours (calls that began in the hour)\n";
    // The count comes first in each pair and the hour second. Hours go in ascending and the sort
    // is stable, so of two hours with 40 calls each, 09 is listed before 14.
    std::vector<std::pair<long, int>> hours;
    for (int hour = 0; hour < 24; ++hour) hours.emplace_back(byHour[static_cast<std::size_t>(hour)], hour);
    std::stable_sort(hours.begin(), hours.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    // Stops at the first hour without calls, so a quiet board gets fewer than three lines.
    for (std::size_t n = 0; n < 3 && hours[n].first > 0; ++n) {
        out << formatted("  %02d:00-%02d:59 %8ld", hours[n].second, hours[n].second, hours[n].first) << "\n";
    }

    const int busy = report.mostBusy();
    out << "\nThe most nodes busy at once: " << busy;
    if (busy > 0) {
        // The minute counts on from day zero, with 1440 to a day: 3485 is day 2 with 605 minutes
        // left, shown as 10:05.
        const long minute = report.mostBusyMinute();
        out << formatted(", first on %s at %02ld:%02ld", isoDate(minute / 1440).c_str(), minute % 1440 / 60,
                      minute % 60);
    }
    out << "\n";

    out << "Callers turned away, every node in use: " << report.turnedAway;
    if (const auto most = report.turnedAwayFrom.top(1); !most.empty()) {
        out << " (the most from " << shownText(most[0].first) << ": " << most[0].second << ")";
    }
    out << "\n";
    out << "Failures logged: " << report.failures.total();
    const auto failures = report.failures.top(5);
    // The first entry opens the bracket, and it is closed after the loop only if there were
    // entries.
    for (std::size_t n = 0; n < failures.size(); ++n) {
        out << (n == 0 ? " (" : ", ") << failures[n].first << ": " << failures[n].second;
    }
    out << (failures.empty() ? "" : ")") << "\n";
    out << "Lines that could not be read: " << report.unreadable << "\n";
}

// Writes one row a day after the heading, with no total row. The heading follows everyEnd while
// the values follow the index order of ends, so the two orders must agree. A day with no busiest
// hour leaves that field empty, keeping the number of commas the same.
void printCsv(const BoardReport& report, std::ostream& out) {
    out << "date,calls,minutes_online";
    for (const End end : everyEnd) out << "," << endColumn(end);
    out << ",database_uses,downloads,busiest_hour,most_nodes_busy,turned_away\r\n";
    for (const auto& [day, figures] : report.days) {
        out << isoDate(day) << "," << figures.calls << "," << minutesOf(figures.secondsOnline);
        for (const long count : figures.ends) out << "," << count;
        const int hour = figures.busiestHour();
        out << "," << figures.databaseUses << "," << figures.downloads << ","
            << (hour < 0 ? std::string() : std::to_string(hour)) << "," << figures.mostBusy() << ","
            << figures.turnedAway << "\r\n";
    }
}

}  // namespace zorva::tools::report
