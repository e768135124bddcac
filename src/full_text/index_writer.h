// The full-text index of a database, kept by Xapian: the writer, with
// which zorva-index builds and updates it (the reader is xapian_index.h,
// whose opening paragraph tells the index's layout).
//
// Principles of operation: one writer at a time (Xapian's lock), inside
// one transaction that Xapian commits in one step, so the doors see the
// index as it was before or as it is after. A new index is built under a
// name of its own (ZORVA.FTX.new-<pid>) and renamed into place once it is
// whole; an index never committed leaves nothing behind.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "full_text/full_text.h"

namespace zorva::full_text {

// What the indexer puts into the index for one text, in CP437.
struct FullTextText {
    std::string file;         // relative to the database, DOS style (VEG\TOMATO.TXT)
    std::string title;
    std::string description;  // the words of its description, if it has one
    std::string body;         // what the viewer shows: the heading line and the text
    std::string stamp;        // changes whenever the text or its title does
};

// An update of the index of one database: open, put and drop, commit.
class FullTextWriter {
public:
    FullTextWriter();
    ~FullTextWriter();
    FullTextWriter(const FullTextWriter&) = delete;
    FullTextWriter& operator=(const FullTextWriter&) = delete;

    // Opens the index of the database directory `hostDirectory` for an
    // update, or begins a new one when there is none, with the stems of
    // `languages` (names Xapian knows). Returns 0 or a failure code and
    // what went wrong (55: another indexer is at work on it).
    int open(const std::string& hostDirectory, const std::vector<std::string>& languages, std::string& problem);
    // The stamps of the texts in the index, by file; empty for a new index.
    const std::map<std::string, std::string>& stamps() const { return stamps_; }
    // The index holds the stems of other languages than asked for, or is
    // of an older layout: every text needs to be put anew.
    bool needsEveryText() const { return everyText_; }
    bool isNew() const { return isNew_; }
    // Adds the text, or replaces the text of the same file; takes a text
    // out. Each returns 0 or a failure code and what went wrong.
    int put(const FullTextText& text, std::string& problem);
    int drop(const std::string& file, std::string& problem);
    // Makes the update visible to the doors at once, or a new index
    // appear. Returns 0 or a failure code and what went wrong.
    int commit(std::string& problem);
    // Texts in the index after the commit: 0 and `count`, or a failure
    // code and what went wrong.
    int textCount(long& count, std::string& problem) const;

private:
    void putText(const FullTextText& text);
    struct State;
    std::unique_ptr<State> state_;
    std::map<std::string, std::string> stamps_;
    bool everyText_ = false;
    bool isNew_ = false;
};

// The longest file name a text may have in the index (its unique term).
inline constexpr std::size_t fullTextNameLimit = 240;

}  // namespace zorva::full_text
