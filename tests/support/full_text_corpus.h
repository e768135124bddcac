// Full-text databases for the tests and the benchmarks: texts written as
// item files into a database directory and indexed there with the
// indexer's own writer, as zorva-index --full-text would.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zorva::testing {

struct CorpusText {
    std::string file;         // relative to the database, DOS style (SUB\A.TXT)
    std::string title;        // CP437; the item's heading line
    std::string body;         // CP437; the item's text, lines ending in CR LF
    std::string description;  // as a description file would give it
};

// The bytes of the item file of a text: a first line, the heading, the text.
std::string itemBytes(const CorpusText& text);

// Writes each text's item file into `directory` (made when missing), then
// builds or updates the index there with the stems of `languages` (and
// with what xapian-tcpsrv needs to serve it when `served`), its common
// words learnt from every text unless `learnt` is false (word_pairs.h).
// Reports a failure and returns false when the index could not be written.
bool buildFullText(const std::filesystem::path& directory, const std::vector<CorpusText>& texts,
                   const std::vector<std::string>& languages = {"english", "german"}, bool writeFiles = true,
                   bool served = false, bool learnt = true);

}  // namespace zorva::testing
