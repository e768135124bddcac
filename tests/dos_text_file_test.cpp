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

// A file with Linux line ends (no CR at all, or a last line ending in LF
// alone) is read as the door always read it, and the sysop is told once.
TEST(DosTextFile, LinuxLineEndsAreReadAsBeforeAndToldOnce) {
    const std::string longLine(8191, 'x');  // its CR ends the first read, its LF begins the next
    // Every byte value but NUL and Ctrl-Z (which the reader drops and ends at), twice.
    std::string binary;
    for (int round = 0; round < 2; ++round) {
        for (int value = 1; value < 256; ++value) {
            if (value != 26) binary.push_back(static_cast<char>(value));
        }
    }
    const auto cr = binary.find('\r');
    const auto secondCr = binary.find('\r', cr + 1);
    std::string longLinuxFile;
    while (longLinuxFile.size() <= 32767) longLinuxFile += "a line\n";
    const struct {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
        std::string notice;  // the line named, or empty for none
    } cases[] = {
        {"CR LF", "a\r\nb\r\n", {"a", "b"}, ""},
        {"CR alone", "a\rb\r", {"a", "b"}, ""},
        {"CR LF across two reads", longLine + "\r\ny\r\n", {longLine, "y"}, ""},
        {"LF only", "a\nb\n", {"a\nb\n"}, "T.TXT line 1"},
        {"LF only, none at the end", "a\nb", {"a\nb"}, "T.TXT line 1"},
        {"a last line in LF alone", "a\r\nb\n", {"a", "b\n"}, "T.TXT line 2"},
        {"a last line in LF alone before Ctrl-Z", "a\r\nb\n\x1a", {"a", "b\n"}, "T.TXT line 2"},
        {"an LF among lines that end in CR", "a\nb\r\nc\r\n", {"a\nb", "c"}, ""},
        {"binary bytes, as an item to download may hold", binary,
         {binary.substr(0, cr), binary.substr(cr + 1, secondCr - cr - 1), binary.substr(secondCr + 1)}, ""},
        {"LF only, too long for one line", longLinuxFile, {}, "T.TXT line 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform fake;
        DosTextFile text = openFake(fake, c.bytes);
        EXPECT_EQ(readAll(text), c.lines);
        EXPECT_EQ(text.linesRead(), static_cast<int>(c.lines.size()));
        const std::string expected = c.notice.empty() ? "" :
            c.notice + ": a line ends in LF alone; the door reads it and the next as one line (run zorva-check --fix)\n";
        EXPECT_EQ(fake.diagnostics, expected);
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
