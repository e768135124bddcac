// The line around a transfer: the quiet after every transfer. (A transfer
// that outlasts the session's time is ended at its stop moment: the door's
// half in-process, Download.ATransferThatOutlasts..., the program's in
// TransferTest.ADriverStillRunningAtItsStopMoment...)
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/door_session.h"

namespace zorva::testing::e2e {
namespace {

namespace fs = std::filesystem;

// Waits (bounded) until the driver whose process id it noted has ended.
bool driverEnded(const DoorSession& session) {
    if (!waitForFile(session.records() / "pid")) return false;
    const pid_t driver = std::stoi(recorded(session, "pid"));
    for (int look = 0; look < 500; ++look) {
        if (!processExists(driver)) return true;
        ::usleep(10000);
    }
    return false;
}

// After a transfer the caller's receiver is still on the line: the door
// keeps the line quiet until the caller has sent nothing for about a
// second, and what the caller sends meanwhile does not answer the key wait.
TEST(E2eTransferLine, AfterATransferTheCallersBytesDoNotAnswerTheKeyWait) {
    struct Case {
        const char* name;
        Line line;
    };
    const std::vector<Case> cases = {{"a pseudo-terminal by path", Line::pseudoTerminal},
                                     {"a raw socket", Line::inheritedSocket},
                                     {"a telnet line", Line::telnetSocket}};
    inParallel(cases, [](const Case& c) {
        SessionOptions options;
        options.line = c.line;
        // The driver's last bytes, as a sender's end sequence.
        options.driverBehaviour = "printf 'OO'\nexit 0";
        DoorSession session(options);
        Caller& caller = session.caller();
        ASSERT_TRUE(reachMainPrompt(caller));
        ASSERT_TRUE(openItem(caller, "small", 1, 1));
        ASSERT_TRUE(startDownload(caller, "z", smallAnnouncement("Zmodem")));
        ASSERT_TRUE(caller.expectNext("OO"));
        // The receiver's own end, once the driver has ended.
        ASSERT_TRUE(driverEnded(session));
        caller.send("OO");
        ASSERT_TRUE(caller.expect("\r\n\r\n" + anyKey));
        caller.drain(Seconds(0.5));
        EXPECT_EQ(printable(caller.unexpected()), "") << "the caller's bytes answered the key wait";
        caller.send(" ");
        ASSERT_TRUE(caller.expect(listPrompt(1)));
        caller.send("!\r");
        ASSERT_TRUE(caller.expect(goodbye));
        session.finish();
        EXPECT_EQ(session.logEvents(),
                  (std::vector<std::string>{started, used, downloaded("SMALL.BIN"), loggedOff}));
    });
}

}  // namespace
}  // namespace zorva::testing::e2e
