// The items of a database directory: every text file in it and below it.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "config/dos_services.h"
#include "tool_support.h"
#include "zorva_index.h"

namespace zorva::tools {

namespace fs = std::filesystem;

namespace {

// Names are compared in capitals, so files.bbs in any case is kept out of the items too.
bool isOwnFile(const std::string& name) {
    std::string upper = name;
    upcaseInPlace(upper);
    return upper == "ZORVA.IDX" || upper == "DESCRIPT.ION" || upper == "FILES.BBS" || upper == "FILE_ID.DIZ";
}

// A name the door can be given: no backslash (it separates directories in
// a DOS name) and no control bytes.
bool usableName(const std::string& name) {
    return std::none_of(name.begin(), name.end(), [](char c) {
        // Where char is signed, a byte from 0x80 up would be negative and pass for a control byte
        // without the cast.
        const auto byte = static_cast<unsigned char>(c);
        return byte == '\\' || byte < 32 || byte == 127;
    });
}

}  // namespace

// Works in two passes: the walk gathers and counts the texts, then titles are given, because the
// choice of FILE_ID.DIZ needs the finished count of each folder.
std::vector<Item> findItems(const fs::path& directory, std::size_t readLimit) {
    std::vector<Item> items;
    std::error_code error;
    std::map<fs::path, std::map<std::string, Description>> described;
    std::map<fs::path, int> textsIn;
    auto it = fs::recursive_directory_iterator(directory, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        if (!name.empty() && name[0] == '.') {
            // Skipping the entry alone would still let the walk go down into a hidden directory.
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file() || isOwnFile(name) || !usableName(name)) continue;
        std::ifstream in(path, std::ios::binary);
        Item item;
        item.path = path;
        if (readLimit == std::string::npos) {
            std::ostringstream bytes;
            bytes << in.rdbuf();
            item.text = bytes.str();
        } else {
            char buffer[4096];
            // The test is on gcount, since a short last read fails the stream yet delivers bytes.
            // With a limit of 10000 the reads ask for 4096, 4096 and 1808.
            while (item.text.size() < readLimit &&
                   in.read(buffer, static_cast<std::streamsize>(std::min(sizeof buffer, readLimit - item.text.size())))
                       .gcount() > 0) {
                item.text.append(buffer, static_cast<std::size_t>(in.gcount()));
            }
        }
        // A file that could not be opened ends here too, its text being empty.
        if (item.text.empty() || item.text.find('\0') != std::string::npos) continue;
        std::string relative;
        bool usable = true;
        // The walk tested only the file's own name; here the directories above it are tested as
        // well. docs/a.txt becomes docs\a.txt.
        for (const auto& part : fs::relative(path, directory)) {
            usable = usable && usableName(part.string());
            relative += (relative.empty() ? "" : "\\") + part.string();
        }
        if (!usable) continue;
        item.name = relative;
        items.push_back(std::move(item));
        ++textsIn[path.parent_path()];
    }
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.name < b.name; });

    for (auto& item : items) {
        const fs::path folder = item.path.parent_path();
        // Read once for each folder, however many texts it holds.
        if (described.count(folder) == 0) described[folder] = readDescriptions(folder);
        std::string upper = item.path.filename().string();
        upcaseInPlace(upper);
        Description description;
        const auto& here = described[folder];
        if (const auto found = here.find(upper); found != here.end()) {
            description = found->second;
        } else if (textsIn[folder] == 1) {
            // FILE_ID.DIZ names no file, so it is taken only where the folder has a single text.
            readFileId(folder, description);
        }
        item.title = shortTitle(description.title.empty() ? headingOf(item.text) : description.title);
        if (item.title.empty()) item.title = item.path.filename().string();
        // The title must stand first: indexFullText cuts off title.size() bytes to get the
        // description.
        item.described = item.title + " " + description.text;
    }
    return items;
}

}  // namespace zorva::tools
