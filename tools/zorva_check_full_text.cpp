// A full-text database: its index read whole and checked by Xapian, the texts
// it names, the texts of the directory it does not hold yet, and the stems
// the installation's languages search with.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <xapian.h>

#include "ascii.h"
#include "dos_services.h"
#include "full_text_languages.h"
#include "full_text/engine_loader.h"
#include "full_text/index_check.h"
#include "full_text/library_shards.h"
#include "full_text/xapian_index.h"
#include "platform/host_path.h"
#include "zorva_check.h"

namespace zorva::tools {

namespace fs = std::filesystem;

namespace {

const std::string rebuild = "remove ZORVA.FTX and run zorva-index --full-text on the directory";
const std::string update = "run zorva-index --full-text on the directory";
// Texts named one by one; beyond them a count.
constexpr int namedTexts = 10;

// The name is taken by value because it is upcased for the comparison; the caller's spelling
// stays. These names are left out of the texts in any mix of capitals and small letters.
bool ownFile(std::string name) {
    upcaseInPlace(name);
    return name == "ZORVA.IDX" || name == "DESCRIPT.ION" || name == "FILES.BBS" || name == "FILE_ID.DIZ";
}

// Judges by the first 4096 bytes: a NUL among them means binary, one further on goes unnoticed. An
// empty file, or one that cannot be opened, leaves the head empty and counts as binary too, so it
// is not reported as a text the index lacks.
bool looksBinary(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string head(4096, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(in.gcount()));
    return head.empty() || head.find('\0') != std::string::npos;
}

// The texts of the directory and below it, by the names the index gives them.
std::set<std::string> textsOf(const fs::path& directory) {
    std::set<std::string> texts;
    std::error_code failed;
    auto it = fs::recursive_directory_iterator(directory, fs::directory_options::skip_permission_denied, failed);
    // An error while walking ends the loop, and the texts found until then are returned.
    for (; !failed && it != fs::recursive_directory_iterator(); it.increment(failed)) {
        const std::string name = it->path().filename().string();
        // A test of the beginning of the name, so unfinished builds with .new- after the index
        // name are passed over as well. For a directory the walk must also be told not to go down,
        // or the files inside would be taken for texts.
        if (name.empty() || name[0] == '.' || name.rfind(fullTextIndexName, 0) == 0) {
            if (it->is_directory(failed)) it.disable_recursion_pending();
            continue;
        }
        // The content is looked at last, so that only regular files with other names are opened.
        if (!it->is_regular_file(failed) || ownFile(name) || looksBinary(it->path())) continue;
        std::string relative;
        // Joins the parts with backslashes: sub/a.txt becomes sub\a.txt. checkFullText compares
        // these names letter by letter with those in the index, so the form must stay the same on
        // both sides.
        for (const auto& part : fs::relative(it->path(), directory, failed)) {
            relative += (relative.empty() ? "" : "\\") + part.string();
        }
        texts.insert(relative);
    }
    return texts;
}

// A stamp to compare for equality, not a number to calculate with: the nanoseconds are written
// without leading zeros. It has to match the first line of value 0 in the index's documents;
// another form here would make every text look changed. An empty stamp means the file could not be
// asked about.
std::string sizeAndTime(const std::string& hostPath) {
    struct stat status {};
    if (::stat(hostPath.c_str(), &status) != 0) return "";
    return std::to_string(status.st_size) + " " + std::to_string(status.st_mtim.tv_sec) + "." +
           std::to_string(status.st_mtim.tv_nsec);
}

// Puts the blank between number and word itself, so the words are given without one.
std::string plural(std::size_t count, const std::string& one, const std::string& many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

// The engine is looked for once and the outcome kept in engineProblem_, but the error is given for
// each database that asks, under that database's name.
bool InstallationCheck::checkFullTextEngine(const std::string& name) {
    // The door loads the engine from the places beside its program; the
    // tools stand beside it, so they look in the same places.
    if (!engineLookedFor_) {
        engineLookedFor_ = true;
        // An empty engineProblem_ stands for a loaded engine from here on, so success has to clear
        // it.
        if (full_text::loadEngine(full_text::modulePlaces(), engineProblem_) != nullptr) engineProblem_.clear();
    }
    if (engineProblem_.empty()) return true;
    error(name, 0, engineProblem_ + ": callers are told the database cannot be opened",
          "install the full-text engine " + std::string(full_text::moduleName) + " in one of these places");
    return false;
}

// The index read whole, every table, as a door may come to read it: what
// Xapian's check and the reading find wrong (a damaged table, positions or
// the texts' names gone), the door refuses the index for. False when it
// cannot be used.
bool InstallationCheck::indexReadsWhole(const std::string& name, const std::string& path) {
    long texts = 0;
    const std::vector<std::string> wrong = full_text::readWholeIndex(path, texts);
    for (const auto& why : wrong) {
        error(name, 0, "the full-text index is damaged: " + why + "; callers are told the database is not available",
              "run zorva-index --full-text on the directory, which builds it anew");
    }
    return wrong.empty();
}

// False means that no index was found under the name; once something is there the answer is true,
// however damaged it is. The path must end in a backslash, since names are put straight after it.
bool InstallationCheck::checkFullText(const std::string& databasePath) {
    const std::string name = databasePath + fullTextIndexName;
    std::string directory;
    host::resolveDosName(databasePath, host::Purpose::existing, directory);
    std::error_code failed;
    // Done before the index itself is looked for, so that a build broken off is told even where no
    // finished index exists. A directory that cannot be listed gives no entries.
    for (const auto& entry : fs::directory_iterator(directory, failed)) {
        const std::string entryName = entry.path().filename().string();
        if (entryName.rfind(std::string(fullTextIndexName) + ".new-", 0) == 0) {
            warning(databasePath + entryName, 0, "an index build that did not finish; the door never reads it",
                    "remove it once no zorva-index runs on the directory");
        }
    }
    std::string path;
    if (host::resolveDosName(name, host::Purpose::existing, path) != 0) return false;
    if (!fs::is_directory(path, failed) && !fs::is_regular_file(path, failed)) {
        error(name, 0,
              "neither a directory, as a full-text index is, nor a stub of its shards: callers are told the "
              "database cannot be opened",
              rebuild);
        return true;
    }
    // The answer does not stop the check: the index is read below through Xapian directly, so its
    // own faults can be told even when the door's engine does not load.
    checkFullTextEngine(name);
    // A library of shards: every shard that cannot serve, by its line.
    const std::vector<std::string> shards = full_text::libraryProblems(path);
    for (const auto& why : shards) {
        error(name, 0, why + ": callers are told the database is not available",
              "correct the stub's line, start the shard's xapian-tcpsrv, or build the shard with zorva-index "
              "--full-text where its texts are");
    }
    // Each of the next steps needs the one before it, so the check ends at the first that fails:
    // shards that serve, an index that reads whole, a database that opens. This keeps one cause
    // from being reported again in other words.
    if (!shards.empty()) return true;
    if (!indexReadsWhole(name, path)) return true;
    Xapian::Database database;
    try {
        database = full_text::openLibrary(path);
    } catch (const Xapian::Error& failure) {
        error(name, 0, "the full-text index cannot be opened (" + failure.get_msg() + ")", rebuild);
        return true;
    }

    try {
        // The languages stand in one metadata entry, parted by blanks: "english german" gives two
        // stems. Xapian returns an empty string for an entry that is not there, and then every
        // language with a stemmer is warned about below.
        std::istringstream held(database.get_metadata("zorva:languages"));
        std::set<std::string> stems;
        for (std::string language; held >> language;) stems.insert(language);
        for (const auto& language : installationStemmers()) {
            std::string named = language.named;
            lowercaseLetters(named);
            // An empty stemmer is a fault only if something other than "none" was asked for, in
            // whatever case it was written.
            if (language.stemmer.empty() && named != "none") {
                warning(language.file, 0,
                        "Xapian has no stemmer " + language.named +
                            ": its callers find the words of full-text databases only as written",
                        "name one in a STEMMER line (english, german, french, ...), or STEMMER none");
            }
            if (!language.stemmer.empty() && stems.count(language.stemmer) == 0) {
                warning(name, 0,
                        "callers of " + language.file + " search with " + language.stemmer +
                            " stems, which the index does not hold: they find words only as written",
                        update);
            }
        }

        std::set<std::string> indexed;
        std::size_t gone = 0;
        std::size_t changed = 0;
        // In Xapian the empty term stands for all documents, so this goes through every text of
        // the index.
        for (auto it = database.postlist_begin(""); it != database.postlist_end(""); ++it) {
            const Xapian::Document document = database.get_document(*it);
            const std::string data = document.get_data();
            // The first line of a document's data is the text's name. Without a line feed find
            // gives npos, and substr then takes the whole.
            const std::string file = data.substr(0, data.find('\n'));
            indexed.insert(file);
            std::string item;
            if (host::resolveDosName(databasePath + file, host::Purpose::existing, item) != 0 ||
                !fs::is_regular_file(item, failed)) {
                // Counts every lost file but names only the first ten; with 13 gone, the line
                // after the loop tells of "3 more texts".
                if (++gone <= namedTexts) {
                    error(name, 0,
                          "the text " + file + " is in the index, its file is gone: callers who pick it are told "
                                               "nothing was found",
                          update);
                }
                continue;
            }
            const std::string stamp = document.get_value(0);
            // Any difference in size or time counts as a change; the words themselves are not
            // compared. The text is already in indexed, so it is not reported a second time as one
            // the index lacks.
            if (stamp.substr(0, stamp.find('\n')) != sizeAndTime(item)) ++changed;
        }
        if (gone > namedTexts) {
            error(name, 0, plural(gone - namedTexts, "more text", "more texts") + " in the index whose files are gone",
                  update);
        }
        if (changed > 0) {
            warning(name, 0,
                    plural(changed, "text has", "texts have") +
                        " changed since the index was built: callers find them by their old words",
                    update);
        }
        std::size_t missing = 0;
        std::string first;
        for (const auto& text : textsOf(directory)) {
            // The order matters: the count goes up only for a text the index lacks, and the value
            // before the increase is 0 just once, which keeps the first name in the set's order as
            // the example.
            if (indexed.count(text) == 0 && missing++ == 0) first = text;
        }
        if (missing > 0) {
            warning(name, 0,
                    plural(missing, "text", "texts") + " of the directory " + (missing == 1 ? "is" : "are") +
                        " not in the index (" + first + (missing > 1 ? ", ..." : "") + "): callers never find " +
                        (missing == 1 ? "it" : "them"),
                    update);
        }
    } catch (const Xapian::Error& failure) {
        // Findings reported before the exception stay; the rest of the comparison is given up.
        error(name, 0, "the full-text index cannot be read (" + failure.get_msg() + ")", rebuild);
    }
    return true;
}

}  // namespace zorva::tools
