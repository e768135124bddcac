/*
 * Judges whether a full-text index can be relied on, at two depths. untrustworthy samples an open
 * database and returns the first reason against it, or an empty string. readWholeIndex takes a
 * path and gathers reasons in a list: for a library it calls itself on each local shard, and for a
 * single database it runs Xapian's check where the build allows, then untrustworthy. Where that
 * check does not run, it walks the postings, positions and data itself.
 */
#include "full_text/index_check.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "full_text/library_shards.h"
#include "full_text/xapian_glue.h"

namespace zorva::full_text {

namespace fs = std::filesystem;

namespace {

// A word of a text's body or title, which has positions: no prefix.
bool positionalTerm(const std::string& term) {
    // Xapian's convention starts prefixed terms with a capital, such as Z for a stem: "tide"
    // passes, "Ztide" does not. Digits and bytes above ASCII pass too.
    return !term.empty() && !(term[0] >= 'A' && term[0] <= 'Z');
}

// Xapian's own check, where the build lets it run (see the header).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool xapianCheckRuns = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The test sits in an #if of its own because a compiler without __has_feature could not parse it
// in the same condition as the defined() before it.
constexpr bool xapianCheckRuns = false;
#else
constexpr bool xapianCheckRuns = true;
#endif
#else
constexpr bool xapianCheckRuns = true;
#endif

}  // namespace

// The order matters: the layout is settled before anything else is read, and an index of no texts
// passes before the samples, which would have nothing to look at.
std::string untrustworthy(const Xapian::Database& database) {
    const std::string layoutHeld = database.get_metadata(layoutKey);
    if (layoutHeld != layout && layoutHeld != "1" && layoutHeld != "2") {
        return layoutHeld.empty() ? "it does not say how it was built (its metadata is gone)"
                                  : "it is of a layout this ZORVA does not know (" + layoutHeld + ")";
    }
    if (database.get_doccount() == 0) return "";
    const bool positions = database.get_metadata(positionsKey) == "1";
    if (positions && !database.has_positions()) return "its word positions are gone (phrases would not be found)";
    // The first text of each of its databases (Xapian numbers the texts of
    // n databases in turn: the first of database k is text k) has its data.
    const Xapian::docid databases = static_cast<Xapian::docid>(database.size());
    // With three databases this looks at texts 1, 2 and 3. A number with no text behind it, as
    // after a deletion, is no fault, so DocNotFoundError just moves on to the next.
    for (Xapian::docid first = 1; first <= databases && first <= database.get_lastdocid(); ++first) {
        try {
            if (database.get_document(first).get_data().empty()) return "the names and titles of its texts are gone";
        } catch (const Xapian::DocNotFoundError&) {
        }
    }
    if (!positions) return "";
    // The words of the first few terms have their positions in every
    // database that holds them.
    std::vector<bool> seen(databases, false);
    // Counts the databases not yet shown to have positions; both loops stop once it reaches 0. The
    // limit of 50 words keeps the sampling short, and a database that holds none of them is passed
    // without a verdict.
    Xapian::docid left = databases;
    int terms = 0;
    for (auto term = database.allterms_begin(); term != database.allterms_end() && left > 0 && terms < 50; ++term) {
        if (!positionalTerm(*term)) continue;
        ++terms;
        for (auto posting = database.postlist_begin(*term); posting != database.postlist_end(*term) && left > 0;
             ++posting) {
            // Text numbers go round the databases in turn: of three, text 5 gives (5 - 1) % 3 = 1,
            // the second one. One posting per database is enough, so later ones of the same
            // database are skipped.
            const Xapian::docid shard = (*posting - 1) % databases;
            if (seen[shard]) continue;
            if (database.positionlist_begin(*posting, *term) == database.positionlist_end(*posting, *term)) {
                return "its word positions are gone (phrases would not be found)";
            }
            seen[shard] = true;
            --left;
        }
    }
    return "";
}

// A path that is no stub stands for itself, so callers can loop over the result in either case.
// Remote shards are left out, having no path here to read.
std::vector<std::string> localDatabases(const std::string& path) {
    const std::string stub = stubOf(path);
    if (stub.empty()) return {path};
    std::vector<Shard> shards;
    std::string problem;
    std::vector<std::string> databases;
    if (!readStub(stub, shards, problem)) return databases;
    for (const Shard& shard : shards) {
        if (!shard.remote) databases.push_back(shard.path);
    }
    return databases;
}

// An empty list means that nothing wrong was found. Exceptions become entries of the list, since
// one leaving a noexcept function would end the program.
std::vector<std::string> readWholeIndex(const std::string& path, long& texts) noexcept {
    std::vector<std::string> wrong;
    texts = 0;
    try {
        // A library: each of its shards here on its own (a remote one is
        // its machine's to read).
        if (!stubOf(path).empty()) {
            // The inner call sets `held` anew for each shard, and its reasons get the shard's file
            // name in front, so the merged list still tells which shard is meant.
            for (const auto& database : localDatabases(path)) {
                long held = 0;
                for (const auto& why : readWholeIndex(database, held)) {
                    wrong.push_back(fs::path(database).filename().string() + ": " + why);
                }
                texts += held;
            }
            return wrong;
        }
        if (xapianCheckRuns) {
            for (const auto& database : localDatabases(path)) {
                std::ostringstream said;
                const std::string name = database == path ? "" : fs::path(database).filename().string() + ": ";
                // Caught here and not by the outer handler, so that damage which makes the check
                // itself throw is reported as its finding.
                try {
                    if (const std::size_t faults = Xapian::Database::check(database, 0, &said); faults != 0) {
                        wrong.push_back(name + "Xapian's check finds " + std::to_string(faults) +
                                        (faults == 1 ? " fault" : " faults") + " in its tables");
                    }
                } catch (const Xapian::Error& failure) {
                    wrong.push_back(name + "Xapian finds it damaged: " + wordsOf(failure));
                }
            }
            // Tables with known faults are not opened for the steps below; `texts` then stays 0.
            if (!wrong.empty()) return wrong;
        }
        const Xapian::Database database(path);
        if (const std::string why = untrustworthy(database); !why.empty()) wrong.push_back(why);
        texts = static_cast<long>(database.get_doccount());
        // Xapian's check has already been through the tables, so the slower walk below is for
        // builds that leave it out.
        if (xapianCheckRuns) return wrong;
        // Every term's postings, with the lengths of the texts they name,
        // and the positions of a word in the first texts that hold it.
        const bool positions = database.get_metadata(positionsKey) == "1";
        bool reported = false;
        for (auto term = database.allterms_begin(); term != database.allterms_end(); ++term) {
            int sampled = 0;
            // The two values read first are thrown away: fetching them makes Xapian decode each
            // entry, and damage there surfaces as an exception.
            for (auto posting = database.postlist_begin(*term); posting != database.postlist_end(*term); ++posting) {
                (void)posting.get_wdf();
                (void)posting.get_doclength();
                // The order of the tests counts: `sampled` rises only for words that should have
                // positions. The first three postings of such a word (0, 1, 2) are examined, and
                // from the fourth on only the reads above are done.
                if (!positions || reported || !positionalTerm(*term) || sampled++ >= 3) continue;
                std::size_t count = 0;
                for (auto at = database.positionlist_begin(*posting, *term);
                     at != database.positionlist_end(*posting, *term); ++at) {
                    ++count;
                }
                if (count == 0) {
                    wrong.push_back("text " + std::to_string(*posting) + " has lost the positions of its words");
                    reported = true;
                }
            }
        }
        // Every text's data.
        bool nameless = false;
        // The empty term's posting list is Xapian's list of every text. The data is fetched before
        // `nameless` is tested, so all texts are still read after the first one without data has
        // been reported.
        for (auto it = database.postlist_begin(""); it != database.postlist_end(""); ++it) {
            if (database.get_document(*it).get_data().empty() && !nameless) {
                wrong.push_back("text " + std::to_string(*it) + " has no name and title");
                nameless = true;
            }
        }
    } catch (const Xapian::Error& failure) {
        // Xapian::Error does not derive from std::exception, so each needs its own handler.
        // Reasons gathered before the throw stay in the list.
        wrong.push_back("Xapian cannot read it: " + wordsOf(failure));
    } catch (const std::exception& failure) {
        wrong.push_back(failure.what());
    }
    return wrong;
}

}  // namespace zorva::full_text
