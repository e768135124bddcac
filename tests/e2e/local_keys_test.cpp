// The real binary in a local session whose keys come from a pipe, as a
// script or a sysop's test drives it, and `zorva --help`.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e/door_session.h"
#include "e2e/readme_recipes.h"

namespace zorva::testing::e2e {
namespace {

namespace fs = std::filesystem;

struct PipedRun {
    std::optional<int> exit;
    std::string screen;  // standard output: the console
    std::string errors;
    std::vector<std::string> log;
};

// Runs the door in `home` with `keys` on a pipe as its standard input; the
// pipe is closed behind them.
PipedRun runWithPipedKeys(const fs::path& home, const std::string& keys,
                          const std::vector<std::string>& arguments = {}) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    Fd reading(ends[0]);
    Fd writing(ends[1]);
    EXPECT_EQ(::write(writing.get(), keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    writing.reset();
    Launch launch;
    launch.program = ZORVA_BINARY;
    launch.arguments = arguments;
    launch.directory = home;
    launch.descriptors = {{reading.get(), 0}};
    launch.standardOutput = home / "console.out";
    launch.standardError = home / "errors.out";
    Process door(launch);
    reading.reset();
    PipedRun run;
    // Far less than the installation's TIMEOUT of 300 seconds: the session
    // never waits for keys that do not come.
    run.exit = door.waitForExit(patience);
    run.screen = readFile(home / "console.out");
    run.errors = readFile(home / "errors.out");
    std::error_code missing;
    if (fs::exists(home / "ZORVA0.LOG", missing)) {
        for (const auto& line : splitDosLines(readFile(home / "ZORVA0.LOG"))) {
            run.log.push_back(line.size() > 20 ? line.substr(20) : line);
        }
    }
    return run;
}

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Each piped key answers the question it was meant for, however much the
// door shows before it (the logo, a list): the session ends as the keys say,
// at once; keys that run short end it at once too, with a word to the sysop.
TEST(E2eLocalKeys, APipedSessionEndsAsItsKeysSayAtOnce) {
    struct Case {
        const char* name;
        std::string keys;
        std::vector<std::string> log;
        std::string errors;
    };
    const std::vector<Case> cases = {
        {"a whole session to the bye command",
         " +\r1\rbook\r\r23\r\r\rq\rq\r\r?\r\r!\r",
         {" -- Zorva started on PORT:0", " -- used " + booksDescription, " -- Logged off"}, ""},
        {"keys that run out at the keyword prompt", " +\r1\r",
         {" -- Zorva started on PORT:0", " -- used " + booksDescription, endedBySystem},
         "zorva: the keys of standard input have ended, so the local session ends\n"},
        {"no keys at all", "", {" -- Zorva started on PORT:0", endedBySystem},
         "zorva: the keys of standard input have ended, so the local session ends\n"},
    };
    inParallel(cases, [](const Case& c) {
        TempDir dir;
        writeInstallation(dir.path(), InstallationOptions{});
        const PipedRun run = runWithPipedKeys(dir.path(), c.keys, {"TIME:30"});
        EXPECT_EQ(run.exit, std::optional<int>(0));
        EXPECT_EQ(run.log, c.log);
        EXPECT_EQ(run.errors, c.errors);
        if (c.log.back() == loggedOff) {
            // Both pages of the 25 books, the long item to its end, the help
            // file, and the goodbye.
            EXPECT_NE(run.screen.find(" 20  " + bookTitle(20) + "\r\n"), std::string::npos) << printable(run.screen);
            EXPECT_NE(run.screen.find(" 25  A file with an odd name\r\n"), std::string::npos);
            EXPECT_NE(run.screen.find(longItemLine(30)), std::string::npos);
            EXPECT_NE(run.screen.find(endItem), std::string::npos);
            EXPECT_NE(run.screen.find("How to use the archive"), std::string::npos);
            EXPECT_NE(run.screen.find(goodbye), std::string::npos);
        }
    });
}

// The keyword finds its records whatever the case of its letters, the
// umlauts among them, in the sample's German: the help there says that case
// does not matter. The echo shows the keys as typed.
TEST(E2eLocalKeys, TheGermanSampleFindsAKeywordInAnyCaseOfItsLetters) {
    TempDir dir;
    const fs::path home = copySample(dir.path() / "zorva");
    // A kitchen, in CP437: KÄSE and GEMÜSE KRÄUTER.
    writeFile(home / "GERMAN.CMD", readFile(home / "GERMAN.CMD") + "BASE DB\\KUECHE K\x81" "che und Keller\r\n");
    writeDosFile(home / "DB/KUECHE/ZORVA.IDX", {"KAESE.TXT", "K\x8eSE MILCH", "K\x84se aus dem Allg\x84u",
                                                "GEMUESE.TXT", "GEM\x9aSE KR\x8eUTER", "Gem\x81se und Kr\x84uter"});
    writeDosFile(home / "DB/KUECHE/KAESE.TXT", {"KAESE", "K\x84se", "Hart und weich."});
    writeDosFile(home / "DB/KUECHE/GEMUESE.TXT", {"GEMUESE", "Gem\x81se", "Frisch vom Beet."});

    const std::vector<std::string> typed = {
        "k\x84se", "K\x84se", "K\x8eSE", "k\x8ese",  // käse Käse KÄSE kÄse
        "gem\x81se", "GEM\x81SE", "kr\x84uter",      // gemüse GEMüSE kräuter
    };
    std::string keys = " *\r2\r+\r5\r";
    for (const auto& keyword : typed) keys += keyword + "\re\r";
    keys += "e\r\r!\r";
    const PipedRun run = runWithPipedKeys(home, keys);
    EXPECT_EQ(run.exit, std::optional<int>(0));
    EXPECT_EQ(run.errors, "");
    const std::string prompt = "Suchbegriff, [E]nde, [!]Abmelden? ";
    for (const auto& keyword : typed) {
        EXPECT_NE(run.screen.find(prompt + keyword + "\r\r\n"), std::string::npos) << printable(keyword);
    }
    EXPECT_EQ(count(run.screen, " 1  K\x84se aus dem Allg\x84u\r\n"), 4U) << printable(run.screen);
    EXPECT_EQ(count(run.screen, " 1  Gem\x81se und Kr\x84uter\r\n"), 3U);
    EXPECT_EQ(run.screen.find("Leider wurde nichts gefunden."), std::string::npos);
    EXPECT_EQ(run.log.back(), " -- Logged off");
}

// --help needs no installation: it opens nothing and ends with 0.
TEST(E2eLocalKeys, HelpTellsTheArgumentsAndOpensNothing) {
    TempDir dir;
    const PipedRun run = runWithPipedKeys(dir.path(), "", {"--help"});
    EXPECT_EQ(run.exit, std::optional<int>(0));
    EXPECT_EQ(run.screen.rfind("ZORVA v2.00 of 08/29/89", 0), 0U) << printable(run.screen);
    EXPECT_NE(run.screen.find("\r\n\r\nUsage: zorva [PORT:x]"), std::string::npos);
    EXPECT_NE(run.screen.find("ZORVA_DRIVE_X"), std::string::npos);
    EXPECT_EQ(run.errors, "");
    std::vector<fs::path> made;
    for (const auto& entry : fs::directory_iterator(dir.path())) made.push_back(entry.path().filename());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<fs::path>{"console.out", "errors.out"}));
}

}  // namespace
}  // namespace zorva::testing::e2e
