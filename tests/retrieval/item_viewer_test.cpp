#include <gtest/gtest.h>

#include "retrieval/retrieval_fixture.h"

namespace zorva::testing {
namespace {

// A door that shows one item of `textLines` lines from DB\PETS\.
struct Viewer {
    FakePlatform fake;
    Door door{fake};
    explicit Viewer(int textLines, const std::string& name = "ITEM.TXT", DosDate date = {9, 3, 5}) {
        std::string item = "skipped\r\nThe heading\r\n";
        for (int i = 1; i <= textLines; ++i) item += "Line " + std::to_string(i) + "\r\n";
        fake.addFile("DB\\PETS\\" + name, item, date);
        fake.addFile("ENGLISH.CMD", englishLanguage());
        door.languageFile = "ENGLISH.CMD";
        door.loadLanguage();
        door.idleTimeout = 600;
        door.sessionDeadline = 80000;
        door.databasePath = "DB\\PETS\\";
        door.itemFile = name;
    }
    // Shows the item with the given answers; returns the first entry of each
    // page shown, -1 standing for the first page with its header.
    std::vector<std::string> view(std::initializer_list<std::string> answers) {
        for (const auto& a : answers) fake.typeLocal(a);
        endsSession([&] { door.viewItem(); });
        std::vector<std::string> tops;
        const std::string& c = fake.console;
        for (std::size_t at = c.find("\r\n["); at != std::string::npos; at = c.find("\r\n[", at + 1)) {
            // The page before this prompt: its last shown entry.
            const std::size_t end = c.rfind("\r\n", at - 1);
            const std::size_t begin = c.rfind("\r\n", end - 1);
            tops.push_back(c.substr(begin + 2, end - begin - 2));
        }
        return tops;
    }
};

TEST(ItemViewer, FirstPageHasTheHeaderThenNineteenLines) {
    Viewer v(30);
    v.view({"q\r"});
    std::string expected = "\r\nPlease wait...\r" + std::string(16, ' ') + "\r" + "\r\n==> ITEM.TXT - 5 Mar 1989\r\n" +
                           "==> The heading\r\n\r\n";
    for (int i = 1; i <= 19; ++i) expected += "Line " + std::to_string(i) + "\r\n";
    expected += "\r\n[D]ownload, [P]revious, [N]ext, [Q]uit, [!]Bye? q\r" + std::string(51, ' ') + "\r";
    EXPECT_EQ(v.fake.console, expected);
    EXPECT_EQ(v.door.lastLine, 32);
    EXPECT_FALSE(v.door.abortEnabled);
}

TEST(ItemViewer, ColourHeaderWithSubdirectoryAndMonthZero) {
    Viewer v(1, "GUIDES\\DOG.TXT", {46, 0, 31});
    v.door.toggleAnsi();
    v.view({"q\r"});
    EXPECT_NE(v.fake.console.find("\r\n\x1b[2J\x1b[32;40m==> DOG.TXT - 31  2026\x1b[0m\r\n"
                                  "\x1b[31;40m==> The heading\r\n\x1b[0m\r\n"),
              std::string::npos);
}

TEST(ItemViewer, PagingArithmetic) {
    using Shown = std::vector<std::string>;
    const struct {
        int lines;
        std::initializer_list<std::string> answers;
        Shown lastShown;  // the last entry of every page shown
    } cases[] = {
        // Pages 0..18, 19..40, 41..62; previous from the third gives 19, from the second the first.
        {70, {"n\r", "n\r", "p\r", "p\r", "p\r", "q\r"}, {"Line 19", "Line 41", "Line 63", "Line 41", "Line 19", "Line 19"}},
        // Past the end: the 22 entries that end with the last one.
        {70, {"n\r", "n\r", "n\r", "n\r", "q\r"}, {"Line 19", "Line 41", "Line 63", "", ""}},
        // A short text: every page is the first, and any answer at its end leaves.
        {5, {"n\r", "\r"}, {"", ""}},
        // Exactly 19 lines: the closing lines come on the next page, then the answer leaves.
        {19, {"\r", "\r"}, {"Line 19", ""}},
        {0, {"x\r"}, {""}},
    };
    for (const auto& c : cases) {
        Viewer v(c.lines);
        EXPECT_EQ(v.view(c.answers), c.lastShown) << c.lines;
        EXPECT_FALSE(v.fake.ranOut) << c.lines;
    }
}

TEST(ItemViewer, ClosingLinesCentreTheEndItemMessage) {
    const std::pair<std::size_t, std::size_t> cases[] = {{15, 32}, {11, 34}, {78, 1}, {79, 0}, {90, 0}};
    for (const auto& [length, blanks] : cases) {
        Viewer v(2);
        v.door.messages[ENDITEM] = std::string(length, 'e');
        v.view({"q\r"});
        EXPECT_NE(v.fake.console.find("Line 2\r\n\r\n" + std::string(blanks, ' ') + std::string(length, 'e') + "\r\n\r\n\r\n["),
                  std::string::npos) << length;
    }
}

TEST(ItemViewer, LongTextIsShownWhole) {
    Viewer v(400);
    v.view({"q\r"});
    EXPECT_EQ(v.door.lastLine, 402);
    EXPECT_EQ(v.door.itemLines[399], "Line 400");
    std::initializer_list<std::string> forward = {"\r", "\r", "\r", "\r", "\r", "\r", "\r", "\r", "\r", "\r",
                                                  "\r", "\r", "\r", "\r", "\r", "\r", "\r", "\r", "\r", "\r"};
    Viewer w(400);
    w.view(forward);
    EXPECT_NE(w.fake.console.find("Line 400\r\n\r\n" + std::string(34, ' ') + "End of item\r\n"), std::string::npos);
}

TEST(ItemViewer, MissingOrUnreadableFilesSayNotFound) {
    for (const int error : {0, 53, 57}) {
        Viewer v(3);
        FakePlatform& f = v.fake;
        f.addFile("0.LOG", "");
        std::unique_ptr<File> log;
        f.openForAppending("0.LOG", log);
        v.door.logFile = std::move(log);
        if (error == 0) v.door.itemFile = "NOSUCH.TXT";
        else if (error == 53) f.files["DB\\PETS\\ITEM.TXT"].openError = 70;
        else f.files["DB\\PETS\\ITEM.TXT"].readError = 57;
        v.view({" "});
        EXPECT_TRUE(endsWith(f.console, "Nothing found.\r\nPress any key\r" + std::string(13, ' ') + "\r")) << error;
        const std::string expectedLog = error == 0 ? "" : error == 53 ? " +++ERROR 70 IN LINE  1500\r\n" : " +++ERROR 57 IN LINE  1500\r\n";
        EXPECT_EQ(f.fileText("0.LOG"), expectedLog);
    }
}

TEST(ItemViewer, FileOfFewerThanTwoLinesHasAnEmptyHeading) {
    for (const std::string& content : {std::string(), std::string("only\r\n")}) {
        Viewer v(0);
        v.fake.fileText("DB\\PETS\\ITEM.TXT") = content;
        v.view({"\r"});
        EXPECT_NE(v.fake.console.find("==> \r\n\r\n\r\n" + std::string(34, ' ') + "End of item\r\n\r\n"), std::string::npos);
    }
}

TEST(ItemViewer, HelpCommandShowsTheHelpFileOrNotFound) {
    FakePlatform fake;
    install(fake);
    const std::string screen = session(fake, {"?\r", "\r"});
    EXPECT_NE(screen.find("==> HELP.TXT - 29 Aug 1989\r\n==> How to search\r\n\r\nType a keyword.\r\n"), std::string::npos);
    FakePlatform none;
    install(none);
    none.fileText("ENGLISH.CMD") = dosLines({"ANYKEY Press any key", "NOTFOUND Nothing found."});
    const std::string empty = session(none, {"?\r", " "});
    EXPECT_NE(empty.find("?\r\r\nNothing found.\r\nPress any key"), std::string::npos);
}

}  // namespace
}  // namespace zorva::testing
