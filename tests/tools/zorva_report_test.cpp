// zorva-report on a board's logs: a month of several nodes with every kind
// of end and the lines a reader must count and name, its figures checked
// against what the logs were made of; the days asked for; the page; and
// the mistakes of a board whose logs cannot all be read.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/activity_logs.h"
#include "support/pty_caller.h"
#include "tools/tool_run.h"

namespace zorva::testing::tools {
namespace {

namespace fs = std::filesystem;

const fs::path reportProgram = ZORVA_REPORT_BINARY;

// A board whose logs go to LOGS\ZORVA<node>.LOG; node 4 of 5 took no call.
struct Board {
    TempDir dir;
    ExpectedBoard expected;
    explicit Board(LogPlan plan = {}) {
        writeSoundInstallation(dir.path(), {"BASE DB\\PETS Pets and their care"});
        plan.nodes = 5;
        plan.silentNodes = {4};
        expected = writeActivityLogs(dir.path() / "LOGS", "ZORVA", plan);
    }
    const fs::path& root() const { return dir.path(); }
};

// The CSV's rows by their date, each its fields.
std::map<std::string, std::vector<std::string>> csvRows(const std::string& csv, std::vector<std::string>& header) {
    std::map<std::string, std::vector<std::string>> rows;
    bool first = true;
    for (std::string line : outputLines(csv)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1) {
            fields.push_back(line.substr(start, comma - start));
        }
        fields.push_back(line.substr(start));
        if (first) header = fields;
        else rows[fields[0]] = fields;
        first = false;
    }
    return rows;
}

std::vector<std::string> expectedRow(const std::string& date, const ExpectedDay& day) {
    std::vector<std::string> row = {date, std::to_string(day.calls), std::to_string((day.seconds + 30) / 60)};
    for (const long end : day.ends) row.push_back(std::to_string(end));
    const int hour = day.busiestHour();
    row.insert(row.end(), {std::to_string(day.databaseUses), std::to_string(day.downloads),
                           hour < 0 ? std::string() : std::to_string(hour), std::to_string(day.mostBusy),
                           std::to_string(day.turnedAway)});
    return row;
}

TEST(ZorvaReport, AMonthOfSeveralNodesIsReportedAsItsLogsWereWritten) {
    LogPlan plan;
    plan.days = 30;
    Board board(plan);
    const ToolRun csv = runTool(reportProgram, {"--csv", "-"}, board.root());
    ASSERT_EQ(csv.status, 0) << csv.errors;
    std::vector<std::string> header;
    const auto rows = csvRows(csv.output, header);
    EXPECT_EQ(header, (std::vector<std::string>{"date", "calls", "minutes_online", "logged_off", "carrier_dropped",
                                                "time_limit", "idle", "ended_by_system", "failure", "no_end_line",
                                                "database_uses", "downloads", "busiest_hour", "most_nodes_busy",
                                                "turned_away"}));
    // Every day of the month's 30, and the 31st, whose first minutes a
    // caller of the last evening was still on.
    EXPECT_EQ(rows.size(), board.expected.days.size());
    for (const auto& [date, day] : board.expected.days) {
        ASSERT_EQ(rows.count(date), 1U) << date;
        EXPECT_EQ(rows.at(date), expectedRow(date, day)) << date;
    }
    for (int end = 0; end < logEnds; ++end) EXPECT_GT(board.expected.ends()[static_cast<std::size_t>(end)], 0) << end;

    // Each line that cannot be read is named, with its log and line.
    for (const auto& [file, line] : board.expected.unreadable) {
        EXPECT_NE(csv.errors.find("zorva-report: LOGS\\" + file + " line " + std::to_string(line) + ": "),
                  std::string::npos)
            << file << " line " << line << "\n" << csv.errors;
    }
    EXPECT_EQ(outputLines(csv.errors).size(), board.expected.unreadable.size()) << csv.errors;

    // The report for the terminal: the totals, the ends, the top items.
    const ToolRun text = runTool(reportProgram, {}, board.root());
    ASSERT_EQ(text.status, 0) << text.errors;
    EXPECT_NE(text.output.find(": 5 logs, " + std::to_string(board.expected.lines) + " lines, 2026-03-01 to 2026-03-31"),
              std::string::npos)
        << text.output;
    EXPECT_NE(text.output.find("How the " + std::to_string(board.expected.calls()) + " sessions ended"),
              std::string::npos);
    const auto ends = board.expected.ends();
    const char* const endNames[] = {"logged off", "carrier dropped", "time limit", "idle", "ended by the system",
                                    "a failure", "no end line"};
    for (int end = 0; end < logEnds; ++end) {
        char line[80];
        std::snprintf(line, sizeof line, "  %-22s %8ld ", endNames[end], ends[static_cast<std::size_t>(end)]);
        EXPECT_NE(text.output.find(line), std::string::npos) << line << "\n" << text.output;
    }
    std::pair<std::string, long> top{"", 0};
    for (const auto& [item, times] : board.expected.downloadsByItem) {
        if (times > top.second) top = {item, times};
    }
    // Items as the sysop's terminal shows them: CP437 in UTF-8, UTF-8 as it is.
    std::string shown = top.first;
    if (shown.find('\xC3') == std::string::npos) {
        shown.clear();
        for (const char c : top.first) shown += c == '\x8e' ? "\xC3\x84" : c == '\x84' ? "\xC3\xA4" : std::string(1, c);
    }
    EXPECT_NE(text.output.find(std::to_string(top.second) + "  " + shown + "\n"), std::string::npos) << text.output;
    EXPECT_NE(text.output.find("K\xC3\xA4se und Brot\n"), std::string::npos) << "CP437 shown in UTF-8";
    EXPECT_NE(text.output.find("K\xC3\xA4se aus dem Allg\xC3\xA4u\n"), std::string::npos) << "UTF-8 as it is";
    EXPECT_NE(text.output.find("Lines that could not be read: " + std::to_string(board.expected.unreadable.size())),
              std::string::npos);
}

TEST(ZorvaReport, OnlyTheDaysAskedForCount) {
    Board board;
    const ToolRun run = runTool(reportProgram, {"--since", "2026-03-07", "--until", "2026-03-13", "--csv", "-"},
                                board.root());
    ASSERT_EQ(run.status, 0) << run.errors;
    std::vector<std::string> header;
    const auto rows = csvRows(run.output, header);
    ASSERT_EQ(rows.size(), 7U);
    for (const auto& [date, fields] : rows) EXPECT_EQ(fields, expectedRow(date, board.expected.days.at(date))) << date;

    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } refused[] = {
        {{"--since", "2026-02-30"}, "zorva-report: --since 2026-02-30: not a date"},
        {{"--until"}, "zorva-report: --until needs a value"},
        {{"--weekly"}, "zorva-report: unknown option --weekly"},
        {{"--html", "/nonexistent/report.html"}, "zorva-report: /nonexistent/report.html: No such file or directory"},
    };
    for (const auto& r : refused) {
        const ToolRun bad = runTool(reportProgram, r.arguments, board.root());
        EXPECT_EQ(bad.status, 2) << r.error;
        EXPECT_NE(bad.errors.find(r.error), std::string::npos) << bad.errors;
    }
}

