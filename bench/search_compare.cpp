// Full-text search side by side: ZORVA's index (zorva-index --full-text,
// searched through the FullTextIndex interface as the door does), a plain
// Xapian indexer and SQLite FTS5, over one corpus of real texts, in one run
// on one machine: what a build costs, how fast answers come, and how well
// each finds what a caller means.
//
// The corpus: every text that these Debian packages install, as they are
// installed when the benchmark runs (bench/run installs the missing ones
// when it runs as root):
//
//   manual pages, rendered by man-db as `LC_ALL=C.UTF-8 MANWIDTH=80 man -E
//   UTF-8 --no-hyphenation --no-justification -l -P cat PAGE` (every page
//   below /usr/share/man that the package installs, a translation's too):
//     manpages, manpages-dev, manpages-de, perl-doc, libssl-doc,
//     erlang-manpages, libx11-doc, libcurl4-doc, tcl8.6-doc, tk8.6-doc,
//     tcllib, openmpi-doc, freebsd-manpages
//   linux-doc (linux-doc-6.1 on Debian 12): Documentation/**/*.rst, *.txt,
//     *.yaml and Documentation/ABI/**, uncompressed (not the HTML, which
//     says the same)
//   git-doc: /usr/share/doc/git-doc/**/*.txt; git: the release notes,
//     /usr/share/doc/git/RelNotes/*.txt
//   python3-doc (python3.11-doc): the reST sources of the HTML pages,
//     html/_sources/**/*.txt
//   postgresql-doc (postgresql-doc-15): html/*.html, and
//   cppreference-doc-en-html: /usr/share/cppreference/doc/html/en/**/*.html,
//     both without their tags, scripts and styles, the common entities made
//     characters, the <title> as the title (without " - cppreference.com")
//
// On Debian 12 that is 22,709 texts of 147.6 MB. Each becomes an
// item file: a line naming the package and the file, the title (a manual
// page's NAME line, a document's first heading, a YAML binding's title:,
// an HTML page's <title>), a blank line and the text; texts of fewer than
// 200 bytes are left out, and texts of identical content are kept once.
// All three engines index the same item files from the heading line on. The
// corpus is made in a temporary directory, or in ZORVA_BENCH_DIR, where it
// is kept and used again; the indexes are built anew in every run.
//
// The figures, each engine beside the others and beside the targets:
//   - the build, each in a process of its own on four processors: MB of
//     texts a second, the index's size against the texts, the peak memory
//     (wait4's ru_maxrss);
//   - p50 and p99 of answers of one word, of several words, of a phrase, of
//     a word*, and of answers that find nothing, the same answers for each,
//     drawn from the corpus's own words with a fixed seed (answers that find
//     nothing: words of the corpus misspelt so that no engine finds them);
//   - known items: 300 texts, each sought with 2 or 3 words that a person
//     who had read it would type (search_answers.h tells how they are
//     drawn): how often the text comes first, in the first 10 and on the
//     door's first page of 20;
//   - 20 topical answers judged by hand (search_judged.txt): the precision
//     of the first 10, and how many of the first 10 were never judged;
//   - real typos (search_typos.txt): what ZORVA's spelling offer does;
//   - a library across machines: the corpus as two shards that xapian-tcpsrv
//     serves on this machine, p50 and p99 of the timed answers beside the
//     one local index, and how many find the same first page.
//
// Usage: zorva_bench_search [quick]   (quick: one text in seven, 100 answers
//                                      of each kind, the targets not judged)
//        zorva_bench_search pool      (the first 10 of each engine for every
//                                      judged answer, to judge them again;
//                                      the indexes of ZORVA_BENCH_DIR)
//        zorva_bench_search packages  (the corpus's packages, one a line)
// The program starts itself again as the plain Xapian and the FTS5
// indexer: zorva_bench_search index-xapian|index-fts5 DATABASE NAMES INDEX.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "full_text/full_text.h"
#include "harness.h"
#include "search_answers.h"
#include "search_corpus.h"
#include "search_engines.h"
#include "support/fixtures.h"
#include "support/pty_caller.h"
#include "support/shard_server.h"

