/*
 * Checks the clock and date texts of the log, then the log file itself over whole sessions: its
 * name, appending, and what happens when it cannot be opened or written. Losing the log ends the
 * session in both failure cases.
 */
#include <gtest/gtest.h>

#include "support/installation.h"

namespace zorva::testing {
namespace {

TEST(ActivityLog, TimesAreRoundedToTheSecond) {
    // The clock counts seconds from midnight. The last half second of the day rounds up to
    // 24:00:00 and does not wrap to zero.
    const std::pair<float, const char*> cases[] = {
        {0, "00:00:00"},        {59.49F, "00:00:59"}, {59.5F, "00:01:00"},     {3599.5F, "01:00:00"},
        {50709.2F, "14:05:09"}, {86399.49F, "23:59:59"}, {86399.5F, "24:00:00"},
    };
    for (const auto& [clock, text] : cases) {
        FakePlatform fake;
        Door door(fake);
        fake.clock = clock;
        EXPECT_EQ(door.timeText(), text) << clock;
    }
    FakePlatform fake;
    fake.date = {1989, 8, 9};
    EXPECT_EQ(Door(fake).dateText(), "08-09-1989");
}

TEST(ActivityLog, EachPortAppendsToItsOwnFileBehindEarlierSessions) {
    FakePlatform fake;
    install(fake);
    // The port number and .LOG are added to the LOGFILE value, so C:\LOGS\Z on port 1 gives
    // Z1.LOG.
    fake.fileText("ZORVA.CFG") = dosLines({"LOGFILE C:\\LOGS\\Z", "LOGO LOGO.TXT", "TIMEOUT 60", "LANGUAGE english"});
    fake.addFile("C:\\LOGS\\Z1.LOG", "earlier\r\n");
    fake.tail = "PORT:1";
    fake.type(" ");
    fake.type("!\r");
    runSession(fake);
    // Later lines are indented by twelve blanks, the width of the date and its comma, which keeps
    // the times in one column.
    EXPECT_EQ(fake.fileText("C:\\LOGS\\Z1.LOG"),
              "earlier\r\n"
              "12-22-2026, 10:00:00 -- Zorva started on PORT:1\r\n"
              "            10:00:00 -- Logged off\r\n");
}

TEST(ActivityLog, LogThatCannotBeOpenedEndsTheProgramSilently) {
    FakePlatform fake;
    install(fake);
    fake.files["0.LOG"].openError = 76;
    fake.typeLocal(" ");
    runSession(fake);
    EXPECT_EQ(fake.console, "\x1b[0m");
    EXPECT_EQ(fake.fileText("0.LOG"), "");
}

TEST(ActivityLog, ADiskThatFillsUpLeavesWholeLinesAndEndsTheSession) {
    FakePlatform fake;
    install(fake);
    fake.addFile("0.LOG", "earlier\r\n");
    const std::string started = "12-22-2026, 10:00:00 -- Zorva started on PORT:0\r\n";
    // Ten bytes stay free so that a cut-off line would show up in the comparison below.
    fake.diskRoom = static_cast<long>(started.size()) + 10;  // the next line does not fit
    for (const char* keys : {" ", "+\r", "1\r", "!\r"}) fake.typeLocal(keys);
    EXPECT_EQ(runSession(fake), 0);
    EXPECT_EQ(fake.fileText("0.LOG"), "earlier\r\n" + started);
    EXPECT_EQ(fake.console.find("Goodbye"), std::string::npos) << "the session goes on without its log";
    EXPECT_FALSE(fake.ranOut);
}

}  // namespace
}  // namespace zorva::testing
