// zorva-index: a database's ZORVA.IDX built from the texts in its directory.
//
// Principles of operation: every text file in the database directory and
// below it is an item (binary files and the description files are not). An
// item's title is its description in DESCRIPT.ION or FILES.BBS of its
// directory, else the FILE_ID.DIZ of a directory that holds that one item,
// else the item's heading line (its second line, the one the door shows).
// Its keywords are the words of the title and the description and the
// words of its text that are most its own within the database (a TF-IDF
// ranking without the commonest words of the language), in capitals, each
// once, on a line of at most `keywordLineLimit` characters. An index that
// exists already is the sysop's: its records stay as they are as long as
// their files exist; new files are added behind them and records of files
// that are gone are dropped. The result is written anew beside the old
// index and renamed over it.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zorva::tools {

inline constexpr std::size_t keywordLineLimit = 200;
inline constexpr std::size_t titleLimit = 70;

// What a description file says about one file.
struct Description {
    std::string title;  // the first line
    std::string text;   // every line, the first among them
};

struct Item {
    std::filesystem::path path;  // on the host
    std::string name;            // relative to the database, DOS style (VEG\TOMATO.TXT)
    std::string title;
    std::string described;       // the description's words, and the title's
    std::string text;            // the bytes of the file
};

// zorva_index_sources.cpp
// The descriptions of DESCRIPT.ION and FILES.BBS in `directory`, by the file
// name in capitals.
std::map<std::string, Description> readDescriptions(const std::filesystem::path& directory);
// The FILE_ID.DIZ of `directory`, when it has one.
bool readFileId(const std::filesystem::path& directory, Description& description);
// The heading line of an item as the door shows it, or the first line of
// text when that is empty.
std::string headingOf(const std::string& bytes);
// A title cut at a word to at most `titleLimit` characters.
std::string shortTitle(std::string text);

// zorva_index_keywords.cpp
// The words of a text in capitals, without the stop words and short words.
std::vector<std::string> wordsOf(const std::string& text);
// The keywords line of each item, in the order of `items`.
std::vector<std::string> keywordLines(const std::vector<Item>& items);

// zorva_index_records.cpp
// The items of the database directory and below it, by name. Of each file
// at most `readLimit` bytes are read into `text` (its head: enough for the
// heading and to tell a text from a binary file).
std::vector<Item> findItems(const std::filesystem::path& directory, std::size_t readLimit = std::string::npos);

// zorva_index_full_text.cpp
// Builds or updates the full-text index of the database; `shown` names the
// directory as the sysop gave it. Returns the exit status.
int indexFullText(const std::filesystem::path& database, const std::string& shown, bool dryRun);

// zorva_index.cpp
// The installation above the database: the nearest directory up from it
// that holds ZORVA.CFG.
bool findInstallation(const std::filesystem::path& database, std::filesystem::path& installation);

}  // namespace zorva::tools
