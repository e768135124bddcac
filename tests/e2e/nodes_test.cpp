// The nodes of a board, end to end: doors started at once for callers of
// one board (NODES:2) each take a node of their own and write its log; a
// caller who finds every node in use is told so, and recorded in the
// board's log; a node whose door was
// killed with SIGKILL is free again.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "e2e/door_session.h"

namespace zorva::testing::e2e {
namespace {

// One caller of the board: a door on a loopback connection of its own.
class BoardCaller {
public:
    BoardCaller(const fs::path& installation, const fs::path& errors) : errors_(errors) {
        LoopbackConnection connection = connectLoopback();
        Launch launch;
        launch.program = ZORVA_BINARY;
        launch.arguments = {"PORT:1", "NODES:2", "TIME:5"};
        launch.directory = installation;
        launch.environment = {{"ZORVA_COM1", "fd:3"}};
        launch.descriptors = {{connection.door.get(), 3}};
        launch.standardError = errors;
        door_ = std::make_unique<Process>(launch);
        caller_ = Caller(std::move(connection.caller));
    }

    Caller& caller() { return caller_; }
    Process& door() { return *door_; }
    std::string errors() const { return readFile(errors_); }

private:
    fs::path errors_;
    std::unique_ptr<Process> door_;
    Caller caller_;
};

TEST(E2eNodes, CallersOfOneBoardTakeNodesOfTheirOwnAndAKilledDoorsNodeIsFreeAgain) {
    TempDir dir;
    const fs::path home = dir.path() / "BBS";
    writeInstallation(home, {});
    const auto log = [&](int node) { return readFile(home / ("ZORVA" + std::to_string(node) + ".LOG")); };
    const std::string peer = "a caller from 127\\.0\\.0\\.1 port [0-9]+\n";

    // Two callers at once, each on a node and a log of its own.
    BoardCaller first(home, dir.path() / "first.err");
    ASSERT_TRUE(first.caller().expect(anyKey));
    BoardCaller second(home, dir.path() / "second.err");
    ASSERT_TRUE(second.caller().expect(anyKey));
    EXPECT_TRUE(std::regex_match(first.errors(), std::regex("zorva: node 1 of 2: " + peer))) << first.errors();
    EXPECT_TRUE(std::regex_match(second.errors(), std::regex("zorva: node 2 of 2: " + peer))) << second.errors();
    EXPECT_EQ(occurrences(log(1), " -- Zorva started on PORT:1\r\n"), 1U) << log(1);
    EXPECT_EQ(occurrences(log(2), " -- Zorva started on PORT:2\r\n"), 1U) << log(2);

    // A third finds both in use: a short text, and the door ends in order.
    BoardCaller third(home, dir.path() / "third.err");
    EXPECT_TRUE(third.caller().expect("All nodes are in use. Please call again later.\r\n"));

    // The first door is killed, with no chance to clean up: its node is free
    // for the next caller all the same.
    first.door().signal(SIGKILL);
    EXPECT_EQ(first.door().waitForExit(patience), std::optional<int>(128 + SIGKILL));
    BoardCaller fourth(home, dir.path() / "fourth.err");
    ASSERT_TRUE(fourth.caller().expect(anyKey));
    EXPECT_TRUE(std::regex_match(fourth.errors(), std::regex("zorva: node 1 of 2: " + peer))) << fourth.errors();

    // The two leave at once, while the third door ends.
    for (BoardCaller* caller : {&second, &fourth}) caller->caller().send(" ");
    for (BoardCaller* caller : {&second, &fourth}) ASSERT_TRUE(caller->caller().expect(mainPrompt));
    for (BoardCaller* caller : {&second, &fourth}) caller->caller().send("!\r");
    for (BoardCaller* caller : {&second, &fourth}) {
        EXPECT_TRUE(caller->caller().expect(goodbye));
        caller->caller().readUntilGone(patience);
        EXPECT_EQ(caller->door().waitForExit(patience), std::optional<int>(0));
    }
    third.caller().readUntilGone(patience);
    EXPECT_EQ(third.door().waitForExit(patience), std::optional<int>(0));
    EXPECT_TRUE(std::regex_match(third.errors(),
                                 std::regex("zorva: all 2 nodes are in use: the caller from 127\\.0\\.0\\.1 "
                                            "port [0-9]+ is told to call again later\n")))
        << third.errors();
    EXPECT_EQ(third.caller().received().find("ZORVA"), std::string::npos) << printable(third.caller().received());
    // The board's log beside the node logs has the caller turned away.
    EXPECT_TRUE(std::regex_match(readFile(home / "ZORVABOARD.LOG"),
                                 std::regex("[0-9]{2}-[0-9]{2}-[0-9]{4}, [0-9:]{8} -- Turned away: all 2 nodes in use; "
                                            "a caller from 127\\.0\\.0\\.1 port [0-9]+\r\n")))
        << readFile(home / "ZORVABOARD.LOG");

    EXPECT_EQ(occurrences(log(1), " -- Zorva started on PORT:1\r\n"), 2U) << log(1);
    EXPECT_EQ(occurrences(log(1), " -- Logged off\r\n"), 1U) << log(1);
    EXPECT_EQ(occurrences(log(2), " -- Logged off\r\n"), 1U) << log(2);
    EXPECT_FALSE(fs::exists(home / "ZORVA3.LOG"));
    EXPECT_TRUE(fs::exists(home / "ZORVA1.LCK") && fs::exists(home / "ZORVA2.LCK"));
}

}  // namespace
}  // namespace zorva::testing::e2e
