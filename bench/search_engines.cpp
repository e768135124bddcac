/*
 * Builds a search index for each of three engines in a child process, so that time and memory are
 * measured for that build alone, and answers queries from the finished indexes through one
 * interface. buildIndex removes the old index, runs the indexer and collects its cost; plain
 * Xapian and FTS5 are built by running `self` again with a subcommand, ZORVA by its own indexer
 * program. Both indexers here read the same list of names and store each name beside its text,
 * because that name is what a search gives back. openEngine needs an index already built, and each
 * ask starts from an empty result.
 */
#include "search_engines.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <xapian.h>

#if ZORVA_BENCH_FTS5
#include <sqlite3.h>
#endif

#include "dos_services.h"
#include "full_text/full_text.h"
#include "full_text/xapian_index.h"
#include "line/utf8_text.h"
#include "retrieval/retrieval.h"
#include "search_corpus.h"
#include "support/fixtures.h"

namespace zorva::bench {

namespace fs = std::filesystem;

const char* engineName(EngineKind kind) {
    switch (kind) {
        case EngineKind::zorva: return "ZORVA";
        case EngineKind::xapian: return "plain Xapian";
        case EngineKind::fts5: return "SQLite FTS5";
    }
    return "";
}

// An empty string means the engine can be used. Only FTS5 depends on how the benchmark was built,
// so with ZORVA_BENCH_FTS5 set there is nothing to report for any engine.
std::string engineMissing(EngineKind kind) {
#if ZORVA_BENCH_FTS5
    (void)kind;
    return "";
#else
    return kind == EngineKind::fts5 ? "not built: apt-get install libsqlite3-dev" : "";
#endif
}

// ZORVA's index lies inside the database directory itself, the other two beside it under `root`.
// buildIndex deletes whatever stands at this path, so it must never name a folder that holds
// texts.
fs::path indexPath(EngineKind kind, const fs::path& root, const fs::path& database) {
    switch (kind) {
        case EngineKind::zorva: return database / fullTextIndexName;
        case EngineKind::xapian: return root / "xapian";
        case EngineKind::fts5: return root / "fts5.db";
    }
    return {};
}

namespace {

// An index may be one file (fts5.db) or a whole directory, so both are measured. A path that does
// not exist gives 0, since the iterator then starts at its end.
long sizeOf(const fs::path& path) {
    std::error_code error;
    if (fs::is_regular_file(path, error)) return static_cast<long>(fs::file_size(path, error));
    long bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(path, error)) {
        if (entry.is_regular_file(error)) bytes += static_cast<long>(entry.file_size(error));
    }
    return bytes;
}

// One name per line, relative to the database directory; blank lines are skipped. A list that
// cannot be opened reads as an empty one.
std::vector<std::string> readNames(const fs::path& names) {
    std::vector<std::string> list;
    std::ifstream in(names);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) list.push_back(line);
    }
    return list;
}

// The first `cores` processors this process may run on.
void pinTo(int cores) {
    // With processors 2, 3 and 5 allowed and `cores` 2, the process is pinned to 2 and 3. Starting
    // from the allowed set matters in a container or under taskset, where processor 0 may be out
    // of reach.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    cpu_set_t chosen;
    CPU_ZERO(&chosen);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &chosen);
            ++taken;
        }
    }
    ::sched_setaffinity(0, sizeof chosen, &chosen);
}

}  // namespace

