#include <gtest/gtest.h>

#include "dos_services.h"
#include "failure.h"
#include "support/fake_platform.h"
#include "support/fixtures.h"

namespace zorva::testing {
namespace {

DosTextFile openFake(FakePlatform& fake, const std::string& bytes, ReadingPlace* place = nullptr) {
    fake.addFile("T.TXT", bytes);
    std::unique_ptr<File> file;
    EXPECT_EQ(fake.openForReading("T.TXT", file), 0);
    return DosTextFile(std::move(file), "T.TXT", place, &fake);
}

std::vector<std::string> readAll(DosTextFile& text) {
    std::vector<std::string> lines;
    std::string line;
    while (!text.atEnd() && text.readLine(line) == 0) lines.push_back(line);
    return lines;
}

// Every line end ends a line: CR LF, LF alone and CR alone, each across
// the reader's blocks too; nothing is told of them, and the lines come out
// the same whatever the file was written on.
TEST(DosTextFile, EveryLineEndEndsALine) {
    const std::string longLine(8191, 'x');  // its line end falls on the end of the first block
    // Every byte value but NUL and Ctrl-Z (which the reader drops and ends at), twice.
    std::string binary;
    for (int round = 0; round < 2; ++round) {
        for (int value = 1; value < 256; ++value) {
            if (value != 26) binary.push_back(static_cast<char>(value));
        }
    }
    std::vector<std::string> binaryLines;
    for (std::size_t start = 0; start < binary.size();) {
        std::size_t end = binary.find_first_of("\r\n", start);
        if (end == std::string::npos) end = binary.size();
        binaryLines.push_back(binary.substr(start, end - start));
        start = end + (binary.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    std::string longLinuxFile;
    std::vector<std::string> longLinuxLines;
    while (longLinuxFile.size() <= 3 * 32767) {
        longLinuxFile += "a line\n";
        longLinuxLines.emplace_back("a line");
    }
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"LF", "a\nb\n", {"a", "b"}},
        {"CR", "a\rb\r", {"a", "b"}},
        {"LF, none at the end", "a\nb", {"a", "b"}},
        {"all three mixed, and empty lines", "a\r\n\nb\r\rc\n\r\nd", {"a", "", "b", "", "c", "", "d"}},
        {"LF before Ctrl-Z", "a\r\nb\n\x1a" "c\n", {"a", "b"}},
        {"CR LF across two reads", longLine + "\r\ny\r\n", {longLine, "y"}},
        {"LF across two reads", longLine + "\ny\n", {longLine, "y"}},
        {"CR across two reads", longLine + "\ry\r", {longLine, "y"}},
        {"zero bytes dropped", std::string("a\0b\n\0\nc", 8), {"ab", "", "c"}},
        {"binary bytes, as an item to download may hold", binary, binaryLines},
        {"LF only, far longer than one line may be", longLinuxFile, longLinuxLines},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform fake;
        DosTextFile text = openFake(fake, c.bytes);
        EXPECT_EQ(readAll(text), c.lines);
        EXPECT_EQ(text.linesRead(), static_cast<int>(c.lines.size()));
        EXPECT_EQ(fake.diagnostics, "");
    }
}

// The reader learns the file's characters line by line: UTF-8 throughout,
// or CP437 with some lines in UTF-8 (the first of them and how many).
TEST(DosTextFile, TellsUtf8ThroughoutFromCp437WithLinesInUtf8) {
    const struct {
        const char* name;
        std::string bytes;
        bool utf8;
        bool mixed;
        int firstUtf8Line;
        int utf8Lines;
    } cases[] = {
        {"ASCII", "plain\r\ntext\r\n", false, false, 0, 0},
        {"UTF-8", "K\xC3\xBC" "che\nplain\nGem\xC3\xBCse\n", true, false, 1, 2},
        {"CP437", "K\x81" "che\r\n\xC9\xCD\xBB\r\n", false, false, 0, 0},
        {"CP437 with a line appended in UTF-8", "K\x81" "che\r\nplain\r\nBASE DB\\X Deutsche K\xC3\xBC" "che\n", false,
         true, 3, 1},
        {"UTF-8 with a line in CP437", "Gem\xC3\xBCse\nK\x81" "che\nOl\xC3\xA9\n", false, true, 1, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform fake;
        DosTextFile text = openFake(fake, c.bytes);
        readAll(text);
        EXPECT_EQ(text.utf8Text(), c.utf8);
        EXPECT_EQ(text.mixedText(), c.mixed);
        if (c.utf8 || c.mixed) {
            EXPECT_EQ(text.firstUtf8Line(), c.firstUtf8Line);
            EXPECT_EQ(text.utf8Lines(), c.utf8Lines);
        }
    }
}

// The place names the line being read; an ordinary close clears it, and a
// failure that unwinds past the file leaves it for the trap.
// A line over the text limit is refused and can be read past, whatever
// follows it: the next line, a Ctrl-Z, the end of the file.
TEST(DosTextFile, ALineTooLongIsReadPast) {
    const std::string tooLong(textLimit + 20000, 'x');
    const struct {
        std::string bytes;
        std::vector<std::string> after;
    } cases[] = {
        {tooLong + "\r\nnext\r\n", {"next"}},
        {tooLong + "\rnext", {"next"}},
        {tooLong + "\nnext\n", {"next"}},
        {tooLong + "\x1a" + "after the end\r\n", {}},
        {tooLong, {}},
    };
    for (const auto& c : cases) {
        FakePlatform fake;
        DosTextFile text = openFake(fake, "first\r\n" + c.bytes);
        std::string line;
        ASSERT_EQ(text.readLine(line), 0);
        EXPECT_EQ(text.readLine(line), code::lineTooLong);
        EXPECT_EQ(text.skipLine(), 0);
        EXPECT_EQ(text.linesRead(), 2);
        EXPECT_EQ(readAll(text), c.after);
    }
}

TEST(DosTextFile, ThePlaceStandsOnlyWhileAFailureUnwinds) {
    FakePlatform fake;
    ReadingPlace place;
    {
        DosTextFile text = openFake(fake, "a\r\nb\r\n", &place);
        std::string line;
        text.readLine(line);
        EXPECT_EQ(place.file, "T.TXT");
        EXPECT_EQ(place.line, 1);
        text.readLine(line);
        EXPECT_EQ(place.line, 2);
    }
    EXPECT_TRUE(place.file.empty());

    try {
        DosTextFile text = openFake(fake, "a\r\nb\r\nc\r\n", &place);
        std::string line;
        for (int n = 0; n < 3; ++n) text.readLine(line);
        text.explain("a third line");
        throw zorva::Failure{5};
    } catch (const zorva::Failure&) {
    }
    EXPECT_EQ(place.file, "T.TXT");
    EXPECT_EQ(place.line, 3);
    EXPECT_EQ(place.what, "a third line");
}

}  // namespace
}  // namespace zorva::testing
