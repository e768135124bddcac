// The door as a BBS host of today starts it: on a pseudo-terminal that is
// all of its standard input, output and error, with a DOOR32.SYS as the
// host writes it and a UTF-8 caller whose bytes the host passes through
// unconverted; or connecting back to the host, which listens on a port and
// waits for its door. The host's node names the door's log, and no notice
// reaches the caller.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/door_session.h"
#include "platform/sysop_notices.h"

namespace zorva::testing::e2e {
namespace {

// As ENiGMA½ writes it: a telnet caller, no handle, minutes left a constant,
// the caller's node last.
void writeHostsDropFile(const fs::path& file, int node) {
    fs::create_directories(file.parent_path());
    writeDosFile(file, {"2", "-1", "115200", "The Test Board", "1", "Ann Caller", "ann", "30", "546", "1",
                        std::to_string(node)});
}

const std::string cheeseTitleUtf8 = "K\xC3\xA4se aus dem Allg\xC3\xA4u";

// What the door told the sysop where standard error is not the sysop's: the
// notices' file beside the logs (ZORVA.ERR, for LOGFILE ZORVA) on a machine
// without a system log; on one with a system log, they are there instead.
std::optional<std::string> noticesBesideTheLogs(const DoorSession& session) {
    if (host::systemLogPresent()) return std::nullopt;
    return readFile(session.installation() / "ZORVA.ERR");
}

void expectNoNoticeFor(const std::string& screen) {
    EXPECT_EQ(screen.find("zorva"), std::string::npos) << printable(screen);
    EXPECT_EQ(screen.find("node 3"), std::string::npos) << printable(screen);
}

TEST(E2eBbsHost, ADoorOnTheHostsPseudoTerminalWithItsDropFileAndAUtf8Caller) {
    SessionOptions options;
    options.line = Line::stdio;
    options.errorsOnLine = true;
    options.arguments = {"PORT:1", "NODES:4", "CHARSET:UTF-8", "DOOR32:NODE3/DOOR32.SYS"};
    options.logNumber = "3";
    options.changeInstallation = [](const fs::path& root) { writeHostsDropFile(root / "node3/door32.sys", 3); };
    DoorSession session(options);
    Caller& caller = session.caller();
    // Colour from the drop file's emulation.
    ASSERT_TRUE(caller.expect("\x1b[31;40m ZORVA"));
    ASSERT_TRUE(reachMainPrompt(caller));
    caller.send("+\r");
    ASSERT_TRUE(caller.expect(menuPrompt));
    caller.send("2\r");
    ASSERT_TRUE(caller.expect(keywordPrompt));
    // The caller types in UTF-8 and the host passes the bytes on as they are.
    caller.send("k\xC3\xA4se\r");
    ASSERT_TRUE(caller.expect(cheeseTitleUtf8));
    ASSERT_TRUE(caller.expect(listPrompt(1)));
    caller.send("1\r");
    ASSERT_TRUE(caller.expect(itemPrompt));
    // The transfer program runs for the host's node.
    caller.send("d\r");
    ASSERT_TRUE(caller.expect(protocolPrompt));
    caller.send("z\r");
    ASSERT_TRUE(caller.expect(anyKey));
    caller.send(" ");
    ASSERT_TRUE(caller.expect(listPrompt(1)));
    caller.send("!\r");
    ASSERT_TRUE(caller.expect(goodbye));
    session.finish();

    const std::vector<std::string> arguments = recordedArguments(session);
    ASSERT_GE(arguments.size(), 2U);
    EXPECT_EQ(arguments[0], "port");
    EXPECT_EQ(arguments[1], "3");
    EXPECT_EQ(session.logEvents(),
              (std::vector<std::string>{" -- Zorva started on PORT:3", " -- used Tools of the trade",
                                        " - Download: DB\\TOOLS\\CHEESE.TXT", loggedOff}));
    EXPECT_FALSE(fs::exists(session.installation() / "ZORVA1.LOG"));
    expectNoNoticeFor(caller.received());
    EXPECT_EQ(session.errors(), "");
    if (const auto notices = noticesBesideTheLogs(session)) {
        EXPECT_NE(notices->find("]: node 3 of 4 (the host's)\n"), std::string::npos) << *notices;
    }
}

// A host that listens on a port of its own and waits for its door to
// connect, and leaves the door's standard error on a terminal it never
// shows anyone: ZORVA_NOTICES=syslog sends the notices where the sysop
// finds them.
TEST(E2eBbsHost, ADoorConnectsToTheHostThatWaitsForIt) {
    enum class End { bye, callerHangsUp, hostCloses };
    struct Case {
        const char* name;
        End end;
        std::vector<std::string> log;
    };
    const std::vector<Case> cases = {
        {"a whole session", End::bye,
         {" -- Zorva started on PORT:2", " -- used " + booksDescription, loggedOff}},
        {"the caller hangs up", End::callerHangsUp, {" -- Zorva started on PORT:2", carrierDropped}},
        {"the host takes the connection and closes it", End::hostCloses,
         {" -- Zorva started on PORT:2", carrierDropped}},
    };
    inParallel(cases, [](const Case& c) {
        SessionOptions options;
        options.line = Line::hostConnection;
        options.arguments = {"PORT:1", "NODES:4", "DOOR32:NODE2/DOOR32.SYS"};
        options.logNumber = "2";
        options.environment = {{"ZORVA_NOTICES", "syslog"}};
        options.changeInstallation = [](const fs::path& root) { writeHostsDropFile(root / "node2/door32.sys", 2); };
        DoorSession session(options);
        Caller& caller = session.caller();
        ASSERT_TRUE(caller.connected()) << "the door did not connect to the host";
        switch (c.end) {
            case End::bye:
                ASSERT_TRUE(reachMainPrompt(caller));
                caller.send("+\r");
                ASSERT_TRUE(caller.expect(menuPrompt));
                caller.send("1\r");
                ASSERT_TRUE(caller.expect(keywordPrompt));
                caller.send("long\r");
                ASSERT_TRUE(caller.expect(listPrompt(1)));
                caller.send("!\r");
                ASSERT_TRUE(caller.expect(goodbye));
                session.finish();
                break;
            case End::callerHangsUp:
                ASSERT_TRUE(reachMainPrompt(caller));
                caller.hangUp();
                session.finish(grace);
                break;
            case End::hostCloses:
                caller.hangUp();
                session.finish(grace);
                break;
        }
        EXPECT_EQ(session.logEvents(), c.log);
        // The host's terminal got the console's copy and no notice.
        EXPECT_EQ(session.console().find("zorva:"), std::string::npos) << printable(session.console());
        if (const auto notices = noticesBesideTheLogs(session)) {
            EXPECT_NE(notices->find("]: node 2 of 4 (the host's): a caller of the host, through its socket at "
                                    "127.0.0.1 port "),
                      std::string::npos)
                << *notices;
        }
    });
}

}  // namespace
}  // namespace zorva::testing::e2e
