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
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "harness.h"
#include "support/telnet_client.h"

namespace zorva::bench {
namespace {

namespace fs = std::filesystem;

DownloadPrograms programs;

class Installation {
public:
    explicit Installation(const std::string& item) {
        writeDownloadInstallation(dir(), "ZORVA transfer benchmark", programs.bridge, item);
    }
    const fs::path& dir() const { return dir_.path(); }
    fs::path itemPath() const { return downloadItemPath(dir()); }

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

// The receiver on the caller's end; false, and the run's problem, when the
// file did not come whole.
bool receive(Caller& line, const std::string& expected, TransferRun& run, Reception& reception) {
    if (!receiveZmodem(line, programs.receiver, expected, reception)) {
        run.problem = reception.problem;
        return false;
    }
    run.transferMilliseconds = reception.transferMilliseconds;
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
    launch.program = programs.sender;
    launch.arguments = {"-b", installation.itemPath().string()};
    launch.descriptors = {{line.programEnd(), 0}, {line.programEnd(), 1}};
    Process sz(launch);
    Reception reception;
    if (!receive(line.caller(), item, run, reception)) return run;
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
    launch.program = programs.zorva;
    launch.arguments = {"PORT:1", "TIME:30"};
    launch.directory = installation.dir();
    launch.environment = {{"ZORVA_LRZSZ_DIR", fs::path(programs.sender).parent_path().string()}};
    if (kind == LineKind::pseudoTerminal) {
        launch.environment.emplace_back("ZORVA_COM1", line.slavePath());
    } else {
        launch.environment.emplace_back("ZORVA_COM1", "telnet:fd:3");
        launch.descriptors = {{line.programEnd(), 3}};
    }
    Process door(launch);
    if (run.problem = walkToZmodem(line.caller(), Seconds(5.0)); !run.problem.empty()) return run;
    const auto keyAt = Clock::now();
    Reception reception;
    if (!receive(line.caller(), item, run, reception)) return run;
    run.fromKeyMilliseconds = millisecondsBetween(keyAt, reception.headerAt) + run.transferMilliseconds;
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
    for (int n = 0; n < downloadRuns && problem.empty(); ++n) {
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
    const std::string medianOf = " (median of " + std::to_string(downloadRuns) + ")";
    table.note(std::string(telnet ? "sz -b alone on a loopback socket (TCP_NODELAY)" : "sz -b alone") +
                   ", first header to the file received" + medianOf,
               downloadFigure(a));
    table.note(std::string(telnet ? "door on telnet:fd:3 + zorva-lrzsz + sz, rz behind a telnet client"
                                  : "door + zorva-lrzsz + sz") +
                   ", first header to the file received" + medianOf,
               downloadFigure(d));
    table.note(std::string("door") + (telnet ? " on the telnet line" : "") +
                   ", \"Z\" typed to the file received (the 2-second pause included)",
               fixed(median(fromKey), 1) + " ms");
    table.note("received files byte-identical, download logged", logged ? "yes, yes" : "yes, no");
    table.add(ratioFigure, fixed(d / a, 3) + " x", "<= 1.20 x", d / a <= 1.2);
}

int benchmark() {
    std::cout << "zorva_bench_transfer: " << programs.zorva << " with " << programs.bridge
              << "\nlrzsz: " << programs.sender << " and " << programs.receiver << "\n(about 60 seconds)" << std::endl;
    const std::string item = randomItem();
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
    if (int exitCode = 0; !findDownloadPrograms(argc, argv, ZORVA_BINARY, ZORVA_BRIDGE, "zorva_bench_transfer",
                                                programs, exitCode)) {
        return exitCode;
    }
    try {
        return benchmark();
    } catch (const std::exception& failure) {
        std::cerr << "zorva_bench_transfer: " << failure.what() << '\n';
        return 1;
    }
}
