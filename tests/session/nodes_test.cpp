// The nodes of a board (NODES:n): each caller takes the first free node,
// whose number names the log; and what the sysop hears of the caller.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "support/installation.h"

namespace zorva::testing {
namespace {

const std::string address = "192.0.2.7 port 40312";

TEST(Nodes, ACallerTakesTheFirstFreeNodeWhoseNumberNamesTheLog) {
    struct Case {
        const char* tail;
        std::set<std::string> held;  // by other doors
        const char* logFile;         // the LOGFILE of ZORVA.CFG
        std::string log;
        const char* port;  // of the log's first line
        std::string notice;
        int fossilPort;  // -1: local mode
    };
    const Case cases[] = {
        {"PORT:1 NODES:3", {}, "", "1.LOG", "1", "node 1 of 3: a caller from " + address + "\n", 0},
        {"PORT:1 NODES:3", {"1.LCK"}, "", "2.LOG", "2", "node 2 of 3: a caller from " + address + "\n", 0},
        {"PORT:1 NODES:3", {"1.LCK", "3.LCK"}, "", "2.LOG", "2", "node 2 of 3: a caller from " + address + "\n", 0},
        // The node names the log; the port still names the line.
        {"nodes:2 port:2", {"1.LCK"}, "", "2.LOG", "2", "node 2 of 2: a caller from " + address + "\n", 1},
        {"PORT:1 NODES:1.6 TIME:5", {"1.LCK"}, "", "2.LOG", "2", "node 2 of 2: a caller from " + address + "\n", 0},
        {"PORT:1 NODES:8", {"C:\\LOGS\\Z1.LCK"}, "LOGFILE C:\\LOGS\\Z", "C:\\LOGS\\Z2.LOG", "2",
         "node 2 of 8: a caller from " + address + "\n", 0},
        // A local session has no caller's address.
        {"NODES:4", {"1.LCK"}, "", "2.LOG", "2", "node 2 of 4\n", -1},
        // A number of nodes the door cannot take is told, and the door runs
        // as without the keyword.
        {"PORT:1 NODES:0", {"1.LCK"}, "", "1.LOG", "1",
         "NODES:0 is not a number of nodes (1 to 999); the door runs without nodes, as PORT:1\n"
         "PORT:1: a caller from " + address + "\n", 0},
        {"PORT:1 NODES:1000", {}, "", "1.LOG", "1",
         "NODES:1000 is not a number of nodes (1 to 999); the door runs without nodes, as PORT:1\n"
         "PORT:1: a caller from " + address + "\n", 0},
        // Without the keyword nothing changes but the notice of the address.
        {"PORT:1", {"1.LCK"}, "", "1.LOG", "1", "PORT:1: a caller from " + address + "\n", 0},
        {"PORT:COM2", {}, "", "COM2.LOG", "COM2", "", -1},
    };
    for (const auto& c : cases) {
        FakePlatform fake;
        install(fake);
        if (*c.logFile != '\0') {
            fake.fileText("ZORVA.CFG") = dosLines({c.logFile, "LOGO LOGO.TXT", "TIMEOUT 60", "LANGUAGE english"});
        }
        fake.tail = c.tail;
        fake.address = address;
        fake.nodesHeld = c.held;
        fake.hangUp();
        runSession(fake);
        EXPECT_EQ(fake.diagnostics, c.notice) << c.tail;
        const std::string log = fake.fileText(c.log);
        EXPECT_EQ(log.substr(0, log.find("\r\n")), "12-22-2026, 10:00:00 -- Zorva started on PORT:" + std::string(c.port))
            << c.tail;
        std::size_t logs = 0;
        for (const auto& [name, file] : fake.files) logs += name.ends_with(".LOG");
        EXPECT_EQ(logs, 1U) << c.tail;
        const bool initialised =
            std::find(fake.calls.begin(), fake.calls.end(), "initialise " + std::to_string(c.fossilPort)) !=
            fake.calls.end();
        EXPECT_EQ(initialised, c.fossilPort >= 0) << c.tail;
    }
}

// The node the host gives the caller (NODE:n, or line 11 of DOOR32.SYS)
// names the log and the lock; one the door cannot take is told, and the
// first free of NODES:n taken instead, never a node another door holds.
TEST(Nodes, TheHostsNodeIsTakenWhenTheDoorCanHaveIt) {
    const std::string drop = "DOOR32:/BBS/DOOR32.SYS";
    const std::string from = ": a caller from " + address + "\n";
    const std::string dropFile = "drop file /BBS/DOOR32.SYS";
    struct Case {
        std::string tail;
        std::string nodeLine;        // line 11 of the drop file; "-": the file has 10 lines
        std::set<std::string> held;  // by other doors
        std::string log;             // empty: none, the caller is turned away
        std::string notices;
    };
    const std::vector<Case> cases = {
        {"PORT:1 NODES:4 " + drop, "3", {}, "3.LOG", "node 3 of 4 (the host's)" + from},
        {"PORT:1 NODES:4 NODE:2 " + drop, "3", {}, "2.LOG", "node 2 of 4 (the host's)" + from},
        {"PORT:1 NODES:4 NODE:2", "", {}, "2.LOG", "node 2 of 4 (the host's)" + from},
        // Without NODES: the host's node is the door's all the same.
        {"PORT:1 " + drop, "7", {}, "7.LOG", "node 7 (the host's)" + from},
        {"PORT:1 " + drop, " 12 ", {}, "12.LOG", "node 12 (the host's)" + from},
        {"PORT:1 NODES:4 " + drop, "3", {"3.LCK"}, "1.LOG",
         dropFile + " line 11: node 3 is held by another door (3.LCK); the door takes the first free of its 4 nodes\n"
         "node 1 of 4" + from},
        {"PORT:1 NODES:4 " + drop, "3", {"3.LCK", "1.LCK"}, "2.LOG",
         dropFile + " line 11: node 3 is held by another door (3.LCK); the door takes the first free of its 4 nodes\n"
         "node 2 of 4" + from},
        {"PORT:1 NODES:4 " + drop, "9", {}, "1.LOG",
         dropFile + " line 11: node 9 is not one of the 4 nodes of NODES:4; the door takes the first free of its 4 "
         "nodes\nnode 1 of 4" + from},
        {"PORT:1 NODES:4 " + drop, "0", {"1.LCK"}, "2.LOG",
         dropFile + " line 11: \"0\" is not a node (1 to 999); the door takes the first free of its 4 nodes\n"
         "node 2 of 4" + from},
        {"PORT:1 NODES:4 " + drop, "two", {}, "1.LOG",
         dropFile + " line 11: \"two\" is not a node (1 to 999); the door takes the first free of its 4 nodes\n"
         "node 1 of 4" + from},
        {"PORT:1 NODES:4 " + drop, "-", {}, "1.LOG",
         dropFile + " has no line 11, the caller's node; the door takes the first free of its 4 nodes\n"
         "node 1 of 4" + from},
        {"PORT:1 " + drop, "", {}, "1.LOG",
         dropFile + " line 11: \"\" is not a node (1 to 999); the door runs without a node, as PORT:1\n"
         "PORT:1" + from},
        {"PORT:1 NODE:abc", "", {}, "1.LOG",
         "NODE:ABC is not a node (1 to 999); the door runs without a node, as PORT:1\nPORT:1" + from},
        {"PORT:1 NODES:4 NODE:1000", "", {}, "1.LOG",
         "NODE:1000 is not a node (1 to 999); the door takes the first free of its 4 nodes\nnode 1 of 4" + from},
        // A node held, and no other that the door knows: the caller is
        // turned away, never put on another door's log.
        {"PORT:1 " + drop, "7", {"7.LCK"}, "",
         dropFile + " line 11: node 7 is held by another door (7.LCK), and without NODES: the door knows no other "
         "node\nnode 7 is in use: the caller from " + address + " is told to call again later\n"},
        {"PORT:1 NODES:2 " + drop, "2", {"1.LCK", "2.LCK"}, "",
         dropFile + " line 11: node 2 is held by another door (2.LCK); the door takes the first free of its 2 nodes\n"
         "all 2 nodes are in use: the caller from " + address + " is told to call again later\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail + " / line 11: " + c.nodeLine);
        FakePlatform fake;
        install(fake);
        std::string file = "2\r\n-1\r\n115200\r\nBoard\r\n7\r\nAnn Caller\r\nann\r\n20\r\n42\r\n1\r\n";
        if (c.nodeLine != "-") file += c.nodeLine + "\r\n";
        fake.addFile("/BBS/DOOR32.SYS", file);
        fake.tail = c.tail;
        fake.address = address;
        fake.nodesHeld = c.held;
        fake.hangUp();
        runSession(fake);
        EXPECT_EQ(fake.diagnostics, c.notices);
        std::vector<std::string> logs;  // of the nodes; BOARD.LOG holds who was turned away
        for (const auto& [name, entry] : fake.files) {
            if (name.ends_with(".LOG") && name != "BOARD.LOG") logs.push_back(name);
        }
        if (c.log.empty()) {
            EXPECT_TRUE(logs.empty()) << ::testing::PrintToString(logs);
            EXPECT_NE(fake.fileText("BOARD.LOG").find(" -- Turned away: all "), std::string::npos);
            EXPECT_TRUE(fake.line.ends_with("All nodes are in use. Please call again later.\r\n")) << printable(fake.line);
            continue;
        }
        ASSERT_EQ(logs, std::vector<std::string>{c.log});
        const std::string log = fake.fileText(c.log);
        EXPECT_EQ(log.substr(0, log.find("\r\n")),
                  "12-22-2026, 10:00:00 -- Zorva started on PORT:" + c.log.substr(0, c.log.find('.')));
    }
}

TEST(Nodes, WhenEveryNodeIsInUseTheCallerIsToldAndTheDoorEnds) {
    for (const bool fromNetwork : {true, false}) {
        FakePlatform fake;
        install(fake);
        fake.tail = "PORT:1 NODES:2 CHARSET:AUTO";
        fake.address = fromNetwork ? address : "";
        fake.nodesHeld = {"1.LCK", "2.LCK"};
        fake.answersAnsi = true;
        runSession(fake);
        const std::string busy = "All nodes are in use. Please call again later.\r\n";
        EXPECT_TRUE(fake.line.ends_with(busy)) << printable(fake.line);
        EXPECT_EQ(fake.line.find("ZORVA"), std::string::npos) << "no logo: " << printable(fake.line);
        EXPECT_TRUE(fake.console.ends_with(busy)) << printable(fake.console);
        EXPECT_EQ(fake.diagnostics, "all 2 nodes are in use: the caller" +
                                        (fromNetwork ? " from " + address : std::string()) +
                                        " is told to call again later\n");
        // No node, no log of its own: the board's log has the caller, and
        // the line is released in order after the end pause.
        EXPECT_EQ(fake.fileText("BOARD.LOG"), "12-22-2026, 10:00:00 -- Turned away: all 2 nodes in use" +
                                                  (fromNetwork ? "; a caller from " + address : std::string()) +
                                                  "\r\n");
        for (const auto& [name, file] : fake.files) {
            EXPECT_TRUE(!name.ends_with(".LOG") || name == "BOARD.LOG") << name;
        }
        EXPECT_EQ(fake.calls.back(), "cursor 23 1");
        EXPECT_NE(std::find(fake.calls.begin(), fake.calls.end(), "deinitialise 0"), fake.calls.end());
        EXPECT_FLOAT_EQ(fake.clock, 36003);
    }
}

// The board's log beside the node logs, under the LOGFILE prefix; one that
// cannot be written is told, and the caller is told all the same.
TEST(Nodes, TheBoardLogTakesEveryCallerTurnedAway) {
    for (const bool writable : {true, false}) {
        FakePlatform fake;
        install(fake);
        fake.fileText("ZORVA.CFG") = dosLines({"LOGFILE C:\\LOGS\\Z", "LOGO LOGO.TXT", "LANGUAGE english"});
        fake.fileText("C:\\LOGS\\ZBOARD.LOG") = "12-21-2026, 23:00:00 -- Turned away: all 1 nodes in use\r\n";
        if (!writable) fake.files["C:\\LOGS\\ZBOARD.LOG"].openError = 70;
        fake.tail = "PORT:1 NODES:1";
        fake.nodesHeld = {"C:\\LOGS\\Z1.LCK"};
        runSession(fake);
        EXPECT_TRUE(fake.line.ends_with("All nodes are in use. Please call again later.\r\n"));
        const std::string& board = fake.fileText("C:\\LOGS\\ZBOARD.LOG");
        if (writable) {
            EXPECT_TRUE(board.ends_with("\r\n12-22-2026, 10:00:00 -- Turned away: all 1 nodes in use\r\n")) << board;
        } else {
            EXPECT_NE(fake.diagnostics.find("the board log C:\\LOGS\\ZBOARD.LOG: permission denied (error 70); the "
                                            "caller turned away is not recorded there\n"),
                      std::string::npos)
                << fake.diagnostics;
        }
    }
}

TEST(Nodes, ANodeLockThatCannotBeMadeIsToldAndEndsBeforeAnythingIsLogged) {
    FakePlatform fake;
    install(fake);
    fake.tail = "PORT:1 NODES:4";
    fake.nodesHeld = {"1.LCK"};
    fake.addFile("2.LCK", "");
    fake.files["2.LCK"].openError = 70;
    runSession(fake);
    EXPECT_EQ(fake.diagnostics, "the node lock 2.LCK: permission denied (error 70 at 300)\n");
    for (const auto& [name, file] : fake.files) EXPECT_FALSE(name.ends_with(".LOG")) << name;
    EXPECT_EQ(fake.line, "This door is out of order right now. The sysop has been told.\r\n");
    // The third node is not tried.
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "hold 3.LCK"), 0);
}

// A terminal that answers the cursor report of the probe speaks ANSI: the
// session starts with colour on, as with /ANSI, once the line has started.
TEST(Nodes, ACallerWhoseTerminalAnswersTheProbeStartsWithColour) {
    struct Case {
        const char* tail;
        bool answers;
        bool colour;
    };
    const Case cases[] = {
        {"PORT:1 CHARSET:AUTO", true, true},
        {"PORT:1 CHARSET:AUTO", false, false},
        {"PORT:1 CHARSET:AUTO /ANSI", true, true},
        {"PORT:1 /ANSI", false, true},
        // A local session has no line and no probe.
        {"CHARSET:AUTO", true, false},
    };
    for (const auto& c : cases) {
        FakePlatform fake;
        install(fake);
        fake.tail = c.tail;
        fake.answersAnsi = c.answers;
        fake.type(" ");
        fake.type("!\r");
        fake.typeLocal(" ");
        fake.typeLocal("!\r");
        runSession(fake);
        // The logo comes after the driver has started; the main screen that
        // follows it clears in colour.
        const std::string& shown = c.tail[0] == 'P' ? fake.line : fake.console;
        const auto logo = shown.find("*** ZORVA ***");
        ASSERT_NE(logo, std::string::npos) << c.tail;
        EXPECT_EQ(shown.find("\x1b[2J", logo) != std::string::npos, c.colour) << c.tail << ": " << printable(shown);
        EXPECT_EQ(shown.find("\x1b[2J") > logo, true) << c.tail;
        EXPECT_EQ(fake.fileText(c.tail[0] == 'P' ? "1.LOG" : "0.LOG").find('\x1b'), std::string::npos);
    }
}

}  // namespace
}  // namespace zorva::testing
