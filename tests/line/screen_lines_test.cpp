/*
 * Checks how a stored line is divided into pieces for the screen, when a line fills its row, and
 * how a long text is shortened. The table of line breaks goes through screenLines, which turns
 * positions into text, and words builds both long inputs and the pieces expected from them. Widths
 * are counted in screen columns, so tabs, backspaces and ANSI sequences make them differ from byte
 * counts.
 */
#include "line/screen_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.h"

namespace zorva::testing {
namespace {

// screenPieces gives a start and a length into the line, so blanks dropped at a break simply fall
// between two pieces. An empty line must still give one piece of length 0; with no piece at all
// the first case would fail.
std::vector<std::string> screenLines(const std::string& line, int width = line::screenWidth) {
    std::vector<std::string> lines;
    for (const auto& piece : line::screenPieces(line, width)) lines.push_back(line.substr(piece.start, piece.length));
    return lines;
}

// The blank goes before each word but the first, so no blank trails: 9 words of 9 letters make 9 *
// 10 - 1 = 89 characters, 8 make 79.
std::string words(int count, const std::string& word) {
    std::string text;
    for (int n = 0; n < count; ++n) text += (n == 0 ? "" : " ") + word;
    return text;
}

// A stored line as the screen shows it: whole when it fits, else broken at
// the last blank that lets a piece fit, or cut where a piece has none.
TEST(ScreenLines, AWideLineIsBrokenAtABlankOrCut) {
    const std::string x80(80, 'x');
    const std::string nine = "123456789";  // nine words of nine and a blank: 89 columns
    const struct {
        const char* name;
        std::string line;
        int width;
        // Pieces in screen order. For the tab at width 12, the tab reaches column 8, abcd fills
        // the other four, and "efgh ij" is left for the second piece.
        std::vector<std::string> lines;
    } cases[] = {
        {"an empty line", "", 80, {""}},
        {"a line that fits", "short", 80, {"short"}},
        {"exactly 80 characters", x80, 80, {x80}},
        {"81 characters without a blank are cut", x80 + "y", 80, {x80, "y"}},
        {"words: the break at the last blank that fits", words(9, nine), 80, {words(8, nine), nine}},
        {"the blanks at a break belong to no piece", "aaaa    bbbb", 6, {"aaaa", "bbbb"}},
        {"a blank right at the edge", "aaaaa bbbbb", 5, {"aaaaa", "bbbbb"}},
        {"blanks at the end are dropped", "aaaa bbbb      ", 6, {"aaaa", "bbbb"}},
        {"indentation stays, and is no break", "    aaaaaaaa bb", 10, {"    aaaaaa", "aa bb"}},
        {"a tab counts to its stop", "\tabcdefgh ij", 12, {"\tabcd", "efgh ij"}},
        {"a tab that leaves the screen is a break", "abcdefg\tabc", 10, {"abcdefg", "abc"}},
        {"ANSI sequences take no columns", "\x1b[31;40m" + x80 + "\x1b[0m", 80, {"\x1b[31;40m" + x80 + "\x1b[0m"}},
        {"a cut never falls inside an ANSI sequence", "abc\x1b[31mdef", 4, {"abc\x1b[31md", "ef"}},
        {"backspaces of overstrike", "N\bNA\bAM\bME\bE", 4, {"N\bNA\bAM\bME\bE"}},
        // A paragraph as a soft-wrapping editor writes it: 864 words of four
        // letters, 4319 characters, 16 words to a screen line.
        {"a paragraph of 4319 characters", words(864, "para"), 80, std::vector<std::string>(54, words(16, "para"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lines = screenLines(c.line, c.width);
        EXPECT_EQ(lines, c.lines);
        // Measured in columns, since a piece may hold more bytes than the width: "abc\x1b[31md" is
        // 9 bytes but 4 columns.
        for (const auto& piece : lines) EXPECT_LE(line::columnsOf(piece), c.width) << printable(piece);
    }
}

TEST(ScreenLines, ALineFillsTheRowWhenItsLastCharacterStandsInTheLastColumn) {
    EXPECT_TRUE(line::fillsRow(std::string(80, 'x')));
    // The colour reset takes no column, so the 80th x still ends the row.
    EXPECT_TRUE(line::fillsRow(std::string(80, 'x') + "\x1b[0m"));
    EXPECT_FALSE(line::fillsRow(std::string(79, 'x')));
    EXPECT_FALSE(line::fillsRow(""));
    EXPECT_FALSE(line::fillsRow(std::string(72, 'x') + "\t"));  // a tab prints nothing in the last column
    // The backspace steps back from the last column, so the row no longer counts as full.
    EXPECT_FALSE(line::fillsRow(std::string(80, 'x') + "\b"));
}

TEST(ScreenLines, ALongTextIsShortenedInItsMiddle) {
    EXPECT_EQ(line::shortenedInMiddle("short", 10), "short");
    // Three dots leave 7 of 10 characters, 4 for the front and 3 for the end.
    EXPECT_EQ(line::shortenedInMiddle("abcdefghijkl", 10), "abcd...jkl");
    // Three characters have no room for text beside the dots, so the text is just cut.
    EXPECT_EQ(line::shortenedInMiddle("abcdefghijkl", 3), "abc");
    // The literal is split after \xE1 because the e that follows is a hex digit and would be read
    // into the escape.
    const std::string name = "Einkaufsliste f\x81r das gro\xE1" "e Sommerfest ... - endg\x81ltige Fassung.txt";
    const std::string shortened = line::shortenedInMiddle(name, 40);
    EXPECT_EQ(shortened.size(), 40U);
    EXPECT_TRUE(shortened.starts_with("Einkaufsliste f\x81r")) << shortened;
    EXPECT_TRUE(shortened.ends_with("Fassung.txt")) << shortened;
}

}  // namespace
}  // namespace zorva::testing
