// Full-text databases: query times at 1,000, 10,000, 20,000 and 100,000
// texts against the classic keyword scan over 300 records and grep -ril
// over the same texts, answers that find nothing among them; the whole
// search screen; the index build (MB/s, its peak memory, a first build and
// an update of one text in a hundred) and size; the door's memory with the
// largest database open; hostile answers through the door (its CPU and its
// memory above its idle memory for each); and the search quality on a
// corpus no one here wrote.
//
// The texts are real: the Linux manual pages of Debian's manpages-dev
// (sections 2 and 3), read from the installed package when the benchmark
// runs and turned into plain texts, one per page, with the page's NAME line
// as the title. That corpus gives the quality figure. The larger sets are
// made of its paragraphs, a few to a text, so their words and their
// frequencies are those of real writing. Nothing of it is kept in the tree:
// everything lives in a temporary directory for the run.
//
// Usage: zorva_bench_full_text [quick]   (quick: 1,000 and 10,000 texts)
// ZORVA_BENCH_DIR=dir keeps the sets in dir and uses them again in the next
// run (whose build figures then are those of an update with nothing to do).
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include <xapian.h>

#include "ascii.h"
#include "door.h"
#include "harness.h"
#include "line/search_fold.h"
#include "full_text/xapian_index.h"
#include "support/fake_platform.h"
#include "support/fixtures.h"

