/*
 * Checks the door's activity log from both sides: the text it writes and what readLogLine makes of
 * that text afterwards. The early tests call timeText and dateText directly, then run whole
 * sessions on a FakePlatform and compare the log files they leave, including a log that cannot be
 * opened and a disk that fills up. The last test parses a table of sample lines and then the log
 * of a real session, so a change to the wording or layout of a line has to be made in writer and
 * reader together.
 */
#include <gtest/gtest.h>

#include "support/installation.h"

namespace zorva::testing {
namespace {

TEST(ActivityLog, TimesAreRoundedToTheSecond) {
    // Halves round up and the carry runs through minutes and hours: 3599.5 becomes 3600 seconds,
    // 01:00:00. The end of the day does not wrap, so 86399.5 reads 24:00:00, not 00:00:00.
    const std::pair<float, const char*> cases[] = {
        {0, "00:00:00"},        {59.49F, "00:00:59"}, {59.5F, "00:01:00"},     {3599.5F, "01:00:00"},
        {50709.2F, "14:05:09"}, {86399.49F, "23:59:59"}, {86399.5F, "24:00:00"},
    };
    for (const auto& [clock, text] : cases) {
        FakePlatform fake;
        Door door(fake);
        // The clock is set after the Door is built, so timeText has to read it at the moment of
        // the call.
        fake.clock = clock;
        EXPECT_EQ(door.timeText(), text) << clock;
    }
    FakePlatform fake;
    // Year, month, day; the text puts the month first and pads it and the day to two digits.
    fake.date = {1989, 8, 9};
    EXPECT_EQ(Door(fake).dateText(), "08-09-1989");
}

TEST(ActivityLog, EachPortAppendsToItsOwnFileBehindEarlierSessions) {
    FakePlatform fake;
    install(fake);
    // LOGFILE is a prefix, not a whole name: C:\LOGS\Z, the port 1 and .LOG give C:\LOGS\Z1.LOG.
    fake.fileText("ZORVA.CFG") = dosLines({"LOGFILE C:\\LOGS\\Z", "LOGO LOGO.TXT", "TIMEOUT 60", "LANGUAGE english"});
    fake.addFile("C:\\LOGS\\Z1.LOG", "earlier\r\n");
    fake.tail = "PORT:1";
    fake.type(" ");
    fake.type("!\r");
    runSession(fake);
    // Only the line that starts a session carries the date. Later lines hold twelve blanks in its
    // place, the width of "12-22-2026, ", so the times stay in one column.
    EXPECT_EQ(fake.fileText("C:\\LOGS\\Z1.LOG"),
              "earlier\r\n"
              "12-22-2026, 10:00:00 -- Zorva started on PORT:1\r\n"
              "            10:00:00 -- Logged off\r\n");
}

TEST(ActivityLog, LogThatCannotBeOpenedEndsTheProgramSilently) {
    FakePlatform fake;
    install(fake);
    // The entry is created here with no content, so the empty text at the end shows that nothing
    // was written to it.
    fake.files["0.LOG"].openError = 76;
    fake.typeLocal(" ");
    runSession(fake);
    // The attribute reset is all the console gets: no logo and no error text.
    EXPECT_EQ(fake.console, "\x1b[0m");
    EXPECT_EQ(fake.fileText("0.LOG"), "");
}

TEST(ActivityLog, ADiskThatFillsUpLeavesWholeLinesAndEndsTheSession) {
    FakePlatform fake;
    install(fake);
    fake.addFile("0.LOG", "earlier\r\n");
    const std::string started = "12-22-2026, 10:00:00 -- Zorva started on PORT:0\r\n";
    // The first line takes 49 bytes, which leaves 10. An event line needs more than 20 for its
    // blanks and time alone, so it must be dropped whole; ten bytes of it in the file would be a
    // partial line.
    fake.diskRoom = static_cast<long>(started.size()) + 10;  // the next line does not fit
    for (const char* keys : {" ", "+\r", "1\r", "!\r"}) fake.typeLocal(keys);
    EXPECT_EQ(runSession(fake), 0);
    EXPECT_EQ(fake.fileText("0.LOG"), "earlier\r\n" + started);
    EXPECT_EQ(fake.console.find("Goodbye"), std::string::npos) << "the session goes on without its log";
    EXPECT_FALSE(fake.ranOut);
}

}  // namespace
}  // namespace zorva::testing

