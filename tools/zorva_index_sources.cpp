// Where an item's title comes from: the description files of its
// directory, or its own heading line.
#include <algorithm>

#include "ascii.h"
#include "config/config.h"
#include "cp437.h"
#include "dos_services.h"
#include "door.h"
#include "line/utf8_text.h"
#include "platform/system_calls.h"
#include "tool_support.h"
#include "zorva_index.h"

namespace zorva::tools {

namespace fs = std::filesystem;

namespace {

// A text in memory, read by the door's DOS text reader.
class BytesFile final : public File {
public:
    explicit BytesFile(std::string bytes) : bytes_(std::move(bytes)) {}
    // Hands out the bytes from offset_ on; the end shows as a count of 0, not as an error. Ten
    // bytes read with a capacity of 4 come as 4, 4, 2 and then 0. A negative capacity counts as 0.
    int read(char* buffer, int capacity, int& count) override {
        const std::size_t take = std::min(bytes_.size() - offset_, static_cast<std::size_t>(capacity < 0 ? 0 : capacity));
        bytes_.copy(buffer, take, offset_);
        offset_ += take;
        count = static_cast<int>(take);
        return 0;
    }
    int append(std::string_view) override { return code::permissionDenied; }
    std::int32_t size() const override { return static_cast<std::int32_t>(bytes_.size()); }

private:
    std::string bytes_;
    std::size_t offset_ = 0;
};

std::vector<std::string> textLines(const std::string& bytes) {
    DosTextFile file(std::make_unique<BytesFile>(bytes));
    std::vector<std::string> lines;
    std::string line;
    while (!file.atEnd() && file.readLine(line) == 0) lines.push_back(line);
    return lines;
}

// The file in `directory` whose name is `name` in any case.
bool findEntry(const fs::path& directory, const std::string& name, fs::path& found) {
    // A folder that cannot be listed gives false, the same as a missing name. Of several names
    // differing only in case, the first one listed is taken.
    std::error_code error;
    std::string wanted = name;
    upcaseInPlace(wanted);
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
        std::string candidate = it->path().filename().string();
        upcaseInPlace(candidate);
        if (candidate == wanted) {
            found = it->path();
            return true;
        }
    }
    return false;
}

// The bytes of a description file of the folder, as the door would show
// them; false, with a note, when it is no file to read (a FIFO, a link out
// of the database) or cannot be read.
bool readDescriptionFile(const fs::path& database, const fs::path& directory, const std::string& name,
                         std::string& bytes, Notes& notes) {
    fs::path file;
    if (!findEntry(directory, name, file)) return false;
    const std::string shown = shownName(dosNameIn(database, file));
    std::error_code error;
    if (fs::is_symlink(fs::symlink_status(file, error))) {
        const fs::path target = fs::canonical(file, error);
        if (error) {
            notes.push_back({NoteKind::leftOut, shown, whatIsAt(file.string()) + "; its descriptions are not read"});
            return false;
        }
        if (!within(database, target)) {
            notes.push_back({NoteKind::leftOut, shown,
                             "a symbolic link to " + shownName(target.string()) +
                                 ", outside the database directory; its descriptions are not read"});
            return false;
        }
    }
    if (const std::string there = whatIsAt(file.string()); !there.empty()) {
        notes.push_back({NoteKind::leftOut, shown, there + "; its descriptions are not read"});
        return false;
    }
    std::int64_t size = 0;
    if (const int failure = readHead(file.string(), descriptionLimit, bytes, size); failure != 0) {
        notes.push_back({NoteKind::leftOut, shown,
                         "it cannot be read (" + failureWords(failure, host::systemErrorOf(failure)) + ")"});
        return false;
    }
    const bool cut = size > static_cast<std::int64_t>(descriptionLimit);
    if (cut) {
        notes.push_back({NoteKind::told, shown,
                         "note: " + shown + ": only its first " + std::to_string(descriptionLimit >> 20) + " MB read"});
    }
    bool utf8 = false;
    int utf8Lines = 0;
    bytes = doorBytes(std::move(bytes), cut, utf8, utf8Lines);
    return true;
}

void trim(std::string& text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    std::size_t n = 0;
    while (n < text.size() && (text[n] == ' ' || text[n] == '\t')) ++n;
    text.erase(0, n);
}

// A line's file name, quoted when it holds blanks, and what follows it.
bool splitEntry(const std::string& line, std::string& name, std::string& rest) {
    if (!line.empty() && line[0] == '"') {
        const auto close = line.find('"', 1);
        if (close == std::string::npos) return false;
        name = line.substr(1, close - 1);
        rest = line.substr(close + 1);
    } else {
        const auto blank = line.find_first_of(" \t");
        name = line.substr(0, blank);
        rest = blank == std::string::npos ? "" : line.substr(blank + 1);
    }
    trim(rest);
    name = descriptionKey(name);
    return !name.empty();
}

// The first text for a name becomes its title; later ones only lengthen the text, which holds the
// title as well. "Chess" and then "for two" give the title "Chess" and the text "Chess for two".
void describe(std::map<std::string, Description>& descriptions, const std::string& name, const std::string& text) {
    Description& d = descriptions[name];
    if (d.title.empty()) d.title = text;
    if (!d.text.empty()) d.text += ' ';
    d.text += text;
}

}  // namespace

