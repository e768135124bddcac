// The full-text index of a database, kept by Xapian.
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
// One writer, many readers: the indexer changes the index inside one
// transaction, which Xapian commits in one step, so a door sees the index
// as it was before or as it is after, never between. A door whose revision
// an indexer overtakes meanwhile reopens the index and asks again. A new
// index is built under a name of its own and renamed into place once it
// is whole.
//
// Xapian reads and writes its files itself. That makes this the one part of
// the program besides the host files that touches the disk, so it lives
// here, with the platform: the door core sees only the FullTextIndex
// interface, which the platform opens by the DOS name of the database. The
// door itself reaches this engine as a module (full_text_engine.h); the
// sysop's tools link it in.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/full_text.h"

namespace zorva::host {

// The most wildcard expansions of one word*: the most frequent terms.
inline constexpr int wildcardExpansions = 100;

// Opens the index at `hostPath` (a ZORVA.FTX directory). Returns 0, or a
// failure code and what went wrong.
int openFullTextIndex(const std::string& hostPath, std::unique_ptr<FullTextIndex>& index, std::string& problem);

// The name by which Xapian knows the stemmer of a language (english for
// english or en), or an empty text when it knows none or for "none".
std::string stemmerName(const std::string& language);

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
    // Texts in the index after the commit.
    long textCount() const;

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

}  // namespace zorva::host
