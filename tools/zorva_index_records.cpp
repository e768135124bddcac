// The items of a database directory: every text file in it and below it,
// found without leaving the directory, opening anything but a regular file
// or reading more than a file's head. The heads are read by a few threads
// at once, a batch of files at a time, each file's item and notes kept in
// the files' order.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <optional>
#include <set>
#include <thread>

#include "dos_services.h"
#include "door.h"
#include "platform/system_calls.h"
#include "tool_support.h"
#include "zorva_index.h"

namespace zorva::tools {

namespace fs = std::filesystem;

namespace {

// The database's own files: its index, its full-text index and the builds
// of one under way, its description files.
bool isOwnFile(const std::string& name) {
    std::string upper = name;
    upcaseInPlace(upper);
    const std::string fullText = fullTextIndexName;
    return upper == "ZORVA.IDX" || upper == "DESCRIPT.ION" || upper == "FILES.BBS" || upper == "FILE_ID.DIZ" ||
           upper == fullText || upper.starts_with(fullText + ".NEW-");
}

// Why the door cannot be given the name, or empty when it can.
std::string unusableName(const std::string& name, bool topLevel) {
    for (const char c : name) {
        switch (static_cast<unsigned char>(c)) {
            case '\r': return "its name holds a CR, which ends a line of the index";
            case '\n': return "its name holds an LF, which ends a line of the index";
            case '\t': return "its name holds a tab, which the door cannot show";
            case '\\': return "its name holds a backslash, which the door takes for the end of a folder's name";
            default:
                if (static_cast<unsigned char>(c) < 32 || c == 127) return "its name holds a control byte";
        }
    }
    if (topLevel && name.size() >= 2 && name[1] == ':') return "its name begins like a drive (" + name.substr(0, 2) + ")";
    return "";
}

// A file the walk found: its name in the database, where it is, and which
// file it is.
struct Candidate {
    std::string name;
    std::string path;  // a string, not an fs::path, which holds each of its parts besides
    FileId id;
    bool link = false;
};

class Walk {
public:
    Walk(const fs::path& root, Notes& notes) : root_(root), notes_(notes) {}

    // Every regular file, every folder walked once: the folders themselves
    // first, then those that only links lead to, so a folder is named by its
    // own name where it has one.
    std::vector<Candidate> run() {
        struct stat status {};
        if (::stat(root_.c_str(), &status) == 0) folders_.insert({status.st_dev, status.st_ino});
        pending_ = {{root_, ""}};
        while (!pending_.empty() || !linked_.empty()) {
            if (pending_.empty()) {
                const Folder link = linked_.front();
                linked_.erase(linked_.begin());
                if (::stat(link.path.c_str(), &status) != 0 || !folders_.insert({status.st_dev, status.st_ino}).second) {
                    notes_.push_back({NoteKind::linkedFolder, shownName(link.shown), ""});
                    continue;
                }
                pending_.push_back(link);
            }
            const Folder here = pending_.back();
            pending_.pop_back();
            const fs::path& folder = here.path;
            const std::string& prefix = here.shown;
            std::vector<std::string> names;
            std::error_code error;
            for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
                names.push_back(it->path().filename().string());
            }
            if (error) {
                leaveOut(prefix.empty() ? "the database directory" : prefix,
                         "the folder cannot be read (" + error.message() + ")");
                continue;
            }
            std::sort(names.begin(), names.end());
            // Folders in reverse order onto the stack, so they are walked in name order.
            std::vector<Folder> folders;
            for (const auto& name : names) {
                const std::string shown = prefix.empty() ? name : prefix + "\\" + name;
                if (const auto found = look(folder / name, name, shown, prefix.empty())) folders.push_back(*found);
            }
            pending_.insert(pending_.end(), folders.rbegin(), folders.rend());
        }
        return std::move(files_);
    }

private:
    void leaveOut(const std::string& name, const std::string& why) {
        notes_.push_back({NoteKind::leftOut, shownName(name), why});
    }

    struct Folder {
        fs::path path;
        std::string shown;  // its name in the database, empty for the database itself
    };

