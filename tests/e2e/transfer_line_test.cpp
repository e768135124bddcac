// The line around a transfer: the quiet after every transfer. (A transfer
// that outlasts the session's time is ended at its stop moment: the door's
// half in-process, Download.ATransferThatOutlasts..., the program's in
// TransferTest.ADriverStillRunningAtItsStopMoment...)
#include <gtest/gtest.h>
#include <sys/types.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/door_session.h"

namespace zorva::testing::e2e {
namespace {

namespace fs = std::filesystem;

// The sanitizers' allocator keeps what is freed for a while: memory figures
// mean nothing under it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

// The peak resident memory of a process (VmHWM) in kilobytes, or -1.
long peakMemoryKilobytes(pid_t pid) {
    const std::string status = readFile("/proc/" + std::to_string(pid) + "/status");
    const auto at = status.find("VmHWM:");
    return at == std::string::npos ? -1 : std::strtol(status.c_str() + at + 6, nullptr, 10);
}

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
        answerKeyWaitAndLeave(caller);
        session.finish();
        EXPECT_EQ(session.logEvents(),
                  (std::vector<std::string>{started, used, downloaded("SMALL.BIN"), loggedOff}));
    });
}

// A caller on a telnet line who, during a download, sends `IAC DO 200` as
// fast as it can and never reads: the relay answers until what it holds
// for the line reaches its bound, then stops reading the line, so the
// node's memory stays small; the caller's hang-up then ends the transfer
// program and the session as any hang-up does.
TEST(E2eTransferLine, ACallerWhoFloodsTheRelayWithTelnetCommandsDoesNotGrowTheNode) {
    SessionOptions options;
    options.line = Line::inheritedSocket;
    options.lineValue = "telnet:fd:3";  // a raw socket behind which nobody speaks telnet
    options.driverBehaviour = "exec sleep 600";
    DoorSession session(options);
    Caller& caller = session.caller();
    const pid_t driver = startSmallDownload(session);
    ASSERT_GT(driver, 0);
    const long before = peakMemoryKilobytes(session.door().pid());

    const int line = caller.descriptor();
    ::fcntl(line, F_SETFL, ::fcntl(line, F_GETFL) | O_NONBLOCK);
    std::string storm;
    for (int n = 0; n < 8192; ++n) storm += "\xff\xfd\xc8";
    long long sent = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < end) {
        const ssize_t written = ::write(line, storm.data(), storm.size());
        if (written > 0) sent += written;
        else ::usleep(1000);
    }
    const long peak = peakMemoryKilobytes(session.door().pid());
    caller.hangUp();
    session.finish();
    EXPECT_FALSE(processExists(driver)) << "the transfer program is left running";
    if (processExists(driver)) ::kill(driver, SIGKILL);
    EXPECT_EQ(session.logEvents(), (std::vector<std::string>{started, used, carrierDropped}));
    EXPECT_LT(sent, 32LL << 20) << "the door read " << sent << " bytes of commands it could not answer";
    ASSERT_GT(peak, 0);
    std::cout << "  the node's peak memory: " << before << " kB before the flood, " << peak << " kB after "
              << sent << " bytes of it\n";
    if (sanitized) return;
    EXPECT_LT(peak, 8 * 1024) << "kilobytes, after " << sent << " bytes of IAC DO 200";
}

}  // namespace
}  // namespace zorva::testing::e2e
