/*
 * Writes made-up activity logs and counts, in the same pass, what a reader of them should find.
 * writeActivityLogs owns the ExpectedBoard; one Generator refers to it and adds to it while making
 * each node's blocks of lines, and writeBlocks then numbers, joins and writes them. The draws
 * share one random sequence, so adding, dropping or moving a draw changes the sessions after it.
 * The busiest minutes can be worked out only when the nodes are done, and line numbers only when a
 * node's blocks stand in their final order.
 */
#include "support/activity_logs.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <unordered_map>

#include "support/fixtures.h"

namespace zorva::testing {

// max_element returns the first of equals, hence the earliest hour: three calls at 9 and three at
// 14 give 9. A highest count of zero means no calls.
int ExpectedDay::busiestHour() const {
    const auto most = std::max_element(callsByHour.begin(), callsByHour.end());
    return *most == 0 ? -1 : static_cast<int>(most - callsByHour.begin());
}

long ExpectedBoard::calls() const {
    long calls = 0;
    for (const auto& [date, day] : days) calls += day.calls;
    return calls;
}

std::array<long, logEnds> ExpectedBoard::ends() const {
    std::array<long, logEnds> ends{};
    for (const auto& [date, day] : days) {
        for (int n = 0; n < logEnds; ++n) ends[static_cast<std::size_t>(n)] += day.ends[static_cast<std::size_t>(n)];
    }
    return ends;
}

namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

// The values index ExpectedDay::ends, from 0 for loggedOff to 6 for noEndLine, so their order must
// stay that of the report's columns and their number equal to logEnds.
enum End { loggedOff, carrierDropped, timeLimit, idle, endedBySystem, failure, noEndLine };

std::string isoDate(sys_days day) {
    const year_month_day date{day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

std::string logDate(sys_days day) {
    const year_month_day date{day};
    char text[32];
    std::snprintf(text, sizeof text, "%02u-%02u-%04d", static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(date.year()));
    return text;
}

std::string logTime(long secondsOfDay) {
    char text[32];
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", secondsOfDay / 3600, secondsOfDay / 60 % 60,
                  secondsOfDay % 60);
    return text;
}

const std::string indent(12, ' ');

// What callers use: databases and items with CP437 and UTF-8 bytes among
// them, as language files and indexes hold them.
const char* const databases[] = {"Pets and their care", "Radio and modems", "K\x84se und Brot",
                                 "K\xC3\xA4se aus dem Allg\xC3\xA4u", "Books, \"old\" and new"};
// Entry 0 goes with English sessions, 1 and 2 with German ones. The f is written \x66 because a
// plain f after \x84 would be read as another hex digit.
const char* const idleTexts[] = {"Are you asleep?", "Bist du eingeschlafen?", "Schl\x84\x66st du?"};

// session passes 0 to 59. The plain names wrap at 40, so 5 and 45 both give ITEM6 and an item can
// be counted more than once.
std::string item(unsigned n) {
    if (n % 11 == 3) return "DB\\K\x8eSE\\R\x84UCHER.TXT";
    if (n % 11 == 7) return "DB\\K\xC3\x84SE\\MILD.TXT";
    return "DB\\PETS\\ITEM" + std::to_string(n % 40 + 1) + ".TXT";
}

struct Line {
    std::string text;
    bool unreadable = false;
    bool lineEnd = true;
};
using Block = std::vector<Line>;

class Generator {
public:
    Generator(const LogPlan& plan, ExpectedBoard& expected)
        : plan_(plan), expected_(expected), random_(plan.seed),
          first_(sys_days{std::chrono::year{plan.year} / plan.month / plan.day}) {}

    // A remainder instead of a standard distribution, whose algorithm is left to each library.
    // Zero gives 0 without a draw and so avoids a division by zero.
    unsigned below(unsigned n) { return n == 0 ? 0 : static_cast<unsigned>(random_() % n); }

    // The day's sessions of one node.
    Block day(int node, int index) {
        Block block;
        const long slot = 86400 / plan_.sessionsPerNodeAndDay;
        for (int s = 0; s < plan_.sessionsPerNodeAndDay; ++s) {
            const long slotStart = s * slot;
            // The day's first session starts at 00:12:00 or later, because the day before may have
            // left one running on this node until 00:10:00.
            long start = slotStart + (s == 0 ? 720 : 60) + below(static_cast<unsigned>(slot / 4));
            // While room is at least 1, the session ends 121 seconds or more before the next slot,
            // and the next one starts at least 60 seconds into it, so they share no minute. The
            // clamp keeps a negative room from becoming a huge unsigned number.
            const long room = slotStart + slot - 120 - start - 30;
            long duration = 30 + below(static_cast<unsigned>(std::clamp(room, 1L, 5400L)));
            // Now and then the last caller of the day is still on at midnight.
            if (node == 1 && index % 5 == 4 && s == plan_.sessionsPerNodeAndDay - 1) {
                start = 86400 - 600;
                duration = 1200;
            }
            session(block, node, index, start, duration, s);
        }
        return block;
    }

    void session(Block& block, int node, int index, long start, long duration, int number) {
        const sys_days date = first_ + days{index};
        ExpectedDay& day = expected_.days[isoDate(date)];
        ++day.calls;
        day.seconds += duration;
        ++day.callsByHour[static_cast<std::size_t>(start / 3600)];
        const long dayMinute = static_cast<long>(index) * 1440;
        // First and last minute both count. The key is the minute since the plan's first day,
        // shared by the nodes: the overnight session of index 4 covers 4 * 1440 + 1430 = 7190 to
        // 7210, and from 7200 on it counts for the next day.
        for (long minute = start / 60; minute <= (start + duration) / 60; ++minute) ++busy_[dayMinute + minute];

        block.push_back({logDate(date) + ", " + logTime(start) + " -- Zorva started on PORT:" + std::to_string(node)});
        // The remainder carries a time past midnight into the next day: 85800 + 1200 becomes 600,
        // written 00:10:00.
        const auto at = [&](long offset) { return indent + logTime((start + offset) % 86400); };
        const unsigned draw = below(100);
        const End end = draw < 50   ? loggedOff
                        : draw < 65 ? carrierDropped
                        : draw < 73 ? timeLimit
                        : draw < 85 ? idle
                        : draw < 90 ? endedBySystem
                        : draw < 95 ? failure
                                    : noEndLine;
        // The events of the session, spread over its time.
        std::vector<std::string> events;
        const bool german = below(5) == 0;
        if (german) events.push_back(" -- Language: GERMAN");
        const unsigned uses = below(3);
        for (unsigned u = 0; u < uses; ++u) {
            const std::string database = databases[below(std::size(databases))];
            events.push_back(" -- used " + database);
            ++day.databaseUses;
            ++expected_.usesByDatabase[database];
            for (unsigned d = below(3); d > 0; --d) {
                const std::string path = item(below(60));
                events.push_back(" - Download: " + path);
                ++day.downloads;
                ++expected_.downloadsByItem[path];
            }
        }
        const bool logoFailure = below(10) == 0;
        if (logoFailure) {
            block.push_back({" +++ERROR 53 IN LINE  500"});
            block.push_back({" +++Error reading LOGO file"});
        }
        // A line the door never writes, in the middle of a session.
        if (plan_.mistakes && node == 1 && index == 3 && number == 0) {
            block.push_back({indent + "10:1", true});
        }
        // The time is well formed and only the text is unknown. Planted lines draw no random
        // numbers, so a plan has the same sessions with and without mistakes.
        if (plan_.mistakes && node == 1 && index == 4 && number == 0) {
            block.push_back({at(0) + " -- Chat with the sysop", true});
        }
        const long count = static_cast<long>(events.size());
        for (long e = 0; e < count; ++e) {
            // Two events in 600 seconds fall at 200 and 400; even the last one stays before the
            // end, so the end line keeps the latest time.
            block.push_back({at(duration * (e + 1) / (count + 1)) + events[static_cast<std::size_t>(e)]});
            if (events[static_cast<std::size_t>(e)].starts_with(" -- used") && below(20) == 0) {
                block.push_back({" +++ERROR 53 IN LINE  1300"});
            }
        }
        switch (end) {
            case loggedOff: block.push_back({at(duration) + " -- Logged off"}); break;
            case carrierDropped: block.push_back({at(duration) + " -- Carrier dropped..."}); break;
            case timeLimit: block.push_back({at(duration) + " -- Time limit reached"}); break;
            case idle: block.push_back({at(duration) + " -- " + idleTexts[german ? 1 + below(2) : 0]}); break;
            case endedBySystem: block.push_back({at(duration) + " -- Ended by the system"}); break;
            case failure:
            case noEndLine:
                // The last line with a time: the session's end as far as the log knows.
                block.push_back({at(duration) + " -- used " + databases[0]});
                // A reader sees this as a use like the others, so it must be counted. Without a
                // line at the full duration the log could not account for the seconds already
                // added to the day.
                ++day.databaseUses;
                ++expected_.usesByDatabase[databases[0]];
                if (end == failure) block.push_back({" +++ERROR 6 IN LINE  1100"});
                break;
        }
        ++day.ends[static_cast<std::size_t>(end)];
        // Lines between sessions that no door of this version wrote.
        if (plan_.mistakes && node == 1 && number == 0) {
            // A reader must not let these lines alter the session before them. Only lines really
            // made are marked: a plan of six days has this one but not the next two.
            if (index == 5) block.push_back({std::string(40000, 'x'), true});
            if (index == 6) block.push_back({logDate(date) + ", 10:00:00 -- Zorva 1.9 started", true});
            if (index == 7) block.push_back({"\xC3\xA4\xC3\xB6\xC3\xBC \x84\x94\x81", true});
        }
    }

    void turnedAway(Block& block) {
        for (int index = 0; index < plan_.days; ++index) {
            const sys_days date = first_ + days{index};
            for (int n = 0; n < plan_.turnedAwayPerDay; ++n) {
                // From noon in steps of 420 seconds with 0 to 299 added, so the times always rise.
                // Up to 103 a day stay before midnight: the last is at most 43200 + 42840 + 299 =
                // 86339.
                const long time = 43200 + 420L * n + below(300);
                std::string line = logDate(date) + ", " + logTime(time) + " -- Turned away: all " +
                                   std::to_string(plan_.nodes) + " nodes in use";
                if (below(4) != 0) line += "; a caller from 198.51.100." + std::to_string(below(5) + 1) + " port 4" +
                                           std::to_string(below(1000));
                block.push_back({line});
                ++expected_.days[isoDate(date)].turnedAway;
            }
        }
    }

    // The most sessions in one minute, per day.
    void busyDays() {
        // An overnight session on the plan's last day, as with five days, adds an entry for the
        // day after, with no calls but mostBusy 1.
        for (const auto& [minute, sessions] : busy_) {
            ExpectedDay& day = expected_.days[isoDate(first_ + days{minute / 1440})];
            day.mostBusy = std::max(day.mostBusy, sessions);
        }
    }

private:
    const LogPlan& plan_;
    ExpectedBoard& expected_;
    std::mt19937 random_;
    sys_days first_;
    std::unordered_map<long, int> busy_;
};

void writeBlocks(const std::filesystem::path& directory, const std::string& name, const std::vector<Block>& blocks,
                 ExpectedBoard& expected) {
    std::string text;
    long number = 0;
    for (const auto& block : blocks) {
        for (const auto& line : block) {
            ++number;
            text += line.text;
            if (line.lineEnd) text += "\r\n";
            if (line.unreadable) expected.unreadable.emplace_back(name, number);
        }
    }
    expected.lines += number;
    expected.files.push_back(name);
    writeFile(directory / name, text);
}

}  // namespace

ExpectedBoard writeActivityLogs(const std::filesystem::path& directory, const std::string& prefix,
                                const LogPlan& plan) {
    ExpectedBoard expected;
    Generator generator(plan, expected);
    for (int node = 1; node <= plan.nodes; ++node) {
        // A silent node is skipped before anything is drawn or counted, so its log is neither
        // written nor listed in files.
        if (std::find(plan.silentNodes.begin(), plan.silentNodes.end(), node) != plan.silentNodes.end()) continue;
        std::vector<Block> blocks;
        // A line of a session whose first line is not there: the log begins
        // in the middle of one.
        if (plan.mistakes && node == 2) blocks.push_back({{"            09:00:00 -- Logged off", true}});
        for (int index = 0; index < plan.days; ++index) blocks.push_back(generator.day(node, index));
        // A node whose days were appended out of order.
        if (plan.mistakes && node == 3 && plan.days > 11) std::swap(blocks[10], blocks[11]);
        // The last line cut short, as by a full disk.
        if (plan.mistakes && node == 1) blocks.push_back({{"            23:5", true, false}});
        // Must come after the swap of node 3's days, so that the numbers noted for unreadable
        // lines fit the file. The daily counts are kept by date and do not change with the order.
        writeBlocks(directory, prefix + std::to_string(node) + ".LOG", blocks, expected);
    }
    std::vector<Block> board(1);
    generator.turnedAway(board[0]);
    if (plan.turnedAwayPerDay > 0) writeBlocks(directory, prefix + "BOARD.LOG", board, expected);
    // Must follow the last call of day, which fills busy_; any earlier and the remaining nodes
    // would be missing from the maximum.
    generator.busyDays();
    return expected;
}

}  // namespace zorva::testing
