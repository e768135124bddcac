// A database's full-text index as the door sees it.
//
// Principles of operation: a database whose directory holds a full-text
// index is searched in full text: every word of its texts' titles,
// descriptions and bodies, several words at once, best matches first. The
// platform opens the index (the engine reads its own files), and the door
// asks it one question per answer of the caller. Both sides speak the
// door's CP437: the caller's answer goes in as typed, the files and titles
// of the matches come back as the match list shows them. The engine behind
// this interface parses the answer (words, "phrases", word*, -word, OR),
// ranks the texts and knows near spellings; no answer makes it fail, and
// every answer costs a bounded time and memory, whatever the index's size.
//
// The door reaches the engine as a module that it loads (engine_loader.h),
// the sysop's tools link it in (xapian_index.h, index_writer.h). Nothing
// thrown crosses this interface: its calls are noexcept and answer with a
// failure code. An index is used by one thread at a time.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zorva {

// The index in a database directory that makes the database a full-text one.
inline constexpr const char* fullTextIndexName = "ZORVA.FTX";

// One text that a search found: its file, a DOS name relative to the
// database directory, and its title.
struct FullTextMatch {
    std::string file;
    std::string title;
};

struct FullTextAnswer {
    int found = 0;           // matches held, the best first: at most the limit
    long total = 0;          // texts matching in all
    bool estimated = false;  // the total is an estimate (too many to count at once)
    // The caller's answer with a near spelling of a word that the index
    // holds in far more texts than the word typed (one typo away), which
    // finds texts, in CP437; else empty.
    std::string suggestion;
};

// A stretch of a line of a text, bytes `start` to `start + length`, that
// holds one of the caller's words.
struct TextMark {
    std::size_t start = 0;
    std::size_t length = 0;
    auto operator<=>(const TextMark&) const = default;
};

class FullTextIndex {
public:
    virtual ~FullTextIndex() = default;
    // Searches for the caller's answer with the words stemmed by `stemmer`
    // (a language's name: english, german, ...; "none" or one the index has
    // no stems for: the words as they stand), keeping at most `limit`
    // matches. An empty answer matches every text. An answer that costs
    // more than the engine's bounds gets the best matches found within
    // them. Returns 0, or a failure code with `problem` telling in words
    // what went wrong (a damaged index, a disk error).
    virtual int search(std::string_view answer, const std::string& stemmer, int limit, FullTextAnswer& result,
                       std::string& problem) noexcept = 0;
    // The file and title of match `position` (0 for the best) of the last
    // search; taken from the index when asked, so a search costs only the
    // matches shown. A text the index has dropped since comes back empty.
    // Returns 0, or a failure code with `problem`.
    virtual int match(int position, FullTextMatch& text, std::string& problem) noexcept = 0;
    // The stretches of `line` (a line of a text in CP437, as the viewer
    // shows it) that hold a word of the last search's answer, or a word of
    // the same stem in the language it was stemmed with, in order; none for
    // an answer of no words. Returns 0, or a failure code with `problem`.
    virtual int marks(std::string_view line, std::vector<TextMark>& found, std::string& problem) noexcept = 0;
};

}  // namespace zorva
