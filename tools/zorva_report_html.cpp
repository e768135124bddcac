// zorva-report: the page of plots. Every plot is SVG written here, in the
// page itself, with its figures in tooltips; the page has no script and
// loads nothing, so it opens the same from a disk, a mail or a web server.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "zorva_report.h"

namespace zorva::tools::report {

namespace {

// Turns a filled BoardReport into one HTML page, written to the stream from top to bottom.
// printHtml drives it all: the plot helpers and row each hand back a finished piece of markup as a
// string, and it sends them out in page order. Text out of the logs goes through shownText and
// then the escaping, while row puts its cells in as they come, so a caller escapes before it
// builds a row. The report is only read, and dayBars may be called only when the report has a day.
std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            // One pass over the input, so the ampersand that starts a replacement is never itself
            // replaced.
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            // The bytes of a longer UTF-8 character are all above 127, so none of them is taken
            // for one of the five and the character stays whole.
            default: out += c;
        }
    }
    return out;
}

// A text of the logs on the page.
std::string html(std::string_view logText) { return escaped(shownText(logText)); }

// Indexed as weekday() counts, 0 for Monday, which is also the first index of callsByWeekHour.
const char* const weekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// One colour for each place in everyEnd, in the same order; endBars picks by that place, so a new
// kind of ending needs a colour here too.
const char* const endColours[] = {"#3a7d44", "#c0392b", "#d68910", "#7d3c98", "#2e86c1", "#922b21", "#7f8c8d"};

// A step of the axis that gives about four ticks up to `top`: 1, 2 or 5 times a power of ten.
long tickStep(long top) {
    // For a top of 37 the steps 1, 2 and 5 give 37, 18 and 7, all over 4; then 10 gives 3, so the
    // ticks are 0, 10, 20 and 30. The division drops the remainder: a top of 9 takes step 2 and
    // ticks up to 8.
    long step = 1;
    for (;;) {
        for (const long factor : {1L, 2L, 5L}) {
            if (top / (step * factor) <= 4) return step * factor;
        }
        step *= 10;
    }
}

// dayAxes and dayBars share this frame, so bars and ticks line up. In the view box of 960 by 240
// it ends at 936 and 212, and the 28 units below hold the labels of the days.
constexpr double plotLeft = 56;
constexpr double plotWidth = 880;
constexpr double plotTop = 12;
constexpr double plotHeight = 200;

// The frame of a plot over days: the value axis with its ticks, and the
// days below, labelled by the day, the week, the month or the year as the
// stretch is long.
std::string dayAxes(long firstDay, long dayCount, long top) {
    std::string svg;
    // A top of 0 is taken as 1, here and in the division below; dayBars does the same for its
    // heights, so both keep one scale.
    const long step = tickStep(std::max(top, 1L));
    for (long tick = 0; tick <= std::max(top, 1L); tick += step) {
        // SVG counts y downwards: tick 0 lies at 212 and the top value at 12. With a top of 37,
        // tick 10 lies at 212 - 200 * 10 / 37, about 157.9.
        const double y = plotTop + plotHeight - plotHeight * static_cast<double>(tick) / static_cast<double>(std::max(top, 1L));
        svg += formatted("<line class=\"grid\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>", plotLeft, y,
                      plotLeft + plotWidth, y);
        svg += formatted("<text class=\"tick\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%ld</text>", plotLeft - 6, y + 4,
                      tick);
    }
    const double width = plotWidth / static_cast<double>(dayCount);
    // Every day of a fortnight, every week of two months, every month of
    // ten years, else every year.
    const bool monthly = dayCount > 62;
    // A yearly stretch is monthly as well, so both choices below must ask for yearly first.
    const bool yearly = dayCount > 3660;
    // The header does not move n; each branch below must set it to a later day, or the loop would
    // not end. The first label stands at the first day, even in the middle of a month.
    for (long n = 0; n < dayCount;) {
        const LocalDate date = dateOfDay(firstDay + n);
        const double x = plotLeft + width * static_cast<double>(n);
        // The short form drops the year: 2024-03-15 becomes 03-15.
        const std::string text = yearly    ? formatted("%04d", date.year)
                                 : monthly ? formatted("%04d-%02d", date.year, date.month)
                                           : isoDate(firstDay + n).substr(5);
        if (yearly) {
            // Goes to the next 1 January as an offset from the first day: from 2024-03-15 that is
            // n = 292.
            n = dayNumber(LocalDate{date.year + 1, 1, 1}) - firstDay;
        } else if (monthly) {
            // Goes to the first of the next month, with December turning the year. From 2024-03-15
            // the next label is at n = 17, for 1 April.
            n = dayNumber(date.month == 12 ? LocalDate{date.year + 1, 1, 1} : LocalDate{date.year, date.month + 1, 1}) -
                firstDay;
        } else {
            // Up to 14 days each has its label; from 15 to 62 days every seventh has one.
            n += dayCount <= 14 ? 1 : 7;
        }
        svg += formatted("<line class=\"axis\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>", x,
                      plotTop + plotHeight, x, plotTop + plotHeight + 5);
        svg += formatted("<text class=\"tick\" x=\"%.1f\" y=\"%.1f\">%s</text>", x + 2, plotTop + plotHeight + 18,
                      text.c_str());
    }
    svg += formatted("<line class=\"axis\" x1=\"%.1f\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\"/>", plotLeft,
                  plotTop + plotHeight, plotLeft + plotWidth, plotTop + plotHeight);
    return svg;
}

