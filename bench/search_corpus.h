// The corpus of the side-by-side search benchmark: real texts of Debian's
// documentation packages, made into item files of one database directory,
// and the words a caller could take from them.
//
// Principles of operation: each text is one file of an installed package
// (a manual page, a document of the kernel, git, Python or PostgreSQL), made
// plain: manual pages rendered by man-db as a terminal shows them, HTML
// without its tags, the rest as it is, uncompressed. The item file holds a
// line naming the package and the file it came from, the text's title as
// the heading line, a blank line and the text. Nothing in the item's first
// line is searched by any of the three engines, since the door shows and
// indexes an item from its heading line on. Texts of identical content are
// kept once. The list of texts is sorted by name, so everything drawn from
// it with a fixed seed is the same on every machine with the same packages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace zorva::bench {

// One package of the corpus, and which of its files are texts.
struct CorpusPackage {
    const char* name;      // as apt-get installs it; a package that only depends on another (linux-doc) is followed
    const char* kind;      // "man", "kernel", "text", "html"
    const char* under;     // the files taken are below this folder of the package ("" for every man page)
};

// The packages, in the order of the corpus.
const std::vector<CorpusPackage>& corpusPackages();

struct CorpusText {
    std::string name;   // relative to the database directory, with / between folders: manpages-dev/man3/strtok.3.txt
    std::string title;  // the heading line, UTF-8
    long bytes = 0;     // of the item file
};

struct Corpus {
    std::filesystem::path database;  // the database directory of the texts
    std::vector<CorpusText> texts;   // sorted by name
    long bytes = 0;                  // of all item files
    std::map<std::string, int> perPackage;
    std::vector<std::string> missing;  // packages of the list that are not installed
};

// Makes the corpus in `root`/DB, or takes the one a run before made there
// with the same `sample` (1: every text; 7: one in seven, for a quick run).
// False, with `problem`, when the packages give no texts.
bool makeCorpus(const std::filesystem::path& root, int sample, Corpus& corpus, std::string& problem);

// The item file's heading line and text (from the heading line on), as
// all three engines index them.
struct ItemParts {
    std::string title;
    std::string text;
};
ItemParts readItem(const std::filesystem::path& file);

// The database-relative name of a text as the door gives it (backslashes).
std::string doorName(const std::string& name);

// --- the words of the corpus -----------------------------------------------

// The words of a text as this benchmark counts them: runs of letters,
// digits and non-ASCII bytes, ASCII letters made small.
std::vector<std::string> wordsIn(const std::string& text);
// A word of small ASCII letters alone.
bool plainWord(const std::string& word);
// Small words that no one searches for.
bool stopWord(const std::string& word);

// In how many texts each word stands, and every word there is.
struct CorpusWords {
    std::unordered_map<std::string, int> textsWith;
    int texts = 0;
    int frequency(const std::string& word) const {
        const auto found = textsWith.find(word);
        return found == textsWith.end() ? 0 : found->second;
    }
};
CorpusWords countWords(const Corpus& corpus);

// The one random source of the benchmark: a Mersenne twister, whose
// numbers are the same in every standard library, taken modulo.
class Draw {
public:
    explicit Draw(std::uint32_t seed) : engine_(seed) {}
    std::size_t below(std::size_t bound) { return bound == 0 ? 0 : static_cast<std::size_t>(engine_() % bound); }

private:
    std::mt19937 engine_;
};

}  // namespace zorva::bench
