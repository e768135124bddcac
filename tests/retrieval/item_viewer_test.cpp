#include <gtest/gtest.h>

#include <algorithm>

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

// An item written in UTF-8 is shown in the code page's characters, with
// stand-ins for what it lacks; its download sends the file as it is and
// announces its size on the disk, and the sysop hears of it once.
TEST(ItemViewer, AUtf8ItemIsShownInCp437AndDownloadedAsItIs) {
    // © (C2 A9) has the stand-in (C): 16000 of them are 32000 bytes as
    // stored, and the line as shown stops at the longest text, 32767 bytes.
    std::string copyrights;
    std::string standIns;
    for (int n = 0; n < 16000; ++n) {
        copyrights += "\xC2\xA9";
        standIns += "(C)";
    }
    standIns.resize(32767);
    const std::string item = "\xEF\xBB\xBFskipped\r\n"
                             "Gem\xC3\xBCse und Kr\xC3\xA4uter\r\n"               // Gemüse und Kräuter
                             "d\xC3\xBCnne \xE2\x80\x9E" "Bauch\xE2\x80\x9C \xE2\x80\x93 gut\r\n"  // dünne „Bauch“ – gut
                             "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 \xE4\xB8\xAD\r\n"  // ╔═╗ 中
                             "plain\r\n" + copyrights + "\r\n";
    FakePlatform fake;
    install(fake);
    addDatabase(fake, "DB\\PETS", 1);
    fake.fileText("DB\\PETS\\ITEM1.TXT") = item;
    fake.tail = "PORT:1";
    for (const char* keys : {" ", "+\r", "1\r", "all\r", "1\r", "q\r", "1\r", "d\r", "z\r", " ", "q\r", "q\r", "\r",
                             "!\r"}) {
        fake.type(keys);
    }
    runSession(fake);
    const std::string& screen = fake.line;
    // The long line is cut to the screen's rows, each filling it: the first
    // page holds 16 of them under the three short lines.
    EXPECT_NE(screen.find("==> Gem\x81se und Kr\x84uter\r\n\r\n"
                          "d\x81nne \"Bauch\" - gut\r\n"
                          "\xC9\xCD\xBB ?\r\n"
                          "plain\r\n" + standIns.substr(0, 16 * 80) + " \r\n[D]ownload"),
              std::string::npos)
        << printable(screen.substr(0, 600));
    EXPECT_NE(screen.find("Zmodem Download: ITEM1.TXT, " + std::to_string(item.size()) + " bytes\r\n"),
              std::string::npos);
    ASSERT_EQ(fake.transfers.size(), 1U);
    EXPECT_EQ(fake.transfers[0].arguments.back(), "DB\\PETS\\ITEM1.TXT");
    EXPECT_EQ(fake.fileText("DB\\PETS\\ITEM1.TXT"), item);
    // Shown twice, told once.
    EXPECT_EQ(fake.diagnostics,
              "DB\\PETS\\ITEM1.TXT: a UTF-8 text; the door shows it in CP437 (16003 characters CP437 lacks as "
              "stand-ins, 1 as ?) and sends it as it is when downloaded (run zorva-check --fix to store it in "
              "CP437)\n");
}

// The rows a terminal of 80 columns shows for the bytes it gets: one that
// moves to the next row as soon as a character fills the last column (as
// ANSI.SYS and many DOS terminal programs do), or one that moves only with
// the next character (as xterm does).
std::vector<std::string> terminalRows(const std::string& bytes, bool wrapsAtOnce) {
    std::vector<std::string> rows(1);
    std::size_t row = 0;
    std::size_t column = 0;
    bool pending = false;
    for (const char c : bytes) {
        if (c == '\r') {
            column = 0;
            pending = false;
        } else if (c == '\n') {
            ++row;
            pending = false;
        } else {
            if (pending) {
                ++row;
                column = 0;
                pending = false;
            }
            if (rows.size() <= row) rows.resize(row + 1);
            std::string& text = rows[row];
            if (text.size() <= column) text.resize(column + 1, ' ');
            text[column++] = c;
            if (column == 80) {
                if (wrapsAtOnce) {
                    ++row;
                    column = 0;
                } else {
                    column = 79;
                    pending = true;
                }
            }
        }
        if (rows.size() <= row) rows.resize(row + 1);
    }
    for (auto& text : rows) {
        while (!text.empty() && text.back() == ' ') text.pop_back();
    }
    return rows;
}