namespace zorva::bench {
namespace {

namespace fs = std::filesystem;

// Both paths come from macros that the build has to define: the door's program, which
// DoorInDatabase starts, and the indexer, which buildIndex and updateIndex run.
std::string zorvaBinary = ZORVA_BINARY;
std::string indexBinary = ZORVA_INDEX_BINARY;

// One manual page after parsing. The sets and the query pools keep pointers into paragraphs, so
// the vector of pages has to outlive them and stay unchanged while they are in use.
struct Page {
    std::string name;   // STRTOK.3
    std::string title;  // strtok, strtok_r - extract tokens from strings
    std::vector<std::string> paragraphs;
};

// --- the manual pages as plain texts ---------------------------------------------

std::string run(const std::string& command) {
    // Collects the standard output of a shell command. The exit status is dropped and a pipe that
    // can't be opened gives an empty string, so callers judge a command by its output: without
    // dpkg, manualPages finds no paths and returns no pages.
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// The text of a line of groff: font changes, escapes and quotes taken out.
std::string plain(const std::string& line) {
    // One pass with i on the current character; an escape moves i to its last character and the
    // loop steps past it. So "\fBopen\fR(2) \- open" becomes "open(2) - open": the two font
    // changes vanish and "\-" turns into a hyphen.
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') continue;
        // A backslash that ends the line has no letter after it to decode and is kept as text.
        if (c != '\\' || i + 1 >= line.size()) {
            out += c;
            continue;
        }
        const char e = line[++i];
        if (e == 'f') {
            // A font name comes in three forms: two characters after "(", a name in square
            // brackets, or one character. Each branch leaves i on the last character of the name.
            if (i + 1 < line.size() && line[i + 1] == '(') i += 3;
            else if (i + 1 < line.size() && line[i + 1] == '[') i = line.find(']', i);
            else ++i;
        } else if (e == '(') {
            const std::string name = line.substr(i + 1, 2);
            // Four named characters have a plain equivalent: the two dashes and the two quotes.
            // Other names leave nothing in the text, but their two letters are skipped all the
            // same.
            out += name == "em" || name == "en" ? "-" : name == "aq" ? "'" : name == "dq" ? "\"" : "";
            i += 2;
        } else if (e == '[') {
            i = line.find(']', i);
        } else if (e == '*') {
            if (i + 1 < line.size() && line[i + 1] == '(') i += 3;
            else if (i + 1 < line.size() && line[i + 1] == '[') i = line.find(']', i);
            else ++i;
        } else if (e == '-' || e == 'e' || e == ' ' || e == '~') {
            out += e == 'e' ? '\\' : e == '-' ? '-' : ' ';
        } else if (e == '&' || e == 'c' || e == '/' || e == ',' || e == '%' || e == '|' || e == '^') {
        } else {
            // An escape not handled above gives its own character, so "\." becomes a full stop.
            out += e;
        }
        // A bracket without its closing partner sets i to npos. Without this break the loop's ++i
        // would wrap to 0 and read the line again without end.
        if (i == std::string::npos) break;
    }
    return out;
}

// Reads the source line by line with two states: inside the NAME section text goes to the title,
// elsewhere it gathers in paragraph until a macro ends it. Returns false for a page that is of no
// use as a text, whatever was already put into page.
bool parsePage(const std::string& source, Page& page) {
    std::istringstream in(source);
    std::string paragraph;
    bool inName = false;
    // Stores the gathered paragraph unless it is empty or only spaces, then starts a new one.
    // Several breaks in a row therefore add nothing.
    auto flush = [&] {
        if (paragraph.find_first_not_of(' ') != std::string::npos) page.paragraphs.push_back(paragraph);
        paragraph.clear();
    };
    for (std::string line; std::getline(in, line);) {
        // These two openings mark groff comment lines. They have to go before the macro test
        // below, which would take them for macros because of their first character.
        if (line.rfind(".\\\"", 0) == 0 || line.rfind("'\\\"", 0) == 0) continue;
        if (!line.empty() && (line[0] == '.' || line[0] == '\'')) {
            const auto blank = line.find(' ');
            // The macro name lies between the control character and the first blank: in ".SH NAME"
            // the blank is at 3, so substr(1, 2) gives "SH" and the rest is "NAME". A line without
            // a blank is the macro name alone.
            const std::string macro = line.substr(1, blank == std::string::npos ? std::string::npos : blank - 1);
            const std::string rest = blank == std::string::npos ? "" : plain(line.substr(blank + 1));
            if (macro == "SH" || macro == "SS") {
                flush();
                // Compared after plain has removed the quotes, so a heading written as "NAME" in
                // quotes counts too. Any later heading ends the title.
                inName = rest == "NAME";
                // Other headings become short paragraphs of their own. makeSet leaves out those of
                // 80 characters or fewer, but the manual set keeps them.
                if (!inName) page.paragraphs.push_back(rest);
            } else if (macro == "PP" || macro == "P" || macro == "LP" || macro == "TP" || macro == "IP" ||
                       macro == "sp" || macro == "br") {
                // Layout macros end a paragraph; text on the macro's own line opens the next one.
                flush();
                paragraph = rest;
            } else if (macro == "B" || macro == "I" || macro == "BR" || macro == "IR" || macro == "RB" ||
                       macro == "BI" || macro == "IB" || macro == "RI" || macro == "SM") {
                // Font macros carry running text, so their words join the title or the paragraph
                // at that point instead of being lost with the other macros.
                if (inName) page.title += " " + rest;
                else paragraph += " " + rest;
            }
            continue;
        }
        if (inName) page.title += " " + plain(line);
        else paragraph += " " + plain(line);
    }
    // The last paragraph has no macro after it, so it is stored here.
    flush();
    while (!page.title.empty() && page.title[0] == ' ') page.title.erase(0, 1);
    // A page that merely points to another one has a single request and no NAME section; its title
    // stays empty and it is turned down here.
    return !page.title.empty() && page.paragraphs.size() >= 2;
}

std::vector<Page> manualPages() {
    std::vector<Page> pages;
    std::istringstream files(run("dpkg -L manpages-dev 2>/dev/null"));
    for (std::string path; std::getline(files, path);) {
        // The package's file list also names directories and other sections; the tests on path,
        // ending and file type keep just the compressed pages of sections 2 and 3.
        if (path.find("/man/man2/") == std::string::npos && path.find("/man/man3/") == std::string::npos) continue;
        if (path.size() < 3 || path.compare(path.size() - 3, 3, ".gz") != 0) continue;
        struct stat status {};
        // lstat looks at the link itself, so a page that is a symbolic link under a second name is
        // skipped and its text is not taken twice.
        if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        Page page;
        // stem removes the last ending only: strtok.3.gz gives strtok.3, then STRTOK.3 after the
        // next line. searchQuality compares file names against this form.
        page.name = fs::path(path).stem().string();
        for (char& c : page.name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (parsePage(run("gzip -dc '" + path + "'"), page)) pages.push_back(std::move(page));
    }
    return pages;
}

// A paragraph wrapped at 76 characters, CR LF line ends.
std::string wrapped(const std::string& paragraph) {
    std::string out;
    std::string line;
    std::istringstream words(paragraph);
    for (std::string word; words >> word;) {
        // The 1 is the blank before the word. A line of 70 characters takes a word of 5 (76 in
        // all) but not one of 6. A word longer than 76 gets a line to itself and is not cut.
        if (!line.empty() && line.size() + 1 + word.size() > 76) {
            out += line + "\r\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) out += line + "\r\n";
    // The extra line end leaves an empty line after the paragraph, which parts it from the next
    // one.
    return out + "\r\n";
}

// Lays out one text: a fixed first line, the title cut to 76 characters, then the wrapped
// paragraphs. Returns the number of bytes made, which the callers add up as the base for MB/s and
// the size ratio.
long writeText(const fs::path& file, const std::string& title, const std::vector<const std::string*>& paragraphs) {
    std::string bytes = "MANUAL\r\n" + title.substr(0, 76) + "\r\n";
    for (const auto* paragraph : paragraphs) bytes += wrapped(*paragraph);
    testing::writeFile(file, bytes);
    return static_cast<long>(bytes.size());
}

// --- the sets ------------------------------------------------------------------------------

struct TextSet {
    std::string name;   // N1000
    fs::path directory;
    int texts = 0;
    long textBytes = 0;
    double buildSeconds = 0;
    long buildKilobytes = 0;  // the indexer's peak memory (its maxrss)
    long indexBytes = 0;
    bool built = false;       // built in this run, not kept from one before
};

// Runs `program` with `arguments` to its end; its output, its seconds and
// its peak memory.
struct Ran {
    // Standard output and standard error together, in the order in which the program wrote them to
    // the shared file.
    std::string output;
    double seconds = 0;
    long kilobytes = 0;
};

Ran runMeasured(const std::string& program, const std::vector<std::string>& arguments) {
    Ran ran;
    // The process number in the name keeps two benchmarks running at once from writing to the same
    // file.
    const std::string log = (fs::temp_directory_path() / ("zorva-bench-" + std::to_string(::getpid()) + ".out")).string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in the order they were added, so descriptor 1 already is the log when 2 is
    // made a copy of it. The other way round, errors would go to the benchmark's own output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The list borrows the character data of program and arguments, which therefore must not
    // change before the spawn. The null pointer at the end is required by posix_spawn.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        // wait4 reports the usage of this one child, where getrusage would mix in the children
        // that ran before it.
        int status = 0;
        struct rusage usage {};
        ::wait4(child, &status, 0, &usage);
        // Linux gives ru_maxrss in kilobytes; the limits in benchmark count on that unit.
        ran.kilobytes = usage.ru_maxrss;
    }
    // Wall time from before the spawn to the end of the child; reading the log comes after it and
    // is not counted. If the spawn failed, kilobytes stays 0 and buildIndex notices the missing
    // summary in the output.
    ran.seconds = millisecondsBetween(start, Clock::now()) / 1000.0;
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    ran.output = text.str();
    fs::remove(log);
    return ran;
}

long directoryBytes(const fs::path& directory) {
    long bytes = 0;
    // With an error code, a directory that can't be opened gives an empty walk and a size of 0
    // instead of an exception.
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(directory, error)) {
        if (entry.is_regular_file(error)) bytes += static_cast<long>(entry.file_size(error));
    }
    return bytes;
}

bool buildIndex(TextSet& set) {
    const Ran ran = runMeasured(indexBinary, {"--full-text", set.directory.string()});
    set.buildSeconds = ran.seconds;
    set.buildKilobytes = ran.kilobytes;
    set.indexBytes = directoryBytes(set.directory / fullTextIndexName);
    // The indexer's summary tells a first build from an update: no unchanged text means that
    // everything was indexed now. benchmark holds only such a build of the largest set to its
    // speed limit.
    set.built = ran.output.find("(0 unchanged,") != std::string::npos;
    // The exit status is not looked at; the summary's " texts (" is the sign of success. The
    // figures above are filled in even on failure, but benchmark stops then.
    if (ran.output.find(" texts (") == std::string::npos) {
        std::cerr << "zorva-index failed on " << set.directory << ": " << ran.output << "\n";
        return false;
    }
    return true;
}

// An update after one text in a hundred changed: its seconds and peak memory.
Ran updateIndex(const TextSet& set) {
    for (int n = 0; n < set.texts; n += 100) {
        char name[32];
        // The name pattern has to stay the same as in makeSet, or new files would appear instead
        // of changed ones. Text 12300 is S012/T012300.TXT; a set of 1,000 gets 10 changed texts.
        std::snprintf(name, sizeof name, "S%03d/T%06d.TXT", n / 1000, n);
        std::ofstream(set.directory / name, std::ios::app | std::ios::binary) << "An added line.\r\n";
    }
    return runMeasured(indexBinary, {"--full-text", set.directory.string()});
}

// A set of `count` texts of two to five paragraphs each, drawn from every
// page, in folders of a thousand.
TextSet makeSet(const fs::path& root, int count, const std::vector<Page>& pages) {
    // Pointers into pages, not copies. Headings and other scraps of 80 characters or fewer stay
    // out, so that the texts are made of running prose.
    std::vector<const std::string*> pool;
    for (const auto& page : pages) {
        for (const auto& paragraph : page.paragraphs) {
            if (paragraph.size() > 80) pool.push_back(&paragraph);
        }
    }
    TextSet set;
    set.name = "N" + std::to_string(count);
    set.directory = root / "DB" / set.name;
    set.texts = count;
    // The seed depends on the count alone, so the same pages and count give the same set in each
    // run, while sets of different sizes draw different sequences.
    unsigned state = 12345U + static_cast<unsigned>(count);
    auto next = [&] {
        state = state * 1103515245U + 12345U;
        // The low bits of such a generator repeat after short periods, and the callers take small
        // remainders, which rest on the low bits. The shift drops the lowest 8 and the mask keeps
        // 24.
        return (state >> 8) & 0xFFFFFFU;
    };
    for (int n = 0; n < count; ++n) {
        std::vector<const std::string*> chosen;
        // The remainder is 0 to 3, which makes two to five paragraphs. The same paragraph can be
        // drawn twice.
        const unsigned paragraphs = 2 + next() % 4;
        for (unsigned p = 0; p < paragraphs; ++p) chosen.push_back(pool[next() % pool.size()]);
        // Titles go round the pages in turn and have no tie to the paragraphs drawn; only the
        // manual set has titles that fit their texts.
        const Page& page = pages[static_cast<std::size_t>(n) % pages.size()];
        char name[32];
        std::snprintf(name, sizeof name, "S%03d/T%06d.TXT", n / 1000, n);
        // The draws above are made even for a text that exists. That keeps the generator in step,
        // so a text missing from a kept set is written with the same content as before.
        if (fs::exists(set.directory / name)) {
            set.textBytes += static_cast<long>(fs::file_size(set.directory / name));  // kept from a run before
        } else {
            set.textBytes += writeText(set.directory / name, page.title, chosen);
        }
    }
    return set;
}

TextSet makeManualSet(const fs::path& root, const std::vector<Page>& pages) {
    TextSet set;
    set.name = "MANUAL";
    set.directory = root / "DB" / set.name;
    for (const auto& page : pages) {
        std::vector<const std::string*> all;
        for (const auto& paragraph : page.paragraphs) all.push_back(&paragraph);
        // The file name carries the page's name straight in the set's directory; searchQuality
        // finds a page again by exactly this name.
        set.textBytes += writeText(set.directory / (page.name + ".TXT"), page.title, all);
        ++set.texts;
    }
    return set;
}

// --- queries -------------------------------------------------------------------------------

struct Queries {
    std::vector<std::string> oneWord;
    std::vector<std::string> threeWords;
    std::vector<std::string> phrases;
    std::vector<std::string> nothing;  // a word with one letter changed, and two words of no text together
};

std::vector<std::string> lettersWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    // The added blank ends the last word, which would otherwise be lost. Words of fewer than four
    // letters are dropped: "open a file" gives OPEN and FILE.
    for (const char c : text + " ") {
        if (std::isalpha(static_cast<unsigned char>(c))) {
            word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        } else {
            if (word.size() >= 4) words.push_back(word);
            word.clear();
        }
    }
    return words;
}

// Words as callers type them, in capitals: single words of middling
// frequency, three words of one paragraph, two neighbours of one as a phrase.
Queries makeQueries(const std::vector<Page>& pages, int each) {
    std::vector<const std::string*> pool;
    // Counts occurrences, not pages. The map is sorted by word, so middling has a fixed order and
    // the fixed seed below picks the same queries for the same pages.
    std::map<std::string, int> frequency;
    for (const auto& page : pages) {
        for (const auto& paragraph : page.paragraphs) {
            pool.push_back(&paragraph);
            for (const auto& word : lettersWords(paragraph)) ++frequency[word];
        }
    }
    std::vector<std::string> middling;
    for (const auto& [word, count] : frequency) {
        // The lower bound leaves out rare names and slips, the upper one the words found nearly
        // everywhere.
        if (count >= 20 && count <= 3000) middling.push_back(word);
    }
    Queries queries;
    unsigned state = 4242U;
    auto next = [&] {
        state = state * 1103515245U + 12345U;
        return (state >> 8) & 0xFFFFFFU;
    };
    while (static_cast<int>(queries.oneWord.size()) < each) queries.oneWord.push_back(middling[next() % middling.size()]);
    // One paragraph can serve both lists. Each list stops at its own count, while the loop goes on
    // until both are full.
    while (static_cast<int>(queries.threeWords.size()) < each || static_cast<int>(queries.phrases.size()) < each) {
        const std::vector<std::string> words = lettersWords(*pool[next() % pool.size()]);
        // The three words are taken at distances 0, 2 and 5, so six are needed. With 10 words the
        // start is 0 to 4, and the last one picked is at most number 9.
        if (words.size() < 6) continue;
        const std::size_t at = next() % (words.size() - 5);
        if (static_cast<int>(queries.threeWords.size()) < each) {
            queries.threeWords.push_back(words[at] + " " + words[at + 2] + " " + words[at + 5]);
        }
        if (static_cast<int>(queries.phrases.size()) < each) {
            queries.phrases.push_back("\"" + words[at] + " " + words[at + 1] + "\"");
        }
    }
    while (static_cast<int>(queries.nothing.size()) < each) {
        std::string word = middling[next() % middling.size()];
        // Puts a letter from Q to X at some place after the first. The words have at least four
        // letters, so the remainder is never taken by zero.
        word[1 + next() % (word.size() - 1)] = static_cast<char>('Q' + next() % 8);
        // Entries alternate: even ones are the altered word alone, odd ones get a second word as
        // well, so both forms are half of the list.
        queries.nothing.push_back(queries.nothing.size() % 2 == 0 ? word : word + " XYZZYQ");
    }
    return queries;
}

std::string ms(double value) { return fixed(value, value < 1 ? 3 : 2) + " ms"; }

// Times in milliseconds. meanMatches and slowest are filled by timeQueries; the other measurements
// leave them at 0 and empty.
struct Timing {
    double p50 = 0;
    double p99 = 0;
    double meanMatches = 0;
    std::string slowest;
};

Timing timeQueries(FullTextIndex& index, const std::vector<std::string>& queries) {
    std::vector<double> times;
    double matches = 0;
    FullTextAnswer answer;
    std::string problem;
    std::pair<double, std::string> slowest;
    for (int round = 0; round < 2; ++round) {  // the first round warms the page cache
        // Cleared at the start of each round, so the figures returned are those of the second
        // round alone.
        times.clear();
        matches = 0;
        slowest = {0, ""};
        for (const auto& query : queries) {
            const auto start = Clock::now();
            index.search(query, "english", fullTextLimit, answer, problem);
            times.push_back(microsecondsBetween(start, Clock::now()) / 1000.0);
            matches += answer.found;
            // Pairs compare by their first member, so the greatest time wins and brings its query
            // text along.
            slowest = std::max(slowest, std::pair{times.back(), query + " (" + std::to_string(answer.total) + ")"});
        }
    }
    return {median(times), percentile(times, 99), matches / static_cast<double>(queries.size()),
            slowest.second + ": " + ms(slowest.first)};
}


// --- the classic keyword scan and the whole search screen -------------------------------

const char* const vocabulary[] = {"ASTRONOMY", "RADIO", "ANTENNA", "MODEM", "GARDEN", "COMPOST", "SEEDS",
                                  "PLANETS", "MOON", "SATURN", "BAUD", "PACKET", "MORSE", "SQUELCH", "REPEATER"};

// Fills by hand the door state that the two in-process measurements need. The description sits in
// slot 1 because selectedDatabase is 1, and the QUIT key is the one that searchScreen types.
void prepare(Door& door, const std::string& path) {
    door.selectedDatabase = 1;
    door.databaseDescription[1] = "The benchmark archive";
    door.databasePath = path;
    door.messages[WAIT] = "Please wait...";
    door.messages[NOTFOUND] = "Nothing found.";
    door.sessionDeadline = 86399;
    door.idleDeadline = 86399;
    door.idleTimeout = 7200;
    door.commandKeys[QUIT] = "Q";
    door.commandKeys[BYE] = "!";
    door.commandKeys[PREV] = "P";
    door.commandKeys[NEXT] = "N";
    door.searchStemmer = "english";
}

// The design's keyword search: ZORVA.IDX of 300 records loaded, then scanned.
Timing classicScan() {
    testing::FakePlatform fake;
    std::string index;
    for (int r = 1; r <= 300; ++r) {
        std::string keywords;
        // Steps of 3 through 15 words repeat after five, so the seven keywords hold five different
        // ones. Record 1 gets words 7, 10, 13, 1, 4, then 7 and 10 again. A word's number and its
        // record's number leave the same remainder by 3, so a search for any of the words finds
        // 100 of the 300 records.
        for (int w = 0; w < 7; ++w) keywords += std::string(w ? " " : "") + vocabulary[(r * 7 + w * 3) % 15];
        index += "ITEM" + std::to_string(r) + ".TXT\r\n" + keywords + "\r\nAn item of the benchmark, number " +
                 std::to_string(r) + "\r\n";
    }
    fake.addFile("DB\\CLASSIC\\ZORVA.IDX", index);
    Door door(fake);
    prepare(door, "DB\\CLASSIC\\");
    std::vector<double> times;
    for (int n = 0; n < 2000; ++n) {
        fake.console.clear();
        const auto start = Clock::now();
        // Loading is inside the timed part in each of the 2000 passes, as a caller waits for the
        // load and the scan together.
        door.loadIndex();
        door.matchCount = 0;
        const std::string word = vocabulary[n % 15];
        for (int r = 1; r <= door.recordCount; ++r) {
            if (door.indexRecords[static_cast<std::size_t>(r)].keywords.find(word) != std::string::npos) {
                // Records and matches both count from 1, hence the increment before the use and
                // the loop from 1 up to and including recordCount.
                door.matches[static_cast<std::size_t>(++door.matchCount)] = r;
            }
        }
        times.push_back(microsecondsBetween(start, Clock::now()) / 1000.0);
    }
    return {median(times), percentile(times, 99), 0, ""};
}

// The full-text search screen: the index opened as the caller picks the
// database, the answer searched, the first page of matches drawn.
Timing searchScreen(const TextSet& set, const std::vector<std::string>& queries) {
    testing::FakePlatform fake;
    // The key has to equal the path given to prepare below, as the fake platform looks up the
    // index by the database's path.
    fake.fullTextIndexes["DB\\BIG\\"] = (set.directory / fullTextIndexName).string();
    Door door(fake);
    prepare(door, "DB\\BIG\\");
    std::vector<double> times;
    for (int round = 0; round < 2; ++round) {
        times.clear();
        for (const auto& query : queries) {
            fake.console.clear();
            // Typed before the clock starts, so the screen finds its answer waiting and the time
            // holds no wait for a key.
            fake.typeLocal("q\r");  // leaves the match list, or the NOTFOUND wait
            const auto start = Clock::now();
            door.loadIndex();
            door.inputLine = query;
            door.searchFullText();
            // Drops the open index within the timed part. The next pass then has to open it again,
            // which keeps the cost of opening in each figure.
            door.fullText.index.reset();
            times.push_back(microsecondsBetween(start, Clock::now()) / 1000.0);
        }
    }
    return {median(times), percentile(times, 99), 0, ""};
}

Timing grepTimes(const TextSet& set, const std::vector<std::string>& words) {
    std::vector<double> times;
    for (const auto& word : words) {
        const auto start = Clock::now();
        // The words come from lettersWords and hold nothing but letters, so they can't end the
        // quotes of the shell command. The count printed by wc is not used; the call is made for
        // its time.
        run("grep -ril '" + word + "' '" + set.directory.string() + "' | wc -l");
        times.push_back(millisecondsBetween(start, Clock::now()));
    }
    return {median(times), percentile(times, 99), 0, ""};
}

// --- the door's memory with the largest database open ------------------------------

// The real door on a pseudo-terminal in the installation of `root`, in its
// first database once `enter` is true (at the keyword prompt); it leaves
// when it goes.
class DoorInDatabase {
public:
    // The members are set up in the order of their declaration: the terminal, then its slave side,
    // then the caller on the master side. held_ keeps the slave open for the object's life, so the
    // master doesn't see a hang-up when the door closes its own copies.
    explicit DoorInDatabase(const fs::path& root) : held_(openedSlave()), caller_(terminal_.takeMaster()) {
        Launch launch;
        launch.program = zorvaBinary;
        launch.directory = root;
        launch.arguments = {"PORT:0", "TIME:30"};
        launch.descriptors = {{held_.get(), 0}, {held_.get(), 1}};
        launch.controllingTerminal = 0;
        // Kept off the terminal, so that messages there can't get between the prompts that the
        // caller waits for.
        launch.standardError = root / "door-stderr.txt";
        door_ = std::make_unique<Process>(launch);
    }
    // Goes back the way enter came: from the keyword prompt to the list of databases, then to the
    // main menu, then out. The results of the waits are ignored, so a door that doesn't answer
    // costs some seconds but doesn't stop the way out. Code that uses the object should leave it
    // at the keyword prompt.
    ~DoorInDatabase() {
        caller_.send("q\r");
        caller_.expect("[Q]uit? ", Seconds(10));
        caller_.send("\r");
        caller_.expect("[@]ANSI? ", Seconds(10));
        caller_.send("!\r");
        door_->waitForExit(Seconds(10));
    }
    DoorInDatabase(const DoorInDatabase&) = delete;
    DoorInDatabase& operator=(const DoorInDatabase&) = delete;

