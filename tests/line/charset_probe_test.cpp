#include "line/charset_probe.h"

#include <gtest/gtest.h>

#include <string>

namespace zorva::line {
namespace {

using namespace std::chrono_literals;
using Clock = CharsetProbe::Clock;

const Clock::time_point t0 = Clock::time_point() + 1h;

// A terminal that shows what it is sent and answers a cursor request with
// where its cursor is. A UTF-8 terminal shows the byte order mark as
// nothing or, with `markWidth` 1, as one cell; a CP437 terminal shows every
// byte from blank on as one character.
struct ScriptedTerminal {
    bool utf8;
    int markWidth = 0;

    std::string answer(std::string_view shown) const {
        int column = 12;  // wherever the line's greeting left it
        for (std::size_t i = 0; i < shown.size();) {
            const auto byte = static_cast<unsigned char>(shown[i]);
            if (byte == '\r') {
                column = 1;
                ++i;
            } else if (shown.substr(i, 4) == "\x1b[6n") {
                return "\x1b[7;" + std::to_string(column) + "R";
            } else if (utf8 && byte >= 0xE0) {
                column += shown.substr(i, 3) == "\xEF\xBB\xBF" ? markWidth : 1;
                i += 3;
            } else {
                ++column;
                ++i;
            }
        }
        return "";
    }
};

TEST(CharsetProbe, AUtf8TerminalIsToldFromACp437OneByItsCursor) {
    const struct {
        ScriptedTerminal terminal;
        Charset result;
        int column;
    } cases[] = {
        {{true, 0}, Charset::utf8, 1},
        {{true, 1}, Charset::utf8, 2},
        {{false}, Charset::cp437, 4},
    };
    for (const auto& c : cases) {
        CharsetProbe probe(t0);
        const std::string report = c.terminal.answer(CharsetProbe::request());
        ASSERT_FALSE(report.empty());
        // The caller typed before and after the report; those bytes go on.
        EXPECT_EQ(probe.feed("ab" + report + "cd", t0 + 80ms), "abcd");
        EXPECT_TRUE(probe.decided());
        EXPECT_EQ(probe.result(), c.result);
        EXPECT_EQ(probe.reportedColumn(), c.column);
        EXPECT_EQ(probe.deadline(), std::nullopt);
        EXPECT_EQ(probe.feed(report, t0 + 2s), report);  // decided: a second report is just bytes
    }
}

TEST(CharsetProbe, ASilentTerminalIsCp437AtTheDeadline) {
    CharsetProbe probe(t0, 1s);
    EXPECT_EQ(probe.deadline(), t0 + 1s);
    EXPECT_EQ(probe.feed("x", t0 + 500ms), "x");
    EXPECT_EQ(probe.expire(t0 + 999ms), "");
    EXPECT_FALSE(probe.decided());
    EXPECT_EQ(probe.expire(t0 + 1s), "");
    EXPECT_TRUE(probe.decided());
    EXPECT_EQ(probe.result(), Charset::cp437);
    EXPECT_EQ(probe.reportedColumn(), std::nullopt);
    // A report after the deadline changes nothing and goes on.
    EXPECT_EQ(probe.feed("\x1b[1;1R", t0 + 3s), "\x1b[1;1R");
    EXPECT_EQ(probe.result(), Charset::cp437);

    // What was held as a possible report goes on at the deadline.
    CharsetProbe held(t0, 1s);
    EXPECT_EQ(held.feed("\x1b[3", t0), "");
    EXPECT_EQ(held.feed("", t0 + 1s), "\x1b[3");
    EXPECT_EQ(held.result(), Charset::cp437);
}

TEST(CharsetProbe, AReportCutAcrossReadsIsTakenOut) {
    const std::string received = "x\x1b[12;2Ry";
    for (std::size_t cut = 0; cut <= received.size(); ++cut) {
        CharsetProbe probe(t0);
        std::string got = probe.feed(received.substr(0, cut), t0);
        got += probe.feed(received.substr(cut), t0 + 10ms);
        EXPECT_EQ(got, "xy") << cut;
        EXPECT_EQ(probe.result(), Charset::utf8) << cut;
    }
}

TEST(CharsetProbe, WhatIsNoReportGoesOnAndTheProbeWaits) {
    const struct {
        std::string received;
        std::string passed;
    } cases[] = {
        {"\x1b[A", "\x1b[A"},            // a cursor key
        {"\x1b[12R", "\x1b[12R"},        // no column
        {"\x1b[1;2;3R", "\x1b[1;2;3R"},  // not a report
        {"\x1bx", "\x1bx"},
        {"\x1b\x1b[A", "\x1b\x1b[A"},
        {"\x1b[" + std::string(20, '1') + ";1R", "\x1b[" + std::string(20, '1') + ";1R"},
    };
    for (const auto& c : cases) {
        CharsetProbe probe(t0);
        EXPECT_EQ(probe.feed(c.received, t0), c.passed) << testing::PrintToString(c.received);
        EXPECT_FALSE(probe.decided()) << testing::PrintToString(c.received);
    }
    const struct {
        std::string report;
        Charset result;
    } columns[] = {
        {"\x1b[1;1R", Charset::utf8},  {"\x1b[;2R", Charset::utf8},  {"\x1b[5;R", Charset::utf8},
        {"\x1b[1;3R", Charset::cp437}, {"\x1b[1;4R", Charset::cp437}, {"\x1b[1;10R", Charset::cp437},
        {"\x1b[999;99999R", Charset::cp437},
    };
    for (const auto& c : columns) {
        CharsetProbe probe(t0);
        EXPECT_EQ(probe.feed(c.report, t0), "") << testing::PrintToString(c.report);
        EXPECT_EQ(probe.result(), c.result) << testing::PrintToString(c.report);
    }
}

TEST(CharsetProbe, TheProbeAndItsErasure) {
    EXPECT_EQ(CharsetProbe::request(), "\r\xEF\xBB\xBF\x1b[6n");
    // A terminal that knows none of it shows seven characters after the CR.
    EXPECT_EQ(CharsetProbe::erasure(), "\r" + std::string(7, ' ') + "\r");
}

}  // namespace
}  // namespace zorva::line
