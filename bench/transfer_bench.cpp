// A Zmodem download through the door and the bridge, against lrzsz's sender
// alone on the same kind of line. On a pseudo-terminal the caller is
// lrzsz's receiver on the master side. On a telnet line (the door on
// telnet:fd:3, one end of a loopback TCP connection) the caller is a telnet
// client (the tests' TelnetClient, which answers the door's negotiation as
// a real client does) with the receiver on its plain end, against the
// sender alone with the receiver on the two ends of a loopback TCP
// connection. Both paths are timed from the first
// Zmodem header the sender puts on the line until the receiver ends, so the
// door's own start and its screens before the transfer do not count; the
// door's part is what it costs while its driver runs.
//
// Usage: zorva_bench_transfer [path of zorva [path of zorva-lrzsz]]
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "harness.h"
#include "support/telnet_client.h"

namespace zorva::bench {
namespace {

namespace fs = std::filesystem;

constexpr int runs = 9;
constexpr std::size_t fileSize = 1 << 20;
constexpr double transferSeconds = 60.0;
const std::string zmodemHeader = "**\x18" "B";

std::string zorvaBinary;
std::string bridgeBinary;
std::string sender;
std::string receiver;

std::string randomBytes() {
    std::mt19937_64 random(1989);
    std::string bytes(fileSize, '\0');
    for (std::size_t n = 0; n < fileSize; n += 8) {
        const std::uint64_t word = random();
        for (std::size_t b = 0; b < 8; ++b) bytes[n + b] = static_cast<char>((word >> (8 * b)) & 0xFF);
    }
    return bytes;
}

class Installation {
public:
    explicit Installation(const std::string& item) {
        testing::writeDosFile(dir() / "ZORVA.CFG", {
                                                      "BANNER ZORVA transfer benchmark",
                                                      "LOGFILE BENCH",
                                                      "LOGO LOGO.TXT",
                                                      "DSZPATH " + bridgeBinary,
                                                      "TIMEOUT 300",
                                                      "LANGUAGE ENGLISH",
                                                  });
        testing::writeFile(dir() / "ENGLISH.CMD", testing::englishLanguage({"DB\\BENCH Benchmark downloads"}));
        testing::writeFile(dir() / "LOGO.TXT", "");
        testing::writeDosFile(dir() / "HELP.TXT", {"help", "Help", "Type a keyword."});
        testing::writeDosFile(dir() / "DB/BENCH/ZORVA.IDX", {"RANDOM.BIN", "RANDOM DATA", "One megabyte of random bytes"});
        testing::writeFile(dir() / "DB/BENCH/RANDOM.BIN", item);
    }
    const fs::path& dir() const { return dir_.path(); }
    fs::path itemPath() const { return dir() / "DB/BENCH/RANDOM.BIN"; }

private:
    testing::TempDir dir_;
};

// The caller's end of a line, with the slave held for the whole run (see
// harness.h).
struct BenchLine {
    BenchLine() : held(terminal.openSlave()), caller(terminal.takeMaster()) {}
    PseudoTerminal terminal;
    Fd held;
    Caller caller;
};

struct TransferRun {
    bool ok = false;
    std::string problem;
    double transferMilliseconds = 0;     // first Zmodem header to the received file closed
    double fromKeyMilliseconds = 0;      // the "Z" typed to the received file closed (door only)
    bool logged = false;
};

// Starts the receiver on the master once the sender's first header is
// there, and waits until it has closed the received file; checks what
// arrived. The transfer is timed to the close of the file. The receiver is
// left running in `rz`: it still answers the sender's end of the session,
// and once the sender has ended it is not waited for, since the sender alone
// on a pseudo-terminal now and then flushes its own last "OO" away, and the
// receiver then waits out a 10-second timeout. (Through the door the
// sender's end is a socket the door relays, and the "OO" always arrives.)
bool receive(Caller& line, const std::string& expected, TransferRun& run, std::optional<Process>& rz,
             Clock::time_point& headerAt) {
    if (!line.expect(zmodemHeader, Seconds(20.0))) {
        run.problem = "no Zmodem header on the line";
        return false;
    }
    headerAt = line.arrivedAt();
    const testing::TempDir incoming;
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0 || ::inotify_add_watch(watch, incoming.path().c_str(), IN_CLOSE_WRITE) < 0) {
        if (watch >= 0) ::close(watch);
        run.problem = "inotify is not available";
        return false;
    }
    Launch launch;
    launch.program = receiver;
    launch.arguments = {"-b"};
    launch.directory = incoming.path();
    launch.descriptors = {{line.descriptor(), 0}, {line.descriptor(), 1}};
    rz.emplace(launch);
    bool closed = false;
    Clock::time_point closedAt{};
    const auto deadline = Clock::now() + std::chrono::seconds(static_cast<int>(transferSeconds));
    while (!closed && Clock::now() < deadline && rz->running()) {
        pollfd entry{watch, POLLIN, 0};
        if (::poll(&entry, 1, 100) > 0) {
            closedAt = Clock::now();
            alignas(inotify_event) char events[4096];
            closed = ::read(watch, events, sizeof events) > 0;
        } else {
            rz->poll();
        }
    }
    ::close(watch);
    if (!closed) {
        run.problem = rz->running() ? "no file within " + fixed(transferSeconds, 0) + " s"
                                    : "the receiver ended without a file (status " +
                                          std::to_string(rz->status().value_or(-1)) + ")";
        return false;
    }
    run.transferMilliseconds = millisecondsBetween(headerAt, closedAt);
    std::string got;
    for (const auto& entry : fs::directory_iterator(incoming.path())) {
        got = testing::readFile(entry.path());
    }
    if (got != expected) {
        run.problem = "the received file differs (" + std::to_string(got.size()) + " bytes)";
        return false;
    }
    return true;
}

enum class LineKind { pseudoTerminal, telnet };

// The caller's end of the line, and what the program under test gets: on
// a pseudo-terminal the slave (see BenchLine), on a socket its door end.
class CallersLine {
public:
    CallersLine(LineKind kind, bool behindTelnetClient) {
        if (kind == LineKind::pseudoTerminal) {
            pty_.emplace();
            return;
        }
        connection_ = testing::connectLoopback();
        // Both ends send at once, as the door's end does and as telnet
        // clients do: small Zmodem headers do not wait for Nagle's delay.
        const int on = 1;
        for (const int end : {connection_.caller.get(), connection_.door.get()}) {
            ::setsockopt(end, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        }
        if (behindTelnetClient) {
            telnet_ = std::make_unique<testing::TelnetClient>(std::move(connection_.caller),
                                                              testing::TelnetClient::Manner::answering);
            socketCaller_ = Caller(telnet_->takeCallerEnd());
        } else {
            socketCaller_ = Caller(std::move(connection_.caller));
        }
    }
    Caller& caller() { return pty_ ? pty_->caller : socketCaller_; }
    // The program's end of the line.
    int programEnd() const { return pty_ ? pty_->held.get() : connection_.door.get(); }
    const std::string& slavePath() const { return pty_->terminal.slavePath(); }

private:
    std::optional<BenchLine> pty_;
    testing::LoopbackConnection connection_;
    std::unique_ptr<testing::TelnetClient> telnet_;
    Caller socketCaller_;
};

TransferRun senderAlone(const Installation& installation, const std::string& item, LineKind kind) {
    TransferRun run;
    CallersLine line(kind, false);
    Launch launch;
    launch.program = sender;
    launch.arguments = {"-b", installation.itemPath().string()};
    launch.descriptors = {{line.programEnd(), 0}, {line.programEnd(), 1}};
    Process sz(launch);
    Clock::time_point headerAt{};
    std::optional<Process> rz;
    if (!receive(line.caller(), item, run, rz, headerAt)) return run;
    if (sz.waitForExit(Seconds(15.0)) != std::optional<int>(0)) {
        run.problem = "the sender did not end cleanly";
        return run;
    }
    run.ok = true;
    return run;
}

TransferRun throughTheDoor(const Installation& installation, const std::string& item, LineKind kind) {
    TransferRun run;
    std::error_code ignored;
    fs::remove(installation.dir() / "BENCH1.LOG", ignored);
    CallersLine line(kind, true);
    Launch launch;
    launch.program = zorvaBinary;
    launch.arguments = {"PORT:1", "TIME:30"};
    launch.directory = installation.dir();
    launch.environment = {{"ZORVA_LRZSZ_DIR", fs::path(sender).parent_path().string()}};
    if (kind == LineKind::pseudoTerminal) {
        launch.environment.emplace_back("ZORVA_COM1", line.slavePath());
    } else {
        launch.environment.emplace_back("ZORVA_COM1", "telnet:fd:3");
        launch.descriptors = {{line.programEnd(), 3}};
    }
    Process door(launch);
    struct Step {
        const char* prompt;
        const char* answer;
    };
    const Step steps[] = {
        {"Press any key", " "},
        {"[@]ANSI? ", "+\r"},
        {"1....1, [Q]uit? ", "1\r"},
        {"Keyword, [Q]uit, [!]Bye? ", "random\r"},
        {"1....1, [P]revious, [N]ext, [Q]uit, [!]Bye? ", "1\r"},
        {"[D]ownload, [P]revious, [N]ext, [Q]uit, [!]Bye? ", "d\r"},
        {"[Z]modem, [Q]uit? ", "z\r"},
    };
    for (const Step& step : steps) {
        if (!line.caller().expect(step.prompt, Seconds(5.0))) {
            run.problem = std::string("the door did not show \"") + step.prompt + "\"";
            return run;
        }
        line.caller().send(step.answer);
    }
    const auto keyAt = Clock::now();
    Clock::time_point headerAt{};
    std::optional<Process> rz;
    if (!receive(line.caller(), item, run, rz, headerAt)) return run;
    run.fromKeyMilliseconds = millisecondsBetween(keyAt, headerAt) + run.transferMilliseconds;
    // The receiver may read what the door shows after the transfer (it reads
    // ahead for the sender's last bytes), so the log tells that the door took
    // the line back and counted the download: the sender ended cleanly.
    for (int wait = 0; wait < 300 && !run.logged; ++wait) {
        run.logged = testing::readFile(installation.dir() / "BENCH1.LOG").find(" - Download: ") != std::string::npos;
        if (!run.logged) ::usleep(50000);
    }
    door.kill();
    if (!run.logged) {
        run.problem = "no download line in the log within 15 s";
        return run;
    }
    run.ok = true;
    return run;
}

// The figures of one kind of line, added to the table.
void measure(Table& table, const Installation& installation, const std::string& item, LineKind kind) {
    const bool telnet = kind == LineKind::telnet;
    std::vector<double> alone, door, fromKey;
    std::string problem;
    bool logged = true;
    for (int n = 0; n < runs && problem.empty(); ++n) {
        const TransferRun a = senderAlone(installation, item, kind);
        if (!a.ok) {
            problem = "sz alone: " + a.problem;
            break;
        }
        const TransferRun d = throughTheDoor(installation, item, kind);
        if (!d.ok) {
            problem = "through the door: " + d.problem;
            break;
        }
        alone.push_back(a.transferMilliseconds);
        door.push_back(d.transferMilliseconds);
        fromKey.push_back(d.fromKeyMilliseconds);
        logged = logged && d.logged;
    }
    const std::string ratioFigure =
        telnet ? "Zmodem time through a telnet line / sz alone" : "Zmodem time through the door / sz alone";
    if (!problem.empty()) {
        table.add(ratioFigure, problem, "<= 1.20 x", false);
        return;
    }
    const double a = median(alone);
    const double d = median(door);
    const double megabytes = static_cast<double>(fileSize) / 1e6;
    const std::string medianOf = " (median of " + std::to_string(runs) + ")";
    table.note(std::string(telnet ? "sz -b alone on a loopback socket (TCP_NODELAY)" : "sz -b alone") +
                   ", first header to the file received" + medianOf,
               fixed(a, 1) + " ms, " + fixed(megabytes / (a / 1000.0), 2) + " MB/s");
    table.note(std::string(telnet ? "door on telnet:fd:3 + zorva-lrzsz + sz, rz behind a telnet client"
                                  : "door + zorva-lrzsz + sz") +
                   ", first header to the file received" + medianOf,
               fixed(d, 1) + " ms, " + fixed(megabytes / (d / 1000.0), 2) + " MB/s");
    table.note(std::string("door") + (telnet ? " on the telnet line" : "") +
                   ", \"Z\" typed to the file received (the 2-second pause included)",
               fixed(median(fromKey), 1) + " ms");
    table.note("received files byte-identical, download logged", logged ? "yes, yes" : "yes, no");
    table.add(ratioFigure, fixed(d / a, 3) + " x", "<= 1.20 x", d / a <= 1.2);
}

int benchmark() {
    std::cout << "zorva_bench_transfer: " << zorvaBinary << " with " << bridgeBinary << "\nlrzsz: " << sender
              << " and " << receiver << "\n(about 60 seconds)" << std::endl;
    const std::string item = randomBytes();
    const Installation installation(item);
    Table table("ZORVA download: Zmodem of 1 MiB of random bytes to lrzsz's rz, over a pty and a telnet line");
    measure(table, installation, item, LineKind::pseudoTerminal);
    measure(table, installation, item, LineKind::telnet);
    table.print();
    std::cout << (table.allPassed() ? "The transfer targets are met." : "A transfer target is missed.") << std::endl;
    return 0;
}

}  // namespace
}  // namespace zorva::bench