// Bars over every day from the first to the last, a day without figures 0.
template <class Value>
std::string dayBars(const BoardReport& report, const char* id, const char* title, const char* unit,
                    const char* colour, Value value) {
    // The map is ordered by day, so its two ends are the stretch; on an empty map neither may be
    // read. Days 100 and 104 alone make a count of 5, with room kept for the three between.
    const long first = report.days.begin()->first;
    const long count = report.days.rbegin()->first - first + 1;
    long top = 0;
    // The highest value sets the scale, so this pass over the days comes before any bar is drawn.
    for (const auto& [day, figures] : report.days) top = std::max(top, static_cast<long>(value(figures)));
    // id, title, unit and colour go into the markup unescaped, so they are to be plain literals.
    // formatted() cuts what it makes at 511 characters, which each piece here must fit.
    std::string svg = formatted("<figure id=\"%s\"><figcaption>%s</figcaption>", id, title);
    svg += formatted("<svg viewBox=\"0 0 960 240\" role=\"img\" aria-label=\"%s\">", title);
    svg += dayAxes(first, count, top);
    const double width = plotWidth / static_cast<double>(count);
    for (const auto& [day, figures] : report.days) {
        const long v = static_cast<long>(value(figures));
        if (v <= 0) continue;
        const double height = plotHeight * static_cast<double>(v) / static_cast<double>(std::max(top, 1L));
        // Placed by date and not by position in the map, so a day without figures leaves a gap.
        const double x = plotLeft + width * static_cast<double>(day - first);
        // A tenth of the day's width stays free on either side. Over 3650 days a day is only about
        // 0.24 wide, so the bar is held at 0.5 to remain visible.
        svg += formatted("<rect class=\"bar\" x=\"%.2f\" y=\"%.2f\" width=\"%.2f\" height=\"%.2f\" fill=\"%s\">"
                      "<title>%s: %ld %s</title></rect>",
                      x + width * 0.1, plotTop + plotHeight - height, std::max(width * 0.8, 0.5), height, colour,
                      isoDate(day).c_str(), v, unit);
    }
    return svg + "</svg></figure>\n";
}

