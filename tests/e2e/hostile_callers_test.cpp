// Callers who try to take a node down, against the real binary on a telnet
// line (telnet:fd:3, a loopback TCP connection whose far end the test holds
// raw): each case is bounded in time and asserts its bound, the node's
// peak memory, its end, and nothing of the stream typed into an answer.
#include <csignal>
#include <cstdio>

#include "e2e/door_session.h"
#include "support/hostile_caller.h"

namespace zorva::testing::e2e {
namespace {

// The most memory a node may take, whatever its caller sends.
constexpr long nodeKilobytes = 8 * 1024;
// Garbage as fast as a caller on a fast link sends it; the sanitizers' build
// reads far slower, and would still be reading what the kernel holds.
constexpr double garbageRate = sanitizedBuild ? 1e6 : 10e6;
// The door's own ending after its limit: the ending text's second, the end
// pause and the release of the line, with room for a loaded machine.
constexpr Seconds endingSlack{10.0};

struct Hostile {
    const char* name;
    std::string time;          // the TIME: of the command line
    int timeout;               // the TIMEOUT of the configuration
    bool longLogo;             // a logo far more than the connection holds
    Seconds limit;             // when the session's limit comes, from the start of the stream
    // What the caller does before the stream, on the way to where it begins.
    std::function<bool(Caller&)> before;
    // One piece of the stream; none for a caller who does nothing more.
    std::function<std::function<void()>(DoorSession&)> stream;
    std::string lastEvent;     // the log's last line
    // What must hold once the door has ended, of what the caller received
    // after the stream began, and of the door's session.
    std::function<void(const std::string& received, const DoorSession& session)> check;
};

TEST(E2eHostileCallers, NoCallerExhaustsOrHoldsANode) {
    const std::vector<Hostile> cases = {
        {"the option storm, never reading", "TIME:30", 1, false, Seconds{1.0}, nullptr,
         [](DoorSession& session) {
             return [socket = session.caller().descriptor(), storm = optionRequests(65536),
                     offset = std::size_t{0}]() mutable {
                 offset = sendWhatGoes(socket, storm, offset);
                 if (offset == storm.size()) offset = 0;
             };
         },
         " -- Are you asleep?", nullptr},
        {"a subnegotiation of 20,000 bytes", "TIME:30", 30, false, Seconds{0.0},
         [](Caller& caller) {
             if (!reachMainPrompt(caller)) return false;
             caller.skipReceived();
             caller.send(subnegotiation(20000, 'x') + "!\r");
             return caller.expect(goodbye, Seconds{10.0});
         },
         nullptr, loggedOff,
         [](const std::string& received, const DoorSession& session) {
             // Neither echoed nor typed: the answer was the leave command.
             EXPECT_EQ(received.find("xxx"), std::string::npos);
             EXPECT_EQ(received.find("XXX"), std::string::npos);
             // The sysop hears of it.
             EXPECT_NE(session.errors().find("zorva: the caller's telnet client sent a subnegotiation longer than "
                                             "16384 bytes: it is skipped up to its end\n"),
                       std::string::npos)
                 << session.errors();
         }},
        {"a reader who stops, TIME:1 and TIMEOUT 2", "TIME:1", 2, true, Seconds{2.0}, nullptr, nullptr,
         " -- Are you asleep?", nullptr},
        {"a reader who stops, then SIGTERM", "TIME:30", 300, true, Seconds{0.5}, nullptr,
         [](DoorSession& session) {
             const auto start = Clock::now();
             return [&session, start, sent = false]() mutable {
                 if (!sent && Clock::now() - start >= Seconds{0.5}) {
                     session.door().signal(SIGTERM);
                     sent = true;
                 }
             };
         },
         endedBySystem, nullptr},
        // Every byte but a line end, so the caller stays at one prompt, whose
        // idle time ends the call, and the stream is what the door reads.
        {"garbage at 10 MB/s (1 MB/s with the sanitizers) for 2 seconds, never a line end", "TIME:30", 3, false,
         Seconds{3.0}, nullptr,
         [](DoorSession& session) {
             const auto start = Clock::now();
             return [&session, start, garbage = std::make_shared<GarbageStream>(garbageRate, 14, "\r\n")]() {
                 if (Clock::now() - start < Seconds{2.0}) garbage->sendDue(session.caller().descriptor());
                 session.caller().drain();
             };
         },
         " -- Are you asleep?", nullptr},
    };
    inParallel(cases, [](const Hostile& c) {
        SessionOptions options;
        options.line = Line::inheritedSocket;
        options.lineValue = "telnet:fd:3";
        options.arguments = {"PORT:1", c.time};
        if (c.longLogo) {
            options.socketBuffers = 16384;
            options.installation.logo.clear();
            for (int line = 0; line < 5000; ++line) {
                options.installation.logo.push_back("Line " + std::to_string(line) + std::string(70, '.'));
            }
        }
        options.changeInstallation = [timeout = c.timeout](const fs::path& installation) {
            std::string configuration = readFile(installation / "ZORVA.CFG");
            const auto at = configuration.find("TIMEOUT 300");
            configuration.replace(at, 11, "TIMEOUT " + std::to_string(timeout));
            writeFile(installation / "ZORVA.CFG", configuration);
        };
        DoorSession session(options);
        if (c.before) {
            ASSERT_TRUE(c.before(session.caller()));
        }
        const auto start = Clock::now();
        const std::function<void()> step = c.stream ? c.stream(session) : std::function<void()>();
        const HostileOutcome outcome = watchHostileCall(session.door(), c.limit + endingSlack + Seconds{10.0}, step);
        ASSERT_EQ(outcome.exit, std::optional<int>(0)) << "standard error: " << session.errors();
        const Seconds took = outcome.endedAt - start;
        EXPECT_LE(took.count(), (c.limit + endingSlack).count()) << "the node outlived its limit";
        if (c.lastEvent == endedBySystem) {
            EXPECT_LE(took.count(), (c.limit + grace).count()) << "the grace of a signal";
        }
        std::printf("[ hostile ] %s: peak %ld KB, ended %.2f s after the stream began (limit %.1f s)%s\n", c.name,
                    outcome.peakKilobytes, took.count(), c.limit.count(),
                    sanitizedBuild ? "; sanitizers: memory not held to the bound" : "");
        if (!sanitizedBuild) {
            EXPECT_GT(outcome.peakKilobytes, 0);
            EXPECT_LT(outcome.peakKilobytes, nodeKilobytes) << "peak memory (VmHWM) in KB";
        }
        const auto events = session.logEvents();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.front(), started);
        if (!c.lastEvent.empty()) {
            EXPECT_EQ(events.back(), c.lastEvent);
        }
        for (const auto& event : events) EXPECT_EQ(event.find("malformed"), std::string::npos) << event;
        if (c.check) {
            session.caller().drain();
            c.check(std::string(session.caller().unexpected()), session);
        }
    });
}

}  // namespace
}  // namespace zorva::testing::e2e
