// zorva-index --full-text and zorva-check on a full-text database: the
// index built from a folder, brought up to date when texts change, come and
// go, seen whole by a door that searches while it is rebuilt, and checked.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <xapian.h>

#include "full_text/xapian_index.h"
#include "support/pty_caller.h"
#include "tools/tool_run.h"

namespace zorva::testing::tools {
namespace {

namespace fs = std::filesystem;

// Runs the indexer and the checker as separate processes on a throwaway installation, with the
// program paths supplied by macros that the build must define. Results are judged two ways: by the
// exit status and printed report of each run, and by opening the finished index in the test
// process and searching it. Within a test the steps build on each other, since each run works on
// the files and the index that the steps before it left behind.
const fs::path indexProgram = ZORVA_INDEX_BINARY;
const fs::path checkProgram = ZORVA_CHECK_BINARY;

class FullTextIndexing : public ::testing::Test {
protected:
    void SetUp() override {
        writeSoundInstallation(root(), {"BASE DB\\SHIPS Ships and the sea"});
        writeFile(ships() / "DESCRIPT.ION", "MAST.TXT The mast and its stays\r\n");
        writeDosFile(ships() / "MAST.TXT", {"", "Masts", "The mast stands on the keel; shrouds hold it sideways."});
        writeDosFile(ships() / "HULL/KEEL.TXT", {"", "Keels", "A long keel tracks straight; a fin keel turns fast."});
        writeDosFile(ships() / "ANCHOR.TXT", {"", "Anchors", "Let out five times the depth in chain."});
        // UTF-8, as a Linux editor writes it.
        writeDosFile(ships() / "SEGEL.TXT", {"", "Segel f\u00fcr gro\u00dfe Boote", "Das Gro\u00dfsegel zieht."});
        writeFile(ships() / "PHOTO.BIN", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    }
    const fs::path& root() const { return dir_.path(); }
    fs::path ships() const { return root() / "DB/SHIPS"; }
    ToolRun index() { return runTool(indexProgram, {"--full-text", "DB/SHIPS"}, root()); }
    std::unique_ptr<FullTextIndex> open() {
        std::unique_ptr<FullTextIndex> opened;
        std::string problem;
        EXPECT_EQ(full_text::openFullTextIndex((ships() / fullTextIndexName).string(), opened, problem), 0) << problem;
        return opened;
    }
    std::vector<std::string> found(FullTextIndex& index, const std::string& answer) {
        FullTextAnswer result;
        std::string problem;
        EXPECT_EQ(index.search(answer, "english", 1000, result, problem), 0) << problem;
        std::vector<std::string> files;
        for (int n = 0; n < result.found; ++n) {
            FullTextMatch text;
            EXPECT_EQ(index.match(n, text, problem), 0) << problem;
            files.push_back(text.file + " " + text.title);
        }
        std::sort(files.begin(), files.end());
        return files;
    }

private:
    TempDir dir_;
};

TEST_F(FullTextIndexing, BuildsTheIndexFromTheFolder) {
    const ToolRun run = index();
    ASSERT_EQ(run.status, 0) << run.output << run.errors;
    EXPECT_NE(run.output.find("DB/SHIPS/ZORVA.FTX: 4 texts (0 unchanged, 4 new, 0 changed, 0 dropped); stems: english\n"),
              std::string::npos)
        << run.output;
    auto ftx = open();
    EXPECT_EQ(found(*ftx, "mast"), std::vector<std::string>{"MAST.TXT The mast and its stays"});
    EXPECT_EQ(found(*ftx, "keel"),
              (std::vector<std::string>{"HULL\\KEEL.TXT Keels", "MAST.TXT The mast and its stays"}));
    EXPECT_EQ(found(*ftx, "stay"), std::vector<std::string>{"MAST.TXT The mast and its stays"});  // the description
    // The UTF-8 text is read as the door shows it, in CP437.
    EXPECT_EQ(found(*ftx, "GRO\xE1SEGEL"), std::vector<std::string>{"SEGEL.TXT Segel f\x81r gro\xE1" "e Boote"});
    EXPECT_TRUE(found(*ftx, "png").empty());
    // The database is no classic one: it needs no ZORVA.IDX, and none is written.
    EXPECT_FALSE(fs::exists(ships() / "ZORVA.IDX"));
    // The seven are the five files written directly into the folder, the subfolder HULL and the
    // index itself; the iterator does not descend, so KEEL.TXT is not counted.
    EXPECT_EQ(std::distance(fs::directory_iterator(ships()), fs::directory_iterator()), 7);  // nothing left over
}

TEST_F(FullTextIndexing, AnUpdateIndexesWhatChangedAndDropsWhatVanished) {
    ASSERT_EQ(index().status, 0);
    writeDosFile(ships() / "ANCHOR.TXT", {"", "Anchors", "A fisherman anchor holds in weed and rock."});
    writeDosFile(ships() / "RUDDER.TXT", {"", "Rudders", "The rudder hangs on pintles."});
    fs::remove(ships() / "HULL/KEEL.TXT");
    const ToolRun run = index();
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.output.find("dropped HULL\\KEEL.TXT: the file is gone\n"), std::string::npos) << run.output;
    // MAST.TXT and SEGEL.TXT are untouched, RUDDER.TXT is new and ANCHOR.TXT rewritten: 2 + 1 + 1
    // gives the 4 texts. The dropped one is reported but not part of that total.
    EXPECT_NE(run.output.find(": 4 texts (2 unchanged, 1 new, 1 changed, 1 dropped)"),
              std::string::npos)
        << run.output;
    auto ftx = open();
    EXPECT_TRUE(found(*ftx, "chain").empty());
    EXPECT_EQ(found(*ftx, "fisherman").size(), 1U);
    EXPECT_EQ(found(*ftx, "pintles").size(), 1U);
    EXPECT_EQ(found(*ftx, "keel"), std::vector<std::string>{"MAST.TXT The mast and its stays"});
    // A title that changes in the description file is a change too.
    writeFile(ships() / "DESCRIPT.ION", "MAST.TXT The mainmast\r\n");
    EXPECT_NE(index().output.find("(3 unchanged, 0 new, 1 changed, 0 dropped"), std::string::npos);
    EXPECT_EQ(found(*open(), "mainmast"), std::vector<std::string>{"MAST.TXT The mainmast"});
    // A further run with nothing altered must find all four unchanged, which shows that the new
    // title was recorded by the run before.
    EXPECT_NE(index().output.find("(4 unchanged, 0 new, 0 changed, 0 dropped"), std::string::npos);
}

TEST_F(FullTextIndexing, TheStemsAreThoseOfTheInstallationsLanguages) {
    // The old contents are read in full before the file is opened for writing, so the same path
    // can stand on both sides. The added language brings its own command file, whose STEMMER line
    // names the stems the index must hold.
    writeFile(root() / "ZORVA.CFG", readFile(root() / "ZORVA.CFG") + "LANGUAGE DEUTSCH\r\n");
    writeFile(root() / "DEUTSCH.CMD", readFile(root() / "ENGLISH.CMD") + "STEMMER german\r\n");
    const ToolRun run = index();
    ASSERT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("; stems: english, german\n"), std::string::npos) << run.output;
    FullTextAnswer result;
    std::string problem;
    // The German stemmer brings GROSSEN and the word "große" in the title of SEGEL.TXT to one
    // stem; the English one does not, so the same word finds nothing below.
    ASSERT_EQ(open()->search("GROSSEN", "german", 10, result, problem), 0);
    EXPECT_EQ(result.found, 1);
    ASSERT_EQ(open()->search("GROSSEN", "english", 10, result, problem), 0);
    EXPECT_EQ(result.found, 0);
}

// The rebuild runs in a process of its own while a thread here keeps searching, until the indexer
// has exited. Enough texts are changed for the two to overlap.
TEST_F(FullTextIndexing, ADoorSearchingWhileTheIndexIsRebuiltSeesTheOldOrTheNew) {
    constexpr int texts = 1500;
    auto write = [&](const std::string& word) {
        for (int n = 0; n < texts; ++n) {
            writeDosFile(ships() / "MANY" / ("T" + std::to_string(n) + ".TXT"),
                         {"", "Text " + std::to_string(n), "The " + word + " of text " + std::to_string(n) + "."});
        }
    };
    write("oldword");
    ASSERT_EQ(index().status, 0);
    // Opened before the rebuild starts, this handle stands for a caller already inside; the texts
    // change next, but the index still holds the old word until the indexer runs.
    auto door = open();
    write("newword");
    Launch launch;
    launch.program = indexProgram;
    launch.arguments = {"--full-text", "DB/SHIPS"};
    launch.directory = root();
    launch.standardOutput = root() / "LOGS/index.out";
    Process indexer(launch);
    std::atomic<bool> done{false};
    int searches = 0;
    std::thread searching([&] {
        // Each search, by the door that stays open and by a caller who comes
        // in now, finds every text by the old word or every text by the new.
        while (!done) {
            const auto newcomer = open();
            for (FullTextIndex* index : {door.get(), newcomer.get()}) {
                FullTextAnswer old;
                FullTextAnswer fresh;
                std::string problem;
                // The limit of 1 keeps the searches short; the check uses total, which counts all
                // matching texts and not just the one returned.
                ASSERT_EQ(index->search("oldword", "english", 1, old, problem), 0) << problem;
                ASSERT_EQ(index->search("newword", "english", 1, fresh, problem), 0) << problem;
                const bool before = old.total == texts && fresh.total == 0;
                const bool after = old.total == 0 && fresh.total == texts;
                // The allowed pairs are 1500 and 0, or 0 and 1500; a half-built index with, say,
                // 900 old and 600 new fails. A failed assertion here leaves only the thread's
                // function, and the test still goes on to join it.
                ASSERT_TRUE(before || after) << old.total << " old, " << fresh.total << " new";
                ++searches;
            }
        }
    });
    // An expectation and not an assertion: returning from the test here would destroy a thread not
    // yet joined, which ends the whole program. A wait that yields no exit status counts as -1 and
    // fails.
    EXPECT_EQ(indexer.waitForExit(patience).value_or(-1), 0);
    done = true;
    searching.join();
    // Without this the test would pass even if the loop had never searched. The plain counter can
    // be read here because the thread has been joined.
    EXPECT_GT(searches, 0);
    FullTextAnswer result;
    std::string problem;
    ASSERT_EQ(open()->search("newword", "english", 1, result, problem), 0);
    EXPECT_EQ(result.total, texts);
}

TEST_F(FullTextIndexing, ALongRunShowsItsProgressOnATerminal) {
    // These 400 and the four of SetUp make the 404 that the progress line and the report must
    // show.
    for (int n = 0; n < 400; ++n) writeDosFile(ships() / "MANY" / ("T" + std::to_string(n) + ".TXT"), {"", "Text", "Words."});
    PseudoTerminal terminal;
    Fd held = terminal.openSlave();
    Launch launch;
    launch.program = indexProgram;
    launch.arguments = {"--full-text", "DB/SHIPS"};
    launch.directory = root();
    // The terminal is attached as descriptor 2, standard error, while standard output goes to a
    // file, so progress and report can be checked apart.
    launch.descriptors = {{held.get(), 2}};
    launch.standardOutput = root() / "LOGS/index.out";
    Caller sysop(terminal.takeMaster());
    Process indexer(launch);
    // At the end at least: every text done, the rate, no time left.
    const auto shown = sysop.expectMatch("\r  404 of 404 texts, [0-9]+ a second, 0:00 left  ");
    EXPECT_TRUE(shown.has_value()) << sysop.received();
    EXPECT_EQ(indexer.waitForExit(patience).value_or(-1), 0);
    // The line is blanked when the run ends; the report goes to standard output.
    EXPECT_NE(readFile(root() / "LOGS/index.out").find(": 404 texts (0 unchanged, 404 new"), std::string::npos);
}

// A library whose stub names a shard of this machine, one that is not
// there, a remote one nothing serves and an index of no layout of ZORVA's:
// zorva-check names each by its line, and zorva-index builds no library
// whose shards other machines serve.
TEST_F(FullTextIndexing, ZorvaCheckNamesEveryShardOfALibraryThatCannotServe) {
    writeSoundInstallation(root(), {"BASE DB\\SHIPS Ships and the sea", "BASE DB\\LIB The library"});
    ASSERT_EQ(index().status, 0);
    {
        Xapian::WritableDatabase plain((root() / "PLAIN").string(), Xapian::DB_CREATE_OR_OVERWRITE);
        Xapian::Document document;
        document.set_data("A.TXT");
        plain.add_document(document);
        plain.commit();
    }
    const int closed = freeLoopbackPort();
    writeFile(root() / "DB/LIB" / fullTextIndexName / "XAPIANDB", "# the library\nauto ../../SHIPS/ZORVA.FTX\nauto ../../GONE/ZORVA.FTX\nremote 127.0.0.1:" +
                        std::to_string(closed) + "\nauto " + (root() / "PLAIN").string() + "\n");
    const ToolRun run = runTool(checkProgram, {}, root());
    EXPECT_EQ(run.status, 1) << run.output;
    // zorva-check runs in the installation, whose paths it names as given.
    const std::string named = "DB\\LIB\\ZORVA.FTX: error: the ";
    const std::string of = " of the stub DB/LIB/ZORVA.FTX/XAPIANDB)";
    for (const std::string& said : {named + "shard DB/GONE/ZORVA.FTX (line 3" + of + " is not there",
                                    named + "remote shard 127.0.0.1:" + std::to_string(closed) + " (line 4" + of +
                                        " cannot be reached: ",
                                    named + "shard " + (root() / "PLAIN").string() + " (line 5" + of +
                                        " is damaged: it does not say how it was built"}) {
        EXPECT_NE(run.output.find(said), std::string::npos) << said << "\n" << run.output;
    }
    EXPECT_EQ(run.output.find("DB\\SHIPS\\ZORVA.FTX: error"), std::string::npos) << run.output;
    const ToolRun built = runTool(indexProgram, {"--full-text", "DB/LIB"}, root());
    EXPECT_EQ(built.status, 1);
    EXPECT_NE(built.errors.find("its stub names shards that other machines serve (127.0.0.1:" + std::to_string(closed) + ")"),
              std::string::npos)
        << built.errors;
}

TEST_F(FullTextIndexing, ZorvaCheckChecksAFullTextDatabase) {
    ASSERT_EQ(index().status, 0);
    ToolRun run = runTool(checkProgram, {}, root());
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("ZORVA.IDX"), std::string::npos) << run.output;  // none is needed