// Calls by the hour of the week: a grid of the seven days and 24 hours, the
// busier the darker.
std::string weekHours(const BoardReport& report) {
    long top = 0;
    // One top for all 168 cells, so shades compare across days as well as hours.
    for (const auto& day : report.callsByWeekHour) top = std::max(top, *std::max_element(day.begin(), day.end()));
    std::string svg = "<figure id=\"calls-per-hour-of-the-week\"><figcaption>Calls by the hour of the week"
                      "</figcaption><svg viewBox=\"0 0 960 250\" role=\"img\" aria-label=\"Calls by the hour of the "
                      "week\">";
    // 24 cells from 56 end at 920, and seven rows of 30.6 from 20 end at 234.2, both inside the
    // view box.
    const double cell = 36;
    const double left = 56;
    for (int hour = 0; hour < 24; hour += 1) {
        svg += formatted("<text class=\"tick\" x=\"%.1f\" y=\"12\" text-anchor=\"middle\">%02d</text>",
                      left + cell * hour + cell / 2, hour);
    }
    for (std::size_t day = 0; day < 7; ++day) {
        const double y = 20 + cell * static_cast<double>(day) * 0.85;
        svg += formatted("<text class=\"tick\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%s</text>", left - 6,
                      y + cell * 0.55, weekdays[day]);
        for (std::size_t hour = 0; hour < 24; ++hour) {
            const long calls = report.callsByWeekHour[day][hour];
            // Without calls every share is 0 and the grid is drawn in its palest shade, with no
            // division by zero.
            const double share = top == 0 ? 0 : static_cast<double>(calls) / static_cast<double>(top);
            // From a pale blue to a deep one.
            const int red = static_cast<int>(std::lround(238 - share * (238 - 21)));
            // Each channel moves in a straight line from its pale value to its deep one: a share
            // of 0.5 gives rgb(130,155,195).
            const int green = static_cast<int>(std::lround(243 - share * (243 - 67)));
            const int blue = static_cast<int>(std::lround(249 - share * (249 - 140)));
            // Cells without calls are drawn too, so their tooltips say 0. The 2 units taken off
            // each side length leave the gaps between cells.
            svg += formatted("<rect class=\"cell\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.1f\" "
                          "fill=\"rgb(%d,%d,%d)\"><title>%s %02zu:00-%02zu:59: %ld calls</title></rect>",
                          left + cell * static_cast<double>(hour) + 1, y, cell - 2, cell * 0.85 - 2, red, green, blue,
                          weekdays[day], hour, hour, calls);
        }
    }
    return svg + "</svg></figure>\n";
}

// How the sessions ended: a bar for each kind.
std::string endBars(const BoardReport& report) {
    // Starts at 1, so the lengths below can be divided by it when no session was read.
    long top = 1;
    for (const long count : report.ends) top = std::max(top, count);
    std::string svg = "<figure id=\"ends-by-kind\"><figcaption>How the sessions ended</figcaption>"
                      "<svg viewBox=\"0 0 960 230\" role=\"img\" aria-label=\"How the sessions ended\">";
    const double left = 170;
    const double width = 680;
    for (std::size_t n = 0; n < std::size(everyEnd); ++n) {
        // The counts are indexed by the value of the End, the rows by their place in everyEnd.
        const long count = report.ends[static_cast<std::size_t>(everyEnd[n])];
        const double y = 8 + 31.0 * static_cast<double>(n);
        // The longest bar ends at 850, which leaves 110 units for the number after it.
        const double length = width * static_cast<double>(count) / static_cast<double>(top);
        svg += formatted("<text class=\"label\" x=\"%.1f\" y=\"%.1f\" text-anchor=\"end\">%s</text>", left - 8, y + 17,
                      endName(everyEnd[n]));
        // One session among 10000 would be 0.07 long; it is drawn 1 wide so that it shows. A count
        // of 0 gets no width.
        svg += formatted("<rect class=\"bar\" x=\"%.1f\" y=\"%.1f\" width=\"%.2f\" height=\"22\" fill=\"%s\">"
                      "<title>%s: %ld</title></rect>",
                      left, y, std::max(length, count > 0 ? 1.0 : 0.0), endColours[n], endName(everyEnd[n]), count);
        svg += formatted("<text class=\"label\" x=\"%.1f\" y=\"%.1f\">%ld</text>", left + length + 6, y + 17, count);
    }
    return svg + "</svg></figure>\n";
}