BuildCost buildIndex(EngineKind kind, const std::string& self, const std::string& indexer, const fs::path& root,
                     const fs::path& database, const fs::path& names, int cores) {
    BuildCost cost;
    const fs::path index = indexPath(kind, root, database);
    std::error_code ignored;
    // An index left by an earlier run would distort both the build time and the size, and the
    // CREATE TABLE of the FTS5 indexer would fail on it.
    fs::remove_all(index, ignored);
    std::vector<std::string> arguments;
    switch (kind) {
        case EngineKind::zorva: arguments = {indexer, "--full-text", database.string()}; break;
        case EngineKind::xapian: arguments = {self, "index-xapian", database.string(), names.string(), index.string()}; break;
        case EngineKind::fts5: arguments = {self, "index-fts5", database.string(), names.string(), index.string()}; break;
    }
    const fs::path log = root / (std::string("build-") + (kind == EngineKind::zorva ? "zorva" : kind == EngineKind::xapian ? "xapian" : "fts5") + ".log");
    // These pointers lead into the strings of `arguments`, which must therefore stay unchanged
    // until execv has run. execv needs the null pointer at the end to find where the list stops.
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0) {
        cost.problem = std::string("fork: ") + std::strerror(errno);
        return cost;
    }
    if (child == 0) {
        // Pinned in the child, so the benchmark itself keeps all its processors; the setting
        // survives execv and is inherited by the indexer's threads.
        pinTo(cores);
        // Output goes to the log, from which the parent quotes when the build fails. If the log
        // cannot be opened, the child goes on writing to the parent's output.
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        const int none = ::open("/dev/null", O_RDONLY);
        if (none >= 0) ::dup2(none, 0);
        ::execv(argv[0], argv.data());
        // Reached only when execv failed. Status 127 then tells the parent, and _exit leaves
        // without flushing the stdio buffers copied from the parent a second time.
        std::fprintf(stderr, "cannot run %s: %s\n", argv[0], std::strerror(errno));
        ::_exit(127);
    }
    int status = 0;
    rusage use {};
    // A signal may interrupt the wait, which is then taken up again. wait4 is used rather than
    // waitpid because it also hands over the resource use of this one child.
    while (::wait4(child, &status, 0, &use) < 0 && errno == EINTR) {
    }
    cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // User and system time together: 3.7 s and 1.5 s give 3 + 1 + (700000 + 500000) / 1e6 = 5.2 s.
    // With several cores this can exceed the elapsed seconds.
    cost.cpuSeconds = static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                      static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    cost.peakKilobytes = use.ru_maxrss;
    cost.indexBytes = sizeOf(index);
    // The costs are already filled in here, even for a failed build; `ran` is what tells whether
    // they count. The status in the message is the raw wait status, so an exit code of 1 appears
    // as 256 on Linux.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string output = testing::readFile(log);
        // The end of the log is kept, since the error that stopped the indexer usually stands
        // last.
        if (output.size() > 2000) output = output.substr(output.size() - 2000);
        cost.problem = arguments[0] + " ended with status " + std::to_string(status) + ": " + output;
        return cost;
    }
    cost.ran = true;
    return cost;
}

// --- the indexers of the child processes ----------------------------------------

int runXapianIndexer(const fs::path& database, const fs::path& names, const fs::path& index) {
    try {
        Xapian::WritableDatabase db(index.string(), Xapian::DB_CREATE_OR_OVERWRITE);
        Xapian::TermGenerator generator;
        generator.set_stemmer(Xapian::Stem("english"));
        // STEM_SOME indexes words both as written, with positions, and stemmed. XapianEngine's
        // parser must use the same stemmer and strategy, or its terms would not meet these.
        generator.set_stemming_strategy(Xapian::TermGenerator::STEM_SOME);
        for (const auto& name : readNames(names)) {
            const ItemParts item = readItem(database / name);
            Xapian::Document document;
            generator.set_document(document);
            generator.index_text(item.text);
            // The document data is the only way back from a match to its file: XapianEngine
            // returns it as the file name.
            document.set_data(name);
            document.add_boolean_term("Q" + name);
            db.add_document(document);
        }
        // Committed explicitly so that a failed write reaches the catch below; an error during the
        // destructor's own commit would be lost.
        db.commit();
        return 0;
    } catch (const Xapian::Error& error) {
        std::cerr << "plain Xapian indexer: " << error.get_description() << '\n';
        return 1;
    }
}

#if ZORVA_BENCH_FTS5
namespace {

bool sqlite(sqlite3* db, const char* statement) {
    char* message = nullptr;
    if (sqlite3_exec(db, statement, nullptr, nullptr, &message) == SQLITE_OK) return true;
    std::cerr << "SQLite: " << statement << ": " << (message ? message : "?") << '\n';
    sqlite3_free(message);
    return false;
}

}  // namespace
#endif

