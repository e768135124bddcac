// The activity logs of a board as the door writes them, made up: days of
// sessions on several nodes, with every kind of end, the board's log of the
// callers turned away, and (when asked) the lines a reader of logs must
// count and name: half lines, lines of other forms, CP437 and UTF-8 bytes,
// a line far over the text limit, days out of order, a node without a log.
//
// Principles of operation: the sessions are drawn from a seeded generator
// of its own (std::mt19937, whose numbers the standard fixes), so the same
// plan makes the same logs everywhere; while it writes them it counts what
// a report must find, on its own terms: per day the calls, the seconds
// online, the ends, the databases used, the downloads, the calls per hour,
// the most nodes busy in one minute and the callers turned away. The days
// are dated with std::chrono's calendar. One node's sessions never share a
// minute, so the nodes busy in a minute are the sessions in it.
#pragma once

#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zorva::testing {

struct LogPlan {
    int year = 2026;
    int month = 3;
    int day = 1;
    int days = 31;
    int nodes = 4;
    std::vector<int> silentNodes;  // nodes that took no call: no log at all
    int sessionsPerNodeAndDay = 6;
    int turnedAwayPerDay = 1;
    unsigned seed = 25;
    bool mistakes = true;
};

// The ends in the order of the report's columns: logged off, carrier
// dropped, time limit, idle, ended by the system, a failure, no end line.
inline constexpr int logEnds = 7;

struct ExpectedDay {
    long calls = 0;
    long seconds = 0;
    std::array<long, logEnds> ends{};
    long databaseUses = 0;
    long downloads = 0;
    long turnedAway = 0;
    std::array<long, 24> callsByHour{};
    int mostBusy = 0;
    // The hour most calls began in, the earliest of equals; -1 without calls.
    int busiestHour() const;
};

struct ExpectedBoard {
    std::map<std::string, ExpectedDay> days;  // by YYYY-MM-DD
    std::map<std::string, long> downloadsByItem;
    std::map<std::string, long> usesByDatabase;
    std::vector<std::string> files;  // the logs written, by name
    long lines = 0;
    // The lines a reader cannot read, by file and line (1, 2, ...).
    std::vector<std::pair<std::string, long>> unreadable;
    long calls() const;
    std::array<long, logEnds> ends() const;
};

// Writes the logs into `directory`, named by `prefix` (the LOGFILE of the
// board) as the door names them: the node's number and .LOG, and BOARD.LOG.
ExpectedBoard writeActivityLogs(const std::filesystem::path& directory, const std::string& prefix,
                                const LogPlan& plan);

}  // namespace zorva::testing
