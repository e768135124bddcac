// Hostile callers against the real program on a telnet line (telnet:fd:3, a
// loopback TCP connection whose far end the benchmark holds raw), side by
// side with a plain caller: each node's peak memory (VmHWM) under each
// stream, and the time from a stalled caller's limit (the idle time, the
// time limit) to the node's end, and the share of a core that a caller who
// sends keys asking for screens as fast as the line takes them costs the
// node (which the systemd unit's CPUQuota= bounds). All callers run at
// once; the time limit's case takes its minute.
//
// Usage: zorva_bench_hostile [path of zorva]
#include <sys/socket.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "support/english.h"
#include "support/fixtures.h"
#include "support/hostile_caller.h"
#include "support/pty_caller.h"

namespace zorva::bench {
namespace {

using testing::GarbageStream;
using testing::HostileOutcome;
using testing::LoopbackConnection;
using testing::TempDir;
using testing::dosLines;
using testing::writeFile;
namespace fs = std::filesystem;

// The ceiling for a node's peak memory, 8 * 1024 = 8192 KB. The comparison in run() is strict, so
// 8191 passes and 8192 fails, and a peak of 0 or less fails too.
constexpr long nodeKilobytes = 8 * 1024;
// What the door's own ending may add to a limit: the ending text's second,
// the end pause of three and the release of the line's second.
constexpr double endingSeconds = 5.5;

// One row of the comparison. The cases are filled in by position, so a new or moved field has to
// be carried through every push_back in run().
struct Case {
    std::string name;
    // TIME: counts minutes, while TIMEOUT and limitSeconds count seconds: the idle cases pair
    // TIMEOUT 2 with a limit of 2, and the time limit's case pairs TIME:1 with 60.
    std::string time;     // TIME: of the command line
    int timeout;          // TIMEOUT of the configuration
    bool longLogo;        // more than the connection holds, with small socket buffers
    double limitSeconds;  // from the door's start to its limit; < 0: none (the caller ends the call)
    // The caller before the stream (true when it got there), and one piece of the stream.
    std::function<bool(Caller&)> before;
    // A factory, called once when `before` has succeeded. The function it returns keeps the state
    // of the stream, such as an offset or a start time, so that state begins with the stream and
    // not when the table of cases is built.
    std::function<std::function<void()>(Caller&)> stream;
};

// The door of the case a thread runs, for the streams that watch it.
thread_local pid_t streamDoor = 0;
// The flood's door: its CPU time at the stream's start and end.
struct CpuWatch {
    double startSeconds = -1;
    double endSeconds = -1;
    Clock::time_point startedAt{};
    Clock::time_point endedAt{};
    double share() const {
        const double wall = millisecondsBetween(startedAt, endedAt) / 1000.0;
        return startSeconds < 0 || endSeconds < 0 || wall <= 0 ? -1 : (endSeconds - startSeconds) / wall;
    }
};

// Each thread writes one of these and nothing else that is shared. `reached` starts true because a
// case without a `before` has no screen to get to first.
struct Result {
    HostileOutcome outcome;
    double endedAfterStart = 0;
    bool reached = true;
};

void install(const fs::path& dir, int timeout, bool longLogo) {
    writeFile(dir / "ZORVA.CFG", dosLines({"BANNER ZORVA hostile callers", "LOGFILE HOSTILE", "LOGO LOGO.TXT",
                                           "TIMEOUT " + std::to_string(timeout), "LANGUAGE ENGLISH"}));
    writeFile(dir / "ENGLISH.CMD", testing::englishLanguage({"DB\\ITEMS Items"}));
    writeFile(dir / "HELP.TXT", dosLines({"help", "Help", "Type a keyword."}));
    std::vector<std::string> logo = {"=== ZORVA and its hostile callers ==="};
    if (longLogo) {
        // Each line has 76 to 79 characters before its end, so the logo comes to about 394,000
        // characters, many times the socket buffers that runCase asks for.
        for (int line = 0; line < 5000; ++line) logo.push_back("Line " + std::to_string(line) + std::string(70, '.'));
    }
    writeFile(dir / "LOGO.TXT", dosLines(logo));
    writeFile(dir / "DB/ITEMS/ZORVA.IDX", dosLines({"ITEM.TXT", "ITEM", "The item"}));
    writeFile(dir / "DB/ITEMS/ITEM.TXT", dosLines({"ITEM", "The item", "A line."}));
}

void runCase(const Case& c, Result& result, const std::string& zorva) {
    const TempDir scratch;
    install(scratch.path(), c.timeout, c.longLogo);
    LoopbackConnection connection = testing::connectLoopback();
    if (c.longLogo) {
        const int bytes = 16384;
        ::setsockopt(connection.caller.get(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
        ::setsockopt(connection.door.get(), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    }
    Launch launch;
    launch.program = zorva;
    launch.arguments = {"PORT:1", c.time};
    launch.directory = scratch.path();
    launch.standardOutput = scratch.path() / "console.out";
    launch.standardError = scratch.path() / "console.err";
    launch.descriptors = {{connection.door.get(), 3}};
    launch.environment = {{"ZORVA_COM1", "telnet:fd:3"}};
    Process door(launch);
    connection.door.reset();
    Caller caller(std::move(connection.caller));
    if (c.before && !c.before(caller)) {
        result.reached = false;
        door.kill();
        return;
    }
    streamDoor = door.pid();
    const std::function<void()> step = c.stream ? c.stream(caller) : std::function<void()>();
    const double bound = (c.limitSeconds > 0 ? c.limitSeconds : 10.0) + 60.0;
    result.outcome = testing::watchHostileCall(door, Seconds{bound}, step);
    result.endedAfterStart = millisecondsBetween(door.startedAt(), result.outcome.endedAt) / 1000.0;
}

std::string kilobytes(long value) { return value < 0 ? "?" : std::to_string(value) + " KB"; }

int run(const std::string& zorva) {
    auto reachMainPrompt = [](Caller& caller) {
        if (!caller.expect(testing::english::anyKey, Seconds{20})) return false;
        caller.send(" ");
        return caller.expect(testing::english::mainPrompt, Seconds{20});
    };
    auto leaveAtOnce = [reachMainPrompt](Caller& caller) {
        if (!reachMainPrompt(caller)) return false;
        caller.send("!\r");
        return caller.expect(testing::english::goodbye, Seconds{20});
    };
    std::vector<Case> cases;
    cases.push_back({"a plain caller who leaves at once (the reference)", "TIME:30", 300, false, -1, leaveAtOnce,
                     nullptr});
    cases.push_back({"IAC DO 200 as fast as it goes, never reading (TIMEOUT 2)", "TIME:30", 2, false, 2, nullptr,
                     [](Caller& caller) {
                         return [socket = caller.descriptor(), storm = testing::optionRequests(65536),
                                 offset = std::size_t{0}]() mutable {
                             offset = testing::sendWhatGoes(socket, storm, offset);
                             if (offset == storm.size()) offset = 0;
                         };
                     }});
    cases.push_back({"a subnegotiation of 20,000 bytes, then the leave command", "TIME:30", 300, false, -1,
                     [reachMainPrompt](Caller& caller) {
                         if (!reachMainPrompt(caller)) return false;
                         caller.send(testing::subnegotiation(20000, 'x') + "!\r");
                         return caller.expect(testing::english::goodbye, Seconds{20});
                     },
                     nullptr});
    auto garbage = std::make_shared<GarbageStream>(10e6, 14, "\r\n");
    cases.push_back({"10 MB/s of garbage for 5 s, never a line end, read (TIMEOUT 6)", "TIME:30", 6, false, 6,
                     nullptr, [garbage](Caller& caller) {
                         const auto start = Clock::now();
                         return [&caller, start, garbage]() {
                             if (Clock::now() - start < Seconds{5.0}) garbage->sendDue(caller.descriptor());
                             caller.drain();
                             caller.skipReceived();
                         };
                     }});
    cases.push_back({"a reader who stops in the logo: idle limit (TIMEOUT 3)", "TIME:30", 3, true, 3, nullptr,
                     nullptr});
    cases.push_back({"a reader who stops in the logo: time limit (TIME:1)", "TIME:1", 300, true, 60, nullptr,
                     nullptr});

    auto flood = std::make_shared<CpuWatch>();
    cases.push_back({"keys asking for screens as fast as the line takes them, 5 s (TIMEOUT 8)", "TIME:30", 8, false, -1,
                     reachMainPrompt, [flood](Caller& caller) {
                         const pid_t door = streamDoor;
                         const auto start = Clock::now();
                         flood->startedAt = start;
                         flood->startSeconds = processUse(door).cpuSeconds;
                         // The database menu and back, over and over.
                         const std::string keys = [] {
                             std::string many;
                             while (many.size() < 65536) many += "+\rq\r";
                             return many;
                         }();
                         return [&caller, door, start, flood, keys, offset = std::size_t{0}, done = false]() mutable {
                             caller.drain();
                             caller.skipReceived();
                             if (done) return;
                             if (Clock::now() - start < Seconds{5.0}) {
                                 offset = testing::sendWhatGoes(caller.descriptor(), keys, offset);
                                 if (offset == keys.size()) offset = 0;
                                 return;
                             }
                             flood->endedAt = Clock::now();
                             flood->endSeconds = processUse(door).cpuSeconds;
                             testing::sendWhatGoes(caller.descriptor(), "\r!\r", 0);
                             done = true;
                         };
                     }});

    std::vector<Result> results(cases.size());
    std::vector<std::thread> threads;
    for (std::size_t n = 0; n < cases.size(); ++n) {
        threads.emplace_back([&, n] { runCase(cases[n], results[n], zorva); });
    }
    for (auto& thread : threads) thread.join();

    Table table("Hostile callers on a telnet line (telnet:fd:3 over loopback TCP), one node each, all at once");
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        const Result& r = results[n];
        if (!r.reached) {
            table.notRun(c.name, "the caller did not get where the stream begins", "");
            continue;
        }
        const bool ended = r.outcome.exit == std::optional<int>(0);
        table.add(c.name + ": peak memory (VmHWM)", kilobytes(r.outcome.peakKilobytes),
                  "< " + std::to_string(nodeKilobytes) + " KB",
                  ended && r.outcome.peakKilobytes > 0 && r.outcome.peakKilobytes < nodeKilobytes);
        if (c.limitSeconds > 0) {
            const double afterLimit = r.endedAfterStart - c.limitSeconds;
            table.add(c.name + ": from the limit to the node's end", ended ? fixed(afterLimit, 2) + " s" : "never",
                      "<= " + fixed(endingSeconds, 1) + " s", ended && afterLimit <= endingSeconds);
        } else {
            table.add(c.name + ": the node's end", ended ? fixed(r.endedAfterStart, 2) + " s after its start" : "never",
                      "exit 0", ended);
        }
    }
    table.note("garbage sent in its 5 s", fixed(static_cast<double>(garbage->sent()) / 1e6, 1) + " MB");
    // Unbounded here; under the unit's CPUQuota=25% the kernel holds the
    // node to a quarter of a core whatever it is sent.
    table.note("keys asking for screens: the node's share of a core, unbounded",
               flood->share() < 0 ? "not measured" : fixed(100.0 * flood->share(), 0) + " %");
    table.print();
    return table.allPassed() ? 0 : 1;
}

}  // namespace
}  // namespace zorva::bench

int main(int argc, char** argv) {
    // A node may close the connection while its caller is still sending. With the signal ignored
    // such a write fails with an error instead of ending the whole benchmark.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string zorva = argc > 1 ? argv[1] : ZORVA_BINARY;
    try {
        return zorva::bench::run(zorva);
    } catch (const std::exception& error) {
        std::cerr << "zorva_bench_hostile: " << error.what() << "\n";
        return 1;
    }
}