    fs::remove(ships() / "ANCHOR.TXT");
    writeDosFile(ships() / "RUDDER.TXT", {"", "Rudders", "The rudder hangs on pintles."});
    writeDosFile(ships() / "MAST.TXT", {"", "Masts", "Changed."});
    writeFile(root() / "ZORVA.CFG", readFile(root() / "ZORVA.CFG") + "LANGUAGE DEUTSCH\r\n");
    writeFile(root() / "DEUTSCH.CMD", readFile(root() / "ENGLISH.CMD") + "STEMMER german\r\n");
    run = runTool(checkProgram, {}, root());
    EXPECT_EQ(run.status, 1) << run.output;
    for (const char* finding :
         {"DB\\SHIPS\\ZORVA.FTX: error: the text ANCHOR.TXT is in the index, its file is gone",
          "DB\\SHIPS\\ZORVA.FTX: warning: 1 text has changed since the index was built",
          "DB\\SHIPS\\ZORVA.FTX: warning: 1 text of the directory is not in the index (RUDDER.TXT)",
          "DB\\SHIPS\\ZORVA.FTX: warning: callers of DEUTSCH.CMD search with german stems, which the index does not "
          "hold"}) {
        EXPECT_NE(run.output.find(finding), std::string::npos) << finding << "\n" << run.output;
    }
    EXPECT_EQ(index().status, 0);
    run = runTool(checkProgram, {}, root());
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("ZORVA.FTX"), std::string::npos) << run.output;
    writeFile(root() / "DEUTSCH.CMD", readFile(root() / "ENGLISH.CMD") + "STEMMER klingon\r\n");
    run = runTool(checkProgram, {}, root());
    EXPECT_NE(run.output.find("DEUTSCH.CMD: warning: Xapian has no stemmer klingon"), std::string::npos) << run.output;

    // A damaged index, and one that is not a directory.
    for (const auto& entry : fs::directory_iterator(ships() / fullTextIndexName)) {
        if (entry.path().filename().string().find("postlist") != std::string::npos) writeFile(entry.path(), "garbage");
    }
    run = runTool(checkProgram, {}, root());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("DB\\SHIPS\\ZORVA.FTX: error: "), std::string::npos) << run.output;
    fs::remove_all(ships() / fullTextIndexName);
    // A file is read as the stub of a library of shards.
    writeFile(ships() / fullTextIndexName, "a file");
    run = runTool(checkProgram, {}, root());
    EXPECT_NE(run.output.find("DB\\SHIPS\\ZORVA.FTX: error: line 1 of the stub "), std::string::npos) << run.output;
    // Without it the database is a classic one again, and wants an index.
    fs::remove(ships() / fullTextIndexName);
    run = runTool(checkProgram, {}, root());
    EXPECT_NE(run.output.find("DB\\SHIPS: error: no index, neither a full-text index (ZORVA.FTX) nor a ZORVA.IDX"),
              std::string::npos)
        << run.output;
}