int runFts5Indexer(const fs::path& database, const fs::path& names, const fs::path& index) {
#if ZORVA_BENCH_FTS5
    sqlite3* db = nullptr;
    if (sqlite3_open(index.c_str(), &db) != SQLITE_OK) {
        std::cerr << "SQLite: cannot open " << index << '\n';
        return 1;
    }
    // The index alone (contentless, as Xapian keeps no copy of the texts
    // either) and the file names beside it, by the same row number.
    bool ok = sqlite(db, "CREATE TABLE files(id INTEGER PRIMARY KEY, file TEXT NOT NULL)") &&
              sqlite(db, "CREATE VIRTUAL TABLE texts USING fts5(title, body, content='', tokenize='porter unicode61')") &&
              sqlite(db, "BEGIN");
    sqlite3_stmt* file = nullptr;
    sqlite3_stmt* text = nullptr;
    ok = ok && sqlite3_prepare_v2(db, "INSERT INTO files(id, file) VALUES (?1, ?2)", -1, &file, nullptr) == SQLITE_OK &&
         sqlite3_prepare_v2(db, "INSERT INTO texts(rowid, title, body) VALUES (?1, ?2, ?3)", -1, &text, nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_int64 id = 0;
        for (const auto& name : readNames(names)) {
            const ItemParts item = readItem(database / name);
            // Row numbers start at 1 and are shared by both tables; openEngine's SELECT joins on
            // them.
            ++id;
            sqlite3_bind_int64(file, 1, id);
            sqlite3_bind_text(file, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
            sqlite3_bind_int64(text, 1, id);
            sqlite3_bind_text(text, 2, item.title.data(), static_cast<int>(item.title.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(text, 3, item.text.data(), static_cast<int>(item.text.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(file) != SQLITE_DONE || sqlite3_step(text) != SQLITE_DONE) {
                std::cerr << "SQLite: " << name << ": " << sqlite3_errmsg(db) << '\n';
                ok = false;
                break;
            }
            // A statement that has been stepped must be reset before new values can be bound to
            // it.
            sqlite3_reset(file);
            sqlite3_reset(text);
        }
    }
    // Finalizing a null statement does nothing, so this also holds when preparing failed. Without
    // the COMMIT, closing rolls the open transaction back.
    sqlite3_finalize(file);
    sqlite3_finalize(text);
    ok = ok && sqlite(db, "COMMIT");
    sqlite3_close(db);
    return ok ? 0 : 1;
#else
    (void)database;
    (void)names;
    (void)index;
    std::cerr << "SQLite FTS5: not built: apt-get install libsqlite3-dev\n";
    return 1;
#endif
}

// --- the searchers -----------------------------------------------------------------

namespace {

std::string lowerAscii(std::string text) {
    // The cast matters: std::tolower is undefined for negative values, which bytes above 127 would
    // be where char is signed.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

class ZorvaEngine final : public SearchEngine {
public:
    explicit ZorvaEngine(std::unique_ptr<FullTextIndex> index) : index_(std::move(index)) {}

    void ask(const std::string& answer, const std::string& language, int page, EngineAnswer& result) override {
        result = EngineAnswer{};
        // As the door: the answer in CP437, in capitals.
        std::string typed = line::utf8ToCp437(answer).bytes;
        upcaseInPlace(typed);
        FullTextAnswer found;
        std::string problem;
        if (index_->search(typed, language, fullTextLimit, found, problem) != 0) {
            result.failed = true;
            return;
        }
        result.total = found.total;
        result.suggestion = lowerAscii(found.suggestion);
        // `total` may be larger than the number of matches that can be fetched, so the loop is
        // bounded by `found.found` as well as by the page.
        for (int n = 0; n < std::min(page, found.found); ++n) {
            FullTextMatch text;
            if (index_->match(n, text, problem) != 0) {
                result.failed = true;
                return;
            }
            // Names come back with backslashes; with slashes they compare equal to
            // CorpusText::name and to what the other engines return.
            std::replace(text.file.begin(), text.file.end(), '\\', '/');
            result.files.push_back(text.file);
        }
    }

private:
    std::unique_ptr<FullTextIndex> index_;
};

class XapianEngine final : public SearchEngine {
public:
    explicit XapianEngine(const std::string& path) : database_(path) {
        // The parser needs the database to expand a wildcard into the terms that exist there.
        parser_.set_database(database_);
        parser_.set_stemmer(Xapian::Stem("english"));
        parser_.set_stemming_strategy(Xapian::QueryParser::STEM_SOME);
        // All words must match, as in FTS5, where terms side by side are joined by AND; Xapian's
        // own default is OR.
        parser_.set_default_op(Xapian::Query::OP_AND);
    }

    void ask(const std::string& answer, const std::string&, int page, EngineAnswer& result) override {
        result = EngineAnswer{};
        try {
            using QP = Xapian::QueryParser;
            const Xapian::Query query =
                parser_.parse_query(answer, QP::FLAG_PHRASE | QP::FLAG_BOOLEAN | QP::FLAG_LOVEHATE | QP::FLAG_WILDCARD);
            Xapian::Enquire enquire(database_);
            enquire.set_query(query);
            const Xapian::MSet found = enquire.get_mset(0, static_cast<Xapian::doccount>(page));
            // An estimate: Xapian may stop counting once the page is certain, so this need not be
            // the exact number of matches.
            result.total = static_cast<long>(found.get_matches_estimated());
            for (auto it = found.begin(); it != found.end(); ++it) result.files.push_back(it.get_document().get_data());
        } catch (const Xapian::Error&) {
            result.failed = true;
        }
    }

private:
    Xapian::Database database_;
    Xapian::QueryParser parser_;
};

#if ZORVA_BENCH_FTS5
// The answer in FTS5's query language: each word a quoted term (so that
// no word is read as an operator), a phrase as it is, word* as "word"*;
// terms side by side must all match.
std::string fts5Query(const std::string& answer) {
    // For example, `open "read only" mem*` becomes `"open" "read only" "mem"*`. The star has to
    // stand outside the quotes, since inside them it would not mark a prefix.
    std::string query;
    std::size_t at = 0;
    while (at < answer.size()) {
        if (answer[at] == ' ') {
            ++at;
            continue;
        }
        std::string term;
        bool prefix = false;
        if (answer[at] == '"') {
            // A phrase without a closing quote runs to the end of the answer.
            const auto close = answer.find('"', at + 1);
            term = answer.substr(at + 1, (close == std::string::npos ? answer.size() : close) - at - 1);
            at = close == std::string::npos ? answer.size() : close + 1;
        } else {
            const auto blank = answer.find(' ', at);
            term = answer.substr(at, (blank == std::string::npos ? answer.size() : blank) - at);
            at = blank == std::string::npos ? answer.size() : blank;
            if (!term.empty() && term.back() == '*') {
                term.pop_back();
                prefix = true;
            }
        }
        std::string escaped;
        // A quote inside a term is doubled, which is how FTS5 writes one within a string: a"b
        // becomes "a""b".
        for (const char c : term) escaped += c == '"' ? std::string("\"\"") : std::string(1, c);
        // Drops an empty phrase and a lone star, so a star typed right after a closing quote has
        // no effect.
        if (escaped.empty()) continue;
        query += (query.empty() ? "" : " ") + ("\"" + escaped + "\"") + (prefix ? "*" : "");
    }
    return query;
}

class Fts5Engine final : public SearchEngine {
public:
    Fts5Engine(sqlite3* db, sqlite3_stmt* select) : db_(db), select_(select) {}
    ~Fts5Engine() override {
        // The statement goes first, because sqlite3_close refuses to close a connection that still
        // has one. Copying is deleted since two owners would release both handles twice.
        sqlite3_finalize(select_);
        sqlite3_close(db_);
    }
    Fts5Engine(const Fts5Engine&) = delete;
    Fts5Engine& operator=(const Fts5Engine&) = delete;

    void ask(const std::string& answer, const std::string&, int page, EngineAnswer& result) override {
        result = EngineAnswer{};
        const std::string query = fts5Query(answer);
        // The statement is reused for every question, and the one before may have ended in an
        // error, so it is reset before binding.
        sqlite3_reset(select_);
        sqlite3_bind_text(select_, 1, query.data(), static_cast<int>(query.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(select_, 2, page);
        // Rows arrive best first and at most `page` of them. `total` is not set here, as the LIMIT
        // hides how many more texts match.
        for (int step; (step = sqlite3_step(select_)) != SQLITE_DONE;) {
            if (step != SQLITE_ROW) {
                result.failed = true;
                break;
            }
            result.files.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(select_, 0)));
        }
    }

private:
    sqlite3* db_;
    sqlite3_stmt* select_;
};
#endif

}  // namespace

// Returns null with `problem` set when the index cannot be opened. The engine returned owns its
// handles and closes them when destroyed.
std::unique_ptr<SearchEngine> openEngine(EngineKind kind, const fs::path& index, std::string& problem) {
    switch (kind) {
        case EngineKind::zorva: {
            std::unique_ptr<FullTextIndex> opened;
            if (full_text::openFullTextIndex(index.string(), opened, problem) != 0) return nullptr;
            return std::make_unique<ZorvaEngine>(std::move(opened));
        }
        case EngineKind::xapian:
            try {
                // The constructor opens the database and throws if it cannot, which is turned into
                // `problem` here.
                return std::make_unique<XapianEngine>(index.string());
            } catch (const Xapian::Error& error) {
                problem = error.get_description();
                return nullptr;
            }
        case EngineKind::fts5: {
#if ZORVA_BENCH_FTS5
            sqlite3* db = nullptr;
            sqlite3_stmt* select = nullptr;
            // A contentless FTS5 table gives back row numbers but no column text, hence the inner
            // SELECT that fetches the name from `files`. Ordering by rank puts the best match
            // first.
            if (sqlite3_open_v2(index.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
                sqlite3_prepare_v2(db, "SELECT (SELECT file FROM files WHERE id = texts.rowid) FROM texts WHERE texts MATCH ?1 ORDER BY rank LIMIT ?2", -1, &select,
                                   nullptr) != SQLITE_OK) {
                // The message belongs to the connection, so it is copied before the close.
                problem = db ? sqlite3_errmsg(db) : "cannot open " + index.string();
                sqlite3_close(db);
                return nullptr;
            }
            return std::make_unique<Fts5Engine>(db, select);
#else
            problem = engineMissing(kind);
            return nullptr;
#endif
        }
    }
    return nullptr;
}

}  // namespace zorva::bench