namespace zorva::bench {
namespace {

namespace fs = std::filesystem;

const std::string indexBinary = ZORVA_INDEX_BINARY;
const fs::path benchSource = ZORVA_BENCH_SOURCE;
constexpr int buildCores = 4;
constexpr int page = 20;  // the door's page of matches

// A table of figures, one column per engine, the target and ZORVA's verdict.
class Grid {
public:
    explicit Grid(std::string title) : title_(std::move(title)) {}
    void row(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
    void print() const {
        std::vector<std::string> head = {"Figure", "ZORVA", "plain Xapian", "SQLite FTS5", "Target", "ZORVA meets it"};
        std::vector<std::size_t> widths(head.size(), 0);
        for (std::size_t c = 0; c < head.size(); ++c) widths[c] = head[c].size();
        for (const auto& cells : rows_) {
            for (std::size_t c = 0; c < cells.size() && c < widths.size(); ++c) widths[c] = std::max(widths[c], cells[c].size());
        }
        std::size_t total = 0;
        for (const auto w : widths) total += w + 2;
        const std::string rule(total, '-');
        auto line = [&](const std::vector<std::string>& cells) {
            std::string out;
            for (std::size_t c = 0; c < widths.size(); ++c) {
                const std::string cell = c < cells.size() ? cells[c] : "";
                out += cell + std::string(widths[c] - cell.size() + 2, ' ');
            }
            while (!out.empty() && out.back() == ' ') out.pop_back();
            std::cout << out << '\n';
        };
        std::cout << '\n' << title_ << '\n' << rule << '\n';
        line(head);
        std::cout << rule << '\n';
        for (const auto& cells : rows_) line(cells);
        std::cout << rule << std::endl;
    }

private:
    std::string title_;
    std::vector<std::vector<std::string>> rows_;
};

std::string ms(double value) { return fixed(value, value < 1 ? 3 : 2); }

long sizeOfIndex(const fs::path& path) {
    long bytes = 0;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(path, error)) {
        if (entry.is_regular_file(error)) bytes += static_cast<long>(entry.file_size(error));
    }
    return bytes;
}

std::string percentOf(int part, int whole) { return whole == 0 ? "-" : fixed(100.0 * part / whole, 1) + " %"; }

bool anyFailed = false;

std::string verdict(bool quick, bool met) {
    if (quick) return "(quick run)";
    anyFailed = anyFailed || !met;
    return met ? "PASS" : "FAIL";
}

std::string selfPath() {
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

struct Engines {
    std::unique_ptr<SearchEngine> of[3];
    std::string why[3];  // why an engine is missing
    SearchEngine* get(EngineKind kind) const { return of[static_cast<int>(kind)].get(); }
};

// --- the build ---------------------------------------------------------------------------

void buildAll(const fs::path& root, const Corpus& corpus, Engines& engines, Grid& grid, bool quick, bool build) {
    const fs::path names = root / "names.list";
    {
        std::string list;
        for (const auto& text : corpus.texts) list += text.name + "\n";
        testing::writeFile(names, list);
    }
    BuildCost costs[3];
    for (const EngineKind kind : engineKinds) {
        const int k = static_cast<int>(kind);
        if (const std::string missing = engineMissing(kind); !missing.empty()) {
            engines.why[k] = missing;
            continue;
        }
        const fs::path index = indexPath(kind, root, corpus.database);
        if (build || !fs::exists(index)) {
            std::cout << "building the index of " << engineName(kind) << "..." << std::endl;
            costs[k] = buildIndex(kind, selfPath(), indexBinary, root, corpus.database, names, buildCores);
            if (!costs[k].ran) {
                engines.why[k] = "build failed";
                std::cerr << engineName(kind) << ": " << costs[k].problem << '\n';
                continue;
            }
        }
        std::string problem;
        engines.of[k] = openEngine(kind, index, problem);
        if (!engines.of[k]) {
            engines.why[k] = "cannot open: " + problem;
            std::cerr << engineName(kind) << ": cannot open its index: " << problem << '\n';
        }
    }
    if (!build) return;
    const double megabytes = static_cast<double>(corpus.bytes) / 1e6;
    auto cells = [&](const std::string& figure, auto&& show) {
        std::vector<std::string> row = {figure};
        for (const EngineKind kind : engineKinds) {
            const BuildCost& cost = costs[static_cast<int>(kind)];
            row.push_back(cost.ran ? show(cost) : engines.why[static_cast<int>(kind)]);
        }
        return row;
    };
    const BuildCost& zorva = costs[0];
    auto rate = [&](const BuildCost& cost) { return megabytes / cost.seconds; };
    auto size = [&](const BuildCost& cost) { return static_cast<double>(cost.indexBytes) / static_cast<double>(corpus.bytes); };
    auto peak = [](const BuildCost& cost) { return static_cast<double>(cost.peakKilobytes) / 1024.0; };
    std::vector<std::string> row = cells("build, MB of texts a second", [&](const BuildCost& c) { return fixed(rate(c), 2) + " MB/s"; });
    row.insert(row.end(), {">= 10 MB/s on 4 cores", verdict(quick, zorva.ran && rate(zorva) >= 10)});
    grid.row(row);
    row = cells("  time (CPU time)", [&](const BuildCost& c) { return fixed(c.seconds, 1) + " s (" + fixed(c.cpuSeconds, 1) + " s)"; });
    grid.row(row);
    row = cells("index size, x the texts", [&](const BuildCost& c) {
        return fixed(size(c), 2) + " x (" + fixed(static_cast<double>(c.indexBytes) / 1e6, 1) + " MB)";
    });
    row.insert(row.end(), {"<= 1.3 x", verdict(quick, zorva.ran && size(zorva) <= 1.3)});
    grid.row(row);
    row = cells("build's peak memory", [&](const BuildCost& c) { return fixed(peak(c), 0) + " MB"; });
    row.insert(row.end(), {"< 256 MB", verdict(quick, zorva.ran && peak(zorva) < 256)});
    grid.row(row);
}

// --- answer times -------------------------------------------------------------------------

struct Times {
    double p50 = 0;
    double p99 = 0;
    double found = 0;  // mean matches on the first page
    std::string slowest;
};

Times timeAnswers(SearchEngine& engine, const std::vector<std::string>& answers) {
    std::vector<double> times;
    double found = 0;
    std::pair<double, std::string> slowest;
    EngineAnswer result;
    for (int round = 0; round < 2; ++round) {  // the first round brings the index into the page cache
        times.clear();
        found = 0;
        slowest = {0, ""};
        for (const auto& answer : answers) {
            const auto start = Clock::now();
            engine.ask(answer, "english", page, result);
            times.push_back(microsecondsBetween(start, Clock::now()) / 1000.0);
            found += static_cast<double>(result.files.size());
            slowest = std::max(slowest, std::pair{times.back(), answer});
        }
    }
    return {median(times), percentile(times, 99), answers.empty() ? 0 : found / static_cast<double>(answers.size()),
            slowest.second + " " + ms(slowest.first) + " ms"};
}

// The candidates that no engine finds anything for.
std::vector<std::string> foundByNone(const Engines& engines, const std::vector<std::string>& candidates, std::size_t count) {
    std::vector<std::string> kept;
    EngineAnswer result;
    for (const auto& answer : candidates) {
        bool none = true;
        for (const EngineKind kind : engineKinds) {
            if (SearchEngine* engine = engines.get(kind)) {
                engine->ask(answer, "english", page, result);
                none = none && result.files.empty() && !result.failed;
            }
        }
        if (none) kept.push_back(answer);
        if (kept.size() == count) break;
    }
    return kept;
}

void answerTimes(const fs::path& root, const Corpus& corpus, const CorpusWords& words, const Engines& engines, int count, Grid& grid,
                 std::vector<std::string>& slowest, bool quick) {
    const TimedAnswers answers = drawTimedAnswers(corpus, words, count);
    const std::vector<std::string> nothing = foundByNone(engines, answers.nothing, static_cast<std::size_t>(count));
    {
        std::string list;
        for (const auto* kind : {&answers.oneWord, &answers.severalWords, &answers.phrases, &answers.prefixes, &nothing}) {
            for (const auto& answer : *kind) list += answer + "\n";
        }
        testing::writeFile(root / "timed-answers.txt", list);
    }
    const std::pair<const char*, const std::vector<std::string>*> kinds[] = {
        {"one word", &answers.oneWord},   {"several words", &answers.severalWords}, {"a phrase", &answers.phrases},
        {"word*", &answers.prefixes},     {"found nothing", &nothing},
    };
    for (const auto& [kind, list] : kinds) {
        std::vector<std::string> row = {std::string(kind) + " (" + std::to_string(list->size()) + "), p50 / p99 ms"};
        double zorvaP99 = -1;
        for (const EngineKind engine : engineKinds) {
            SearchEngine* searcher = engines.get(engine);
            if (searcher == nullptr) {
                row.push_back(engines.why[static_cast<int>(engine)]);
                continue;
            }
            const Times t = timeAnswers(*searcher, *list);
            row.push_back(ms(t.p50) + " / " + ms(t.p99) + " (" + fixed(t.found, 1) + " found)");
            slowest.push_back(std::string(engineName(engine)) + ", " + kind + ": " + t.slowest);
            if (engine == EngineKind::zorva) zorvaP99 = t.p99;
        }
        if (std::string(kind) == "found nothing") {
            row.insert(row.end(), {"p99 < 1 ms at 20,000 texts", verdict(quick, zorvaP99 >= 0 && zorvaP99 < 1.0)});
        }
        grid.row(row);
    }
    if (nothing.size() < static_cast<std::size_t>(count)) {
        std::cout << "note: only " << nothing.size() << " of the misspellings drawn found nothing in every engine\n";
    }
}

// --- search quality ------------------------------------------------------------------------

void knownItems(const fs::path& root, const Corpus& corpus, const CorpusWords& words, const Engines& engines, int count,
                Grid& grid, bool quick) {
    const std::vector<KnownItem> items = drawKnownItems(corpus, words, count);
    struct Ranks {
        int first = 0, firstTen = 0, firstPage = 0, none = 0;
    };
    Ranks ranks[3];
    EngineAnswer result;
    for (const EngineKind kind : engineKinds) {
        SearchEngine* engine = engines.get(kind);
        if (engine == nullptr) continue;
        Ranks& r = ranks[static_cast<int>(kind)];
        for (const auto& item : items) {
            engine->ask(item.answer, "english", page, result);
            if (result.files.empty()) ++r.none;
            const auto at = std::find(result.files.begin(), result.files.end(), item.name);
            if (at == result.files.end()) continue;
            const auto rank = at - result.files.begin();
            r.first += rank == 0 ? 1 : 0;
            r.firstTen += rank < 10 ? 1 : 0;
            ++r.firstPage;
        }
    }
    {
        std::string list;
        for (const auto& item : items) list += item.answer + "\t" + item.name + "\n";
        testing::writeFile(root / "known-items.txt", list);
    }
    const int asked = static_cast<int>(items.size());
    auto row = [&](const std::string& figure, int Ranks::*field, auto&& show) {
        std::vector<std::string> cells = {figure};
        for (const EngineKind kind : engineKinds) {
            cells.push_back(engines.get(kind) ? show(ranks[static_cast<int>(kind)].*field) : engines.why[static_cast<int>(kind)]);
        }
        return cells;
    };
    auto percent = [&](int n) { return percentOf(n, asked); };
    std::vector<std::string> cells = row("the text meant comes first", &Ranks::first, percent);
    cells.insert(cells.end(), {">= 55 %", verdict(quick, ranks[0].first * 100 >= asked * 55)});
    grid.row(cells);
    grid.row(row("  in the first 10", &Ranks::firstTen, percent));
    cells = row("  on the first page (20)", &Ranks::firstPage, percent);
    cells.insert(cells.end(), {">= 80 %", verdict(quick, ranks[0].firstPage * 100 >= asked * 80)});
    grid.row(cells);
    grid.row(row("  answers that find nothing", &Ranks::none, [](int n) { return std::to_string(n); }));
    std::cout << "known items: " << asked << ", for example:";
    for (std::size_t n = 0; n < std::min<std::size_t>(items.size(), 6); ++n) {
        std::cout << (n ? ";" : "") << " \"" << items[n].answer << "\" for " << items[n].name;
    }
    std::cout << '\n';
}

void judgedAnswers(const Engines& engines, const JudgedSet& set, Grid& grid, bool quick) {
    double precision[3] = {0, 0, 0};
    int unjudged[3] = {0, 0, 0};
    EngineAnswer result;
    for (const EngineKind kind : engineKinds) {
        SearchEngine* engine = engines.get(kind);
        if (engine == nullptr) continue;
        const int k = static_cast<int>(kind);
        for (const auto& judged : set.answers) {
            engine->ask(judged.answer, "english", 10, result);
            int relevant = 0;
            for (const auto& file : result.files) {
                const bool yes = std::find(judged.relevant.begin(), judged.relevant.end(), file) != judged.relevant.end();
                const bool no = std::find(judged.notRelevant.begin(), judged.notRelevant.end(), file) != judged.notRelevant.end();
                relevant += yes ? 1 : 0;
                unjudged[k] += yes || no ? 0 : 1;
            }
            precision[k] += relevant / 10.0;
        }
        if (!set.answers.empty()) precision[k] /= static_cast<double>(set.answers.size());
    }
    std::vector<std::string> cells = {"precision of the first 10, " + std::to_string(set.answers.size()) + " answers"};
    std::vector<std::string> counts = {"  of the first 10, never judged"};
    for (const EngineKind kind : engineKinds) {
        const int k = static_cast<int>(kind);
        cells.push_back(engines.get(kind) ? fixed(precision[k], 3) : engines.why[k]);
        counts.push_back(engines.get(kind) ? std::to_string(unjudged[k]) : engines.why[k]);
    }
    const std::string target = set.baseline < 0 ? "no loss" : "no loss: >= " + fixed(set.baseline, 3);
    cells.insert(cells.end(), {target, set.baseline < 0 ? "-" : verdict(quick, precision[0] + 1e-9 >= set.baseline)});
    grid.row(cells);
    counts.insert(counts.end(), {"0 (else judge them: pool)", "-"});
    grid.row(counts);
}

void spellingOffers(const Engines& engines, const std::vector<Typo>& typos, Grid& grid) {
    SearchEngine* zorva = engines.get(EngineKind::zorva);
    if (zorva == nullptr) return;
    std::map<std::string, std::map<std::string, int>> tally;  // language: right, wrong, none
    std::vector<std::string> lines;
    EngineAnswer result;
    for (const auto& typo : typos) {
        zorva->ask(typo.typed, typo.language, page, result);
        std::string outcome;
        if (typo.meant == "-") outcome = result.suggestion.empty() ? "right" : "wrong";
        else if (result.suggestion.empty()) outcome = "none";
        else outcome = result.suggestion == typo.meant ? "right" : "wrong";
        ++tally[typo.language][outcome];
        lines.push_back("  " + typo.language + " " + typo.typed + " (meant: " + typo.meant + "): " +
                        std::to_string(result.total) + " found, " +
                        (result.suggestion.empty() ? "no offer" : "offers " + result.suggestion) + ": " + outcome);
    }
    for (const auto& entry : tally) {
        const std::string& language = entry.first;
        const std::map<std::string, int>& counts = entry.second;
        int all = 0;
        for (const auto& [outcome, n] : counts) all += n;
        auto count = [&](const char* outcome) {
            const auto found = counts.find(outcome);
            return std::to_string(found == counts.end() ? 0 : found->second);
        };
        grid.row({language + " typos (" + std::to_string(all) + "): offered right / wrong / none",
                  count("right") + " / " + count("wrong") + " / " + count("none"), "-", "-", "more right, no wrong", "-"});
    }
    std::cout << "\nZORVA's spelling offers (\"right\" for a word meant as \"-\": no offer was made):\n";
    for (const auto& line : lines) std::cout << line << '\n';
}

// --- a library across machines ------------------------------------------------------------

// The corpus once more as a library of two shards (zorva-index --full-text
// --shards 2 --served, over the same item files, linked), each served by
// xapian-tcpsrv on 127.0.0.1, searched through a stub that names them:
// p50 and p99 of the timed answers beside the one local index, and how
// many answers find the same first page in the same order.
void libraryAcrossMachines(const fs::path& root, const Corpus& corpus, const CorpusWords& words, const Engines& engines,
                           int count) {
    std::cout << "\nA library across machines: one local index against two shards that xapian-tcpsrv serves on this machine\n";
    SearchEngine* local = engines.get(EngineKind::zorva);
    if (local == nullptr) return;
    if (const std::string missing = testing::shardServerMissing(); !missing.empty()) {
        std::cout << "  not measured: " << missing << "\n";
        return;
    }
    const fs::path library = root / "LIBRARY";
    std::error_code error;
    fs::remove_all(library, error);
    for (const auto& text : corpus.texts) {
        const fs::path to = library / text.name;
        fs::create_directories(to.parent_path(), error);
        fs::create_hard_link(corpus.database / text.name, to, error);
        if (error) {
            std::cout << "  not measured: cannot link " << text.name << " into " << library << ": " << error.message() << "\n";
            return;
        }
    }
    testing::Launch build;
    build.program = indexBinary;
    build.arguments = {"--full-text", "--shards", "2", "--served", library.string()};
    build.standardOutput = root / "build-library.log";
    build.standardError = root / "build-library.log";
    const auto started = Clock::now();
    testing::Process indexer(build);
    if (indexer.waitForExit(std::chrono::seconds(900)) != std::optional<int>(0)) {
        std::cout << "  not measured: the shards were not built: " << testing::readFile(root / "build-library.log") << "\n";
        return;
    }
    const double built = microsecondsBetween(started, Clock::now()) / 1e6;
    const fs::path shards = library / fullTextIndexName;
    testing::ShardServer first(shards / "S1", root / "tcpsrv-1.log");
    testing::ShardServer second(shards / "S2", root / "tcpsrv-2.log");
    if (!first.listening() || !second.listening()) {
        std::cout << "  not measured: xapian-tcpsrv does not serve the shards\n";
        return;
    }
    const fs::path stub = root / "REMOTE" / fullTextIndexName;
    testing::writeFile(stub / "XAPIANDB", first.stubLine() + "\n" + second.stubLine() + "\n");
    std::string problem;
    const std::unique_ptr<SearchEngine> remote = openEngine(EngineKind::zorva, stub, problem);
    const std::unique_ptr<SearchEngine> here = openEngine(EngineKind::zorva, shards, problem);
    if (!remote || !here) {
        std::cout << "  not measured: the library cannot be opened: " << problem << "\n";
        return;
    }
    std::cout << "  two shards of " << corpus.texts.size() << " texts built in " << fixed(built, 1) << " s ("
              << fixed(static_cast<double>(sizeOfIndex(shards)) / 1e6, 1) << " MB with the term lists a server needs)\n";
    const TimedAnswers answers = drawTimedAnswers(corpus, words, count);
    const std::pair<const char*, const std::vector<std::string>*> kinds[] = {
        {"one word", &answers.oneWord}, {"several words", &answers.severalWords}, {"a phrase", &answers.phrases},
        {"word*", &answers.prefixes},
    };
    for (const auto& [kind, list] : kinds) {
        const Times one = timeAnswers(*local, *list);
        const Times local2 = timeAnswers(*here, *list);
        const Times two = timeAnswers(*remote, *list);
        int asHere = 0;
        int asOne = 0;
        EngineAnswer a;
        EngineAnswer b;
        EngineAnswer c;
        for (const auto& answer : *list) {
            local->ask(answer, "english", page, a);
            here->ask(answer, "english", page, b);
            remote->ask(answer, "english", page, c);
            asHere += b.files == c.files ? 1 : 0;
            asOne += a.files == c.files ? 1 : 0;
        }
        std::cout << "  " << kind << " (" << list->size() << "), p50 / p99 ms: one index " << ms(one.p50) << " / "
                  << ms(one.p99) << ", the two shards here " << ms(local2.p50) << " / " << ms(local2.p99)
                  << ", served " << ms(two.p50) << " / " << ms(two.p99) << "; the first page as the shards' here: "
                  << asHere << ", as the one index's: " << asOne << " of " << list->size() << "\n";
    }
    std::cout << "  (a word* weighs the words it stands for as one, by how many texts Xapian estimates the one holds,\n"
                 "   in each database of the index: one index and two shards estimate it nearly alike; served or\n"
                 "   here, the same shards give the same pages)\n";
}

// --- the judged answers' pools -------------------------------------------------------------

void printPools(const Corpus& corpus, const Engines& engines, const JudgedSet& set) {
    std::map<std::string, std::string> titles;
    for (const auto& text : corpus.texts) titles[text.name] = text.title;
    EngineAnswer result;
    for (const auto& judged : set.answers) {
        std::map<std::string, std::string> pool;  // name: which engines have it in their first 10
        std::vector<std::string> order;
        for (const EngineKind kind : engineKinds) {
            SearchEngine* engine = engines.get(kind);
            if (engine == nullptr) continue;
            engine->ask(judged.answer, "english", 10, result);
            for (std::size_t n = 0; n < result.files.size(); ++n) {
                if (pool.count(result.files[n]) == 0) order.push_back(result.files[n]);
                pool[result.files[n]] += std::string(1, "ZXF"[static_cast<int>(kind)]) + std::to_string(n + 1) + " ";
            }
        }
        std::cout << "? " << judged.answer << '\n';
        for (const auto& name : order) {
            const bool yes = std::find(judged.relevant.begin(), judged.relevant.end(), name) != judged.relevant.end();
            const bool no = std::find(judged.notRelevant.begin(), judged.notRelevant.end(), name) != judged.notRelevant.end();
            std::cout << (yes ? "+ " : no ? "- " : "  ") << name << "   [" << pool[name] << "] " << titles[name] << '\n';
        }
    }
}

// --- the run -------------------------------------------------------------------------------

int benchmark(bool quick, bool pool) {
    testing::TempDir temporary;
    const char* kept = std::getenv("ZORVA_BENCH_DIR");
    if (pool && kept == nullptr) {
        std::cerr << "zorva_bench_search pool: set ZORVA_BENCH_DIR to the directory of a run before\n";
        return 1;
    }
    const fs::path root = (kept != nullptr ? fs::path(kept) : temporary.path()) / (quick ? "search-quick" : "search");
    fs::create_directories(root);
    Corpus corpus;
    std::string problem;
    std::cout << "making the corpus in " << root << " (kept: " << (kept ? "yes" : "no, set ZORVA_BENCH_DIR") << ")..."
              << std::endl;
    if (!makeCorpus(root, quick ? 7 : 1, corpus, problem)) {
        std::cout << "zorva_bench_search: " << problem << "; bench/run installs the packages as root\n";
        return 1;
    }
    std::cout << corpus.texts.size() << " texts, " << fixed(static_cast<double>(corpus.bytes) / 1e6, 1) << " MB:";
    for (const auto& [package, count] : corpus.perPackage) std::cout << ' ' << package << ' ' << count;
    std::cout << '\n';
    if (!corpus.missing.empty()) {
        std::cout << "not installed, so not in the corpus (apt-get install";
        for (const auto& package : corpus.missing) std::cout << ' ' << package;
        std::cout << ")\n";
    }
    if (!quick && corpus.texts.size() < 20000) std::cout << "note: fewer than 20,000 texts; the figures are not those of the targets\n";

    JudgedSet judged;
    std::vector<Typo> typos;
    if (!readJudged(benchSource / "search_judged.txt", judged, problem) ||
        !readTypos(benchSource / "search_typos.txt", typos, problem)) {
        std::cerr << "zorva_bench_search: " << problem << '\n';
        return 1;
    }

    Grid build(std::string("Building the index of ") + std::to_string(corpus.texts.size()) + " texts (" +
               fixed(static_cast<double>(corpus.bytes) / 1e6, 1) + " MB), each in a process of its own on " +
               std::to_string(buildCores) + " processors");
    Engines engines;
    buildAll(root, corpus, engines, build, quick, !pool);
    if (pool) {
        printPools(corpus, engines, judged);
        Grid precision("The judged answers");
        judgedAnswers(engines, judged, precision, true);
        precision.print();
        return 0;
    }
    build.print();

    const int count = quick ? 100 : 300;
    std::cout << "counting the corpus's words..." << std::endl;
    const CorpusWords words = countWords(corpus);
    Grid times("Answers, milliseconds from the answer to the first page's files (a page of " + std::to_string(page) +
               "; ZORVA keeps the door's 1000 matches)");
    std::vector<std::string> slowest;
    answerTimes(root, corpus, words, engines, count, times, slowest, quick);
    times.print();
    std::cout << "the slowest:\n";
    for (const auto& line : slowest) std::cout << "  " << line << '\n';

    Grid quality("Search quality: " + std::to_string(count) + " known items of 2-3 words, " +
                 std::to_string(judged.answers.size()) + " topical answers judged by hand, real typos");
    knownItems(root, corpus, words, engines, count, quality, quick);
    judgedAnswers(engines, judged, quality, quick);
    spellingOffers(engines, typos, quality);
    quality.print();
    libraryAcrossMachines(root, corpus, words, engines, count);
    if (quick) std::cout << "(a quick run: one text in seven; the targets are those of the full corpus)\n";
    return anyFailed ? 1 : 0;
}

}  // namespace
}  // namespace zorva::bench

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    const std::string mode = argc > 1 ? argv[1] : "";
    if ((mode == "index-xapian" || mode == "index-fts5") && argc == 5) {
        return mode == "index-xapian" ? zorva::bench::runXapianIndexer(argv[2], argv[3], argv[4])
                                      : zorva::bench::runFts5Indexer(argv[2], argv[3], argv[4]);
    }
    if (mode == "packages") {  // for bench/run, which installs them
        for (const auto& package : zorva::bench::corpusPackages()) std::cout << package.name << '\n';
        return 0;
    }
    if (!mode.empty() && mode != "quick" && mode != "pool") {
        std::cerr << "usage: zorva_bench_search [quick | pool | packages]\n";
        return 2;
    }
    return zorva::bench::benchmark(mode == "quick", mode == "pool");
}