// An update tells only what the sysop needs: never the index's own files,
// and the texts' kinds summed up in one line; --verbose names them.
TEST_F(FullTextIndexing, TheToolTellsLittleAndNeverWalksItsOwnIndex) {
    for (int n = 1; n <= 15; ++n) {
        writeFile(ships() / ("T" + std::to_string(n) + ".TXT"), "\nGr\xC3\xBC\xC3\x9F" "e " + std::to_string(n) + "\nText\n");
    }
    ToolRun run = index();
    ASSERT_EQ(run.status, 0) << run.output << run.errors;
    EXPECT_EQ(outputLines(run.output),
              (std::vector<std::string>{
                  "left out PHOTO.BIN: not a text (it holds NUL bytes); a record written by hand offers it for download",
                  "16 texts are UTF-8 and 15 have LF line ends: callers see them right; downloads send them as they are",
                  "(zorva-index --verbose names every file)",
                  "DB/SHIPS/ZORVA.FTX: 19 texts (0 unchanged, 19 new, 0 changed, 0 dropped); stems: english",
              }));
    // A build left behind by a run that was killed is no text either.
    fs::create_directories(ships() / "ZORVA.FTX.new-123");
    writeFile(ships() / "ZORVA.FTX.new-123/postlist.glass", "");
    writeFile(ships() / "T1.TXT", "\nChanged\nText\n");
    run = runTool(indexProgram, {"--full-text", "--verbose", "DB/SHIPS"}, root());
    ASSERT_EQ(run.status, 0) << run.output << run.errors;
    EXPECT_EQ(outputLines(run.output),
              (std::vector<std::string>{
                  "left out PHOTO.BIN: not a text (it holds NUL bytes); a record written by hand offers it for download",
                  "note: T1.TXT has LF line ends: callers see it right, and a download sends it as it is",
                  "DB/SHIPS/ZORVA.FTX: 19 texts (18 unchanged, 0 new, 1 changed, 0 dropped); stems: english",
              }));
}

