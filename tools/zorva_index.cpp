// zorva-index [--dry-run] [--renew] [--full-text [--shards N] [--served]] DIR: builds or updates the
// ZORVA.IDX, or the full-text index, of a database.
#include <sys/stat.h>

#include <exception>
#include <iostream>
#include <memory>
#include <set>

#include "check_platform.h"
#include "door.h"
#include "full_text_languages.h"
#include "platform/system_calls.h"
#include "tool_support.h"
#include "zorva_index.h"

namespace fs = std::filesystem;
using namespace zorva;
using namespace zorva::tools;

namespace {

// The caller picks the stream: --help prints to the standard output and ends with 0, a wrong
// command line prints to the standard error and ends with 2.
void usage(std::ostream& out) {
    out << "Usage: zorva-index [--dry-run] [--renew] [--full-text [--shards N] [--served]] [--verbose] DIR\n"
           "Builds or updates DIR/ZORVA.IDX from the text files in DIR and below it.\n"
           "Records whose files exist stay as they are; new files are added, records\n"
           "of files that are gone are dropped. Every file left out is named with the\n"
           "reason; notes of one kind are summed up in one line. At most 300 records.\n"
           "  --full-text  build or update the full-text index DIR/ZORVA.FTX instead:\n"
           "               every word of every text, any number of texts; changed texts\n"
           "               are indexed anew, vanished ones dropped\n"
           "  --shards N   keep the full-text index as N databases side by side (a\n"
           "               Xapian stub, ZORVA.FTX/XAPIANDB); without it, as it is\n"
           "  --served     keep what xapian-tcpsrv needs to serve the full-text index\n"
           "               to the doors of other machines (Xapian's term lists); an\n"
           "               index built so stays so\n"
           "  --dry-run    show the index and what would change, write nothing\n"
           "  --renew      make the keywords and title anew of every record whose file\n"
           "               changed since the index was written\n"
           "  --verbose    name every file of a note that sums up many\n";
}

// Joins the parts of the relative path with backslashes, so texts/veg below the base becomes
// texts\veg. If the path cannot be worked out, the result is empty.
std::string dosRelative(const fs::path& path, const fs::path& base) {
    std::error_code error;
    std::string name;
    for (const auto& part : fs::relative(path, base, error)) name += (name.empty() ? "" : "\\") + part.string();
    return name;
}

}  // namespace

namespace {

// Climbs from the parent of `database`, never looking in the database itself, and stops at the
// nearest directory that holds the file. Names are compared in capitals, so zorva.cfg counts too.
// `installation` is set only when the result is true.
bool installationAbove(const fs::path& database, fs::path& installation) {
    for (fs::path dir = database.parent_path(); !dir.empty(); dir = dir.parent_path()) {
        std::error_code error;
        // A directory that cannot be listed sets `error`, which ends this loop but not the climb:
        // the search goes on one level up.
        for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
            std::string name = it->path().filename().string();
            upcaseInPlace(name);
            // Kept apart from `error`, so that an entry whose type cannot be told does not end the
            // listing.
            std::error_code typeError;
            if (name == "ZORVA.CFG" && it->is_regular_file(typeError)) {
                installation = dir;
                return true;
            }
        }
        // The parent of the root is the root itself, so without this the climb would never end.
        if (dir == dir.root_path()) break;
    }
    return false;
}

// The directory as the sysop named it, made absolute (a link stays a link).
fs::path namedPath(const std::string& shown) {
    std::error_code error;
    fs::path named = fs::absolute(shown, error).lexically_normal();
    if (error) return {};
    // A trailing slash leaves a path without a file name: /bbs/veg/ becomes /bbs/veg here, so that
    // parent_path() later gives /bbs and not /bbs/veg again.
    if (!named.has_filename()) named = named.parent_path();
    return named;
}

}  // namespace

// `shown` is resolved against the current directory, so call this before changing it. An empty
// named path, the sign of a failure in namedPath, goes straight to the search above `database`.
bool zorva::tools::findInstallation(const std::string& shown, const fs::path& database, fs::path& installation) {
    const fs::path named = namedPath(shown);
    return (!named.empty() && installationAbove(named, installation)) || installationAbove(database, installation);
}

