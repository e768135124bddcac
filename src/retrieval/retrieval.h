// Information retrieval: the database menu, the index and the keyword
// search, the match list and the item viewer.
//
// Principles of operation: the screens nest as calls. `chooseDatabase` sets
// `databasePath` and calls `searchRepository`, which loads the database's
// ZORVA.IDX into the fixed table of 300 records and asks for keywords; each
// keyword fills the match list, which `showMatches` shows 20 to a page; a
// number opens the item in `viewItem`, which holds the whole text in memory
// as the lines of the caller's screen (a stored line wider than the screen
// is several of them) and pages through them. Tables are overwritten and never cleared, so only
// the entries up to their counts mean anything.
#pragma once

#include <cstddef>

namespace zorva {

inline constexpr int matchesPerPage = 20;
// The most matches a full-text search lists, the best first.
inline constexpr int fullTextLimit = 1000;
inline constexpr int firstPageLines = 19;  // under the two header lines
inline constexpr int pageLines = 22;
// The widest header line of an item: one column short of the screen's, so
// that its line end never follows a full row.
inline constexpr int headerWidth = 79;
// The caller's words in a text that a full-text search found: in this
// colour, or between two of this character where colour is off.
inline constexpr int markColour = 3;
inline constexpr char plainMark = '*';
// The most words marked in one item: an answer of a word that stands
// everywhere (a) marks no more, so that the marks add at most a few
// hundred kilobytes to the item.
inline constexpr int itemMarkLimit = 20000;
// The most of an item's text the viewer holds (a text is read whole; a
// longer one is shown up to here).
inline constexpr std::size_t itemTextLimit = 4U << 20;

}  // namespace zorva