// A database the board reaches through a symbolic link is the board's: its
// index gets the stems of the board's languages.
TEST_F(FullTextIndexing, ADatabaseReachedThroughALinkGetsTheBoardsLanguages) {
    writeFile(root() / "ZORVA.CFG", readFile(root() / "ZORVA.CFG") + "LANGUAGE DEUTSCH\r\n");
    writeFile(root() / "DEUTSCH.CMD", readFile(root() / "ENGLISH.CMD") + "STEMMER german\r\n");
    TempDir elsewhere;
    fs::rename(ships(), elsewhere.path() / "ships");
    fs::create_directory_symlink(elsewhere.path() / "ships", ships());
    const ToolRun run = index();
    ASSERT_EQ(run.status, 0) << run.output << run.errors;
    EXPECT_NE(run.output.find("; stems: english, german\n"), std::string::npos) << run.output;
}

// zorva-check looks for the full-text engine where the door does, beside
// the programs, and names the places when it is not there or cannot load.
TEST_F(FullTextIndexing, ZorvaCheckNamesAFullTextEngineThatIsNotThereWithThePlacesLookedIn) {
    ASSERT_EQ(index().status, 0);
    TempDir elsewhere;
    const fs::path program = elsewhere.path() / "zorva-check";
    fs::copy_file(checkProgram, program);
    ToolRun run = runTool(program, {}, root());
    const std::string notThere =
        "DB\\SHIPS\\ZORVA.FTX: error: the full-text engine is not installed (no " +
        (elsewhere.path() / "zorva-full-text.so").string();
    if (run.output.find(notThere) == std::string::npos && run.status == 0) {
        GTEST_SKIP() << "a full-text engine is installed on this machine, where the tools found it";
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find(notThere), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("): callers are told the database cannot be opened \u2014 install the full-text engine "
                              "zorva-full-text.so in one of these places"),
              std::string::npos)
        << run.output;
    writeFile(elsewhere.path() / "zorva-full-text.so", "not a module");
    run = runTool(program, {}, root());
    EXPECT_NE(run.output.find("DB\\SHIPS\\ZORVA.FTX: error: the full-text engine " +
                              (elsewhere.path() / "zorva-full-text.so").string() + " cannot be loaded: "),
              std::string::npos)
        << run.output;
}