namespace {

// Says which BASE line the language files need when none of them names the
// database yet. Reads the installation with the door's own routines.
void adviseBaseLine(const std::string& shown, const fs::path& database) {
    // The folder's own name serves as the description unless the database has a FILE_ID.DIZ, whose
    // title is cut to 66 bytes. Notes from that reading are collected in `unheard` and dropped.
    std::string description = database.filename().string();
    Notes unheard;
    if (Description id; readFileId(database, database, id, unheard)) description = id.title.substr(0, 66);
    fs::path installation;
    if (!findInstallation(shown, database, installation)) {
        std::cout << "No ZORVA.CFG above " << shownName(database.string()) << "; each language file needs a line\n  BASE "
                  << shownName(database.string()) << " " << description << "\n";
        return;
    }
    std::error_code error;
    // The installation is read from inside its own directory, so the process moves there for a
    // while. `database` and `installation` are absolute and stay valid meanwhile. If the move
    // fails there is no advice, and the current directory is as it was.
    const fs::path saved = fs::current_path(error);
    if (!error) fs::current_path(installation, error);
    if (error) return;
    std::vector<std::string> missing;
    try {
        bool unreadable = false;
        forEachLanguage([&](const std::string& file, const Door& language, bool whole) {
            unreadable = unreadable || !whole;
            bool named = false;
            // Databases are numbered from 1, so entry 0 of databaseDirectory is not looked at.
            for (int d = 1; d <= language.databaseCount; ++d) {
                const std::string path = hostPathOf(language.databaseDirectory[static_cast<std::size_t>(d)]);
                // Compares the directories themselves and not their spelling, so a BASE line that
                // reaches the database by another path or a link counts as naming it. A path that
                // cannot be compared counts as no match.
                named = named || (!path.empty() && fs::equivalent(path, database, error));
            }
            if (!named) missing.push_back(file);
        });
        // An installation the door cannot read gets no advice; zorva-check tells what is wrong with it.
        if (unreadable) missing.clear();
    } catch (...) {
        // The advice is a courtesy: an installation it cannot be worked out
        // for gets none, and zorva-check tells what is wrong with it.
        missing.clear();
    }
    // Reached after an exception too, since the handler above swallows it. The move back must come
    // before namedPath(shown) below, which would otherwise resolve a relative name against the
    // installation.
    fs::current_path(saved, error);
    if (missing.empty()) return;
    std::cout << "The database is in no BASE line of";
    for (const auto& file : missing) std::cout << ' ' << file;
    // A database reached through a link is named by the link.
    const fs::path named = namedPath(shown);
    const bool inside = !named.empty() && within(installation, named);
    std::cout << " yet; add\n  BASE " << dosRelative(inside ? named : database, installation) << ' ' << description
              << "\n";
}

// Strictly later, by seconds first and nanoseconds only when those are equal: 100 s 7 ns is later
// than 100 s 5 ns, while equal times count as unchanged.
bool changedSince(const struct stat& file, const struct stat& index) {
    if (file.st_mtim.tv_sec != index.st_mtim.tv_sec) return file.st_mtim.tv_sec > index.st_mtim.tv_sec;
    return file.st_mtim.tv_nsec > index.st_mtim.tv_nsec;
}

// The status, once what the tool said on the standard output has reached
// it or the sysop is told it did not; a dry run's result is what it shows,
// so a dry run whose output is lost fails.
int shown(int status, bool dryRun) {
    // The output is checked first, whatever the status, so the message about lost output is not
    // skipped. Only a dry run that had succeeded turns from 0 to 1; a real run keeps its status,
    // because its result is the index on disk.
    if (!standardOutputWritten("zorva-index") && dryRun && status == 0) return 1;
    return status;
}

// Ends with 2 for a wrong command line or directory and with 1 when the work itself fails. For
// ZORVA.IDX the whole result is put together in memory, and the refusals come before replaceFile,
// so a refused run leaves the old index alone.
int run(int argc, char** argv) {
    bool dryRun = false;
    bool renew = false;
    bool fullText = false;
    bool verbose = false;
    int shards = 0;
    bool served = false;
    std::string directory;
    for (int n = 1; n < argc; ++n) {
        const std::string argument = argv[n];
        if (argument == "--dry-run" || argument == "-n") {
            dryRun = true;
        } else if (argument == "--renew") {
            renew = true;
        } else if (argument == "--full-text") {
            fullText = true;
        } else if (argument == "--verbose" || argument == "-v") {
            verbose = true;
        } else if (argument == "--shards" && n + 1 < argc) {
            const std::string count = argv[++n];
            // The length and digit tests come before std::stoi, which therefore cannot throw. "16"
            // gives 16 and "064" gives 64; "x4", "1000" and an empty argument give 0, which the
            // range test below refuses.
            shards = count.size() <= 3 && !count.empty() && count.find_first_not_of("0123456789") == std::string::npos
                         ? std::stoi(count)
                         : 0;
            if (shards < 1 || shards > 64) {
                std::cerr << "zorva-index: --shards takes a number from 1 to 64\n";
                return 2;
            }
        } else if (argument == "--served") {
            served = true;
        } else if (argument == "--help" || argument == "-h") {
            usage(std::cout);
            return 0;
        } else if ((!argument.empty() && argument[0] == '-') || !directory.empty()) {
            // Reached by an unknown option, by a second directory, and by --shards as the last
            // argument, which has no number to take.
            usage(std::cerr);
            return 2;
        } else {
            directory = argument;
        }
    }
    // `shards` is still 0 when --shards was not given. Both it and --served concern the full-text
    // index alone, so they are refused without --full-text.
    if (directory.empty() || ((shards > 0 || served) && !fullText)) {
        usage(std::cerr);
        return 2;
    }
    std::error_code error;
    const fs::path database = fs::canonical(directory, error);
    if (error) {
        std::cerr << "zorva-index: " << shownName(directory) << ": " << error.message() << "\n";
        return 2;
    }
    if (!fs::is_directory(database, error)) {
        std::cerr << "zorva-index: " << shownName(directory) << ": not a directory\n";
        return 2;
    }
    if (fullText) {
        // `database` is the resolved path to work on, `directory` the sysop's own spelling for
        // messages and for the search for the installation.
        const int status = indexFullText(database, directory, dryRun, verbose, shards, served);
        if (status == 0) adviseBaseLine(directory, database);
        return shown(status, dryRun);
    }
    const std::string indexName = (database / "ZORVA.IDX").string();

    // The sysop's records, read as the door reads them.
    CheckPlatform os;
    std::vector<IndexRecord> records;
    std::string indexPath = hostPathOf(indexName);
    struct stat indexStatus {};
    if (!indexPath.empty()) {
        // Any answer from whatIsAt stops the run here, before the index is read or replaced.
        if (const std::string there = whatIsAt(indexPath); !there.empty()) {
            std::cerr << "zorva-index: " << shownName(indexPath) << " is " << there << "; nothing written\n";
            return 1;
        }
        ::stat(indexPath.c_str(), &indexStatus);
        std::vector<std::string> lines;
        if (const int failure = readDosLines(os, indexPath, lines); failure != 0) {
            std::cerr << "zorva-index: " << shownName(indexPath) << " cannot be read (error " << failure << ", "
                      << failureWords(failure, host::systemErrorOf(failure)) << "); nothing written\n";
            return 1;
        }
        while (!lines.empty() && lines.back().empty()) lines.pop_back();
        // Records are told apart only by counting lines in threes, so one line too few or too many
        // would shift the records behind it: 9 lines are three records, 10 are refused.
        if (lines.size() % 3 != 0) {
            std::cerr << "zorva-index: " << shownName(indexPath) << " has " << lines.size()
                      << " lines, not three for every record; correct it (zorva-check tells where) or move it "
                         "aside; nothing written\n";
            return 1;
        }
        // The lines of a record are its file, keywords and title, in the order in which the index
        // is written again below.
        for (std::size_t n = 0; n < lines.size(); n += 3) records.push_back({lines[n], lines[n + 1], lines[n + 2]});
    } else {
        indexPath = indexName;
    }

    Notes notes;
    std::size_t texts = 0;
    // The list of items is capped, but `texts` counts all that were found. The size test further
    // down uses `texts`, so a list cut short here is never written as if it were whole.
    std::vector<Item> items = findItems(database, static_cast<std::size_t>(maxRecords) + 1, texts, notes);
    const std::vector<std::string> keywords = keywordLines(items);
    // Finds an item by device and inode instead of by name, so a record that spells the file
    // differently or names it through a link still meets its item. The positions hold for
    // `keywords` as well.
    std::map<FileId, std::size_t> itemOf;
    for (std::size_t i = 0; i < items.size(); ++i) itemOf[items[i].id] = i;

    // Records whose files exist stay; with `renew`, a record whose file
    // changed since the index was written is made anew. The others go.
    std::vector<IndexRecord> result;
    std::set<FileId> covered;
    int kept = 0;
    int renewed = 0;
    int dropped = 0;
    std::vector<std::size_t> told;  // the items whose notes are due
    std::vector<std::string> stale;  // kept records of files changed since
    for (auto record : records) {
        // Record names are relative to the database directory. The stat follows links, and
        // whatever is not a regular file in the end is dropped with the reason.
        const std::string path = hostPathOf(database.string() + "/" + record.file);
        struct stat status {};
        if (path.empty() || ::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            const std::string there = path.empty() ? "" : whatIsAt(path);
            std::cout << "dropped " << shownName(record.file) << " (" << shownName(record.title)
                      << "): " << (there.empty() || there == "not there" ? "the file is gone" : "it is " + there) << "\n";
            ++dropped;
            continue;
        }
        const FileId id{status.st_dev, status.st_ino};
        // Marks the file as having a record, which keeps the loop over the items from adding it a
        // second time. Two old records of one file both stay.
        covered.insert(id);
        const auto item = itemOf.find(id);
        // Only a file that is also among the items can be stale or renewed, as new keywords and a
        // title come from its item. A record of an existing file that the walk left out is kept as
        // it is, even if the file changed.
        if (item != itemOf.end() && changedSince(status, indexStatus) && !renew) {
            stale.push_back(shownName(record.file));
            ++kept;
        } else if (item != itemOf.end() && changedSince(status, indexStatus)) {
            // The keywords and title are replaced, but the file name stays as the record had it,
            // and so does the record's place in the index.
            record.keywords = keywords[item->second];
            record.title = items[item->second].title;
            std::cout << "renewed " << shownName(record.file) << " (" << shownName(record.title)
                      << "): it changed since the index was written\n";
            told.push_back(item->second);
            ++renewed;
        } else {
            ++kept;
        }
        result.push_back(record);
    }
    int added = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Items without a record go behind the old records, in the order of findItems.
        if (covered.count(items[i].id) != 0) continue;
        result.push_back({items[i].name, keywords[i], items[i].title});
        told.push_back(i);
        ++added;
    }
    // Only new and renewed texts get their notes here, so an update does not repeat them for texts
    // whose records were kept.
    for (const std::size_t i : told) noteText(items[i], notes);
    if (!stale.empty()) {
        // The index cannot tell the sysop's own records from the tool's, nor
        // a changed text from one copied without its times: made anew only
        // when asked.
        std::string names;
        // At most five names are listed: with seven stale records, five are named and "and 2 more"
        // follows.
        for (std::size_t n = 0; n < stale.size() && n < 5; ++n) names += (n == 0 ? "" : ", ") + stale[n];
        if (stale.size() > 5) names += " and " + std::to_string(stale.size() - 5) + " more";
        notes.push_back({NoteKind::told, "",
                         "note: " + std::to_string(stale.size()) + (stale.size() == 1 ? " record is" : " records are") +
                             " kept as written of files changed since the index was written (" + names +
                             "); zorva-index --renew makes their keywords and titles anew"});
    }
    printNotes(notes, verbose, std::cout);
    // The two counts can differ, so both are tested: 299 new texts and 2 kept records of files
    // that are no items make 301 records, although the texts alone would fit.
    if (texts > static_cast<std::size_t>(maxRecords) || result.size() > static_cast<std::size_t>(maxRecords)) {
        std::cerr << "zorva-index: " << shownName(database.string()) << " holds " << texts << " text files"
                  << (kept + renewed > 0 ? " (with the records kept, " + std::to_string(result.size()) + " records)" : "")
                  << "; the door reads at most 300 records: split the database; nothing written\n";
        return 1;
    }
    // An index whose records would all be dropped, with nothing to add, is left in place and not
    // replaced by an empty one.
    if (result.empty()) {
        std::cerr << "zorva-index: " << shownName(database.string()) << " holds no text files; nothing written\n";
        return 1;
    }

