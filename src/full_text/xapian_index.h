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
// ZORVA.FTX is one Xapian database, or a stub (the file XAPIANDB in it)
// that names several kept side by side; Xapian reads both alike. One
// writer, many readers: the indexer (index_writer.h) never writes an index
// a door may have open, it builds the next one beside it and puts it in
// place in one step, so a door sees the index as it was before or as it is
// after, never between; a door keeps the one it opened while its caller
// stays in the database.
//
// Every answer is bounded (answer_query.h: its words, its wildcards), and so
// is the count of its matches: up to `exactCount` matching texts are
// counted one by one, within Xapian's time limit (`searchSeconds`); beyond,
// and for phrases (whose every match is checked at the words' positions),
// the total is Xapian's estimate, and said to be one.
// An index that has lost what answers need (its positions, the names of its
// texts) is refused when it is opened, as a damaged one, rather than
// answering wrongly.
//
// The door reaches this reader through the engine's module
// (engine_loader.h); the sysop's tools, the tests and the benchmarks link
// it in and open an index directly.
#pragma once

#include <memory>
#include <string>

#include "full_text/full_text.h"

namespace zorva::full_text {

// The longest the matches of an answer are counted one by one, and the
// most so counted; more are estimated.
inline constexpr double searchSeconds = 0.03;
inline constexpr int exactCount = 10000;

// Opens the index at `hostPath` (a ZORVA.FTX directory), counting the
// matches of an answer one by one for at most `countSeconds`. Returns 0, or
// a failure code and what went wrong.
int openFullTextIndex(const std::string& hostPath, std::unique_ptr<FullTextIndex>& index, std::string& problem,
                      double countSeconds = searchSeconds) noexcept;

// The name by which Xapian knows the stemmer of a language (english for
// english or en), or an empty text when it knows none or for "none".
std::string stemmerName(const std::string& language);

}  // namespace zorva::full_text