// Shards kept side by side: a Xapian stub in ZORVA.FTX naming each, which
// the door opens as one index; an update keeps them, --shards 1 merges them.
TEST_F(FullTextIndexing, ShardsAreKeptSideBySideInAStub) {
    for (int n = 0; n < 200; ++n) {
        writeDosFile(ships() / "MANY" / ("T" + std::to_string(n) + ".TXT"),
                     {"", "Log " + std::to_string(n), "Day " + std::to_string(n) + " of the voyage, fair winds."});
    }
    ToolRun run = runTool(indexProgram, {"--full-text", "--shards", "3", "DB/SHIPS"}, root());
    ASSERT_EQ(run.status, 0) << run.output << run.errors;
    EXPECT_NE(run.output.find(": 204 texts (0 unchanged, 204 new, 0 changed, 0 dropped); stems: english; 3 shards\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(readFile(ships() / fullTextIndexName / "XAPIANDB"), "glass S1\nglass S2\nglass S3\n");
    for (const char* shard : {"S1", "S2", "S3"}) {
        EXPECT_GT(Xapian::Database((ships() / fullTextIndexName / shard).string()).get_doccount(), 0U) << shard;
    }
    EXPECT_EQ(found(*open(), "voyage").size(), 200U);
    EXPECT_EQ(found(*open(), "keel").size(), 2U);
    FullTextAnswer near;
    std::string problem;
    ASSERT_EQ(open()->search("VOYAGR", "english", 20, near, problem), 0);
    EXPECT_EQ(near.suggestion, "voyage");
    EXPECT_EQ(runTool(checkProgram, {}, root()).status, 0);

    writeDosFile(ships() / "MANY" / "T7.TXT", {"", "Log 7", "Day 7: a squall."});
    run = index();
    EXPECT_NE(run.output.find(": 204 texts (203 unchanged, 0 new, 1 changed, 0 dropped); stems: english; 3 shards\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(found(*open(), "squall").size(), 1U);
    EXPECT_EQ(found(*open(), "voyage").size(), 199U);

    run = runTool(indexProgram, {"--full-text", "--shards", "1", "DB/SHIPS"}, root());
    EXPECT_NE(run.output.find(": 204 texts (0 unchanged, 0 new, 204 changed, 0 dropped); stems: english\n"),
              std::string::npos)
        << run.output;
    EXPECT_FALSE(fs::exists(ships() / fullTextIndexName / "XAPIANDB"));
    EXPECT_EQ(found(*open(), "voyage").size(), 199U);
}

// However many and large the texts, a build holds a bounded part of them:
// under a data limit far below what Xapian would hold for them all at once
// (several bytes for each of their 84 MB), the build and an update go
// through.
TEST_F(FullTextIndexing, ABuildsMemoryIsBoundedWhateverTheTexts) {
    // GCC says so by a macro, clang by a feature.
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under a data limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit under a data limit";
#endif
#endif
    // Words as a language has them: a few frequent, many rare (Zipf).
    std::vector<double> reach;
    double sum = 0;
    for (int rank = 1; rank <= 20000; ++rank) reach.push_back(sum += 1.0 / rank);
    std::vector<std::string> words;
    for (std::size_t rank = 0; rank <= reach.size(); ++rank) words.push_back("w" + std::to_string(rank));
    unsigned state = 3;
    const auto word = [&]() -> const std::string& {
        state = state * 1103515245U + 12345U;
        const double at = sum * ((state >> 8) & 0xFFFFFFU) / double(0x1000000);
        return words[static_cast<std::size_t>(std::lower_bound(reach.begin(), reach.end(), at) - reach.begin())];
    };
    for (int n = 0; n < 60; ++n) {
        std::string body;
        body.reserve(1400 * 1000 + 16);
        while (body.size() < 1400 * 1000) {
            const char* const after = body.size() % 70 < 6 ? "\r\n" : " ";
            body += word();
            body += after;
        }
        writeFile(ships() / "BIG" / ("B" + std::to_string(n) + ".TXT"), "\r\nBig " + std::to_string(n) + "\r\n" + body);
    }
    const auto limited = [&] {
        // RLIMIT_DATA: the heap and every private writable mapping.
        return runTool("/bin/sh", {"-c", "ulimit -d 262144 && exec \"$0\" --full-text DB/SHIPS", indexProgram.string()},
                       root());
    };
    ToolRun run = limited();
    ASSERT_EQ(run.status, 0) << run.output << run.errors;
    EXPECT_NE(run.output.find(": 64 texts (0 unchanged, 64 new"), std::string::npos) << run.output;
    for (int n = 0; n < 60; n += 4) {
        const fs::path text = ships() / "BIG" / ("B" + std::to_string(n) + ".TXT");
        writeFile(text, readFile(text) + " changed");
    }
    run = limited();
    ASSERT_EQ(run.status, 0) << run.output << run.errors;
    EXPECT_NE(run.output.find(": 64 texts (49 unchanged, 0 new, 15 changed"), std::string::npos) << run.output;
}

// An index that has lost a table, or holds garbage in one, is named by
// zorva-check, refused by the door (rather than phrases that find too much
// or a list of blank titles) and built anew by zorva-index.
TEST_F(FullTextIndexing, ADamagedIndexIsNamedRefusedAndBuiltAnew) {
    for (int n = 0; n < 300; ++n) {
        writeDosFile(ships() / "MANY" / ("T" + std::to_string(n) + ".TXT"),
                     {"", "Log " + std::to_string(n), "The file of the ship's log, day " + std::to_string(n) + "."});
    }
    const auto garbage = [](const fs::path& file) {
        std::string bytes = readFile(file);
        for (std::size_t at = bytes.size() / 3; at < bytes.size() * 2 / 3; ++at) bytes[at] = static_cast<char>(at * 7);
        writeFile(file, bytes);
    };
    struct Case {
        const char* damage;
        std::function<void(const fs::path&)> make;
        bool seenBySearch;  // the door's search and best match read what is damaged
    };
    const Case cases[] = {
        {"positions gone", [](const fs::path& index) { fs::remove(index / "position.glass"); }, true},
        {"names and titles gone", [](const fs::path& index) { fs::remove(index / "docdata.glass"); }, true},
        {"garbage in the postings", [&](const fs::path& index) { garbage(index / "postlist.glass"); }, true},
        {"garbage in the positions", [&](const fs::path& index) { garbage(index / "position.glass"); }, true},
        {"garbage in the names and titles", [&](const fs::path& index) { garbage(index / "docdata.glass"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        fs::remove_all(ships() / fullTextIndexName);
        ASSERT_EQ(index().status, 0);
        c.make(ships() / fullTextIndexName);

        const ToolRun check = runTool(checkProgram, {}, root());
        EXPECT_EQ(check.status, 1) << check.output;
        EXPECT_NE(check.output.find("DB\\SHIPS\\ZORVA.FTX: error: the full-text index is damaged: "), std::string::npos)
            << check.output;
        // The door: not opened, or the search a failure, never an answer.
        std::string problem;
        if (c.seenBySearch) {
            std::unique_ptr<FullTextIndex> door;
            if (full_text::openFullTextIndex((ships() / fullTextIndexName).string(), door, problem) == 0) {
                FullTextAnswer answer;
                FullTextMatch first;
                const bool failed = door->search("\"the file\"", "english", 20, answer, problem) != 0 ||
                                    (answer.found > 0 && door->match(0, first, problem) != 0);
                EXPECT_TRUE(failed) << answer.found << " found";
            }
            EXPECT_FALSE(problem.empty());
        }

        const ToolRun rebuilt = index();
        EXPECT_EQ(rebuilt.status, 0) << rebuilt.output << rebuilt.errors;
        EXPECT_NE(rebuilt.output.find("DB/SHIPS/ZORVA.FTX cannot be trusted: "), std::string::npos) << rebuilt.output;
        EXPECT_NE(rebuilt.output.find(": 304 texts ("), std::string::npos) << rebuilt.output;
        EXPECT_EQ(runTool(checkProgram, {}, root()).status, 0);
        FullTextAnswer answer;
        ASSERT_EQ(open()->search("\"the file\"", "english", 1000, answer, problem), 0) << problem;
        EXPECT_EQ(answer.total, 300);
    }
}

}  // namespace
}  // namespace zorva::testing::tools