    // A real folder to walk, or nothing (a file is kept, a linked folder
    // waits for the end).
    std::optional<Folder> look(const fs::path& path, const std::string& name, const std::string& shown,
                               bool topLevel) {
        if (!name.empty() && name[0] == '.') {
            notes_.push_back({NoteKind::hidden, shownName(shown), ""});
            return std::nullopt;
        }
        if (isOwnFile(name)) return std::nullopt;  // the index and the descriptions
        if (const std::string why = unusableName(name, topLevel); !why.empty()) {
            leaveOut(shown, why);
            return std::nullopt;
        }
        struct stat link {};
        if (::lstat(path.c_str(), &link) != 0) {
            leaveOut(shown, std::string("it cannot be looked at (") + std::strerror(errno) + ")");
            return std::nullopt;
        }
        const bool isLink = S_ISLNK(link.st_mode);
        struct stat status = link;
        if (isLink) {
            std::error_code error;
            const fs::path target = fs::canonical(path, error);
            if (error || ::stat(path.c_str(), &status) != 0) {
                leaveOut(shown, whatIsAt(path.string()));
                return std::nullopt;
            }
            if (!within(root_, target)) {
                leaveOut(shown, "a symbolic link to " + shownName(target.string()) + ", outside the database directory");
                return std::nullopt;
            }
        }
        if (S_ISDIR(status.st_mode)) {
            if (isLink) {
                linked_.push_back({path, shown});
                return std::nullopt;
            }
            if (!folders_.insert({status.st_dev, status.st_ino}).second) {
                leaveOut(shown, "a folder that is indexed already (mounted twice)");
                return std::nullopt;
            }
            return Folder{path, shown};
        }
        if (!S_ISREG(status.st_mode)) {
            leaveOut(shown, whatIsAt(path.string()));
            return std::nullopt;
        }
        files_.push_back({shown, path.string(), {status.st_dev, status.st_ino}, isLink});
        return std::nullopt;
    }

    fs::path root_;
    Notes& notes_;
    std::set<std::pair<dev_t, ino_t>> folders_;
    std::vector<Folder> pending_;
    std::vector<Folder> linked_;  // folders that links lead to, walked last
    std::vector<Candidate> files_;
};

// The head of the file, and whether the file goes on behind it.
bool readItemHead(const Candidate& file, std::string& head, std::int64_t& size, Notes& notes) {
    if (const int failure = readHead(file.path, headLimit, head, size); failure != 0) {
        notes.push_back({NoteKind::leftOut, shownName(file.name),
                         "it cannot be read (" + failureWords(failure, host::systemErrorOf(failure)) + ")"});
        return false;
    }
    if (head.empty()) {
        notes.push_back({NoteKind::empty, shownName(file.name), ""});
        return false;
    }
    if (head.find('\0') != std::string::npos) {
        notes.push_back({NoteKind::nulBytes, shownName(file.name), ""});
        return false;
    }
    return true;
}

// Line ends other than CR LF: an LF alone or a CR alone (`lineFeedsOnly`
// when there is no CR alone).
bool linuxLineEnds(std::string_view text, bool& lineFeedsOnly) {
    bool found = false;
    lineFeedsOnly = true;
    for (std::size_t at = lineBreakAt(text, 0); at < text.size(); at = lineBreakAt(text, at + 1)) {
        if (text[at] == '\n') {
            found = true;
        } else if (at + 1 < text.size() && text[at + 1] != '\n') {
            found = true;
            lineFeedsOnly = false;
        } else {
            ++at;  // the LF of the CR LF
        }
    }
    return found;
}

// What the head of one file gave: its item when it is a text, and the
// notes it earned.
struct HeadRead {
    bool text = false;
    Item item;
    Notes notes;
};

// Reads the head of `file`; its item is made when `made` (else only
// whether it is a text is known), and then takes the file's name and path.
HeadRead readOne(Candidate& file, bool made, bool countWords) {
    HeadRead read;
    std::string head;
    std::int64_t size = 0;
    if (!readItemHead(file, head, size, read.notes)) return read;
    read.text = true;
    if (!made) return read;
    Item& item = read.item;
    item.path = std::move(file.path);
    item.name = std::move(file.name);
    item.id = file.id;
    item.size = size;
    const std::string text =
        doorBytes(std::move(head), size > static_cast<std::int64_t>(headLimit), item.utf8, item.utf8Lines);
    item.linuxEnds = linuxLineEnds(text, item.lineFeedsOnly);
    if (countWords) {
        for (const auto& word : wordsOf(text)) ++item.words[word];
    }
    item.title = headingOf(text);
    return read;
}

// The threads that read heads at once, and the files of one batch: each
// thread holds one head at a time, the batch its files' items.
constexpr unsigned headReaders = 4;
constexpr std::size_t headBatch = 256;

// The folder of a file's path, and its name there.
std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }
std::string fileNameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