    std::string bytes;
    // Three lines for each record, ended by CR LF; this is the layout that the reading above takes
    // apart again.
    for (const auto& record : result) bytes += record.file + "\r\n" + record.keywords + "\r\n" + record.title + "\r\n";
    if (dryRun) {
        for (const auto& record : result) std::cout << record.file << '\n' << record.keywords << '\n' << record.title << '\n';
    } else if (const std::string problem = replaceFile(indexPath, bytes); !problem.empty()) {
        std::cerr << "zorva-index: " << problem << "\n";
        return 1;
    }
    // The total is kept, renewed and new together, without the dropped. Of 10 records with 2 gone
    // and 1 renewed, and 3 new texts, it says 11 records (7 kept, 1 renewed, 3 new, 2 dropped).
    std::cout << shownName((fs::path(directory) / "ZORVA.IDX").string()) << ": " << result.size() << " records ("
              << kept << " kept, " << renewed << " renewed, " << added << " new, " << dropped << " dropped)"
              << (dryRun ? "; nothing written (dry run)" : "") << "\n";
    adviseBaseLine(directory, database);
    // Last, so that the check of the standard output covers the summary and the advice as well.
    return shown(0, dryRun);
}

}  // namespace

// std::bad_alloc is itself a std::exception, so its handler must stand before the general one to
// be reached. Whatever was thrown, the status is 1.
int main(int argc, char** argv) {
    // Whatever the folder holds, the tool ends with its own word and status.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::cerr << "zorva-index: not enough memory; nothing written\n";
    } catch (const std::exception& problem) {
        std::cerr << "zorva-index: " << problem.what() << "; nothing written\n";
    } catch (...) {
        std::cerr << "zorva-index: an unexpected failure; nothing written\n";
    }
    return 1;
}
