// The full-text index of a database, kept by Xapian: the reader.
//
// Principles of operation: the index is a Xapian database in the directory
// ZORVA.FTX of the database directory; its presence makes the database a
// full-text one. Each text is one document: its data is the file name (the
// DOS name relative to the database) and the title, its unique term "Q" and
// the file name, its value 0 a stamp (size, time, title) that tells the
// indexer whether the text changed. Words are folded (searchFolded) before
// Xapian sees them, in the texts and in the callers' answers alike. The
// words themselves are positional terms (for phrases and word*); their
// stems are added once for each language the index was built for, as "Z",
// the language's name, ":" and the stem, so one index serves callers of
// every language of the installation, each with the stemmer of their own.
// BM25 ranks; the title's words weigh more than the body's.
//
// One writer, many readers: the indexer (index_writer.h) changes the index
// inside one transaction, which Xapian commits in one step, so a door sees
// the index as it was before or as it is after, never between. A door
// whose revision an indexer overtakes meanwhile reopens the index and asks
// again.
//
// The door reaches this reader through the engine's module
// (engine_loader.h); the sysop's tools, the tests and the benchmarks link
// it in and open an index directly.
#pragma once

#include <memory>
#include <string>

#include "full_text/full_text.h"

namespace zorva::full_text {

// The most wildcard expansions of one word*: the most frequent terms.
inline constexpr int wildcardExpansions = 100;

// Opens the index at `hostPath` (a ZORVA.FTX directory). Returns 0, or a
// failure code and what went wrong.
int openFullTextIndex(const std::string& hostPath, std::unique_ptr<FullTextIndex>& index, std::string& problem) noexcept;

// The name by which Xapian knows the stemmer of a language (english for
// english or en), or an empty text when it knows none or for "none".
std::string stemmerName(const std::string& language);

}  // namespace zorva::full_text