TEST(ZorvaReport, ThePageHoldsEveryPlotAndLoadsNothing) {
    Board board;
    // The page is named from where the sysop is, not from the board.
    TempDir here;
    const ToolRun run = runTool(reportProgram, {"--html", "report.html", board.root().string()}, here.path());
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::string html = readFile(here.path() / "report.html");
    for (const char* plot : {"calls-per-day", "calls-per-hour-of-the-week", "nodes-busy", "ends-by-kind"}) {
        EXPECT_NE(html.find("<figure id=\"" + std::string(plot) + "\"><figcaption>"), std::string::npos) << plot;
    }
    EXPECT_NE(html.find("<div id=\"calls\"><b>" + std::to_string(board.expected.calls()) + "</b>"), std::string::npos);
    for (const char* outside : {"<script", "src=", "href=", "url(", "@import"}) {
        EXPECT_EQ(html.find(outside), std::string::npos) << outside;
    }
    // The texts of the logs, escaped: a database named with a quote.
    EXPECT_NE(html.find("Books, &quot;old&quot; and new"), std::string::npos);
}

// Logs that cannot all be read: the report has the rest, the sysop hears
// of each, and no file of the board is written.
TEST(ZorvaReport, LogsThatCannotBeReadAreToldAndTheRestReported) {
    LogPlan plan;
    plan.days = 3;
    plan.mistakes = false;
    {
        Board board(plan);
        fs::create_directory(board.root() / "LOGS" / "ZORVA9.LOG");  // a directory, not a log
        const ToolRun run = runTool(reportProgram, {"--csv", "-"}, board.root());
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.errors, "");
        std::vector<std::string> header;
        EXPECT_EQ(csvRows(run.output, header).size(), 3U);
    }
    {
        Board board(plan);
        std::string configuration = readFile(board.root() / "ZORVA.CFG");
        configuration.replace(configuration.find("LOGFILE LOGS"), 12, "LOGFILE NOSUCH");
        writeFile(board.root() / "ZORVA.CFG", configuration);
        const ToolRun run = runTool(reportProgram, {}, board.root());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.errors, "zorva-report: the log directory NOSUCH\\ of LOGFILE NOSUCH\\ZORVA: no such file\n");
        EXPECT_NE(run.output.find(": 0 logs, 0 lines"), std::string::npos) << run.output;
    }
    if (::geteuid() != 0) {
        Board board(plan);
        fs::permissions(board.root() / "LOGS" / "ZORVA2.LOG", fs::perms::none);
        const ToolRun run = runTool(reportProgram, {}, board.root());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.errors, "zorva-report: LOGS\\ZORVA2.LOG: permission denied (error 70); the report has what was "
                              "read of it\n");
    }
    {
        TempDir empty;
        const ToolRun run = runTool(reportProgram, {}, empty.path());
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.errors.find("no ZORVA.CFG here") != std::string::npos) << run.errors;
    }
}

}  // namespace
}  // namespace zorva::testing::tools