// FILES.BBS is read first and DESCRIPT.ION second, so where both describe a name the latter
// stands. The keys are file names in capitals, without a directory.
std::map<std::string, Description> readDescriptions(const fs::path& database, const fs::path& directory, Notes& notes) {
    std::map<std::string, Description> descriptions;
    std::string bytes;
    // FILES.BBS: "NAME description", a download counter [nn] perhaps in
    // front of the description, continuation lines indented or begun with
    // | or +; lines beginning with ; are comments.
    if (readDescriptionFile(database, directory, "FILES.BBS", bytes, notes)) {
        // The entry that continuation lines belong to; comment lines between do not change it, and
        // continuations before the first entry are dropped.
        std::string last;
        for (std::string line : textLines(bytes)) {
            if (line.empty()) continue;
            const bool continued = line[0] == ' ' || line[0] == '\t' || line[0] == '|' || line[0] == '+';
            if (continued) {
                trim(line);
                while (!line.empty() && (line[0] == '|' || line[0] == '+')) line.erase(0, 1);
                trim(line);
                if (!last.empty() && !line.empty()) describe(descriptions, last, line);
                continue;
            }
            if (line[0] == ';' || line[0] == '-' || line[0] == '=') continue;
            std::string name;
            std::string rest;
            if (!splitEntry(line, name, rest)) continue;
            // "[12] A maze" becomes "A maze"; a bracket that is never closed stays in the text.
            if (!rest.empty() && rest[0] == '[') {
                const auto close = rest.find(']');
                if (close != std::string::npos) rest.erase(0, close + 1);
                trim(rest);
            }
            // Set even when nothing follows the name, so that a description starting on the next
            // line still finds its entry.
            last = name;
            if (!rest.empty()) describe(descriptions, name, rest);
        }
    }
    // DESCRIPT.ION: "NAME description" or "\"long name\" description"; what
    // follows a byte 4 is another program's data.
    if (readDescriptionFile(database, directory, "DESCRIPT.ION", bytes, notes)) {
        for (std::string line : textLines(bytes)) {
            if (const auto extra = line.find('\x04'); extra != std::string::npos) line.resize(extra);
            std::string name;
            std::string rest;
            // A name without a description leaves what FILES.BBS said of it.
            if (!splitEntry(line, name, rest) || rest.empty()) continue;
            // Emptied first, since describe would otherwise append to the FILES.BBS text and keep
            // its title.
            descriptions[name] = Description{};
            describe(descriptions, name, rest);
        }
    }
    return descriptions;
}

// The first line that is not blank becomes the title, and all such lines, joined by blanks, the
// text. Without a readable file the caller's description stays untouched; a file of blank lines
// empties it and gives false.
bool readFileId(const fs::path& database, const fs::path& directory, Description& description, Notes& notes) {
    std::string bytes;
    if (!readDescriptionFile(database, directory, "FILE_ID.DIZ", bytes, notes)) return false;
    description = Description{};
    for (std::string line : textLines(bytes)) {
        trim(line);
        if (line.empty()) continue;
        if (description.title.empty()) description.title = line;
        if (!description.text.empty()) description.text += ' ';
        description.text += line;
    }
    return !description.title.empty();
}

