// zorva-index --full-text and zorva-check on a full-text database: the
// index built from a folder, brought up to date when texts change, come and
// go, seen whole by a door that searches while it is rebuilt, and checked.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "full_text/xapian_index.h"
#include "support/pty_caller.h"
#include "tools/tool_run.h"

namespace zorva::testing::tools {
namespace {

namespace fs = std::filesystem;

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
    EXPECT_NE(index().output.find("(4 unchanged, 0 new, 0 changed, 0 dropped"), std::string::npos);
}

TEST_F(FullTextIndexing, TheStemsAreThoseOfTheInstallationsLanguages) {
    writeFile(root() / "ZORVA.CFG", readFile(root() / "ZORVA.CFG") + "LANGUAGE DEUTSCH\r\n");
    writeFile(root() / "DEUTSCH.CMD", readFile(root() / "ENGLISH.CMD") + "STEMMER german\r\n");
    const ToolRun run = index();
    ASSERT_EQ(run.status, 0);
    EXPECT_NE(run.output.find("; stems: english, german\n"), std::string::npos) << run.output;
    FullTextAnswer result;
    std::string problem;
    ASSERT_EQ(open()->search("GROSSEN", "german", 10, result, problem), 0);
    EXPECT_EQ(result.found, 1);
    ASSERT_EQ(open()->search("GROSSEN", "english", 10, result, problem), 0);
    EXPECT_EQ(result.found, 0);
}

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
                ASSERT_EQ(index->search("oldword", "english", 1, old, problem), 0) << problem;
                ASSERT_EQ(index->search("newword", "english", 1, fresh, problem), 0) << problem;
                const bool before = old.total == texts && fresh.total == 0;
                const bool after = old.total == 0 && fresh.total == texts;
                ASSERT_TRUE(before || after) << old.total << " old, " << fresh.total << " new";
                ++searches;
            }
        }
    });
    EXPECT_EQ(indexer.waitForExit(patience).value_or(-1), 0);
    done = true;
    searching.join();
    EXPECT_GT(searches, 0);
    FullTextAnswer result;
    std::string problem;
    ASSERT_EQ(open()->search("newword", "english", 1, result, problem), 0);
    EXPECT_EQ(result.total, texts);
}

TEST_F(FullTextIndexing, ALongRunShowsItsProgressOnATerminal) {
    for (int n = 0; n < 400; ++n) writeDosFile(ships() / "MANY" / ("T" + std::to_string(n) + ".TXT"), {"", "Text", "Words."});
    PseudoTerminal terminal;
    Fd held = terminal.openSlave();
    Launch launch;
    launch.program = indexProgram;
    launch.arguments = {"--full-text", "DB/SHIPS"};
    launch.directory = root();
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
    writeFile(ships() / fullTextIndexName, "a file");
    run = runTool(checkProgram, {}, root());
    EXPECT_NE(run.output.find("DB\\SHIPS\\ZORVA.FTX: error: not a directory"), std::string::npos) << run.output;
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

}  // namespace
}  // namespace zorva::testing::tools