int main(int argc, char** argv) {
    using namespace zorva::bench;
    zorvaBinary = argc > 1 ? argv[1] : ZORVA_BINARY;
    bridgeBinary = argc > 2 ? argv[2] : ZORVA_BRIDGE;
    sender = zorva::testing::findInPath("sz").string();
    receiver = zorva::testing::findInPath("rz").string();
    if (sender.empty()) sender = zorva::testing::findInPath("lsz").string();
    if (receiver.empty()) receiver = zorva::testing::findInPath("lrz").string();
    if (sender.empty() || receiver.empty()) {
        std::cout << "zorva_bench_transfer: lrzsz's sz and rz are not in PATH; install lrzsz (apt-get install lrzsz)"
                  << std::endl;
        return 0;
    }
    for (const std::string& program : {zorvaBinary, bridgeBinary}) {
        if (::access(program.c_str(), X_OK) != 0) {
            std::cerr << "zorva_bench_transfer: cannot run " << program << '\n';
            return 1;
        }
    }
    zorvaBinary = std::filesystem::absolute(zorvaBinary).string();
    bridgeBinary = std::filesystem::absolute(bridgeBinary).string();
    try {
        return benchmark();
    } catch (const std::exception& failure) {
        std::cerr << "zorva_bench_transfer: " << failure.what() << '\n';
        return 1;
    }
}