namespace zorva::testing {
namespace {

// Every line the door writes reads back as what it records; anything else
// reads as unreadable, saying why, and costs no more than a look.
TEST(ActivityLog, EveryLineReadsBackAsWhatItRecords) {
    using Kind = LogLine::Kind;
    // The meaning of text and number depends on kind: text is the port, caller, name or file, or
    // for an unreadable line the reason; number is the count of nodes for a turned away caller and
    // the error code for a failure, whose line number goes into location. Time is in seconds since
    // midnight, so 21:04:17 is 75600 + 240 + 17 = 75857.
    const struct {
        std::string line;
        Kind kind;
        std::string text;
        int time;
        long number;
        long location;
    } cases[] = {
        {"12-22-2026, 10:00:00 -- Zorva started on PORT:3", Kind::started, "3", 36000, 0, 0},
        {"02-29-2028, 24:00:00 -- Zorva started on PORT:COM2", Kind::started, "COM2", 86400, 0, 0},
        {"12-22-2026, 21:04:17 -- Turned away: all 16 nodes in use; a caller from 192.0.2.7 port 40312",
         Kind::turnedAway, "192.0.2.7 port 40312", 75857, 16, 0},
        {"12-22-2026, 21:04:17 -- Turned away: all 2 nodes in use", Kind::turnedAway, "", 75857, 2, 0},
        {"            10:00:05 -- Language: GERMAN", Kind::language, "GERMAN", 36005, 0, 0},
        {"            10:00:05 -- used K\x84se und Brot", Kind::database, "K\x84se und Brot", 36005, 0, 0},
        {"            10:00:05 - Download: DB\\PETS\\ITEM1.TXT", Kind::download, "DB\\PETS\\ITEM1.TXT", 36005, 0, 0},
        {"            10:00:05 -- Logged off", Kind::loggedOff, "", 36005, 0, 0},
        {"            10:00:05 -- Carrier dropped...", Kind::carrierDropped, "", 36005, 0, 0},
        {"            10:00:05 -- Time limit reached", Kind::timeLimit, "", 36005, 0, 0},
        {"            10:00:05 -- Ended by the system", Kind::endedBySystem, "", 36005, 0, 0},
        {"            10:00:05 -- Bist du eingeschlafen?", Kind::otherEvent, "Bist du eingeschlafen?", 36005, 0, 0},
        {" +++ERROR 53 IN LINE  500", Kind::failure, "", 0, 53, 500},
        {" +++ERROR-1 IN LINE  21100", Kind::failure, "", 0, -1, 21100},
        {" +++Error reading LOGO file", Kind::logoFailure, "", 0, 0, 0},
        {" +++Error reading Language file DUTCH.CMD", Kind::languageFailure, "DUTCH.CMD", 0, 0, 0},
        // Half lines, other forms, dates and times that are none.
        {"12-22-2026, 10:0", Kind::unreadable, "not a line of the activity log", 0, 0, 0},
        {"            10:00", Kind::unreadable, "an event without its time", 0, 0, 0},
        {"            10:00:05 -- Logged o", Kind::otherEvent, "Logged o", 36005, 0, 0},
        {"02-30-2026, 10:00:00 -- Zorva started on PORT:1", Kind::unreadable, "not a line of the activity log", 0, 0, 0},
        {"12-22-2026, 25:00:00 -- Zorva started on PORT:1", Kind::unreadable, "a time that is none", 0, 0, 0},
        {"12-22-2026, 10:00:00 -- Zorva ended", Kind::unreadable, "a dated line of another form", 0, 0, 0},
        {" +++ERROR 53 IN LINE 5x", Kind::unreadable, "a failure line of another form", 0, 0, 0},
        {"", Kind::unreadable, "an empty line", 0, 0, 0},
        {"\xC3\xA4\xC3\xB6 \x84\x94", Kind::unreadable, "not a line of the activity log", 0, 0, 0},
    };
    // Fields that a kind does not use are compared as well, so they must come back as zero or
    // empty.
    for (const auto& c : cases) {
        const LogLine read = readLogLine(c.line);
        EXPECT_EQ(read.kind, c.kind) << c.line;
        EXPECT_EQ(read.text, c.text) << c.line;
        EXPECT_EQ(read.time, c.time) << c.line;
        EXPECT_EQ(read.number, c.number) << c.line;
        EXPECT_EQ(read.location, c.location) << c.line;
    }
    // The table has no column for the date, so a leap day is checked here; 24:00:00 must be
    // accepted because timeText can produce it.
    EXPECT_EQ(readLogLine("02-29-2028, 24:00:00 -- Zorva started on PORT:1").date.day, 29);
    // What the door writes is what reads back.
    FakePlatform fake;
    // No index is added for the database, so choosing it logs its use and then a failure.
    install(fake);
    fake.tail = "PORT:1";
    fake.type(" ");
    fake.type("+\r", 5);
    fake.type("1\r");
    fake.type("q\r");
    fake.type("q\r");
    fake.type("!\r");
    runSession(fake);
    std::vector<Kind> kinds;
    for (const auto& line : splitDosLines(fake.fileText("1.LOG"))) kinds.push_back(readLogLine(line).kind);
    // The whole list is compared, so one unreadable or extra entry fails, even an empty one after
    // the last line break.
    EXPECT_EQ(kinds, (std::vector<Kind>{Kind::started, Kind::database, Kind::failure, Kind::loggedOff}))
        << fake.fileText("1.LOG");
}

}  // namespace
}  // namespace zorva::testing
