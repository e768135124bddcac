#include <gtest/gtest.h>

#include "support/installation.h"

namespace zorva::testing {
namespace {

// A session at the main prompt that nobody answers.
struct Idle {
    FakePlatform fake;
    explicit Idle(const std::string& timeout, const std::string& tail = "PORT:1") {
        install(fake);
        fake.fileText("ZORVA.CFG") = dosLines({"LOGO LOGO.TXT", timeout, "LANGUAGE english"});
        fake.tail = tail;
        fake.type(" ");
        runSession(fake);
    }
};

TEST(TimeLimits, IdleCallerGetsSleepOnTheConsoleAndInTheLog) {
    Idle idle("TIMEOUT 60");
    const FakePlatform& f = idle.fake;
    // The line end goes to both; the SLEEP text to the console only.
    EXPECT_EQ(f.line.substr(f.line.size() - 2), "\r\n");
    EXPECT_TRUE(endsWith(f.console, "? \r\n\r\nAre you asleep?"));
    const std::string log = f.files.at("1.LOG").content;
    EXPECT_EQ(log.substr(log.find("\r\n") + 2), "            10:01:00 -- Are you asleep?\r\n");
    EXPECT_FALSE(f.ranOut);
}

TEST(TimeLimits, NoOrNegativeTimeoutEndsAtTheFirstWait) {
    // Without time-out the any-key wait after the banner is the first moment
    // the clock moves on; a negative one has passed at the logo's first line.
    const std::pair<const char*, const char*> cases[] = {
        {"; no timeout", "Press any key\r\n\r\nAre you asleep?"},
        {"TIMEOUT -5", "\x1b[0m*** ZORVA ***\r\n\r\nAre you asleep?"},
    };
    for (const auto& [timeout, end] : cases) {
        Idle idle(timeout, "");
        EXPECT_TRUE(endsWith(idle.fake.console, end)) << timeout;
    }
}

// The deadlines run on past midnight: the caller has the whole time limit
// and the whole idle time at any hour, and the log's times are the time of
// day.
TEST(TimeLimits, IdleTimeRunsOnPastMidnight) {
    FakePlatform fake;
    install(fake);
    fake.clock = 86370;  // 23:59:30, with 120 seconds of idle time
    fake.typeLocal(" ");
    runSession(fake);
    const std::string& log = fake.fileText("0.LOG");
    EXPECT_TRUE(endsWith(log, "            00:01:30 -- Are you asleep?\r\n")) << log;
    EXPECT_FALSE(fake.ranOut);
}

TEST(TimeLimits, ASessionStartedAt2350WithFifteenMinutesEndsAt0005) {
    FakePlatform fake;
    install(fake);
    fake.fileText("ZORVA.CFG") = dosLines({"LOGO LOGO.TXT", "TIMEOUT 1200", "LANGUAGE english"});
    fake.clock = 85800;  // 23:50:00
    fake.tail = "PORT:1 TIME:15";
    fake.type(" ");
    fake.type("x\r", 630);  // 00:00:30: the main screen again, with the time left
    fake.type("x\r", 240);  // 00:04:30
    fake.type("x\r", 60);   // 00:05:30: past the limit
    runSession(fake);
    EXPECT_FALSE(fake.ranOut);
    EXPECT_NE(fake.line.find(" 4 minutes left"), std::string::npos);
    EXPECT_NE(fake.line.find(" 0 minutes left"), std::string::npos);
    EXPECT_TRUE(endsWith(fake.line, "\r\nYour time is up."));
    const std::string& log = fake.fileText("1.LOG");
    EXPECT_EQ(log.substr(log.find("\r\n") + 2), "            00:05:30 -- Time limit reached\r\n");
}

TEST(TimeLimits, SessionTimeEndsWithGameOverAtTheNextShownLine) {
    FakePlatform fake;
    install(fake);
    fake.tail = "PORT:1 TIME:1";
    fake.type(" ");
    fake.type("+\r", 61);
    runSession(fake);
    // The caller gets GAMEOVER without a line end; the log the end by time.
    EXPECT_EQ(fake.line.substr(fake.line.size() - 18), "\r\nYour time is up.");
    EXPECT_EQ(fake.console.substr(fake.console.size() - 18), "\r\nYour time is up.");
    const std::string& log = fake.fileText("1.LOG");
    EXPECT_EQ(log.substr(log.find("\r\n") + 2), "            10:01:01 -- Time limit reached\r\n");
}

TEST(TimeLimits, TimeLeftShowsWholeMinutesEitherSideOfTheDeadline) {
    const struct {
        float now, deadline;
        const char* shown;
    } cases[] = {
        {36000, 36900, " 15 minutes left"},
        {36000.1F, 36900, " 14 minutes left"},
        {37000, 36900, " 1 minutes left"},
        {86400 + 30, 86400 + 330, " 5 minutes left"},  // past midnight
    };
    for (const auto& c : cases) {
        FakePlatform fake;
        Door door(fake);
        door.messages[TIMELEFT] = " minutes left";
        door.toggleAnsi();
        fake.days = c.now >= 86400 ? 1 : 0;
        fake.clock = c.now - static_cast<float>(fake.days) * 86400;
        door.sessionDeadline = c.deadline;
        door.showTimeLeft();
        EXPECT_EQ(fake.console, std::string("\x1b[33;40m") + c.shown + "\x1b[0m\r\n\r\n");
    }
}

TEST(TimeLimits, IdleCheckFiresOnlyAfterTheDeadline) {
    FakePlatform fake;
    Door door(fake);
    door.idleDeadline = 36000;
    EXPECT_FALSE(endsSession([&] { door.checkIdle(); }));
    fake.clock = 36000.01F;
    EXPECT_TRUE(endsSession([&] { door.checkIdle(); }));
    EXPECT_TRUE(door.sessionOver);
}

TEST(TimeLimits, EndPauseAcrossMidnightStillTakesThreeSeconds) {
    FakePlatform fake;
    Door door(fake);
    door.localMode = false;
    fake.clock = 86398.5F;
    EXPECT_TRUE(endsSession([&] { door.endSession(); }));
    EXPECT_NEAR(fake.clock, 1.5F, 0.06F);
}

// A caller whose terminal takes no more output (a TCP window at zero): the
// wait for the line ends at the session's deadlines, and the session ends
// as the limit that came first ends it, its texts and log line, the end
// pause and the release of the line, none of it held up by the line. (The
// line end of the idle ending waits its second for the line before the log
// line is written.)
TEST(TimeLimits, ACallerWhoStopsReadingLosesTheSessionByTheLimitThatComesFirst) {
    const struct {
        const char* name;
        std::string timeout;
        std::string tail;
        std::size_t read;      // what the caller reads before stopping
        float limit;           // seconds from the start to the limit
        std::string consoleEnd;
        std::string logEnd;
    } cases[] = {
        {"time limit, stalled from the first line", "TIMEOUT 600", "PORT:1 TIME:1", 0, 60,
         "\r\nYour time is up.", "            10:01:01 -- Time limit reached\r\n"},
        {"time limit, stalled in the main screen", "TIMEOUT 600", "PORT:1 TIME:1", 100, 60,
         "\r\nYour time is up.", "            10:01:01 -- Time limit reached\r\n"},
        {"idle time, stalled from the first line", "TIMEOUT 5", "PORT:1 TIME:10", 0, 5,
         "\r\n\r\nAre you asleep?", "            10:00:06 -- Are you asleep?\r\n"},
        {"idle time, stalled in the main screen", "TIMEOUT 5", "PORT:1 TIME:10", 100, 5,
         "\r\n\r\nAre you asleep?", "            10:00:06 -- Are you asleep?\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform fake;
        install(fake);
        fake.fileText("ZORVA.CFG") = dosLines({"LOGO LOGO.TXT", c.timeout, "LANGUAGE english"});
        fake.tail = c.tail;
        fake.type(" ");
        fake.lineTakes = c.read;
        runSession(fake);
        EXPECT_FALSE(fake.ranOut);
        EXPECT_EQ(fake.line.size(), c.read);
        EXPECT_TRUE(endsWith(fake.console, c.consoleEnd)) << printable(fake.console);
        EXPECT_TRUE(endsWith(fake.fileText("1.LOG"), c.logEnd)) << fake.fileText("1.LOG");
        // The limit, the ending text's second at most and the end pause.
        EXPECT_GE(fake.clock - 36000.0F, c.limit);
        EXPECT_LE(fake.clock - 36000.0F, c.limit + 1.0F + 3.0F + 0.1F);
        EXPECT_GE(fake.transmitWaited, c.limit);
        EXPECT_LT(fake.waits, 40) << "the door waits for its deadlines, it does not poll";
        const std::vector<std::string> tail(fake.calls.end() - 4, fake.calls.end());
        EXPECT_EQ(tail, (std::vector<std::string>{"purge output 0", "purge input 0", "deinitialise 0", "cursor 23 1"}));
    }
}

}  // namespace
}  // namespace zorva::testing