    // Passes the opening screen and the main menu and picks database 1. Only the first and the
    // last wait decide the result, as the last prompt can't come if a step between them went
    // wrong.
    bool enter() {
        if (!caller_.expect(testing::english::anyKey, Seconds(10))) return false;
        caller_.send(" ");
        caller_.expect("[@]ANSI? ", Seconds(10));
        caller_.send("+\r");
        caller_.expect("[Q]uit? ", Seconds(10));
        caller_.send("1\r");
        return caller_.expect(testing::english::keywordPrompt, Seconds(10));
    }
    Caller& caller() { return caller_; }
    pid_t pid() const { return door_->pid(); }

private:
    Fd openedSlave() {
        terminal_.setWindowSize(25, 80);
        return terminal_.openSlave();
    }
    // Declared before held_ and caller_ because both are made from it; another order would use the
    // terminal before it exists.
    PseudoTerminal terminal_;
    Fd held_;
    Caller caller_;
    std::unique_ptr<Process> door_;
};

// Writes a small installation into root with the set as its only database, then lists two pages of
// matches. The files stay there and hostileThroughDoor uses them, so this has to run first.
// Returns kilobytes, or -1 if the door didn't get as far as a list of matches.
long doorHighWater(const fs::path& root, const TextSet& set, const std::string& word) {
    testing::writeDosFile(root / "ZORVA.CFG", {"BANNER ZORVA full-text benchmark", "LOGFILE BENCH", "LOGO LOGO.TXT",
                                               "TIMEOUT 300", "LANGUAGE ENGLISH"});
    testing::writeFile(root / "ENGLISH.CMD", testing::englishLanguage({"DB\\" + set.name + " The big archive"}));
    testing::writeDosFile(root / "LOGO.TXT", {"ZORVA"});
    testing::writeDosFile(root / "HELP.TXT", {"help", "Help", "Type a keyword."});
    DoorInDatabase door(root);
    long highWater = -1;
    if (door.enter()) {
        Caller& caller = door.caller();
        caller.send(word + "\r");
        if (caller.expect(", [P]revious", Seconds(10))) {
            caller.send("n\r");
            caller.expect(", [P]revious", Seconds(10));
            // Read while the door is still at its list, after the second page: the figures belong
            // to a living process.
            highWater = processUse(door.pid()).highWaterKilobytes;
        }
        // Back to the keyword prompt, from where the destructor's keys lead out.
        caller.send("q\r");
        caller.expect(testing::english::keywordPrompt, Seconds(10));
    }
    return highWater;
}

// --- hostile answers through the door ---------------------------------------------

std::string repeated(const std::string& piece, std::size_t times) {
    std::string all;
    for (std::size_t n = 0; n < times; ++n) all += piece;
    // Cut at the door's input limit, even in the middle of a piece, so an answer is never longer
    // than a caller could type. 85 copies of "a* " make 255 characters.
    return all.substr(0, inputLimit);
}

// The answers the door's input allows that cost the most without bounds.
std::vector<std::pair<std::string, std::string>> hostileAnswers() {
    return {
        {"a* x85", repeated("a* ", 85)},
        {"s* -t* x36", repeated("s* -t* ", 36)},
        {"co* re* in* de* pr* th* (six wildcards)", "co* re* in* de* pr* th*"},
        {"co* OR re* OR ... (six wildcards in OR)", "co* OR re* OR in* OR de* OR pr* OR th*"},
        {"255 operators", repeated("OR ", 85)},
        {"255 (", std::string(inputLimit, '(')},
        {"the OR of OR ... (frequent words in OR)", "the OR of OR and OR to OR in OR is OR a OR for OR that OR with"},
        {"(a*) x51", repeated("(a*) ", 51)},
        {"\"the file\" x25", repeated("\"the file\" ", 25)},
        {"a near spelling of 60 words", repeated("funtcion ", 28)},
    };
}

// The values of -1 mean that no answer came in time; benchmark shows such a figure as "no answer"
// and counts it as failed.
struct HostileFigure {
    std::string name;
    double cpuMilliseconds = -1;
    long aboveIdleKilobytes = -1;
};

// Each answer typed at the keyword prompt of the database that
// doorHighWater installed (the largest): the door's CPU time for it (its
// schedstat) and its peak memory then above its memory with the database
// open before the first answer.
std::vector<HostileFigure> hostileThroughDoor(const fs::path& root) {
    std::vector<HostileFigure> figures;
    DoorInDatabase door(root);
    if (!door.enter()) return figures;
    Caller& caller = door.caller();
    // The database open and its engine loaded: one answer first.
    caller.send("mount\r");
    caller.expect(", [P]revious", Seconds(10));
    caller.send("q\r");
    caller.expect(testing::english::keywordPrompt, Seconds(10));
    // Taken once, after the first answer has loaded what the engine needs. The figures of all the
    // answers are measured from this same base.
    const long idle = processUse(door.pid()).residentKilobytes;
    for (const auto& [name, answer] : hostileAnswers()) {
        HostileFigure figure{name};
        const ProcessUse before = processUse(door.pid());
        caller.send(answer + "\r");
        // An answer ends in one of two ways, a list of matches or a message that waits for a key,
        // and either counts as answered.
        const auto after = caller.expectMatch("\\[P\\]revious|Press any key", Seconds(30));
        const ProcessUse used = processUse(door.pid());
        if (after) {
            // CPU time and not wall time, so the waits on the terminal and the load of the machine
            // by others don't add to it.
            figure.cpuMilliseconds = (used.scheduledSeconds - before.scheduledSeconds) * 1000.0;
            figure.aboveIdleKilobytes = used.highWaterKilobytes - idle;
            // The list is left with its quit key and the message with a blank. Either way the door
            // is back at the keyword prompt before the next answer is typed.
            caller.send(after->find("revious") != std::string::npos ? "q\r" : " ");
            caller.expect(testing::english::keywordPrompt, Seconds(10));
        }
        figures.push_back(figure);
    }
    return figures;
}

// --- search quality ----------------------------------------------------------------------

struct Quality {
    int asked = 0;
    int first = 0;
    int firstPage = 0;
};

// For every text, a query of the two or three words of its title that the
// fewest texts hold; where the text comes in the answer.
Quality searchQuality(const TextSet& set, const std::vector<Page>& pages) {
    Quality quality;
    const std::string path = (set.directory / fullTextIndexName).string();
    std::unique_ptr<FullTextIndex> index;
    std::string problem;
    if (full_text::openFullTextIndex(path, index, problem) != 0) return quality;
    // A second handle on the same index, opened with Xapian itself, because the query words are
    // chosen by the number of texts that hold them.
    const Xapian::Database database(path);
    static const std::set<std::string> common = {"the", "and", "for", "from", "with", "into", "about", "get", "set"};
    for (const auto& page : pages) {
        std::vector<std::pair<Xapian::doccount, std::string>> words;
        std::set<std::string> seen;
        std::string word;
        for (const char c : line::searchFolded(page.title) + " ") {
            // The underscore belongs to a word, so strtok_r stays whole. "strtok, strtok_r -
            // extract tokens from strings" gives strtok, strtok_r, extract, tokens and strings;
            // "from" is among the common words.
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
                word += c;
                continue;
            }
            if (word.size() >= 3 && common.count(word) == 0 && seen.insert(word).second) {
                // The frequency goes first in the pair, so the sort below puts the rarest words in
                // front and settles ties by the alphabet.
                words.emplace_back(database.get_termfreq(word), word);
            }
            word.clear();
        }
        // One word is too little to tell a page from its neighbours; such pages are left out and
        // don't count as asked.
        if (words.size() < 2) continue;
        std::sort(words.begin(), words.end());
        std::string query;
        for (std::size_t n = 0; n < std::min<std::size_t>(3, words.size()); ++n) query += words[n].second + " ";
        zorva::upcaseLetters(query);
        FullTextAnswer answer;
        // Asks for one page of matches and no more, so a text found at any rank in the loop below
        // is on the first page.
        index->search(query, "english", matchesPerPage, answer, problem);
        ++quality.asked;
        const std::string file = page.name + ".TXT";
        for (int rank = 0; rank < answer.found; ++rank) {
            FullTextMatch text;
            index->match(rank, text, problem);
            if (text.file == file) {
                quality.first += rank == 0 ? 1 : 0;
                ++quality.firstPage;
                break;
            }
        }
    }
    return quality;
}

std::string percent(int part, int whole) {
    // A dash stands for no pages asked, which also avoids the division by zero.
    return whole == 0 ? "-" : fixed(100.0 * part / whole, 1) + " %";
}

// Builds the sets before anything is timed, measures them one by one, then runs the door on the
// largest and ends with the quality. Rows made with add carry a limit that decides the exit
// status; rows made with note only inform.
int benchmark(bool quick) {
    Table table("Full-text databases (Xapian) against the classic scan and grep -ril");
    const std::vector<Page> pages = manualPages();
    // Too few pages would make poor sets and an empty list of query words, so the run ends here
    // with a hint and status 1.
    if (pages.size() < 100) {
        std::cout << "The full-text benchmark reads the manual pages of Debian's manpages-dev: "
                     "apt-get install manpages-dev\n";
        return 1;
    }
    testing::TempDir temporary;
    const char* kept = std::getenv("ZORVA_BENCH_DIR");
    // A kept directory lets makeSet find its texts again. Otherwise root lies in the temporary
    // directory, which has to stay in scope to the end of the run.
    const fs::path root = kept != nullptr ? fs::path(kept) : temporary.path();
    std::cout << pages.size() << " manual pages of manpages-dev as texts; the sets are in " << root << "\n";
    std::vector<TextSet> sets;
    // In rising order, so that the last set is the largest; the measurements through the door take
    // it from there.
    for (const int count : quick ? std::vector<int>{1000, 10000} : std::vector<int>{1000, 10000, 20000, 100000}) {
        sets.push_back(makeSet(root, count, pages));
        if (!buildIndex(sets.back())) return 1;
    }
    TextSet manual = makeManualSet(root, pages);
    if (!buildIndex(manual)) return 1;
    const Queries queries = makeQueries(pages, 300);

    const Timing classic = classicScan();
    table.add("classic: load ZORVA.IDX of 300 records + keyword scan", ms(classic.p50) + " p50, " + ms(classic.p99) + " p99",
              "(the design's)", true);
    for (auto& set : sets) {
        std::unique_ptr<FullTextIndex> index;
        std::string problem;
        if (full_text::openFullTextIndex((set.directory / fullTextIndexName).string(), index, problem) != 0) {
            table.notRun(set.name, problem, "");
            // An index that doesn't open is noted as not run, and the other sets are still
            // measured.
            continue;
        }
        // Fixed at 100,000 texts, so a quick run has no set that counts as largest here: its query
        // and build times are shown without limits and no update is run.
        const bool largest = set.texts >= 100000;
        const std::string at = std::to_string(set.texts) + " texts: ";
        for (const auto& [kind, list] : {std::pair{"one word", &queries.oneWord}, std::pair{"three words", &queries.threeWords},
                                         std::pair{"a phrase", &queries.phrases}, std::pair{"nothing found", &queries.nothing}}) {
            const Timing t = timeQueries(*index, *list);
            const std::string measured = ms(t.p50) + " p50, " + ms(t.p99) + " p99 (" + fixed(t.meanMatches, 0) + " matches)";
            const bool nothing = std::string(kind) == "nothing found";
            if (largest && !nothing) {
                table.add(at + "query, " + kind, measured, "p99 < 5 ms", t.p99 < 5.0);
                table.note("  the slowest", t.slowest);
            } else if (nothing && set.texts == 20000) {
                // The limit for answers that find nothing applies to the set of 20,000 texts; in
                // the other sets they are just noted.
                table.add(at + "query, " + kind, measured, "p99 < 1 ms", t.p99 < 1.0);
                table.note("  the slowest", t.slowest);
            } else {
                table.note(at + "query, " + kind, measured);
            }
        }
        const Timing screen = searchScreen(set, queries.oneWord);
        const std::string measured = ms(screen.p50) + " p50, " + ms(screen.p99) + " p99";
        if (largest) table.add(at + "search screen: open, search, first page", measured, "< 10 ms", screen.p99 < 10.0);
        else table.note(at + "search screen: open, search, first page", measured);
        // grep reads through the whole set for each word, so the largest one gets five words and
        // the others ten.
        const std::vector<std::string> grepWords(queries.oneWord.begin(), queries.oneWord.begin() + (largest ? 5 : 10));
        const Timing grep = grepTimes(set, grepWords);
        table.note(at + "grep -ril one word", ms(grep.p50) + " p50, " + ms(grep.p99) + " p99");
        // Megabytes here are millions of bytes: 50,000,000 bytes in 4 seconds are 12.5 MB/s. The
        // memory comes in kilobytes and is divided by 1024.
        const std::string build = fixed(static_cast<double>(set.textBytes) / 1e6 / set.buildSeconds, 1) + " MB/s (" +
                                  fixed(static_cast<double>(set.textBytes) / 1e6, 1) + " MB in " +
                                  fixed(set.buildSeconds, 1) + " s), peak " +
                                  fixed(static_cast<double>(set.buildKilobytes) / 1024.0, 0) + " MB";
        // In a kept directory the indexer had next to nothing to do, so its speed says nothing
        // about a build and is noted without a limit.
        if (largest && set.built) {
            table.add(at + "first build", build, ">= 10 MB/s, < 256 MB",
                      static_cast<double>(set.textBytes) / 1e6 / set.buildSeconds >= 10.0 && set.buildKilobytes < 256 * 1024);
        } else {
            table.note(at + (set.built ? "first build" : "update with nothing to do"), build);
        }
        if (largest) {
            // Runs after the timings of this set because it changes the texts and the index. The
            // index size below is still that of the build before it.
            const Ran update = updateIndex(set);
            table.add(at + "update of one text in a hundred",
                      fixed(update.seconds, 1) + " s, peak " + fixed(static_cast<double>(update.kilobytes) / 1024.0, 0) + " MB",
                      "< 256 MB", update.kilobytes < 256 * 1024);
        }
        table.note(at + "index size", fixed(static_cast<double>(set.indexBytes) / 1e6, 1) + " MB, " +
                                          fixed(static_cast<double>(set.indexBytes) / static_cast<double>(set.textBytes), 2) +
                                          " x the texts");
    }
    const TextSet& largest = sets.back();
    const long highWater = doorHighWater(root, largest, queries.oneWord.front());
    // A measurement that failed gives -1, which would pass a plain "less than"; the test for 0 or
    // more makes it count as failed.
    table.add("door's peak memory, " + std::to_string(largest.texts) + " texts open, two pages listed",
              highWater < 0 ? "not measured" : fixed(static_cast<double>(highWater) / 1024.0, 1) + " MB", "< 32 MB",
              highWater >= 0 && highWater < 32 * 1024);
    for (const auto& figure : hostileThroughDoor(root)) {
        const bool measured = figure.cpuMilliseconds >= 0;
        table.add(std::to_string(largest.texts) + " texts, through the door: " + figure.name,
                  measured ? fixed(figure.cpuMilliseconds, 1) + " ms CPU, " +
                                 fixed(static_cast<double>(figure.aboveIdleKilobytes) / 1024.0, 1) + " MB above idle"
                           : "no answer",
                  "< 50 ms, < 16 MB",
                  measured && figure.cpuMilliseconds < 50 && figure.aboveIdleKilobytes < 16 * 1024);
    }
    const Quality quality = searchQuality(manual, pages);
    // The limit of 80 % in whole numbers: first/asked >= 4/5. Of 50 pages asked, 40 at rank 1 just
    // pass, as 200 >= 200.
    table.add("quality, " + std::to_string(quality.asked) + " manual pages by 2-3 title words: rank 1",
              percent(quality.first, quality.asked), ">= 80 %", quality.first * 5 >= quality.asked * 4);
    table.note("quality: in the first page (20)", percent(quality.firstPage, quality.asked));
    table.print();
    return table.allPassed() ? 0 : 1;
}

}  // namespace
}  // namespace zorva::bench

int main(int argc, char** argv) {
    // Only the exact word as the first argument shortens the run; anything else gives the full
    // one.
    const bool quick = argc > 1 && std::string(argv[1]) == "quick";
    // The result becomes the exit status: 0 if the rows with a limit passed, 1 if one failed or
    // the run had to stop early.
    return zorva::bench::benchmark(quick);
}
