#include <gtest/gtest.h>

#include "support/installation.h"

namespace zorva::testing {
namespace {

std::string door32(const std::string& minutes, const std::string& emulation, const std::string& end = "\r\n") {
    const std::string lines[] = {"2", "7", "38400", "Board 1.0", "12", "Ann Caller", "ann", "20", minutes, emulation, "1"};
    std::string text;
    for (const auto& l : lines) text += l + end;
    return text;
}

TEST(DropFile, MinutesLeftAndEmulationUnlessTheCommandLineSaysOtherwise) {
    const struct {
        const char* tail;
        std::string file;
        double deadline;
        bool ansi;
        bool notice;
    } cases[] = {
        {"DOOR32:/bbs/node1/door32.sys", door32("42", "1"), 36000 + 42 * 60, true, false},
        {"DOOR32:/bbs/node1/door32.sys", door32("42", "0", "\n"), 36000 + 42 * 60, false, false},
        {"door32:/bbs/node1/door32.sys TIME:5", door32("42", "2"), 36300, true, false},
        {"DOOR32:/bbs/node1/door32.sys /ANSI", door32("42", "0"), 36000 + 42 * 60, true, false},
        {"DOOR32:/bbs/node1/door32.sys", door32("0", "1"), 36060, true, false},
        // Minutes that run past midnight are the caller's all the same.
        {"DOOR32:/bbs/node1/door32.sys", door32("900", "0"), 36000 + 900 * 60, false, false},
        {"DOOR32:/bbs/node1/door32.sys", door32("many", "1"), 36900, false, true},
        {"DOOR32:/bbs/node1/door32.sys", "2\r\n7\r\n", 36900, false, true},
        {"DOOR32:/bbs/node1/missing.sys", door32("42", "1"), 36900, false, true},
        {"DOOR32: TIME:20", door32("42", "1"), 37200, false, true},
    };
    for (const auto& c : cases) {
        FakePlatform fake;
        install(fake);
        fake.addFile("/BBS/NODE1/DOOR32.SYS", c.file);
        fake.tail = c.tail;
        fake.terminate();
        Door door(fake);
        endsSession([&] { door.startUp(); });
        EXPECT_DOUBLE_EQ(door.sessionDeadline, c.deadline) << c.tail;
        EXPECT_EQ(door.ansiOn, c.ansi) << c.tail;
        EXPECT_EQ(!fake.diagnostics.empty(), c.notice) << c.tail << fake.diagnostics;
        EXPECT_EQ(fake.console.find("drop file"), std::string::npos);  // never on the console or the line
    }
}

TEST(DropFile, TheNoticeNamesThePathAsGiven) {
    FakePlatform fake;
    install(fake);
    fake.tail = "PORT:1 DOOR32:/bbs/Node1/Missing.sys";
    fake.terminate();
    Door door(fake);
    endsSession([&] { door.startUp(); });
    EXPECT_NE(fake.diagnostics.find("drop file /bbs/Node1/Missing.sys cannot be read"), std::string::npos)
        << fake.diagnostics;
}

}  // namespace
}  // namespace zorva::testing
