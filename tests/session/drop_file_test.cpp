/*
 * Checks what the door takes from a DOOR32.SYS drop file named on the command line: the minutes
 * left, which set the session deadline, and the emulation, which turns colour on. Each case stores
 * a file, starts a Door on it and then compares the deadline, the colour flag and the exact
 * notices on the diagnostics channel. TIME and /ANSI on the command line override the file, and a
 * file that is missing or malformed leaves the defaults in force.
 */
#include <gtest/gtest.h>

#include "support/installation.h"

namespace zorva::testing {
namespace {

std::string door32(const std::string& minutes, const std::string& emulation, const std::string& end = "\r\n",
                   const std::string& node = "1") {
    std::vector<std::string> lines = {"2", "7", "38400", "Board 1.0", "12", "Ann Caller", "ann", "20", minutes, emulation};
    if (!node.empty()) lines.push_back(node);
    std::string text;
    for (const auto& l : lines) text += l + end;
    return text;
}

TEST(DropFile, MinutesLeftAndEmulationUnlessTheCommandLineSaysOtherwise) {
    const std::string path = "DOOR32:/bbs/node1/door32.sys";
    const std::string hostsNode = "node 1 (the host's)\n";
    const std::string notADropFile =
        "drop file /bbs/node1/door32.sys is not a door32.sys file (line 9 the minutes left, line 10 the "
        "emulation); the defaults apply\n";
    // The session starts at 10:00:00, second 36000, so 42 minutes give 38520 and the default of 15
    // minutes gives 36900. A deadline past midnight is not wrapped: 900 minutes give 90000, beyond
    // the 86400 of a day. Minutes that are no number discard the whole file, so its emulation and
    // node are ignored too.
    const struct {
        std::string tail;
        std::string file;
        double deadline;
        bool ansi;
        std::string notices;
    } cases[] = {
        {path, door32("42", "1"), 36000 + 42 * 60, true, hostsNode},
        {path, door32("42", "0", "\n"), 36000 + 42 * 60, false, hostsNode},
        {"door32:/bbs/node1/door32.sys TIME:5", door32("42", "2"), 36300, true, hostsNode},
        {path + " /ANSI", door32("42", "0"), 36000 + 42 * 60, true, hostsNode},
        // Minutes the door cannot give are told, and the nearest given.
        {path, door32("0", "1"), 36060, true,
         "drop file /bbs/node1/door32.sys line 9: 0 minutes left; the door gives the caller 1\n" + hostsNode},
        {path, door32("-5", "1"), 36060, true,
         "drop file /bbs/node1/door32.sys line 9: -5 minutes left; the door gives the caller 1\n" + hostsNode},
        {path, door32("99999", "1"), 36000 + 32767 * 60.0, true,
         "drop file /bbs/node1/door32.sys line 9: 99999 minutes left; the door gives the caller 32767\n" + hostsNode},
        // Minutes that run past midnight are the caller's all the same.
        {path, door32("900", "0"), 36000 + 900 * 60, false, hostsNode},
        {path, door32("many", "1"), 36900, false, notADropFile},
        {path, "2\r\n7\r\n", 36900, false, notADropFile},
        {"DOOR32:/bbs/node1/missing.sys", door32("42", "1"), 36900, false,
         "drop file /bbs/node1/missing.sys cannot be read (error 53); the defaults apply\n"},
        {"DOOR32: TIME:20", door32("42", "1"), 37200, false, "drop file  cannot be read (error 64); the defaults apply\n"},
    };
    for (const auto& c : cases) {
        FakePlatform fake;
        install(fake);
        // Stored in capitals while the command lines use small letters, so the lookup must not
        // depend on case.
        fake.addFile("/BBS/NODE1/DOOR32.SYS", c.file);
        fake.tail = c.tail;
        fake.terminate();
        // The Door is built here, not inside runSession, so that its fields can still be read
        // after the session has ended.
        Door door(fake);
        endsSession([&] { door.startUp(); });
        EXPECT_DOUBLE_EQ(door.sessionDeadline, c.deadline) << c.tail;
        EXPECT_EQ(door.ansiOn, c.ansi) << c.tail;
        // Compared as a whole, so the order counts: the notice about the minutes comes before the
        // one about the node.
        EXPECT_EQ(fake.diagnostics, c.notices) << c.tail;
        EXPECT_EQ(fake.console.find("drop file"), std::string::npos);  // never on the console or the line
    }
}

TEST(DropFile, TheNoticeNamesThePathAsGiven) {
    FakePlatform fake;
    install(fake);
    // The mixed case matters: the notice must repeat the path as typed, not the form used to look
    // the file up.
    fake.tail = "PORT:1 DOOR32:/bbs/Node1/Missing.sys";
    fake.terminate();
    Door door(fake);
    endsSession([&] { door.startUp(); });
    EXPECT_NE(fake.diagnostics.find("drop file /bbs/Node1/Missing.sys cannot be read"), std::string::npos)
        << fake.diagnostics;
}

}  // namespace
}  // namespace zorva::testing