bool within(const fs::path& database, const fs::path& target) {
    const std::string r = database.string();
    const std::string t = target.string();
    return t == r || (t.size() > r.size() && t.compare(0, r.size(), r) == 0 && (r.back() == '/' || t[r.size()] == '/'));
}

std::string dosNameIn(const fs::path& database, const fs::path& path) {
    std::string name = path.string();
    const std::string root = database.string();
    if (name.compare(0, root.size(), root) == 0) name.erase(0, root.size());
    while (!name.empty() && name[0] == '/') name.erase(0, 1);
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

std::vector<Item> findItems(const fs::path& database, std::size_t most, std::size_t& texts, Notes& notes,
                            bool countWords) {
    std::vector<Candidate> distinct;
    {
        std::vector<Candidate> files = Walk(database, notes).run();
        // A file that two names lead to is one item, under its own name
        // rather than a link's.
        std::stable_sort(files.begin(), files.end(), [](const Candidate& a, const Candidate& b) { return a.link < b.link; });
        std::map<FileId, std::string> taken;
        for (auto& file : files) {
            if (const auto [at, fresh] = taken.emplace(file.id, file.name); !fresh) {
                notes.push_back({NoteKind::sameFile, shownName(file.name), shownName(at->second)});
                continue;
            }
            distinct.push_back(std::move(file));
        }
    }
    std::sort(distinct.begin(), distinct.end(), [](const Candidate& a, const Candidate& b) { return a.name < b.name; });

    std::vector<Item> items;
    std::map<std::string, std::map<std::string, Description>> described;
    std::map<std::string, int> textsIn;
    texts = 0;
    const unsigned readers = std::clamp(std::thread::hardware_concurrency(), 1U, headReaders);
    for (std::size_t from = 0; from < distinct.size(); from += headBatch) {
        const std::size_t count = std::min(headBatch, distinct.size() - from);
        // Past `most` items a file is only counted, when it is a text.
        const bool made = items.size() < most;
        std::vector<HeadRead> batch(count);
        std::atomic<std::size_t> next{0};
        std::vector<std::exception_ptr> failures(readers);
        const auto read = [&](unsigned thread) {
            try {
                for (std::size_t n; (n = next++) < count;) batch[n] = readOne(distinct[from + n], made, countWords);
            } catch (...) {
                failures[thread] = std::current_exception();
                next = count;
            }
        };
        std::vector<std::thread> threads;
        for (unsigned thread = 1; thread < readers && thread < count; ++thread) threads.emplace_back(read, thread);
        read(0);
        for (auto& thread : threads) thread.join();
        for (const auto& failure : failures) {
            if (failure) std::rethrow_exception(failure);
        }
        for (std::size_t n = 0; n < count; ++n) {
            HeadRead& one = batch[n];
            notes.insert(notes.end(), std::make_move_iterator(one.notes.begin()), std::make_move_iterator(one.notes.end()));
            if (!one.text) continue;
            ++texts;
            ++textsIn[folderOf(made ? one.item.path : distinct[from + n].path)];
            if (items.size() < most) items.push_back(std::move(one.item));
        }
    }

    for (auto& item : items) {
        const std::string folder = folderOf(item.path);
        if (described.count(folder) == 0) described[folder] = readDescriptions(database, folder, notes);
        const std::string upper = descriptionKey(fileNameOf(item.path));
        Description description;
        const auto& here = described[folder];
        if (const auto found = here.find(upper); found != here.end()) {
            description = found->second;
        } else if (textsIn[folder] == 1) {
            readFileId(database, folder, description, notes);
        }
        const std::string heading = item.title;
        item.title = shortTitle(description.title.empty() ? heading : description.title);
        if (item.title.empty()) item.title = fileNameOf(item.path);
        item.described = item.title + " " + description.text;
    }
    return items;
}

}  // namespace zorva::tools