// A line wider than the screen is shown as screen lines, broken at blanks,
// and they page as lines: the header and the prompt stay on the screen.
TEST(ItemViewer, AWideLineIsWrappedAndPagedAsScreenLines) {
    std::string paragraph;
    for (int n = 0; n < 864; ++n) paragraph += (n == 0 ? "" : " ") + std::string("para");  // 4319 characters
    Viewer v(0);
    v.fake.fileText("DB\\PETS\\ITEM.TXT") = "skipped\nThe heading\nbefore\n" + paragraph + "\nafter\n";
    v.view({"\r", "\r", "\r", "q\r"});
    EXPECT_EQ(v.door.lastLine, 1 + 54 + 1 + 2);
    std::string row16;
    for (int n = 0; n < 16; ++n) row16 += (n == 0 ? "" : " ") + std::string("para");
    // The first page: the header, "before" and 18 screen lines of the paragraph.
    std::string first = "\r\n==> ITEM.TXT - 5 Mar 1989\r\n==> The heading\r\n\r\nbefore\r\n";
    for (int n = 0; n < 18; ++n) first += row16 + "\r\n";
    EXPECT_NE(v.fake.console.find(first + "\r\n[D]ownload"), std::string::npos) << printable(v.fake.console);
    // Every page of the session is at most the 24 rows of the caller's screen.
    for (const bool atOnce : {true, false}) {
        const auto rows = terminalRows(v.fake.console, atOnce);
        int sincePrompt = 0;
        for (const auto& row : rows) {
            ++sincePrompt;
            if (row.starts_with("[D]ownload")) {
                EXPECT_LE(sincePrompt, 24);
                sincePrompt = 0;
            }
        }
    }
    EXPECT_NE(v.fake.console.find(row16.substr(0, 49) + "\r\nafter\r\n"), std::string::npos);
}

// A line of exactly 80 characters fills the row: it goes without its line
// end, so neither kind of terminal shows a blank line after it, and an
// empty line after it is still one.
TEST(ItemViewer, ALineOfEightyCharactersLeavesNoBlankLineOnAnyTerminal) {
    const std::string full(80, '=');
    Viewer v(0);
    v.fake.fileText("DB\\PETS\\ITEM.TXT") =
        dosLines({"skipped", "The heading", full, "after a full row", full, "", "after an empty line", full});
    v.view({"q\r"});
    for (const bool atOnce : {true, false}) {
        SCOPED_TRACE(atOnce ? "a terminal that wraps at once" : "a terminal that wraps with the next character");
        const auto rows = terminalRows(v.fake.console, atOnce);
        // The page, then the empty row before the prompt.
        const std::vector<std::string> page = {full, "after a full row", full, "", "after an empty line", full, "",
                                               std::string(34, ' ') + "End of item", "", ""};
        const auto heading = std::find(rows.begin(), rows.end(), "==> The heading");
        ASSERT_NE(heading, rows.end());
        ASSERT_GE(rows.end() - heading, static_cast<long>(page.size()) + 3);
        EXPECT_EQ(std::vector<std::string>(heading + 2, heading + 2 + static_cast<long>(page.size())), page);
    }
}

// A host name in UTF-8 is shown in CP437, and a header line too long for
// the screen is shortened in its middle, so each header line is one row.
TEST(ItemViewer, ALongUtf8NameAndHeadingAreShownInCp437ShortenedInTheMiddle) {
    const std::string name = "Einkaufsliste f\xC3\xBCr das gro\xC3\x9F" "e Sommerfest der Kleingartenkolonie "
                             "\xE2\x80\xA6 \xE2\x80\x93 endg\xC3\xBCltige Fassung.txt";
    Viewer v(1, name);
    v.fake.fileText("DB\\PETS\\" + name) = dosLines({"", std::string(100, 'h') + " the end", "text"});
    v.view({"d\r", "z\r"});
    const std::string& screen = v.fake.console;
    const std::size_t at = screen.find("\r\n==> Einkaufsliste f\x81r das gro\xE1" "e So");
    ASSERT_NE(at, std::string::npos) << printable(screen);
    const std::string header = screen.substr(at + 2, screen.find("\r\n", at + 2) - at - 2);
    EXPECT_EQ(header.size(), 79U) << printable(header);
    EXPECT_NE(header.find("..."), std::string::npos) << printable(header);
    EXPECT_TRUE(header.ends_with(" - endg\x81ltige Fassung.txt - 5 Mar 1989")) << printable(header);
    const std::string heading = "==> " + std::string(36, 'h') + "..." + std::string(28, 'h') + " the end";
    EXPECT_EQ(heading.size(), 79U);
    EXPECT_NE(screen.find(header + "\r\n" + heading + "\r\n\r\ntext\r\n"), std::string::npos) << printable(screen);
    // The download is announced with the name in CP437; it sends the file by its host name.
    EXPECT_NE(v.fake.console.find("Zmodem Download: Einkaufsliste f\x81r das gro\xE1" "e Sommerfest der "
                                  "Kleingartenkolonie ... - endg\x81ltige Fassung.txt,"),
              std::string::npos)
        << printable(v.fake.console);
}

// A text of any size costs a bounded amount of memory: the viewer holds its
// first megabytes and the sysop hears of the rest once.
TEST(ItemViewer, AHugeItemIsShownUpToItsLimitAndTheSysopIsTold) {
    Viewer v(0);
    std::string text = "skipped\nThe heading\n";
    const std::string line(78, 'x');
    while (text.size() < 6U << 20) text += line + "\r\n";
    v.fake.fileText("DB\\PETS\\ITEM.TXT") = text;
    v.view({"q\r"});
    const auto shown = static_cast<std::size_t>(v.door.lastLine - 2);  // the text's lines, one screen line each
    EXPECT_GE(shown * 80, 4U << 20);
    EXPECT_LE(shown * 80, (4U << 20) + 200U);
    EXPECT_EQ(v.fake.diagnostics, "DB\\PETS\\ITEM.TXT: 6 MB; the door shows its first 4 MB\n");
}

}  // namespace
}  // namespace zorva::testing
