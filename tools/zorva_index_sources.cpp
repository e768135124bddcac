// Where an item's title comes from: the description files of its
// directory, or its own heading line.
#include "config/config.h"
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
    DosTextFile file(std::make_unique<BytesFile>(repairLineEnds(bytes)));
    std::vector<std::string> lines;
    std::string line;
    while (!file.atEnd() && file.readLine(line) == 0) lines.push_back(line);
    return lines;
}

// The file in `directory` whose name is `name` in any case.
bool findEntry(const fs::path& directory, const std::string& name, fs::path& found) {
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
            notes.push_back("left out " + shown + ": " + whatIsAt(file.string()) + "; its descriptions are not read");
            return false;
        }
        if (!within(database, target)) {
            notes.push_back("left out " + shown + ": a symbolic link to " + shownName(target.string()) +
                            ", outside the database directory; its descriptions are not read");
            return false;
        }
    }
    if (const std::string there = whatIsAt(file.string()); !there.empty()) {
        notes.push_back("left out " + shown + ": " + there + "; its descriptions are not read");
        return false;
    }
    std::int64_t size = 0;
    if (const int failure = readHead(file.string(), descriptionLimit, bytes, size); failure != 0) {
        notes.push_back("left out " + shown + ": it cannot be read (" +
                        failureWords(failure, host::systemErrorOf(failure)) + ")");
        return false;
    }
    const bool cut = size > static_cast<std::int64_t>(descriptionLimit);
    if (cut) notes.push_back("note: " + shown + ": only its first " + std::to_string(descriptionLimit >> 20) + " MB read");
    bool utf8 = false;
    bytes = doorBytes(std::move(bytes), cut, utf8);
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
    upcaseInPlace(name);
    return !name.empty();
}

void describe(std::map<std::string, Description>& descriptions, const std::string& name, const std::string& text) {
    Description& d = descriptions[name];
    if (d.title.empty()) d.title = text;
    if (!d.text.empty()) d.text += ' ';
    d.text += text;
}

}  // namespace

std::map<std::string, Description> readDescriptions(const fs::path& database, const fs::path& directory, Notes& notes) {
    std::map<std::string, Description> descriptions;
    std::string bytes;
    // FILES.BBS: "NAME description", a download counter [nn] perhaps in
    // front of the description, continuation lines indented or begun with
    // | or +; lines beginning with ; are comments.
    if (readDescriptionFile(database, directory, "FILES.BBS", bytes, notes)) {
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
            if (!rest.empty() && rest[0] == '[') {
                const auto close = rest.find(']');
                if (close != std::string::npos) rest.erase(0, close + 1);
                trim(rest);
            }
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
            if (!splitEntry(line, name, rest) || rest.empty()) continue;
            descriptions[name] = Description{};
            describe(descriptions, name, rest);
        }
    }
    return descriptions;
}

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

std::string headingOf(const std::string& bytes) {
    const std::vector<std::string> lines = textLines(bytes);
    for (const std::size_t n : {std::size_t{1}, std::size_t{0}}) {
        if (n < lines.size()) {
            std::string line = lines[n];
            trim(line);
            if (!line.empty()) return line;
        }
    }
    return "";
}

std::string doorBytes(std::string head, bool cut, bool& utf8) {
    utf8 = false;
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
    if (!line::isUtf8Text(whole)) return head;
    utf8 = true;
    return line::utf8ToCp437(whole).bytes;
}

std::string shortTitle(std::string text) {
    trim(text);
    if (text.size() <= titleLimit) return text;
    auto cut = text.rfind(' ', titleLimit);
    if (cut == std::string::npos || cut < titleLimit / 2) cut = titleLimit;
    text.resize(cut);
    trim(text);
    return text;
}

}  // namespace zorva::tools
