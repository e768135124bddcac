#include <gtest/gtest.h>

#include "config/dos_services.h"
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

// An LF with no CR before it is a line end of a Linux editor: the door reads
// it inside the line, as ever, and the sysop is told where the first one is.
TEST(DosTextFile, AnLfWithoutCrIsReadAsBeforeAndToldOnce) {
    const std::string longLine(8191, 'x');  // its CR ends the first read, its LF begins the next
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
        {"a last line in LF alone", "a\r\nb\n", {"a", "b\n"}, "T.TXT line 2"},
        {"an empty line in LF alone", "a\r\n\nb\r\nc\nd\n", {"a", "\nb", "c\nd\n"}, "T.TXT line 2"},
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
