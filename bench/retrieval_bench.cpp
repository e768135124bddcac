// The retrieval routines in the process: loading a full index of 300
// records and scanning it for a keyword, loading an item of 300 lines, and
// the whole keyword search and item viewer driven by scripted keys. Files
// come from the in-memory platform of the tests, or from real files on the
// disk through its twin that reads them with the platform's own file layer.
// After the figures, a check that paging through a
// match list and an item opens no file once they are loaded.
//
// Usage: zorva_bench_retrieval [Google Benchmark options]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "door.h"
#include "harness.h"
#include "support/fake_platform.h"
#include "support/installation.h"
#include "support/on_disk_platform.h"

namespace zorva::bench {
namespace {

using testing::FakePlatform;

// File names carry three digits and the checks below expect 45 matches, so changing this count
// means changing those checks and the "1....45, " text that countFileCalls looks for.
constexpr int records = 300;
constexpr int itemTextLines = 300;
const std::string keyword = "TELESCOPE";  // in 3 records of every 20: 45 matches

// No word here contains TELESCOPE. One that did would add matches beyond the 45 that the checks
// expect.
const char* const vocabulary[] = {
    "ASTRONOMY", "RADIO", "ANTENNA", "MODEM", "GARDEN", "COMPOST", "SEEDS", "PLANETS", "MOON", "SATURN",
    "BAUD", "PACKET", "MORSE", "SQUELCH", "REPEATER", "HERBS", "BASIL", "TOMATO", "FROST", "SOIL",
    "ECLIPSE", "METEORS", "BINOCULARS", "EYEPIECE", "COLLIMATION", "DIPOLE", "GROUND", "LOGBOOK", "QSL", "BANDPLAN",
};

// The keywords line of record r: seven words of the vocabulary, and the
// keyword for 3 records of every 20.
std::string keywordsOf(int r) {
    std::string line;
    // Seeded by the record number alone, so every run gets the same index and figures can be
    // compared. Unsigned arithmetic wraps by definition, so the multiplications may overflow.
    unsigned state = static_cast<unsigned>(r) * 2654435761U;
    for (int w = 0; w < 7; ++w) {
        state = state * 1103515245U + 12345U;
        if (!line.empty()) line += ' ';
        // The upper bits pick the word because the low bits of such a generator repeat after short
        // periods. The same word may come twice in one line.
        line += vocabulary[(state >> 16) % std::size(vocabulary)];
    }
    // Remainders 0, 1 and 2 get the keyword: records 1 and 2, then 20 to 22 and so on to 280 to
    // 282, and 300, which is 2 + 14 * 3 + 1 = 45. The added S makes the match a part of a word, so
    // a search for whole words only would find none.
    if (r % 20 < 3) line += " " + keyword + "S";
    return line;
}

std::string fileOf(int r) {
    char name[32];
    std::snprintf(name, sizeof name, "ITEM%03d.TXT", r);
    return name;
}

// Three lines for each record: file name, keywords, description. Numbering starts at 1, as the
// door's indexRecords are read in scan.
std::string indexText() {
    std::string index;
    for (int r = 1; r <= records; ++r) {
        index += fileOf(r) + "\r\n" + keywordsOf(r) + "\r\nAn item of the benchmark archive, number " +
                 std::to_string(r) + "\r\n";
    }
    return index;
}

std::string itemText() {
    // These two heading lines are why the length checks expect itemTextLines + 2, that is 302.
    std::string item = "ZORVA item for the benchmark\r\nThree hundred lines of text to page through\r\n";
    for (int n = 1; n <= itemTextLines; ++n) {
        // A formatted line takes 71 characters with its CR LF, so the buffer holds it whole. A
        // longer text would be cut by snprintf and lose its line end.
        char line[96];
        std::snprintf(line, sizeof line, "Line %03d of the item: a line of plain text as a sysop writes it, say.\r\n",
                      n);
        item += line;
    }
    return item;
}

// A text of 1 MB as a Linux disk or a DOS one holds it: lines of about 70
// characters ending in `lineEnd`, or (with `wide`) paragraphs of 4319
// characters on one line each, as a soft-wrapping editor writes them.
std::string megabyteText(const std::string& lineEnd, bool wide = false) {
    std::string text = "ZORVA item for the benchmark" + lineEnd + "A megabyte of text to read" + lineEnd;
    const std::string line = "A line of text as a manual page or a changelog holds it, word by word.";
    // 4319 is the upper bound. Sixty copies of the 70-character line joined by spaces make 60 * 71
    // - 1 = 4259 characters, and one more copy would make 4330. Whole lines are then added until
    // the text reaches 1,048,576 bytes, so it ends at or a little past that size.
    std::string paragraph;
    while (paragraph.size() + line.size() + 1 <= 4319) paragraph += (paragraph.empty() ? "" : " ") + line;
    while (text.size() < (1U << 20)) text += (wide ? paragraph : line) + lineEnd;
    return text;
}

// The in-memory platform, with the file calls counted.
class CountingPlatform : public FakePlatform {
public:
    int opens = 0;
    int finds = 0;
    int openForReading(const std::string& dosName, std::unique_ptr<File>& file) override {
        // Counted before the call is passed on, so an open that fails counts as well.
        ++opens;
        return FakePlatform::openForReading(dosName, file);
    }
    int findFile(const std::string& dosName, DosDate& fileDate) override {
        ++finds;
        return FakePlatform::findFile(dosName, fileDate);
    }
};

// The state that the routines before these leave: a database chosen, the
// texts they show.
void prepare(Door& door) {
    // Set by hand because the benchmarks call loadIndex and loadItem directly, without the screens
    // where a caller chooses a database and an item. The path must be the one addFiles uses.
    door.selectedDatabase = 1;
    door.databaseDescription[1] = "The benchmark archive";
    door.databasePath = "DB\\BENCH\\";
    door.messages[WAIT] = "Please wait...";
    door.messages[ENDITEM] = "*** End of item ***";
    door.sessionDeadline = 86399;
    door.itemFile = "LONG.TXT";
}

// The names start with the databasePath that prepare sets, so the door finds them. OnDisk installs
// the same texts except WIDE.TXT, which is timed in memory only.
void addFiles(FakePlatform& fake) {
    fake.addFile("DB\\BENCH\\ZORVA.IDX", indexText());
    fake.addFile("DB\\BENCH\\LONG.TXT", itemText());
    fake.addFile("DB\\BENCH\\CRLF.TXT", megabyteText("\r\n"));
    fake.addFile("DB\\BENCH\\LF.TXT", megabyteText("\n"));
    fake.addFile("DB\\BENCH\\WIDE.TXT", megabyteText("\n", true));
}

// What searchRepository does with the typed keyword once the index is in.
int scan(Door& door, const std::string& word) {
    // Matches are stored from slot 1 in record order, and slot 0 is left alone. An empty word
    // matches each record that has keywords at all. The comparison is case-sensitive, so the word
    // must come in capitals like the index.
    door.matchCount = 0;
    for (int r = 1; r <= door.recordCount; ++r) {
        const std::string& keywords = door.indexRecords[static_cast<std::size_t>(r)].keywords;
        const bool occurs = word.empty() ? !keywords.empty() : keywords.find(word) != std::string::npos;
        if (occurs) door.matches[static_cast<std::size_t>(++door.matchCount)] = r;
    }
    return door.matchCount;
}

// --- in-memory files --------------------------------------------------------------

struct InMemory {
    // Declared before the door, which is built on it: members are constructed in this order and
    // destroyed in reverse, so the platform outlives the door.
    FakePlatform fake;
    Door door{fake};
    InMemory() {
        addFiles(fake);
        prepare(door);
    }
};

InMemory& inMemory() {
    // Built at the first call, which each benchmark makes before its timed loop, and then shared.
    // What one benchmark leaves in the door, such as the item's name, is there for the next.
    static InMemory setup;
    return setup;
}

void IndexLoadAndScan_InMemory(benchmark::State& state) {
    InMemory& s = inMemory();
    for (auto _ : state) {
        // Emptied on each pass so that screen output cannot pile up over the iterations and slow
        // the later ones.
        s.fake.console.clear();
        s.door.loadIndex();
        benchmark::DoNotOptimize(scan(s.door, keyword));
    }
    // Checked once after the loop, outside the timing. The error reaches Collector and becomes a
    // failed row in the table, so a fast but wrong load cannot pass.
    if (s.door.recordCount != records || s.door.matchCount != 45) state.SkipWithError("wrong index or matches");
}

void IndexLoad_InMemory(benchmark::State& state) {
    InMemory& s = inMemory();
    for (auto _ : state) {
        s.fake.console.clear();
        s.door.loadIndex();
        benchmark::DoNotOptimize(s.door.recordCount);
    }
}

void KeywordScan(benchmark::State& state) {
    InMemory& s = inMemory();
    // Loaded once before the loop, so that only the scan is timed.
    s.door.loadIndex();
    for (auto _ : state) benchmark::DoNotOptimize(scan(s.door, keyword));
}

void ItemLoad300_InMemory(benchmark::State& state) {
    InMemory& s = inMemory();
    for (auto _ : state) {
        s.door.loadItem();
        benchmark::DoNotOptimize(s.door.lastLine);
    }
    if (s.door.lastLine != itemTextLines + 2) state.SkipWithError("wrong item length");
}

// The viewer's load of a text of 1 MB: read, lines found, screen lines made.
void loadMegabyte(benchmark::State& state, Door& door, const char* file) {
    door.itemFile = file;
    for (auto _ : state) {
        door.loadItem();
        benchmark::DoNotOptimize(door.lastLine);
    }
    // The door is shared, and the 300-line benchmarks count on finding LONG.TXT here.
    door.itemFile = "LONG.TXT";
    // The plain texts hold more than 14,000 lines. The wide one has only about 250 long lines in
    // the file, so it gets past 10,000 only when its paragraphs are wrapped into screen lines.
    if (door.lastLine < 10000) state.SkipWithError("the text did not come whole");
    // Counts 1 MiB for each pass. The text may be longer by less than its last line, which hardly
    // moves the rate.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (1 << 20));
}

void ItemLoad1MB_CrLf_InMemory(benchmark::State& state) { loadMegabyte(state, inMemory().door, "CRLF.TXT"); }
void ItemLoad1MB_Lf_InMemory(benchmark::State& state) { loadMegabyte(state, inMemory().door, "LF.TXT"); }
void ItemLoad1MB_Wide_InMemory(benchmark::State& state) { loadMegabyte(state, inMemory().door, "WIDE.TXT"); }

// --- files on the disk ----------------------------------------------------------------

struct OnDisk {
    testing::OnDiskPlatform platform;
    Door door{platform};
    OnDisk() {
        platform.install("DB/BENCH/ZORVA.IDX", indexText());
        platform.install("DB/BENCH/LONG.TXT", itemText());
        platform.install("DB/BENCH/CRLF.TXT", megabyteText("\r\n"));
        platform.install("DB/BENCH/LF.TXT", megabyteText("\n"));
        prepare(door);
    }
};

// Held by a pointer rather than a local static so that main decides when the files are made and
// removed. The benchmarks on files use it unchecked, so main must fill it before they run.
std::unique_ptr<OnDisk> onDisk;

void IndexLoadAndScan_Files(benchmark::State& state) {
    OnDisk& s = *onDisk;
    for (auto _ : state) {
        s.platform.console.clear();
        s.door.loadIndex();
        benchmark::DoNotOptimize(scan(s.door, keyword));
    }
    if (s.door.recordCount != records || s.door.matchCount != 45) state.SkipWithError("wrong index or matches");
}

void ItemLoad300_Files(benchmark::State& state) {
    OnDisk& s = *onDisk;
    for (auto _ : state) {
        s.door.loadItem();
        benchmark::DoNotOptimize(s.door.lastLine);
    }
    if (s.door.lastLine != itemTextLines + 2) state.SkipWithError("wrong item length");
}

void ItemLoad1MB_CrLf_Files(benchmark::State& state) { loadMegabyte(state, onDisk->door, "CRLF.TXT"); }
void ItemLoad1MB_Lf_Files(benchmark::State& state) { loadMegabyte(state, onDisk->door, "LF.TXT"); }

// --- whole screens, scripted ----------------------------------------------------------------

// An installation as the tests have it, with the benchmark's database as
// its first one, the configuration and language loaded.
template <class P>
struct Scripted {
    P fake;
    Door door{fake};
    Scripted() {
        testing::install(fake);
        fake.addFile("DB\\PETS\\ZORVA.IDX", indexText());
        // Each of the 300 records gets a file of its own with the same text, so whichever match is
        // opened has 302 lines.
        for (int r = 1; r <= records; ++r) fake.addFile("DB\\PETS\\" + fileOf(r), itemText());
        // Comes after the files are in place, since it reads them. The database is then set by
        // hand because search() enters at searchRepository, past the menu that would choose it.
        door.loadConfiguration();
        door.selectedDatabase = 1;
        door.databasePath = "DB\\PETS\\";
        door.sessionDeadline = 86399;
        door.restartIdleTimer();
    }
    // Runs searchRepository with the keys typed one answer after another.
    void search(std::initializer_list<std::string> answers) {
        // The console and the clock start the same for each search, so passes are alike and the
        // console holds the pages of the latest search only.
        fake.console.clear();
        fake.clock = 36000;
        // All keys are queued before the door runs, so it finds each answer waiting.
        for (const auto& answer : answers) fake.typeLocal(answer);
        try {
            door.searchRepository();
        } catch (const SessionEnd&) {
            ended = true;  // the script ran out: the fake asked the door to end
        }
    }
    // Stays true once set, since search() does not clear it. countFileCalls therefore builds a new
    // Scripted for each walk.
    bool ended = false;
};

Scripted<FakePlatform>& scripted() {
    static Scripted<FakePlatform> setup;
    return setup;
}

// The keyword typed, the first page of the 45 matches shown, back out.
void SearchRepository_Scripted(benchmark::State& state) {
    auto& s = scripted();
    for (auto _ : state) s.search({"telescope\r", "q\r", "q\r"});
    if (s.door.matchCount != 45) state.SkipWithError("wrong matches");
}

// The keyword, the first match opened and its first page shown, back out.
void ViewItem300_Scripted(benchmark::State& state) {
    auto& s = scripted();
    // One q more than the search above, for the item opened on top of the match list.
    for (auto _ : state) s.search({"telescope\r", "1\r", "q\r", "q\r", "q\r"});
    if (s.door.lastLine != itemTextLines + 2) state.SkipWithError("wrong item length");
}

// --- the figures -------------------------------------------------------------------------------

class Collector : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal: the figures are often kept in a file.
    Collector() : ConsoleReporter(::isatty(1) ? OO_ColorTabular : OO_Tabular) {}
    // Keyed by the name given in registerAll, which printFigures uses to look the figures up.
    std::map<std::string, double> medianMicroseconds;
    std::map<std::string, std::string> errors;
    void ReportRuns(const std::vector<Run>& reports) override {
        // The base class still prints its usual lines; the figures are only picked up on the way.
        ConsoleReporter::ReportRuns(reports);
        for (const Run& run : reports) {
            const std::string name = run.run_name.function_name;
            if (run.error_occurred) errors[name] = run.error_message;
            // A benchmark run once reports its one measurement, while a repeated one reports
            // several aggregates, of which only the median is kept.
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool medianOfMany = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (single || medianOfMany) {
                // The time comes in the run's own unit. Dividing by the units in a second gives
                // seconds, and 1e6 turns them into microseconds: 0.25 ms gives 0.25 / 1e3 * 1e6 =
                // 250.
                medianMicroseconds[name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e6;
            }
        }
    }
};

struct PagingCount {
    int opens = 0;
    int finds = 0;
    std::size_t listPages = 0;
    std::size_t itemPages = 0;
    bool ended = false;
};

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    // Moves on by one character, so overlapping finds count too: "aa" occurs twice in "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

PagingCount countFileCalls(std::initializer_list<std::string> answers) {
    Scripted<CountingPlatform> s;
    // Zeroed after construction, because loading the configuration has already opened files.
    s.fake.opens = s.fake.finds = 0;
    s.search(answers);
    PagingCount count;
    count.opens = s.fake.opens;
    count.finds = s.fake.finds;
    // Pages are counted by the prompts on the console: the list's prompt carries the range of the
    // 45 matches, the item's is the door's own text.
    count.listPages = occurrences(s.fake.console, "1....45, ");
    count.itemPages = occurrences(s.fake.console, s.door.itemPrompt + "? ");
    count.ended = s.ended;
    return count;
}

std::string micro(double value) { return fixed(value, 1) + " us"; }

void printFigures(const Collector& collector) {
    Table table("ZORVA retrieval (medians of the repetitions)");
    // A target of 0 means a figure for information only. Errors are looked at first, so a
    // benchmark that failed its check shows the reason even if it also left a time.
    auto timed = [&](const std::string& name, const std::string& figure, double targetMicroseconds) {
        const auto found = collector.medianMicroseconds.find(name);
        const std::string target = targetMicroseconds > 0 ? "< " + micro(targetMicroseconds) : "-";
        if (collector.errors.count(name) != 0) {
            table.add(figure, collector.errors.at(name), target, false);
        } else if (found == collector.medianMicroseconds.end()) {
            table.notRun(figure, "not run (filtered out)", target);
        } else if (targetMicroseconds > 0) {
            table.add(figure, micro(found->second), target, found->second < targetMicroseconds);
        } else {
            table.note(figure, micro(found->second));
        }
    };
    // The first argument must be spelled as in registerAll; a name that differs is shown as not
    // run.
    timed("IndexLoadAndScan_InMemory", "Index of 300 records loaded + keyword scan (in-memory files)", 1000);
    timed("IndexLoadAndScan_Files", "Index of 300 records loaded + keyword scan (files on disk)", 1000);
    timed("IndexLoad_InMemory", "  of which the index load (in-memory files)", 0);
    timed("KeywordScan", "  of which the keyword scan of 300 records", 0);
    timed("ItemLoad300_InMemory", "Item of 300 lines loaded (in-memory files)", 1000);
    timed("ItemLoad300_Files", "Item of 300 lines loaded (files on disk)", 1000);
    timed("ItemLoad1MB_CrLf_InMemory", "Item of 1 MB with CR LF line ends loaded (in-memory files)", 20000);
    timed("ItemLoad1MB_Lf_InMemory", "Item of 1 MB with LF line ends loaded (in-memory files)", 20000);
    timed("ItemLoad1MB_Wide_InMemory", "Item of 1 MB of paragraphs of 4319 characters, wrapped", 20000);
    timed("ItemLoad1MB_CrLf_Files", "Item of 1 MB with CR LF line ends loaded (files on disk)", 20000);
    timed("ItemLoad1MB_Lf_Files", "Item of 1 MB with LF line ends loaded (files on disk)", 20000);
    // LF line ends cost the reader no more than CR LF ones.
    for (const char* place : {"InMemory", "Files"}) {
        const auto lf = collector.medianMicroseconds.find(std::string("ItemLoad1MB_Lf_") + place);
        const auto crlf = collector.medianMicroseconds.find(std::string("ItemLoad1MB_CrLf_") + place);
        // With either of the two filtered out there is nothing to compare, and the row is left
        // out.
        if (lf == collector.medianMicroseconds.end() || crlf == collector.medianMicroseconds.end()) continue;
        // Both texts have the same size, so the shorter line ends give the LF text slightly more
        // lines, about 14,770 against 14,560. The limit of 1.20 leaves room for that and for
        // noise.
        const double ratio = lf->second / crlf->second;
        table.add(std::string("  LF against CR LF (") + (std::string(place) == "Files" ? "files on disk" : "in-memory files") + ")",
                  fixed(ratio, 2) + " x", "< 1.20 x", ratio < 1.20);
    }
    timed("SearchRepository_Scripted", "Whole search screen: load, scan, first page of 45 matches", 0);
    timed("ViewItem300_Scripted", "Whole search + item of 300 lines opened, first page", 0);

    // Paging: one short walk, one long one; the file calls must be the same.
    const PagingCount shortWalk = countFileCalls({"telescope\r", "1\r", "q\r", "q\r", "q\r"});
    // Pages forward and back in the list, opens one item, pages through it, returns to the list
    // and pages again. Like the short walk it opens a single item, so any extra file call comes
    // from paging.
    const PagingCount longWalk = countFileCalls({
        "telescope\r", "n\r", "n\r", "p\r", "p\r", "\r", "1\r",
        "n\r", "n\r", "n\r", "n\r", "n\r", "n\r", "n\r", "n\r", "n\r", "n\r", "n\r", "n\r", "n\r",
        "p\r", "p\r", "p\r", "p\r", "p\r", "q\r", "n\r", "n\r", "p\r", "q\r", "q\r",
    });
    auto calls = [](const PagingCount& c) {
        return std::to_string(c.opens) + " opens, " + std::to_string(c.finds) + " finds for " +
               std::to_string(c.listPages) + " list pages, " + std::to_string(c.itemPages) + " item pages";
    };
    table.note("File calls, open one item and leave", calls(shortWalk));
    // Equal counts alone would prove nothing if the long walk had stalled or run out of keys. It
    // must also have shown more pages of both kinds, and neither walk may have ended early.
    const bool same = !shortWalk.ended && !longWalk.ended && shortWalk.opens == longWalk.opens && shortWalk.finds == longWalk.finds &&
                      longWalk.itemPages > shortWalk.itemPages && longWalk.listPages > shortWalk.listPages;
    table.add("File calls, page through list and item", calls(longWalk), "no more than leaving at once", same);
    table.print();
    std::cout << (table.allPassed() ? "All retrieval targets met." : "Some retrieval targets missed.") << std::endl;
}

void registerAll() {
    struct Entry {
        const char* name;
        void (*function)(benchmark::State&);
    };
    const Entry entries[] = {
        {"IndexLoadAndScan_InMemory", IndexLoadAndScan_InMemory},
        {"IndexLoadAndScan_Files", IndexLoadAndScan_Files},
        {"IndexLoad_InMemory", IndexLoad_InMemory},
        {"KeywordScan", KeywordScan},
        {"ItemLoad300_InMemory", ItemLoad300_InMemory},
        {"ItemLoad300_Files", ItemLoad300_Files},
        {"ItemLoad1MB_CrLf_InMemory", ItemLoad1MB_CrLf_InMemory},
        {"ItemLoad1MB_Lf_InMemory", ItemLoad1MB_Lf_InMemory},
        {"ItemLoad1MB_Wide_InMemory", ItemLoad1MB_Wide_InMemory},
        {"ItemLoad1MB_CrLf_Files", ItemLoad1MB_CrLf_Files},
        {"ItemLoad1MB_Lf_Files", ItemLoad1MB_Lf_Files},
        {"SearchRepository_Scripted", SearchRepository_Scripted},
        {"ViewItem300_Scripted", ViewItem300_Scripted},
    };
    for (const auto& entry : entries) {
        // Five repetitions of at least 0.2 seconds each, with only their aggregates reported,
        // which is where Collector finds its median.
        benchmark::RegisterBenchmark(entry.name, entry.function)
            ->Unit(benchmark::kMicrosecond)
            ->MinTime(0.2)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
    }
}

}  // namespace
}  // namespace zorva::bench

int main(int argc, char** argv) {
    using namespace zorva::bench;
    // Takes the options it knows out of argv, so whatever is left is a mistake and ends the run
    // before any file is made.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    onDisk = std::make_unique<OnDisk>();
    registerAll();
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    printFigures(collector);
    // Destroyed here rather than at program exit, once no benchmark can use it any more.
    onDisk.reset();
    benchmark::Shutdown();
    // Missed targets show in the table and its closing line, not in the exit status.
    return 0;
}
