// zorva-index: a database's ZORVA.IDX built from the texts in its directory.
//
// Principles of operation: every text file in the database directory and
// below it is an item (binary files and the description files are not). An
// item's title is its description in DESCRIPT.ION or FILES.BBS of its
// directory, else the FILE_ID.DIZ of a directory that holds that one item,
// else the item's heading line (its second line, the one the door shows).
// An item's heading is its first meaningful line: the second line (the one
// the door shows) when it has letters or digits, else the first such line
// of the text; of a manual page rendered as text, its NAME line. Its
// keywords are the words of the title and the description and the
// words of its text that are most its own within the database (a TF-IDF
// ranking without the commonest words of the language), in the capitals of
// the code page, each once, on a line of at most `keywordLineLimit`
// characters. A text written in UTF-8 is read as the CP437 it becomes, so
// its title and keywords are the door's bytes; so are the lines in UTF-8
// of a CP437 text.
//
// The directory may hold anything. Only regular files are opened, a FIFO
// never waited on, and of each file only its head (`headLimit` bytes) is
// read: the head decides whether it is a text and gives its words. A
// symbolic link is followed only while it stays inside the database
// directory, and its item is named by the link's own name, so the index
// never names a path that leaves it; a folder is walked once however many
// links lead to it, and a file that two names lead to is one item. Its
// own files (the index, the full-text index and its builds, the description
// files) are never items. Every file left out is named with the reason:
// notes of one kind are summed up in one line, and --verbose names them
// one by one.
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
#include <ostream>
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
    std::string path;            // on the host, inside the database directory
    std::string name;            // relative to the database, DOS style (VEG\TOMATO.TXT)
    FileId id;
    std::string title;
    std::string described;       // the description's words, and the title's
    std::map<std::string, int> words;  // the words of its text, with their counts
    bool linuxEnds = false;      // line ends other than CR LF (LF, or CR alone)
    bool lineFeedsOnly = false;  // of them, LF alone
    bool utf8 = false;           // written in UTF-8
    int utf8Lines = 0;           // lines in UTF-8 of a CP437 text
    std::int64_t size = 0;       // the whole file's, of which the head was read
};

// What the tools tell the sysop of the files they meet, by kind: a file
// left out and why, or what is worth knowing of a text that is taken.
enum class NoteKind {
    hidden,        // a name that begins with a dot
    nulBytes,      // a file that holds NUL bytes: not a text
    empty,         // a file of no bytes
    sameFile,      // a second name of a file taken (detail: the name it is taken under)
    linkedFolder,  // a link to a folder that is indexed already
    leftOut,       // any other file left out (detail: why)
    utf8,          // a text in UTF-8
    linuxEnds,     // a text with line ends other than CR LF
    mixed,         // a CP437 text with lines in UTF-8 (detail: how many)
    big,           // a text of which only the head is read (detail: its size in MB)
    told,          // anything else, told as it is (detail: the whole line)
};
struct Note {
    NoteKind kind;
    std::string name;    // the file, as the sysop's terminal shows it
    std::string detail;
};
using Notes = std::vector<Note>;

// zorva_index_notes.cpp
// The notes of a text that is taken: UTF-8, line ends, lines in UTF-8, a
// text larger than its head.
void noteText(const Item& item, Notes& notes);
// Prints the notes in the order of their kinds' first notes: one line for
// each note of a kind that has one, and for each kind that has more, one
// line that sums them up; with `verbose`, one line for every note.
void printNotes(const Notes& notes, bool verbose, std::ostream& out);

// zorva_index_sources.cpp
// The descriptions of DESCRIPT.ION and FILES.BBS in `directory` (a folder
// inside `database`), by the key of the file name.
std::map<std::string, Description> readDescriptions(const std::filesystem::path& database,
                                                    const std::filesystem::path& directory, Notes& notes);
// The FILE_ID.DIZ of `directory`, when it has one.
bool readFileId(const std::filesystem::path& database, const std::filesystem::path& directory,
                Description& description, Notes& notes);
// The heading of an item (see above), its runs of blanks made one blank.
std::string headingOf(const std::string& bytes);
// The key that finds a file's description: its name in CP437 (a name in
// UTF-8 converted, as a description file in UTF-8 is), in capitals. A
// description file written on DOS names a file in CP437, one written on
// Linux in UTF-8, and both find the file whose host name is UTF-8.
std::string descriptionKey(const std::string& name);
// A title cut at a word to at most `titleLimit` characters.
std::string shortTitle(std::string text);
// The bytes of a text, the head of its file, as the door shows them: UTF-8
// made CP437 (`utf8` then true), and of a CP437 text its lines in UTF-8
// (`utf8Lines` counts them); anything else as it is.
std::string doorBytes(std::string head, bool cut, bool& utf8, int& utf8Lines);
// What the viewer shows of a text, in the door's bytes: from its heading
// line (the second) on.
std::string shownPart(const std::string& doorText);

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
// directory as the sysop gave it; `verbose` lists each note's texts;
// `shards` (0: as the index has them) the databases kept side by side;
// `served` keeps what xapian-tcpsrv needs to serve it. Returns the exit
// status.
int indexFullText(const std::filesystem::path& database, const std::string& shown, bool dryRun, bool verbose,
                  int shards = 0, bool served = false);

// zorva_index.cpp
// The installation above the database: the nearest directory up from it
// that holds ZORVA.CFG, looked for first above the directory as the sysop
// named it (`shown`: a database may be a link to a folder elsewhere), then
// above the folder itself.
bool findInstallation(const std::string& shown, const std::filesystem::path& database,
                      std::filesystem::path& installation);

}  // namespace zorva::tools