namespace {

// A run of blanks and tabs made one blank, and none at either end.
std::string collapsed(std::string_view text) {
    std::string out;
    bool blank = false;
    for (const char c : text) {
        if (c == ' ' || c == '\t') {
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

// A line a title can be: it holds a letter or a digit, not only a rule of
// dashes, stars or box drawing. (CP437's letters beyond ASCII are the
// accented ones, 80h to A5h, and the Greek ones, E0h to EEh.)
bool meaningful(std::string_view line) {
    return std::any_of(line.begin(), line.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte >= '0' && byte <= '9') || asciiLower(byte) != asciiUpper(byte) || (byte >= 0x80 && byte <= 0xA5) ||
               (byte >= 0xE0 && byte <= 0xEE);
    });
}

// The header line of a manual page rendered as text: the page's name and
// section at both ends, "open(2)   System Calls Manual   open(2)".
bool manualHeader(std::string_view line) {
    const std::string text = collapsed(line);
    const std::size_t open = text.find('(');
    if (open == std::string::npos || open == 0 || text.find(' ') < open) return false;
    const std::size_t close = text.find(')', open);
    if (close == std::string::npos || close - open < 2 || close - open > 6) return false;
    const std::string name = text.substr(0, close + 1);
    return text.size() > 2 * name.size() && text.ends_with(" " + name);
}

}  // namespace

std::string headingOf(const std::string& bytes) {
    const std::vector<std::string> lines = textLines(bytes);
    // A rendered manual page: the line after NAME ("open, openat, creat -
    // open and possibly create a file"), as the whatis database has it.
    std::size_t first = 0;
    while (first < lines.size() && collapsed(lines[first]).empty()) ++first;
    if (first < lines.size() && manualHeader(lines[first])) {
        for (std::size_t n = first + 1; n + 1 < lines.size(); ++n) {
            if (collapsed(lines[n]) != "NAME") continue;
            std::string name;
            // The NAME section may run over more than one line.
            for (std::size_t m = n + 1; m < lines.size() && !collapsed(lines[m]).empty(); ++m) {
                name += (name.empty() ? "" : " ") + collapsed(lines[m]);
            }
            if (meaningful(name)) return name;
            break;
        }
    }
    // The heading the door shows, else the first line that says something.
    if (lines.size() > 1 && meaningful(lines[1])) return collapsed(lines[1]);
    for (const auto& line : lines) {
        if (meaningful(line)) return collapsed(line);
    }
    return "";
}

std::string shownPart(const std::string& doorText) {
    std::size_t next = 0;
    lineEndOf(doorText, 0, next);
    return next >= doorText.size() ? std::string() : doorText.substr(next);
}

std::string doorBytes(std::string head, bool cut, bool& utf8, int& utf8Lines) {
    utf8 = false;
    utf8Lines = 0;
    std::string_view whole = head;
    if (cut) {
        // A character cut by the end of the head: its lead within the last three bytes.
        for (std::size_t back = 1; back <= 3 && back <= whole.size(); ++back) {
            const auto byte = static_cast<unsigned char>(whole[whole.size() - back]);
            if (byte < 0x80) break;
            if (byte >= 0xC0) {
                whole.remove_suffix(back);
                break;
            }
        }
    }
    if (line::isUtf8Text(whole)) {
        utf8 = true;
        return line::utf8ToCp437(whole).bytes;
    }
    // A CP437 text may hold lines in UTF-8, which the door shows in CP437;
    // a text of ASCII alone holds none.
    if (line::isAscii(whole)) return head;
    std::string out;
    bool any = false;
    for (std::size_t start = 0; start < whole.size();) {
        std::size_t next = 0;
        const std::size_t end = lineEndOf(whole, start, next);
        const std::string_view line = whole.substr(start, end - start);
        if (line::isUtf8Text(line)) {
            if (!any) out.assign(whole.substr(0, start));
            any = true;
            ++utf8Lines;
            out += line::utf8ToCp437(line).bytes;
        } else if (any) {
            out += line;
        }
        if (any) out += whole.substr(end, next - end);
        start = next;
    }
    if (!any) return head;
    return out;
}

std::string descriptionKey(const std::string& name) {
    std::string key = line::isUtf8Text(name) ? line::utf8ToCp437(name).bytes : name;
    cp437UpcaseLetters(key);
    return key;
}

std::string shortTitle(std::string text) {
    trim(text);
    if (text.size() <= titleLimit) return text;
    // The search starts at titleLimit itself, so a word that ends exactly at the limit is kept
    // whole.
    auto cut = text.rfind(' ', titleLimit);
    // A blank in the first half would cost too much of the title, so a long word is cut at the
    // limit instead.
    if (cut == std::string::npos || cut < titleLimit / 2) cut = titleLimit;
    text.resize(cut);
    trim(text);
    return text;
}

}  // namespace zorva::tools
