// The full-text index of a database, kept by Xapian: the writer, with
// which zorva-index builds and updates it (the reader is xapian_index.h,
// whose opening paragraph tells the index's layout).
//
// Principles of operation: the writer never changes an index that a door
// may have open. It builds the next one beside it, in ZORVA.FTX.new-<pid>,
// and puts it in place in one step (an exchange of the two directories,
// where the file system has it; else two renames a moment apart), so the
// doors see the index as it was before or as it is after. The texts are
// indexed by several workers at once, each into a database of its own
// that it writes out whenever it holds `flushBytes` of texts, so a build's
// memory is bounded whatever the number or size of the texts; the
// workers' databases are then merged by Xapian's compaction into the new
// index, which is as compact as an index can be. The index keeps no term
// lists (a third of its size), which only changing texts in place would
// need: an update that changes anything is a build of every text, the
// unchanged ones too, and an update that changes nothing writes nothing.
// An index that xapian-tcpsrv serves to other machines keeps them
// (`BuildOptions::served`): Xapian's remote backend reads a text's name
// through them. Before the texts are put, the writer learns from a sample
// of them which words are common, and keeps each two common words side by
// side in a text as a term of their own (word_pairs.h), for quick phrases.
// The index keeps no spelling data: the near spellings of an
// answer are looked up among its own words (near_spelling.h), so a library
// whose shards other machines serve has them too. An index of several
// databases kept side by side (shards) is a Xapian stub, ZORVA.FTX/XAPIANDB,
// naming them (ZORVA.FTX/S1, S2, ...): each is a merge of its own.
//
// One writer at a time: it holds a lock on the database directory; a
// build never finished leaves nothing behind (a later one clears what a
// killed one left).
#pragma once

#include <cstddef>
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

struct BuildOptions {
    int shards = 0;   // databases kept side by side; 0: as the index has them (1 for a new one)
    int workers = 0;  // texts indexed at once; 0: one for each core, at most maxWorkers
    // Kept with Xapian's term lists, so that xapian-tcpsrv can serve the
    // index to the doors of other machines (the remote backend reads a
    // text's name through them); an index built so stays so.
    bool served = false;
};

// The most workers, and the texts that all of them together hold before
// they write them out: Xapian holds about 16 bytes for each byte of text
// until then.
inline constexpr int maxWorkers = 4;
inline constexpr std::size_t flushBytes = 4 * 1024 * 1024;

// The next index of one database: open, put (and drop), commit.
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
    int open(const std::string& hostDirectory, const std::vector<std::string>& languages, std::string& problem,
             const BuildOptions& options = {});
    // The stamps of the texts in the index, by file; empty for a new index.
    const std::map<std::string, std::string>& stamps() const { return stamps_; }
    // Every text is new to the index, whatever its stamp: the index is of an
    // older layout, holds the stems of other languages than asked for or
    // another number of shards, or cannot be trusted. Otherwise an update
    // with a text new, changed or gone puts every text, and one without
    // none.
    bool needsEveryText() const { return everyText_; }
    bool isNew() const { return isNew_; }
    // Why the index in place cannot be trusted (and is built anew); empty
    // when it can.
    const std::string& distrust() const { return distrust_; }
    // The workers that may put texts at once, numbered from 0.
    int workers() const;
    int shards() const;
    bool served() const;
    // Learns from a text which words are common (word_pairs.h), before any
    // text is put: a sample of the texts, evenly drawn, about `commonSample`
    // of them; worker `worker` learns from it, as for put. Returns 0 or a
    // failure code and what went wrong.
    int learn(int worker, const FullTextText& text, std::string& problem);
    // Puts a text into the next index; worker `worker` puts it (the workers
    // may put at the same time, each from one thread). Says a text of the
    // index in place is gone. Each returns 0 or a failure code and what went
    // wrong.
    int put(int worker, const FullTextText& text, std::string& problem);
    int put(const FullTextText& text, std::string& problem) { return put(0, text, problem); }
    int drop(const std::string& file, std::string& problem);
    // Makes the new index, and puts it in place for the doors. Returns 0
    // or a failure code and what went wrong (nothing is changed then).
    int commit(std::string& problem);
    // Texts in the index after the commit: 0 and `count`, or a failure
    // code and what went wrong.
    int textCount(long& count, std::string& problem) const;

private:
    struct State;
    struct Worker;
    std::unique_ptr<State> state_;
    std::map<std::string, std::string> stamps_;
    bool everyText_ = false;
    bool isNew_ = false;
    std::string distrust_;
};

// The longest file name a text may have in the index (its unique term).
inline constexpr std::size_t fullTextNameLimit = 240;

}  // namespace zorva::full_text
