// zorva-index: a database's ZORVA.IDX built from the texts in its directory.
//
// Principles of operation: every text file in the database directory and
// below it is an item (binary files and the description files are not). An
// item's title is its description in DESCRIPT.ION or FILES.BBS of its
// directory, else the FILE_ID.DIZ of a directory that holds that one item,
// else the item's heading line (its second line, the one the door shows).
// Its keywords are the words of the title and the description and the
// words of its text that are most its own within the database (a TF-IDF
// ranking without the commonest words of the language), in the capitals of
// the code page, each once, on a line of at most `keywordLineLimit`
// characters. A text written in UTF-8 is read as the CP437 it becomes, so
// its title and keywords are the door's bytes.
//
// The directory may hold anything. Only regular files are opened, a FIFO
// never waited on, and of each file only its head (`headLimit` bytes) is
// read: the head decides whether it is a text and gives its words. A
// symbolic link is followed only while it stays inside the database
// directory, and its item is named by the link's own name, so the index
// never names a path that leaves it; a folder is walked once however many
// links lead to it, and a file that two names lead to is one item. Every
// file left out is named with the reason.
//
// An index that exists already is the sysop's: its records stay as they
// are as long as their files exist; new files are added behind them and
// records of files that are gone are dropped. A record whose file changed
// since the index was written (its modification time is later) is named,
// and its keywords and title are made anew when the sysop asks for it: the
// index cannot tell the sysop's own records from the tool's, nor a changed
// text from one copied without its times. The result is written anew
// beside the old index and renamed over it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zorva::tools {

inline constexpr std::size_t keywordLineLimit = 200;
inline constexpr std::size_t titleLimit = 70;
// The bytes of an item read to tell a text and to find its words.
inline constexpr std::size_t headLimit = 256 * 1024;
// The bytes of a description file read.
inline constexpr std::size_t descriptionLimit = 1024 * 1024;

// What a description file says about one file.
struct Description {
    std::string title;  // the first line
    std::string text;   // every line, the first among them
};

// A file as the walk met it: its name in the database and the file it is.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    auto operator<=>(const FileId&) const = default;
};

struct Item {
    std::filesystem::path path;  // on the host, inside the database directory
    std::string name;            // relative to the database, DOS style (VEG\TOMATO.TXT)
    FileId id;
    std::string title;
    std::string described;       // the description's words, and the title's
    std::map<std::string, int> words;  // the words of its text, with their counts
    bool lineFeedEnds = false;   // LF line ends and no CR LF
    bool utf8 = false;           // written in UTF-8
    std::int64_t size = 0;       // the whole file's, of which the head was read
};

// What the walk tells the sysop, in order: the files left out and why.
using Notes = std::vector<std::string>;

// zorva_index_sources.cpp
// The descriptions of DESCRIPT.ION and FILES.BBS in `directory` (a folder
// inside `database`), by the file name in capitals.
std::map<std::string, Description> readDescriptions(const std::filesystem::path& database,
                                                    const std::filesystem::path& directory, Notes& notes);
// The FILE_ID.DIZ of `directory`, when it has one.
bool readFileId(const std::filesystem::path& database, const std::filesystem::path& directory,
                Description& description, Notes& notes);
// The heading line of an item as the door shows it, or the first line of
// text when that is empty.
std::string headingOf(const std::string& bytes);
// A title cut at a word to at most `titleLimit` characters.
std::string shortTitle(std::string text);
// The bytes of a text, the head of its file, as the door shows them: UTF-8
// made CP437 (`utf8` then true), anything else as it is.
std::string doorBytes(std::string head, bool cut, bool& utf8);

// zorva_index_keywords.cpp
// The words of a text in capitals, without the stop words and short words.
std::vector<std::string> wordsOf(const std::string& text);
// The keywords line of each item, in the order of `items`.
std::vector<std::string> keywordLines(const std::vector<Item>& items);

// zorva_index_records.cpp
// The name of a path inside the database directory as the index writes it
// (VEG\TOMATO.TXT).
std::string dosNameIn(const std::filesystem::path& database, const std::filesystem::path& path);
// True when `target` (a canonical path) is the database directory or inside it.
bool within(const std::filesystem::path& database, const std::filesystem::path& target);
// The items of the database directory and below it, by name; at most
// `most` of them are kept (`texts` counts them all). Their words are
// counted when `countWords` (the full-text index reads the whole texts
// itself, and a word count of every text would cost its memory).
std::vector<Item> findItems(const std::filesystem::path& database, std::size_t most, std::size_t& texts, Notes& notes,
                            bool countWords = true);

// zorva_index_full_text.cpp
// Builds or updates the full-text index of the database; `shown` names the
// directory as the sysop gave it; `shards` (0: as the index has them) the
// databases kept side by side. Returns the exit status.
int indexFullText(const std::filesystem::path& database, const std::string& shown, bool dryRun, int shards = 0);

// zorva_index.cpp
// The installation above the database: the nearest directory up from it
// that holds ZORVA.CFG.
bool findInstallation(const std::filesystem::path& database, std::filesystem::path& installation);

}  // namespace zorva::tools
