// Whether a full-text index can be trusted: the quick look with which a
// door and the indexer open one, and the whole reading of zorva-check.
//
// Principles of operation: Xapian opens an index that has lost a table it
// creates lazily (the positions, the texts' data) and answers from it as
// from an index that never had one: phrases become plain AND searches, the
// match list blank titles. The quick look catches that in a few reads: the
// layout the index says it has, and in each of its databases the first
// text, which must have its data and, where the index was built with
// positions, the positions of its words. The whole reading goes through
// every table: Xapian's own check of each database's structure, where it
// runs (under AddressSanitizer it reports a fault in Xapian's own cleaning
// up, so there the reading below stands alone), then every term's postings,
// every text's data and terms, and the positions of the first words of
// each text.
#pragma once

#include <string>
#include <vector>
#include <xapian.h>

namespace zorva::full_text {

// What makes the opened index untrustworthy, in words; empty when nothing
// does. Throws what Xapian throws for a table it cannot read.
std::string untrustworthy(const Xapian::Database& database);

// The Xapian databases of the index at `path` (ZORVA.FTX): itself, or the
// local databases that its stub names. Remote ones are left to their server.
std::vector<std::string> localDatabases(const std::string& path);

// Reads the whole index at `path`; returns what is wrong, each in words
// (empty: nothing). `texts` is set to the texts read.
std::vector<std::string> readWholeIndex(const std::string& path, long& texts) noexcept;

}  // namespace zorva::full_text