// Cells go in as they are, which lets a caller pass markup but leaves escaping to the caller.
std::string row(std::initializer_list<std::string> cells, bool head = false) {
    std::string tr = "<tr>";
    bool first = true;
    for (const auto& cell : cells) {
        // The opening tag of a first cell carries its class, so the closing tag is chosen
        // separately.
        const char* tag = head ? "th" : (first ? "td class=\"name\"" : "td");
        tr += "<" + std::string(tag) + ">" + cell + "</" + (head ? "th" : "td") + ">";
        first = false;
    }
    return tr + "</tr>\n";
}

std::string number(long value) { return std::to_string(value); }

}  // namespace

// Reads the figures after all logs are in; with no days it still writes a complete page, without
// the plots over days and hours.
void printHtml(const BoardReport& report, const std::string& board, std::ostream& out) {
    // The ends of an empty map may not be read, hence the fixed text.
    const std::string range = report.days.empty() ? std::string("no days")
                                                  : isoDate(report.days.begin()->first) + " to " +
                                                        isoDate(report.days.rbegin()->first);
    // The page declares UTF-8 and the board's name is escaped but not converted, so it must come
    // in as UTF-8.
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>ZORVA: the activity of " << escaped(board) << ", " << range << "</title>\n"
           "<style>\n"
           "body{font:15px/1.4 system-ui,sans-serif;color:#1b2631;background:#fff;margin:1.5em auto;max-width:980px;padding:0 1em}\n"
           "h1{font-size:1.5em;margin:0 0 .2em}h2{font-size:1.15em;margin:1.6em 0 .4em}\n"
           ".summary{display:flex;flex-wrap:wrap;gap:.8em;margin:1em 0}\n"
           ".summary div{border:1px solid #d5dbe1;border-radius:6px;padding:.5em .9em;min-width:8em}\n"
           ".summary b{display:block;font-size:1.5em}\n"
           "figure{margin:1.2em 0}figcaption{font-weight:600;margin-bottom:.3em}svg{width:100%;height:auto}\n"
           ".grid{stroke:#e5e8eb}.axis{stroke:#7f8c8d}.tick,.label{font-size:12px;fill:#34495e}\n"
           ".label{font-size:14px}\n"
           "table{border-collapse:collapse;margin:.4em 0;display:block;overflow-x:auto;max-width:100%}\n"
           "td,th{padding:.15em .7em;text-align:right}\n"
           "th{border-bottom:1px solid #7f8c8d}td.name,th:first-child{text-align:left}tr:nth-child(even){background:#f4f6f7}\n"
           "</style>\n</head>\n<body>\n";
    out << "<h1>The activity of the board</h1>\n<p>" << escaped(board) << ": " << report.logs.size() << " logs, "
        << report.linesRead << " lines, " << range << ".</p>\n";
    // LONG_MIN when no node was ever busy, so it is used below only behind mostBusy() > 0. It
    // splits into day and time by 1440: a remainder of 870 is 14:30.
    const long minute = report.mostBusyMinute();
    out << "<div class=\"summary\">"
        << "<div id=\"calls\"><b>" << report.calls << "</b>calls</div>"
        << "<div id=\"minutes\"><b>" << minutesOf(report.secondsOnline) << "</b>minutes online</div>"
        << "<div id=\"downloads\"><b>" << report.downloaded << "</b>items downloaded</div>"
        << "<div id=\"most-busy\"><b>" << report.mostBusy() << "</b>nodes busy at once at most"
        << (report.mostBusy() > 0 ? formatted(" (%s %02ld:%02ld)", isoDate(minute / 1440).c_str(), minute % 1440 / 60,
                                           minute % 60)
                                  : std::string())
        << "</div>"
        << "<div id=\"turned-away\"><b>" << report.turnedAway << "</b>callers turned away</div>"
        << "</div>\n";
    if (!report.days.empty()) {
        out << dayBars(report, "calls-per-day", "Calls per day", "calls", "#2e86c1",
                       [](const DayFigures& day) { return day.calls; });
        out << weekHours(report);
        out << dayBars(report, "nodes-busy", "The most nodes busy at once, per day", "nodes", "#d68910",
                       [](const DayFigures& day) { return day.mostBusy(); });
    }
    // Outside the condition, as it draws without any days.
    out << endBars(report);

    out << "<h2>Databases used</h2>\n<table>\n" << row({"database", "uses"}, true);
    for (const auto& [database, uses] : report.databases.top(20)) out << row({html(database), number(uses)});
    // These are the uses of names that found no place in the full table, not of the names ranked
    // below the twenty shown.
    if (report.databases.others() > 0) out << row({"(others)", number(report.databases.others())});
    out << "</table>\n<h2>Items downloaded, the top ones</h2>\n<table>\n" << row({"item", "downloads"}, true);
    for (const auto& [item, times] : report.downloads.top(20)) out << row({html(item), number(times)});
    out << "</table>\n<h2>Failures</h2>\n";
    if (report.failures.total() == 0) {
        out << "<p>None.</p>\n";
    } else {
        out << "<table>\n" << row({"failure", "logged", "ended a session"}, true);
        for (const auto& [failure, times] : report.failures.top(20)) {
            long ended = 0;
            // Both tables name a failure in the same form, so equal names are the same failure.
            // 1000 is the capacity of failureEnds, so no name is left out; a failure that ended no
            // session keeps 0.
            for (const auto& [name, count] : report.failureEnds.top(1000)) {
                if (name == failure) ended = count;
            }
            out << row({escaped(failure), number(times), number(ended)});
        }
        out << "</table>\n";
    }
    // A caller logged without an address is in turnedAway but not in the table, so the rows can
    // add up to less than the summary.
    if (report.turnedAway > 0) {
        out << "<h2>Callers turned away</h2>\n<table>\n" << row({"from", "times"}, true);
        for (const auto& [from, times] : report.turnedAwayFrom.top(10)) out << row({html(from), number(times)});
        out << "</table>\n";
    }

    // The headings and the cells of each day below are two lists of fifteen in the same order; a
    // column is added to both.
    out << "<h2>Day by day</h2>\n<details><summary>" << report.days.size() << " days</summary>\n<table id=\"days\">\n"
        << row({"day", "calls", "minutes", "bye", "carrier", "time", "idle", "system", "failure", "none",
                "databases", "downloads", "busiest hour", "most busy", "turned away"},
               true);
    for (const auto& [day, figures] : report.days) {
        // Indexed in the order of End, from 0 for logged off to 6 for no end line.
        const auto& e = figures.ends;
        // -1 for a day without calls, which is listed when callers were turned away or a session
        // ran into it past midnight; its cell stays empty.
        const int hour = figures.busiestHour();
        out << row({isoDate(day), number(figures.calls), number(minutesOf(figures.secondsOnline)), number(e[0]),
                    number(e[1]), number(e[2]), number(e[3]), number(e[4]), number(e[5]), number(e[6]),
                    number(figures.databaseUses), number(figures.downloads),
                    hour < 0 ? std::string() : formatted("%02d:00", hour), number(figures.mostBusy()),
                    number(figures.turnedAway)});
    }
    out << "</table>\n</details>\n";
    out << "<h2>Lines that could not be read: " << report.unreadable << "</h2>\n";
    // The heading counts every such line, the table holds the first hundred at most: 250 lines
    // give 250 above and 100 rows.
    if (!report.firstUnread.empty()) {
        out << "<table id=\"unread\">\n" << row({"log", "line", "what is wrong"}, true);
        for (const auto& unread : report.firstUnread) {
            out << row({html(unread.file), number(unread.line), escaped(unread.why)});
        }
        out << "</table>\n";
    }
    out << "</body>\n</html>\n";
}

}  // namespace zorva::tools::report
