// The three engines of the side-by-side search benchmark, over one corpus:
// ZORVA's full-text index as the door uses it, a plain Xapian indexer and
// SQLite FTS5.
//
// Principles of operation: each index is built by a process of its own
// (zorva-index --full-text; this benchmark's program started again as the
// plain Xapian or the FTS5 indexer), pinned to four processors, so that its
// time and its peak memory are its own. The answers are then asked of all
// three in this process, one engine after the other, with the same words:
// each engine gets them as its own query language reads them (the door's
// capitals in CP437 for ZORVA, small letters for Xapian's parser, quoted
// terms for FTS5's MATCH).
//
//   ZORVA         FullTextIndex::search with the door's limit of matches,
//                 then FullTextIndex::match for the first page, as the door.
//   plain Xapian  the whole item (heading line and text) through one
//                 TermGenerator with positions and the English stemmer,
//                 STEM_SOME; one QueryParser for the run, AND between words,
//                 phrases, word*, -word and OR; BM25; the first page.
//   SQLite FTS5   a contentless table (title, body) with the porter
//                 tokenizer over unicode61 and a table of the file names
//                 by row, filled in one transaction; MATCH ordered by rank
//                 (bm25, each column scored on its own); the first page.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zorva::bench {

// What an engine found for one answer.
struct EngineAnswer {
    std::vector<std::string> files;  // the first page, the best first, with / between folders
    long total = -1;                 // matches in all as the engine tells them, -1 where it does not
    std::string suggestion;          // ZORVA's offer of a near spelling, in small letters
    bool failed = false;             // the engine refused the answer
};

class SearchEngine {
public:
    virtual ~SearchEngine() = default;
    // `answer` as a caller types it (UTF-8; words, "phrases", word*);
    // `language` the caller's (english, german).
    virtual void ask(const std::string& answer, const std::string& language, int page, EngineAnswer& result) = 0;
};

enum class EngineKind { zorva, xapian, fts5 };
inline constexpr EngineKind engineKinds[] = {EngineKind::zorva, EngineKind::xapian, EngineKind::fts5};
const char* engineName(EngineKind kind);
// Empty when the engine is built in; else why not.
std::string engineMissing(EngineKind kind);

// Where each engine's index of the corpus in `root` lives.
std::filesystem::path indexPath(EngineKind kind, const std::filesystem::path& root, const std::filesystem::path& database);

// What a build cost, from wait4.
struct BuildCost {
    bool ran = false;
    std::string problem;          // why it failed, with its output
    double seconds = 0;           // from the start to its end
    double cpuSeconds = 0;        // user and system time
    long peakKilobytes = 0;       // ru_maxrss
    long indexBytes = 0;
};

// Builds the engine's index of the texts named in `names` (one a line,
// relative to `database`) in a process of its own, pinned to `cores`
// processors. `self` is this program, started again for the plain Xapian
// and the FTS5 indexer.
BuildCost buildIndex(EngineKind kind, const std::string& self, const std::string& indexer,
                     const std::filesystem::path& root, const std::filesystem::path& database,
                     const std::filesystem::path& names, int cores);

// The indexers of the child processes: 0, or 1 with the reason on standard error.
int runXapianIndexer(const std::filesystem::path& database, const std::filesystem::path& names,
                     const std::filesystem::path& index);
int runFts5Indexer(const std::filesystem::path& database, const std::filesystem::path& names,
                   const std::filesystem::path& index);

std::unique_ptr<SearchEngine> openEngine(EngineKind kind, const std::filesystem::path& index, std::string& problem);

}  // namespace zorva::bench
