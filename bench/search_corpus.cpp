/*
 * Builds a folder of plain texts from the documentation of installed Debian packages, for search
 * runs to work on, and reads it back. makeCorpus gathers the wanted files of each package and
 * forms a signature from the package versions and the sample. A corpus already under the root is
 * loaded again when its list carries that signature. Otherwise the sources are converted by man
 * and gzip or copied into numbered raw files, then given titles, rid of repeats and written as
 * items. readItem and countWords depend on the item layout that makeCorpus writes.
 */
#include "search_corpus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_set>

#include "support/fixtures.h"

namespace zorva::bench {

namespace fs = std::filesystem;

// The columns are package, kind and the path part below which files are taken. The kind picks both
// the file filter in sourcesOf and the way makeCorpus finds a title; "man" needs no path part,
// since sourcesOf looks for /share/man/ itself. The signature holds only names and versions, so a
// changed kind or path part alone does not cause a kept corpus to be made again.
const std::vector<CorpusPackage>& corpusPackages() {
    static const std::vector<CorpusPackage> packages = {
        {"manpages", "man", ""},
        {"manpages-dev", "man", ""},
        {"manpages-de", "man", ""},
        {"perl-doc", "man", ""},
        {"libssl-doc", "man", ""},
        {"erlang-manpages", "man", ""},
        {"libx11-doc", "man", ""},
        {"libcurl4-doc", "man", ""},
        {"tcl8.6-doc", "man", ""},
        {"tk8.6-doc", "man", ""},
        {"tcllib", "man", ""},
        {"openmpi-doc", "man", ""},
        {"freebsd-manpages", "man", ""},
        {"linux-doc", "kernel", "/Documentation/"},
        {"git-doc", "text", "/usr/share/doc/git-doc/"},
        {"git", "text", "/usr/share/doc/git/RelNotes/"},
        {"python3-doc", "text", "/html/_sources/"},
        {"postgresql-doc", "html", "/html/"},
        {"cppreference-doc-en-html", "html", "/doc/html/en/"},
    };
    return packages;
}

namespace {

// Gives what the command writes to standard output. The exit status is dropped and a failed popen
// gives an empty string, so callers can judge success only by the text.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) {
        // Nothing can be escaped inside single quotes in sh, so the quote is closed, an escaped
        // one added and a new quote opened: it's becomes 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

bool endsWith(const std::string& text, const std::string& end) {
    // The sizes are compared first because the subtraction is unsigned and would wrap when the
    // text is shorter than the end.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The package's version when it is installed, else empty.
std::string installedVersion(const std::string& package) {
    const std::string answer = run("dpkg-query -W -f='${Status}|${Version}' " + quoted(package) + " 2>/dev/null");
    const auto bar = answer.find('|');
    // A package that was removed but kept its settings is still known to dpkg, with another
    // status, so having an answer is not enough. "install ok installed|1.0-1" gives "1.0-1".
    if (bar == std::string::npos || answer.find("install ok installed") == std::string::npos) return "";
    return answer.substr(bar + 1);
}

std::vector<std::string> packageFiles(const std::string& package) {
    std::vector<std::string> files;
    std::istringstream lines(run("dpkg -L " + quoted(package) + " 2>/dev/null"));
    for (std::string line; std::getline(lines, line);) {
        struct stat status {};
        // dpkg -L also lists folders and links. lstat does not follow links, so a page that is
        // only a symbolic link to another is left out here.
        if (::lstat(line.c_str(), &status) == 0 && S_ISREG(status.st_mode)) files.push_back(line);
    }
    return files;
}

// The packages that a package depends on (the first of each choice), for
// one that only brings the versioned one (linux-doc: linux-doc-6.1).
std::vector<std::string> dependencies(const std::string& package) {
    std::vector<std::string> names;
    std::string depends = run("dpkg-query -W -f='${Depends}' " + quoted(package) + " 2>/dev/null");
    std::istringstream choices(depends);
    // "linux-doc-6.1 (= 6.1-1), a | b" gives linux-doc-6.1 and a: commas part the entries, and the
    // name ends at the first blank, bracket, bar or colon after it.
    for (std::string choice; std::getline(choices, choice, ',');) {
        std::string name;
        for (const char c : choice) {
            // The blank that follows a comma comes before the name and must not end it.
            if (c == ' ' && name.empty()) continue;
            if (c == ' ' || c == '(' || c == '|' || c == ':') break;
            name += c;
        }
        if (!name.empty()) names.push_back(name);
    }
    return names;
}

// One file to be made a text.
struct Source {
    // The name from corpusPackages, even when the files belong to a dependency. It is also the
    // first folder of `name`.
    std::string package;
    std::string kind;
    std::string path;  // on this machine
    std::string name;  // in the database
};

// A name that any file system and the door take: letters, digits and
// . _ + - kept, anything else an underscore.
std::string safeName(const std::string& name) {
    // "a b/.x//y" becomes "a_b/_x/y". Different names can come out the same; makeCorpus then keeps
    // one of them.
    std::string out;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '.' || c == '_' || c == '+' || c == '-' || c == '/') out += c;
        else out += '_';
    }
    std::string clean;
    std::istringstream parts(out);
    for (std::string part; std::getline(parts, part, '/');) {
        // A leading or doubled slash gives an empty part, which is dropped so that the result is
        // always a relative path.
        if (part.empty()) continue;
        // No part begins with a dot, so ".." becomes "_." and cannot lead out of the package's
        // folder.
        if (part[0] == '.') part[0] = '_';
        clean += (clean.empty() ? "" : "/") + part;
    }
    return clean;
}

// A manual page: below share/man, in a folder man1 to man9 (of a language
// or not): man3/strtok.3.gz, de/man1/ls.1.gz.
bool manPage(const std::string& name) {
    // Expects the path below share/man. Only the start "man" of a folder is tested, not the digit
    // after it: "man3/x" and "de/man1/x" pass, "cat3/x" does not.
    return name.rfind("man", 0) == 0 || name.find("/man") != std::string::npos;
}

// `package` gives the rules and the name the texts are filed under, `installedAs` the package
// whose files are listed. They differ when makeCorpus turns to a dependency.
std::vector<Source> sourcesOf(const CorpusPackage& package, const std::string& installedAs) {
    std::vector<Source> sources;
    const std::string kind = package.kind;
    for (const auto& path : packageFiles(installedAs)) {
        std::string name;
        if (kind == "man") {
            const auto at = path.find("/share/man/");
            if (at == std::string::npos) continue;
            // 11 is the length of "/share/man/", so /usr/share/man/de/man1/ls.1.gz leaves
            // de/man1/ls.1.gz.
            name = path.substr(at + 11);
            if (!manPage(name)) continue;
        } else {
            const auto at = path.find(package.under);
            // The name starts after the first place where the path part is found. A path with a
            // further "/html/" below that is left out, whatever the kind.
            if (at == std::string::npos || path.find("/html/", at + std::string(package.under).size()) != std::string::npos) continue;
            name = path.substr(at + std::string(package.under).size());
            if (kind == "kernel") {
                const std::string plainName = endsWith(name, ".gz") ? name.substr(0, name.size() - 3) : name;
                const bool abi = name.rfind("ABI/", 0) == 0;
                // The ending is tested without .gz, as these files may be compressed or not. Files
                // below ABI/ carry no usual ending and are taken whatever they are called.
                if (!abi && !endsWith(plainName, ".rst") && !endsWith(plainName, ".txt") && !endsWith(plainName, ".yaml")) continue;
            } else if (kind == "text") {
                if (!endsWith(name, ".txt") && !endsWith(name, ".txt.gz")) continue;
            } else if (kind == "html") {
                if (!endsWith(name, ".html")) continue;
            }
        }
        // .gz must go before .txt is added: "a.txt.gz" ends as "a.txt" and "ls.1.gz" as
        // "ls.1.txt". A "x.yaml" becomes "x.yaml.txt", the ending by which makeCorpus picks
        // yamlTitle.
        if (endsWith(name, ".gz")) name.resize(name.size() - 3);
        if (!endsWith(name, ".txt")) name += ".txt";
        sources.push_back({package.name, kind, path, std::string(package.name) + "/" + safeName(name)});
    }
    return sources;
}

// --- plain texts ---------------------------------------------------------------

std::string collapsed(const std::string& text) {
    std::string out;
    bool blank = false;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            // A run of blanks is only remembered here and written as one space before the next
            // character. So blanks at the start and at the end never reach the result: "  a \t b "
            // gives "a b".
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // getline cuts at the line feed only, so the carriage return of a CR LF line end is still
        // there.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// True for an empty line too. Callers test this first and may then read the line's first
// character.
bool blankLine(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

// A line of one punctuation character repeated: a heading's underline.
bool underline(const std::string& line) {
    std::string trimmed = collapsed(line);
    // Shorter runs such as ".." or "::" have a meaning of their own in reStructuredText and are no
    // underline.
    if (trimmed.size() < 3) return false;
    const char c = trimmed[0];
    if (std::string_view("=-~^*#+\"'`:._").find(c) == std::string_view::npos) return false;
    // Collapsed blanks inside the line still count as another character, so a table's rule "===
    // ===" is not taken for an underline.
    return trimmed.find_first_not_of(c) == std::string::npos;
}

// A title without the markup of reStructuredText and AsciiDoc.
std::string cleanTitle(std::string title) {
    std::string out;
    for (std::size_t i = 0; i < title.size(); ++i) {
        if (title[i] == ':' && i + 1 < title.size() && std::isalpha(static_cast<unsigned char>(title[i + 1]))) {
            // :role:`text`
            std::size_t j = i + 1;
            while (j < title.size() && (std::isalnum(static_cast<unsigned char>(title[j])) || title[j] == ':' || title[j] == '-')) ++j;
            // For ":ref:`text`" j stops at the backtick after "ref:", and i jumps there, dropping
            // role and backtick together. In "std::string" no backtick follows, so the colons
            // stay.
            if (j < title.size() && title[j] == '`' && title[j - 1] == ':') {
                i = j;
                continue;
            }
        }
        // Goes for every star and backtick, not only paired ones: "operator*" becomes "operator".
        if (title[i] == '`' || title[i] == '*') continue;
        out += title[i];
    }
    // This also turns tabs and line ends into spaces. The title must stay on one line, both in the
    // item and in the corpus list.
    out = collapsed(out);
    while (!out.empty() && (out.back() == ':' || out.back() == '_')) out.pop_back();
    while (!out.empty() && (out[0] == '=' || out[0] == ' ')) out.erase(0, 1);
    // A long title is cut at the last space up to byte 200. With no space there, or only one
    // before byte 20, it is cut at 200 itself, so that a long word does not leave a mere stub.
    if (out.size() > 200) {
        const auto cut = out.rfind(' ', 200);
        out.resize(cut == std::string::npos || cut < 20 ? 200 : cut);
    }
    return out;
}

// A manual page's title: the paragraph of its first section (NAME,
// BEZEICHNUNG), as "strtok, strtok_r - extract tokens from strings".
std::string manTitle(const std::vector<std::string>& lines) {
    // The first heading: a line of text from the first column on, below
    // the page's header line (Tk's pages draw a rule of underscores first).
    std::size_t at = 1;
    while (at < lines.size() && (blankLine(lines[at]) || lines[at][0] == ' ' || underline(lines[at]))) ++at;
    std::string title;
    // The first step passes the heading found above. When there was none, `at` is already past the
    // end, the loop does not run and the title is empty; makeCorpus then falls back on the file's
    // name.
    for (++at; at < lines.size(); ++at) {
        if (blankLine(lines[at])) {
            if (title.empty()) continue;
            break;
        }
        // Text in the first column is the next heading, so the paragraph is over even without a
        // blank line.
        if (lines[at][0] != ' ') break;
        // A wrapped paragraph is joined here; cleanTitle takes out the indentation.
        title += " " + lines[at];
    }
    return cleanTitle(title);
}

// A document's title: its NAME section's line (AsciiDoc manual pages), else
// its first heading (a line underlined, "= Title"), else its first line of
// text.
std::string documentTitle(const std::vector<std::string>& lines) {
    // Titles are looked for in the first 80 lines only. The three passes go over the same lines,
    // and an earlier pass wins even when its match stands further down.
    const std::size_t head = std::min<std::size_t>(lines.size(), 80);
    // Written as n + 2 < head because head - 2 would wrap for a text of fewer than two lines.
    for (std::size_t n = 0; n + 2 < head; ++n) {
        if (collapsed(lines[n]) == "NAME" && underline(lines[n + 1])) {
            for (std::size_t m = n + 2; m < head; ++m) {
                if (!blankLine(lines[m])) return cleanTitle(lines[m]);
            }
        }
    }
    for (std::size_t n = 0; n + 1 < head; ++n) {
        // With a heading ruled above and below, the upper rule is followed by text and the text by
        // the lower rule, so the text is what is taken. Lines starting with ".." are
        // reStructuredText directives or comments.
        if (!blankLine(lines[n]) && !underline(lines[n]) && lines[n].rfind("..", 0) != 0 && underline(lines[n + 1])) {
            const std::string title = cleanTitle(lines[n]);
            if (!title.empty()) return title;
        }
        if (lines[n].rfind("= ", 0) == 0) return cleanTitle(lines[n]);
    }
    for (std::size_t n = 0; n < head; ++n) {
        const std::string line = collapsed(lines[n]);
        // Passes over what often stands before the text: directives, comment lines, YAML headers,
        // rules and licence tags.
        if (line.empty() || line.rfind("..", 0) == 0 || line.rfind("#", 0) == 0 || line.rfind("%YAML", 0) == 0 ||
            line == "---" || underline(line) || line.find("SPDX-License") != std::string::npos) {
            continue;
        }
        return cleanTitle(line);
    }
    return "";
}

std::string yamlTitle(const std::vector<std::string>& lines) {
    for (const auto& line : lines) {
        // Only a key in the first column counts, so an indented title of some nested property is
        // not taken.
        if (line.rfind("title:", 0) == 0) {
            std::string title = collapsed(line.substr(6));
            // Only a matching pair of quotes is removed. The size test keeps a lone quote from
            // counting as both ends of a pair.
            if (title.size() >= 2 && (title[0] == '\'' || title[0] == '"') && title.back() == title[0]) {
                title = title.substr(1, title.size() - 2);
            }
            // "|" and ">" mean that the value stands on the lines below, so the key's own line has
            // no title to give.
            if (title != "|" && title != ">") return cleanTitle(title);
        }
    }
    return documentTitle(lines);
}

// HTML as the text a browser shows, roughly: tags out, the blocks' ends
// as line ends, the common entities as their characters.
std::string htmlText(const std::string& html, std::string& title) {
    static const std::pair<const char*, const char*> entities[] = {
        {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"quot", "\""}, {"apos", "'"}, {"nbsp", " "}, {"mdash", "\xE2\x80\x94"},
        {"ndash", "\xE2\x80\x93"}, {"hellip", "..."}, {"copy", "(c)"}, {"rarr", "->"}, {"larr", "<-"}, {"times", "x"},
        {"lsquo", "'"}, {"rsquo", "'"}, {"ldquo", "\""}, {"rdquo", "\""}, {"para", ""}, {"sect", ""}, {"laquo", "\""},
        {"raquo", "\""}, {"minus", "-"},
    };
    // Both the opening and the closing tag of a block give a line end. The surplus is taken out
    // again at the end of the function.
    static const std::set<std::string> blocks = {"p", "div", "br", "li", "tr", "h1", "h2", "h3", "h4", "h5", "h6",
                                                 "pre", "dt", "dd", "table", "ul", "ol", "dl", "title", "blockquote"};
    std::string out;
    std::string inTitle;
    bool titling = false;
    std::string skipping;  // script, style: their content is no text
    for (std::size_t i = 0; i < html.size(); ++i) {
        const char c = html[i];
        if (c == '<') {
            const auto close = html.find('>', i);
            // A "<" that is never closed ends the text: what follows it is dropped.
            if (close == std::string::npos) break;
            std::string tag = html.substr(i + 1, close - i - 1);
            i = close;
            const bool ending = !tag.empty() && tag[0] == '/';
            std::string tagName;
            // Reads the letters and digits after an optional slash, in lower case: "/H2" and "h2
            // class=x" both give "h2", and "br/" gives "br".
            for (std::size_t k = ending ? 1 : 0; k < tag.size() && std::isalnum(static_cast<unsigned char>(tag[k])); ++k) {
                tagName += static_cast<char>(std::tolower(static_cast<unsigned char>(tag[k])));
            }
            // Inside a script or style every tag is ignored but its own end tag, so nothing in
            // there can add line ends or start a title.
            if (!skipping.empty()) {
                if (ending && tagName == skipping) skipping.clear();
                continue;
            }
            if (!ending && (tagName == "script" || tagName == "style")) skipping = tagName;
            // While this is set, characters go to the title and not to the text, so the title is
            // not repeated in the body.
            if (tagName == "title") titling = !ending;
            if (blocks.count(tagName) != 0) out += '\n';
            continue;
        }
        if (!skipping.empty()) continue;
        std::string piece(1, c);
        if (c == '&') {
            const auto semicolon = html.find(';', i);
            // Names of up to seven characters are tried. A semicolon further away belongs to later
            // text, and the ampersand is then taken as it stands.
            if (semicolon != std::string::npos && semicolon - i <= 8) {
                const std::string entity = html.substr(i + 1, semicolon - i - 1);
                piece.clear();
                bool known = false;
                if (!entity.empty() && entity[0] == '#') {
                    const long code = entity.size() > 1 && (entity[1] == 'x' || entity[1] == 'X')
                                          ? std::strtol(entity.c_str() + 2, nullptr, 16)
                                          : std::strtol(entity.c_str() + 1, nullptr, 10);
                    // "&#39;" and "&#x27;" both give an apostrophe. Code points from 0x80 on,
                    // other than the no-break space, count as known but leave nothing in the text.
                    if (code > 0 && code < 0x80) piece = std::string(1, static_cast<char>(code));
                    else if (code == 0xA0) piece = " ";
                    known = true;
                }
                for (const auto& [named, text] : entities) {
                    if (entity == named) {
                        piece = text;
                        known = true;
                    }
                }
                // Jumps to the semicolon, which the loop's own step then passes. For an unknown
                // name only the ampersand is written and the rest follows as plain characters, so
                // "&foo;" comes out unchanged.
                if (known) i = semicolon;
                else piece = "&";
            }
        }
        if (titling) inTitle += piece;
        else out += piece;
    }
    title = cleanTitle(inTitle);
    // "std::vector - cppreference.com": the site's name is no part of the title.
    if (const auto dash = title.rfind(" - "); dash != std::string::npos && title.find(' ', dash + 3) == std::string::npos &&
                                              title.find('.', dash + 3) != std::string::npos) {
        title.resize(dash);
    }
    // Blank lines at most one at a time, and no blanks at a line's end.
    std::string text;
    int blanks = 0;
    for (std::string line : linesOf(out)) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
        if (blankLine(line)) {
            // Of three blank lines in a row only the first is written. Indentation is left alone,
            // since preformatted text needs it.
            if (++blanks > 1) continue;
            line.clear();
        } else {
            blanks = 0;
        }
        text += line + "\n";
    }
    return text;
}

// Order matters, as each byte is mixed in before a multiplication modulo 2^64. The cast gives
// bytes from 0x80 on the same value whether char is signed or not. The result is part of the
// corpus signature, so any change here makes kept corpora be built again.
std::uint64_t contentHash(const std::string& text) {
    std::uint64_t hash = 1469598103934665603ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

// Runs `script` over the NUL-separated pairs of `jobs` (from, to), on every core.
void runJobs(const fs::path& root, const std::vector<std::pair<std::string, std::string>>& jobs, const std::string& script) {
    // GNU xargs runs its command once even on empty input, so no jobs must mean no call.
    if (jobs.empty()) return;
    const fs::path list = root / "jobs.list";
    {
        // The inner block closes the stream, so the list is fully written before xargs opens it.
        std::ofstream out(list, std::ios::binary);
        // A path cannot contain a NUL, so blanks and quotes in file names need no escaping.
        for (const auto& [from, to] : jobs) out << from << '\0' << to << '\0';
    }
    // hardware_concurrency may return 0 when the number is not known, and -P 0 would tell xargs to
    // start as many processes as it can.
    const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
    // sh -c hands the first word after the script over as $0 and the second as $1, which is why
    // the scripts read from "$0" and write to "$1". A failed job is not reported; makeCorpus drops
    // its empty result by size.
    run("xargs -0 -n 2 -P " + std::to_string(cores) + " sh -c " + quoted(script) + " < " + quoted(list.string()) +
        " >/dev/null 2>&1");
    fs::remove(list);
}

// Lies in the corpus root. The first line is the signature, then each text has a line of name,
// bytes and title, parted by tabs.
const char* const listName = "corpus.list";

// What a corpus was made of: the packages at their versions, the share of
// texts taken and the way they were made, so a corpus kept from a run
// before is taken again only when it is what this run would make.
std::string corpusSignature(const std::string& versions, int sample) {
    // The versions are hashed because they span many lines, while loadCorpus compares one line
    // only. Changing the fixed start of the string makes every kept corpus count as outdated.
    return "corpus 1, sample " + std::to_string(sample) + ", packages " + std::to_string(contentHash(versions));
}

// On false the corpus may be partly filled, so the caller has to reset it.
bool loadCorpus(const fs::path& root, const std::string& signature, Corpus& corpus) {
    std::ifstream in(root / listName);
    std::string line;
    if (!std::getline(in, line) || line != signature) return false;
    while (std::getline(in, line)) {
        const auto tab = line.find('\t');
        // When there is no first tab, tab + 1 wraps round to 0 and the search is still well
        // defined; the test below then rejects the line.
        const auto second = line.find('\t', tab + 1);
        if (tab == std::string::npos || second == std::string::npos) return false;
        // atol stops at the second tab, so the number needs no cutting out.
        CorpusText text{line.substr(0, tab), line.substr(second + 1), std::atol(line.c_str() + tab + 1)};
        corpus.bytes += text.bytes;
        ++corpus.perPackage[text.name.substr(0, text.name.find('/'))];
        corpus.texts.push_back(std::move(text));
    }
    // Only the folder is looked for, not each text in it.
    return !corpus.texts.empty() && fs::is_directory(corpus.database);
}

}  // namespace

// Returns false, with `problem` set, when there is no source at all. Failures of the file system
// calls made without an error code are thrown as exceptions instead.
bool makeCorpus(const fs::path& root, int sample, Corpus& corpus, std::string& problem) {
    corpus = Corpus{};
    corpus.database = root / "DB";
    std::vector<Source> sources;
    std::string versions;
    for (const auto& package : corpusPackages()) {
        const std::string version = installedVersion(package.name);
        // A missing package is noted with an empty version, so installing it later changes the
        // signature and the corpus is made anew.
        versions += std::string(package.name) + "=" + version + "\n";
        if (version.empty()) {
            corpus.missing.push_back(package.name);
            continue;
        }
        std::vector<Source> found = sourcesOf(package, package.name);
        if (found.empty()) {
            for (const auto& dependency : dependencies(package.name)) {
                found = sourcesOf(package, dependency);
                if (!found.empty()) {
                    // The package itself may hold no matching files, so the version of the
                    // dependency that supplied them must count in the signature too. Only the
                    // first dependency with any matches is used.
                    versions += dependency + "=" + installedVersion(dependency) + "\n";
                    break;
                }
            }
        }
        sources.insert(sources.end(), found.begin(), found.end());
    }
    const std::string signature = corpusSignature(versions, sample);
    if (loadCorpus(root, signature, corpus)) return true;
    // Throws away what loadCorpus may have read before it gave up, but keeps the folder and the
    // missing packages.
    corpus = Corpus{corpus.database, {}, 0, {}, corpus.missing};

    // The order decides which texts a sample takes and which of two equal bodies is kept, and
    // unique below only sees neighbours. "x.txt" and "x.txt.gz" from one folder, for instance,
    // share a name.
    std::sort(sources.begin(), sources.end(), [](const Source& a, const Source& b) { return a.name < b.name; });
    sources.erase(std::unique(sources.begin(), sources.end(), [](const Source& a, const Source& b) { return a.name == b.name; }),
                  sources.end());
    if (sample > 1) {
        std::vector<Source> taken;
        // Every sample-th source from the first on: a sample of 3 from 10 sources takes numbers 0,
        // 3, 6 and 9. Texts dropped later for their content are not replaced.
        for (std::size_t n = 0; n < sources.size(); n += static_cast<std::size_t>(sample)) taken.push_back(sources[n]);
        sources = std::move(taken);
    }
    if (sources.empty()) {
        problem = "none of the corpus's packages is installed";
        return false;
    }
    std::error_code ignored;
    fs::remove_all(corpus.database, ignored);
    // The old list goes before any new text is written. A run that is broken off then leaves no
    // list, and the next one starts over.
    fs::remove(root / listName, ignored);
    const fs::path raw = root / "raw";
    // Files left by a broken run carry the same plain numbers and could be taken for results of
    // this one.
    fs::remove_all(raw, ignored);
    fs::create_directories(raw);

    // Every source made plain into raw/<n>: manual pages by man-db, as on a
    // terminal 80 columns wide without hyphens or justification; compressed
    // files uncompressed; the rest copied as they are.
    std::vector<std::pair<std::string, std::string>> manJobs;
    std::vector<std::pair<std::string, std::string>> gzipJobs;
    for (std::size_t n = 0; n < sources.size(); ++n) {
        // The index in `sources` is the only link between a raw file and its source, so the vector
        // must not be reordered before the second loop has read them.
        const std::string to = (raw / std::to_string(n)).string();
        // Asked before the .gz test because man opens compressed pages itself.
        if (sources[n].kind == "man") manJobs.emplace_back(sources[n].path, to);
        else if (endsWith(sources[n].path, ".gz")) gzipJobs.emplace_back(sources[n].path, to);
        else fs::copy_file(sources[n].path, to, ignored);
    }
    runJobs(root, manJobs,
            "LC_ALL=C.UTF-8 MANWIDTH=80 man -E UTF-8 --no-hyphenation --no-justification -l -P cat \"$0\" > \"$1\" 2>/dev/null");
    runJobs(root, gzipJobs, "gzip -dc \"$0\" > \"$1\" 2>/dev/null");

    std::unordered_set<std::uint64_t> seen;
    // Written under another name and renamed when complete, so corpus.list never holds half a
    // list.
    std::ofstream list(root / (std::string(listName) + ".new"), std::ios::binary);
    list << signature << "\n";
    for (std::size_t n = 0; n < sources.size(); ++n) {
        const Source& source = sources[n];
        std::string body = testing::readFile(raw / std::to_string(n));
        std::string title;
        if (source.kind == "html") body = htmlText(body, title);
        // Drops failed or trivial conversions, binary content and bodies already seen. The path
        // and title are not part of the hash, so one page shipped by two packages stays only once,
        // under the name that sorts first.
        if (body.size() < 200 || body.find('\0') != std::string::npos || !seen.insert(contentHash(body)).second) continue;
        const std::vector<std::string> lines = linesOf(body);
        if (source.kind == "man") title = manTitle(lines);
        else if (endsWith(source.name, ".yaml.txt")) title = yamlTitle(lines);
        else if (source.kind == "kernel" && source.name.find("/ABI/") != std::string::npos) {
            // sysfs-bus-pci, in testing/: "ABI testing sysfs-bus-pci"
            const fs::path name(source.name);
            title = "ABI " + name.parent_path().filename().string() + " " + name.stem().string();
        } else if (title.empty()) {
            title = documentTitle(lines);
        }
        // "git-doc/a.b.txt" gives "a.b".
        if (title.empty()) title = fs::path(source.name).stem().string();
        std::string origin = source.path;
        // The layout readItem relies on: one line of package and path, one line of title, a blank
        // line, the body. The byte count in the list is that of the whole item.
        const std::string item = source.package + " " + origin + "\n" + title + "\n\n" + body;
        testing::writeFile(corpus.database / source.name, item);
        CorpusText text{source.name, title, static_cast<long>(item.size())};
        corpus.bytes += text.bytes;
        ++corpus.perPackage[source.package];
        // The title comes last, so loadCorpus can take all that follows the second tab.
        list << text.name << '\t' << text.bytes << '\t' << text.title << '\n';
        corpus.texts.push_back(std::move(text));
    }
    // Closing writes out what is still buffered, which has to happen before the rename.
    list.close();
    fs::rename(root / (std::string(listName) + ".new"), root / listName);
    fs::remove_all(raw, ignored);
    return true;
}

// The first line, with package and path, is left out, so `text` begins with the title line. A file
// without a line end gives empty parts.
ItemParts readItem(const fs::path& file) {
    ItemParts parts;
    std::string bytes = testing::readFile(file);
    const auto first = bytes.find('\n');
    if (first == std::string::npos) return parts;
    parts.text = bytes.substr(first + 1);
    parts.title = parts.text.substr(0, parts.text.find('\n'));
    return parts;
}

std::string doorName(const std::string& name) {
    std::string dos = name;
    // "git/a.txt" becomes "git\a.txt".
    std::replace(dos.begin(), dos.end(), '/', '\\');
    return dos;
}

// --- the words ---------------------------------------------------------------------

std::vector<std::string> wordsIn(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 on count as letters, which keeps UTF-8 words such as "für" whole.
        // Anything else that is no letter or digit parts words: "strtok_r" gives "strtok" and "r".
        if (std::isalnum(byte) || byte >= 0x80) {
            word += static_cast<char>(std::tolower(byte));
        } else if (!word.empty()) {
            words.push_back(std::move(word));
            // A moved-from string has no specified content, so it is cleared before the next word.
            word.clear();
        }
    }
    // A word that runs up to the end of the text has no separator after it to store it.
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

bool plainWord(const std::string& word) {
    // Digits and all bytes outside ASCII fail, so "utf8" and "für" are not plain.
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// The list is in lower case, so words must come as wordsIn gives them. It holds English and German
// words, as the corpus has manual pages in both.
bool stopWord(const std::string& word) {
    static const std::set<std::string> words = {
        "the", "and", "for", "are", "but", "not", "you", "all", "any", "can", "had", "her", "was", "one", "our", "out",
        "has", "have", "this", "that", "with", "from", "they", "will", "would", "there", "their", "what", "about",
        "which", "when", "make", "like", "than", "then", "them", "these", "some", "into", "only", "other", "such",
        "also", "its", "may", "must", "should", "could", "been", "being", "were", "does", "did", "each", "more",
        "most", "use", "used", "using", "see", "how", "who", "where", "why", "your", "his", "she", "him", "off",
        "per", "via", "etc", "none", "if", "is", "it", "of", "on", "or", "to", "in", "an", "as", "at", "be", "by",
        "do", "no", "so", "we", "up", "der", "die", "das", "und", "ist", "nicht", "ein", "eine", "mit", "von", "den",
        "dem", "des", "für", "auf", "wird", "werden", "oder", "sie", "sich", "bei", "wenn", "nach", "zu", "im",
        "auch", "kann", "aus", "als", "wie", "sind", "nur", "über",
    };
    return words.count(word) != 0;
}

CorpusWords countWords(const Corpus& corpus) {
    CorpusWords words;
    words.texts = static_cast<int>(corpus.texts.size());
    for (const auto& text : corpus.texts) {
        std::vector<std::string> all = wordsIn(readItem(corpus.database / text.name).text);
        std::sort(all.begin(), all.end());
        // Each word is left once per text, so textsWith counts texts and not occurrences: a text
        // with "the" fifty times adds one. The sort is needed because unique only removes
        // neighbours.
        all.erase(std::unique(all.begin(), all.end()), all.end());
        for (auto& word : all) ++words.textsWith[std::move(word)];
    }
    return words;
}

}  // namespace zorva::bench
