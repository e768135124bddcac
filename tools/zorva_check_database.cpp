// A database: its ZORVA.IDX read by the door's loadIndex and record by
// record, and the item files the records name.
#include <filesystem>
#include <memory>

#include "door.h"
#include "tool_support.h"
#include "zorva_check.h"

namespace zorva::tools {

namespace {

// Follows a database from its index to its item files and reports what callers would meet.
// checkDatabase turns to the full-text index first and goes on to ZORVA.IDX only when there is
// none. It then repairs or reports the index as text, lets the door's loadIndex try it when the
// line count allows, and takes the records three lines at a time. The helpers judge a single
// record or item name, and a record that fails one test is left at that finding.
std::string capitals(std::string text) {
    upcaseInPlace(text);
    return text;
}

// A record made of the column names of a table, as a spreadsheet exports it.
bool looksLikeHeader(const IndexRecord& record) {
    const std::string file = capitals(record.file);
    const std::string keywords = capitals(record.keywords);
    const std::string title = capitals(record.title);
    // Each field adds at most 1, and two must agree, so a real item may carry one of these words:
    // FILE, KEYWORDS, TITLE gives 3, while README.TXT with the title DESCRIPTION gives 1.
    int named = 0;
    for (const char* word : {"FILE", "FILENAME", "FILE NAME", "NAME", "ITEM"}) named += file == word ? 1 : 0;
    for (const char* word : {"KEYWORDS", "KEYWORD", "KEYS"}) named += keywords == word ? 1 : 0;
    for (const char* word : {"TITLE", "DESCRIPTION"}) named += title == word ? 1 : 0;
    return named >= 2;
}

// An item name that reaches out of the database directory: a drive, a
// leading separator, or a step up.
bool leavesDirectory(const std::string& name) {
    if (name.size() >= 2 && name[1] == ':') return true;
    if (!name.empty() && (name[0] == '\\' || name[0] == '/')) return true;
    std::size_t start = 0;
    // The bound includes the size, so an empty part behind a closing separator is still looked at
    // before start passes the end. A\..\B is cut into A and .. and refused there, though it would
    // come back inside; A..B is a single part and passes.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("\\/", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

void InstallationCheck::checkDatabase(const std::string& databasePath) {
    const std::string index = databasePath + "ZORVA.IDX";
    // Keyed by the canonical host path, so a database named in two spellings or through a symbolic
    // link is checked once. weakly_canonical accepts a path that does not exist, which lets a
    // missing database reach its own error below.
    if (!databasesSeen_.insert(std::filesystem::weakly_canonical(hostPathOf(databasePath)).string()).second) return;
    if (checkFullText(databasePath)) return;
    DosDate date;
    if (const std::string there = notAFile(index); !there.empty()) {
        error(index, 0, "is " + there + ": callers are told the database cannot be opened",
              "put the index in its place (zorva-index writes one)");
        return;
    }
    if (const int failure = os.findFile(index, date); failure == code::fileNotFound) {
        // Neither index: the database is named, not a file it never had.
        error(databasePath.substr(0, databasePath.size() - 1), 0,
              "no index, neither a full-text index (" + std::string(fullTextIndexName) +
                  ") nor a ZORVA.IDX: callers are told the database cannot be opened",
              "run zorva-index --full-text on the directory, or zorva-index for a classic database");
        return;
    } else if (failure != 0) {
        error(index, 0, "no index (" + codeText(failure) + "): callers are told the database cannot be opened",
              "run zorva-index on the directory (zorva-index --full-text for a full-text database)");
        return;
    }
    // Must come before the lines are read: with `fixing_` it may rewrite the index, and `lines`
    // would then hold the old text.
    if (!checkTextFile(index, TextKind::index)) return;

    std::vector<std::string> lines;
    if (const int code = readDosLines(os, index, lines); code != 0) {
        error(index, os.currentLine, "cannot be read (" + codeText(code) + ")", "");
        return;
    }
    std::size_t emptyAtEnd = 0;
    while (emptyAtEnd < lines.size() && lines[lines.size() - 1 - emptyAtEnd].empty()) ++emptyAtEnd;
    if (emptyAtEnd > 0) {
        // Lines count from 1: of 5 lines with 2 empty at the end, the first empty one is 5 - 2 + 1
        // = 4.
        const int first = static_cast<int>(lines.size() - emptyAtEnd + 1);
        // From here on the index counts as already repaired, so the empty lines do not also show
        // up as a record cut short.
        lines.resize(lines.size() - emptyAtEnd);
        std::string repaired;
        readDosFile(index, repaired);
        repaired = withoutEmptyLinesAtEnd(repaired);
        const std::string what = emptyAtEnd == 1 ? "an empty last line" : std::to_string(emptyAtEnd) + " empty lines at the end";
        if (fixing_) {
            writeRepaired(index, repaired, what + " removed");
        } else {
            error(index, first, what + ": the door takes it for a record and cannot open the database",
                  "run zorva-check --fix, or delete them");
        }
    }
    const std::size_t count = lines.size();
    if (count % 3 != 0) {
        error(index, static_cast<int>(count - count % 3 + 1),
              std::to_string(count) + " lines, not a multiple of 3: the last record is cut short and the door "
                                      "cannot open the database",
              "give every record its three lines: the item's file, its keywords, its title");
    }
    if (count / 3 > static_cast<std::size_t>(maxRecords)) {
        // With the 300 records of the message, the first line the door leaves unread is 3 * 300 +
        // 1 = 901.
        error(index, 3 * maxRecords + 1,
              std::to_string(count / 3) + " records: the door reads the first 300 and never offers the rest",
              "split the database in two");
    }
    // A record cut short or empty lines at the end would make the door fail for a cause reported
    // above.
    if (count % 3 == 0 && emptyAtEnd == 0) {
        // What the door itself makes of the index, for what the lines do not tell.
        const auto door = std::make_unique<Door>(os);
        door->databasePath = databasePath;
        try {
            door->loadIndex();
        } catch (const Failure& failure) {
            error(index, os.currentLine, "the door cannot load it (" + codeText(failure.code) + ")",
                  "callers are told the database cannot be opened");
        }
    }

    // The bound keeps all three lines inside the vector: 7 lines give the records at 0 and 3 and
    // leave the seventh alone. Records past the door's limit are still checked.
    for (std::size_t first = 0; first + 2 < count; first += 3) {
        const IndexRecord record{lines[first], lines[first + 1], lines[first + 2]};
        const int line = static_cast<int>(first + 1);
        if (looksLikeHeader(record)) {
            error(index, line, "a header line: the door shows it as a match", "delete these three lines");
            continue;
        }
        // An empty name would make the item path below the database directory itself.
        if (record.file.empty()) {
            error(index, line, "a record without a file name", "name the item's file, relative to the database");
            continue;
        }
        // Refused before the name is joined to the database path, so no file outside the directory
        // is looked at through such a name.
        if (leavesDirectory(record.file)) {
            error(index, line, "the item " + record.file + " is outside the database directory",
                  "name it relative to the database directory, and move the file there");
            continue;
        }
        const std::string item = databasePath + record.file;
        if (const std::string there = notAFile(item); !there.empty()) {
            error(index, line, "the item file " + record.file + " is " + there + ": callers are told nothing was found",
                  "put the item's file in its place, or correct the name, or delete the record");
            continue;
        }
        if (os.findFile(item, date) != 0) {
            error(index, line, "the item file " + record.file + " is not there: callers are told nothing was found",
                  "put the file there, or correct the name, or delete the record");
            continue;
        }
        checkTextFile(item, TextKind::page, "callers who pick it are told nothing was found");
    }
}

}  // namespace zorva::tools
