// zorva-index [--dry-run] DIR: builds or updates the ZORVA.IDX of a database.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <set>

#include "check_platform.h"
#include "door.h"
#include "tool_support.h"
#include "zorva_index.h"

namespace fs = std::filesystem;
using namespace zorva;
using namespace zorva::tools;

namespace {

void usage(std::ostream& out) {
    out << "Usage: zorva-index [--dry-run] [--full-text] DIR\n"
           "Builds or updates DIR/ZORVA.IDX from the text files in DIR and below it.\n"
           "Records whose files exist stay as they are; new files are added, records\n"
           "of files that are gone are dropped. At most 300 records.\n"
           "  --full-text  build or update the full-text index DIR/ZORVA.FTX instead:\n"
           "               every word of every text, any number of texts; changed texts\n"
           "               are indexed anew, vanished ones dropped\n"
           "  --dry-run    show the index and what would change, write nothing\n";
}

std::string dosRelative(const fs::path& path, const fs::path& base) {
    std::string name;
    for (const auto& part : fs::relative(path, base)) name += (name.empty() ? "" : "\\") + part.string();
    return name;
}

}  // namespace

bool zorva::tools::findInstallation(const fs::path& database, fs::path& installation) {
    for (fs::path dir = database.parent_path(); !dir.empty(); dir = dir.parent_path()) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(dir, error)) {
            std::string name = entry.path().filename().string();
            upcaseInPlace(name);
            if (name == "ZORVA.CFG" && entry.is_regular_file()) {
                installation = dir;
                return true;
            }
        }
        if (dir == dir.root_path()) break;
    }
    return false;
}

namespace {

// Says which BASE line the language files need when none of them names the
// database yet. Reads the installation with the door's own routines.
void adviseBaseLine(const fs::path& database) {
    std::string description = database.filename().string();
    if (Description id; readFileId(database, id)) description = id.title.substr(0, 66);
    fs::path installation;
    if (!findInstallation(database, installation)) {
        std::cout << "No ZORVA.CFG above " << database.string() << "; each language file needs a line\n  BASE "
                  << database.string() << " " << description << "\n";
        return;
    }
    const fs::path saved = fs::current_path();
    fs::current_path(installation);
    CheckPlatform os;
    auto door = std::make_unique<Door>(os);
    try {
        door->loadConfiguration();
    } catch (const Failure&) {
    }
    std::vector<std::string> missing;
    for (int n = 1; n <= door->languageCount; ++n) {
        const std::string file = door->languages[static_cast<std::size_t>(n)] + ".CMD";
        auto language = std::make_unique<Door>(os);
        language->languageFile = file;
        language->loadLanguage();
        bool named = false;
        for (int d = 1; d <= language->databaseCount; ++d) {
            const std::string path = hostPathOf(language->databaseDirectory[static_cast<std::size_t>(d)]);
            std::error_code error;
            named = named || (!path.empty() && fs::equivalent(path, database, error));
        }
        if (!named) missing.push_back(file);
    }
    fs::current_path(saved);
    if (missing.empty()) return;
    std::cout << "The database is in no BASE line of";
    for (const auto& file : missing) std::cout << ' ' << file;
    std::cout << " yet; add\n  BASE " << dosRelative(database, installation) << ' ' << description << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    bool dryRun = false;
    bool fullText = false;
    std::string directory;
    for (int n = 1; n < argc; ++n) {
        const std::string argument = argv[n];
        if (argument == "--dry-run" || argument == "-n") {
            dryRun = true;
        } else if (argument == "--full-text") {
            fullText = true;
        } else if (argument == "--help" || argument == "-h") {
            usage(std::cout);
            return 0;
        } else if ((!argument.empty() && argument[0] == '-') || !directory.empty()) {
            usage(std::cerr);
            return 2;
        } else {
            directory = argument;
        }
    }
    if (directory.empty()) {
        usage(std::cerr);
        return 2;
    }
    std::error_code error;
    const fs::path database = fs::canonical(directory, error);
    if (error || !fs::is_directory(database)) {
        std::cerr << "zorva-index: " << directory << ": not a directory\n";
        return 2;
    }
    if (fullText) {
        const int status = indexFullText(database, directory, dryRun);
        if (status == 0) adviseBaseLine(database);
        return status;
    }
    const std::string indexName = (database / "ZORVA.IDX").string();

    // The sysop's records, read as the door reads them.
    CheckPlatform os;
    std::vector<IndexRecord> records;
    std::string existing;
    std::string indexPath = hostPathOf(indexName);
    if (!indexPath.empty()) {
        std::vector<std::string> lines;
        if (const int code = readDosLines(os, indexPath, lines); code != 0) {
            std::cerr << "zorva-index: " << indexPath << " cannot be read (error " << code << "); nothing written\n";
            return 1;
        }
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        if (lines.size() % 3 != 0) {
            std::cerr << "zorva-index: " << indexPath << " has " << lines.size()
                      << " lines, not three for every record; correct it (zorva-check tells where) or move it "
                         "aside; nothing written\n";
            return 1;
        }
        for (std::size_t n = 0; n < lines.size(); n += 3) records.push_back({lines[n], lines[n + 1], lines[n + 2]});
    } else {
        indexPath = indexName;
    }

    std::vector<Item> items = findItems(database);
    const std::vector<std::string> keywords = keywordLines(items);

    // Records whose files exist stay; the others go.
    std::vector<IndexRecord> result;
    std::set<std::string> covered;
    int kept = 0;
    int dropped = 0;
    for (const auto& record : records) {
        const std::string path = hostPathOf(database.string() + "/" + record.file);
        if (!path.empty() && fs::is_regular_file(path)) {
            covered.insert(fs::canonical(path).string());
            result.push_back(record);
            ++kept;
        } else {
            std::cout << "dropped " << record.file << " (" << record.title << "): the file is gone\n";
            ++dropped;
        }
    }
    int added = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (covered.count(fs::canonical(items[i].path).string()) != 0) continue;
        result.push_back({items[i].name, keywords[i], items[i].title});
        ++added;
        if (items[i].text.find('\n') != std::string::npos && items[i].text.find("\r\n") == std::string::npos) {
            std::cout << "note: " << items[i].name
                      << " has LF line ends; the door shows it as one line (zorva-check --fix repairs it)\n";
        }
    }
    if (result.size() > static_cast<std::size_t>(maxRecords)) {
        std::cerr << "zorva-index: " << database.string() << " holds " << items.size() << " text files"
                  << (kept > 0 ? " (with the records kept, " + std::to_string(result.size()) + " records)" : "")
                  << "; the door reads at most 300 records: split the database; nothing written\n";
        return 1;
    }
    if (result.empty()) {
        std::cerr << "zorva-index: " << database.string() << " holds no text files; nothing written\n";
        return 1;
    }

    std::string bytes;
    for (const auto& record : result) bytes += record.file + "\r\n" + record.keywords + "\r\n" + record.title + "\r\n";
    if (dryRun) {
        for (const auto& record : result) std::cout << record.file << '\n' << record.keywords << '\n' << record.title << '\n';
    } else if (const std::string problem = replaceFile(indexPath, bytes); !problem.empty()) {
        std::cerr << "zorva-index: " << problem << "\n";
        return 1;
    }
    std::cout << (fs::path(directory) / "ZORVA.IDX").string() << ": " << result.size() << " records (" << kept << " kept, " << added << " new, "
              << dropped << " dropped)" << (dryRun ? "; nothing written (dry run)" : "") << "\n";
    adviseBaseLine(database);
    return 0;
}
