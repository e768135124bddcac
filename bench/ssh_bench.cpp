// A Zmodem download over SSH, against lrzsz's sender alone over the same
// kind of channel. Two sshd on 127.0.0.1, each with a configuration of its
// own: one with the README's block for SSH callers (its ForceCommand the
// README's door start, the door on the channel's terminal with
// CHARSET:AUTO), one whose ForceCommand is `sz -b` of the same file (its
// standard error on /dev/null, as the door gives it). The
// caller is the ssh client on a pseudo-terminal, with lrzsz's receiver on
// the master side once the sender's first header has come. Both are timed
// from that header until the receiver has closed the received file, so the
// door's start and its screens do not count.
//
// Usage: zorva_bench_ssh [path of zorva [path of zorva-lrzsz]]
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "harness.h"
#include "support/ssh_server.h"

namespace zorva::bench {
namespace {

namespace fs = std::filesystem;

DownloadPrograms programs;

// The installation, the README's door start for it and both servers.
class Boards {
public:
    explicit Boards(const std::string& item) {
        const fs::path home = dir_.path() / "zorva";
        writeDownloadInstallation(home, "ZORVA SSH benchmark", programs.bridge, item);
        home_ = home;

        const fs::path contrib = fs::path(ZORVA_SOURCE_DIR) / "contrib" / "ssh";
        const fs::path script = dir_.path() / "zorva-ssh";
        testing::writeSshDoorStart(contrib, script, home, programs.zorva);
        door_ = std::make_unique<testing::SshServer>(
            dir_.path() / "door",
            testing::sshAccountLines(contrib, script.string(), dir_.path() / "door/authorized_keys"));
        // sz tells its progress on standard error when that is a terminal, and
        // on the channel's terminal those words would garble the transfer: the
        // door gives its transfer program /dev/null there, and so does this.
        const std::string sendAlone = programs.sender + " -b " + downloadItemPath(home).string() + " 2>/dev/null";
        alone_ = std::make_unique<testing::SshServer>(
            dir_.path() / "alone", testing::sshAccountLines(contrib, sendAlone, dir_.path() / "alone/authorized_keys"));
    }

    testing::SshServer& door() { return *door_; }
    testing::SshServer& alone() { return *alone_; }
    const fs::path& home() const { return home_; }

private:
    testing::TempDir dir_;
    fs::path home_;
    std::unique_ptr<testing::SshServer> door_;
    std::unique_ptr<testing::SshServer> alone_;
};

struct TransferRun {
    bool ok = false;
    std::string problem;
    double transferMilliseconds = 0;  // first Zmodem header to the received file closed
};

// The caller's ssh on a pseudo-terminal, a slave held for the whole run.
struct SshCall {
    explicit SshCall(const testing::SshServer& server) : held(terminal.openSlave()) {
        ssh = server.call(terminal, "/dev/null");
        caller = Caller(terminal.takeMaster());
    }
    ~SshCall() { ssh->kill(); }
    PseudoTerminal terminal;
    Fd held;
    std::unique_ptr<Process> ssh;
    Caller caller;
};

// The receiver on the master once the first header is there, until it has
// closed the received file.
void receive(Caller& line, const std::string& expected, TransferRun& run) {
    Reception reception;
    run.ok = receiveZmodem(line, programs.receiver, expected, reception);
    run.problem = reception.problem;
    run.transferMilliseconds = reception.transferMilliseconds;
}

TransferRun senderAlone(Boards& boards, const std::string& item) {
    TransferRun run;
    SshCall call(boards.alone());
    receive(call.caller, item, run);
    return run;
}

TransferRun throughTheDoor(Boards& boards, const std::string& item) {
    TransferRun run;
    SshCall call(boards.door());
    // The door's probe of CHARSET:AUTO, answered as a UTF-8 terminal does.
    if (!call.caller.expect("\x1b[6n", Seconds(10.0))) {
        run.problem = "no probe from the door";
        return run;
    }
    call.caller.send("\x1b[1;1R");
    if (run.problem = walkToZmodem(call.caller, Seconds(10.0)); !run.problem.empty()) return run;
    receive(call.caller, item, run);
    return run;
}

int benchmark() {
    std::cout << "zorva_bench_ssh: " << programs.zorva << " with " << programs.bridge << "\nlrzsz: " << programs.sender
              << " and " << programs.receiver << "\n(about 30 seconds)" << std::endl;
    const std::string item = randomItem();
    Boards boards(item);
    Table table("ZORVA over SSH: Zmodem of 1 MiB of random bytes to lrzsz's rz through sshd and ssh");
    if (!boards.door().listening() || !boards.alone().listening()) {
        table.notRun("Zmodem time over SSH through the door / sz alone over SSH", "sshd did not start", "<= 1.20 x");
        table.print();
        return 1;
    }
    std::vector<double> alone, door;
    std::string problem;
    for (int n = 0; n < downloadRuns && problem.empty(); ++n) {
        const TransferRun a = senderAlone(boards, item);
        if (!a.ok) {
            problem = "sz alone: " + a.problem;
            break;
        }
        const TransferRun d = throughTheDoor(boards, item);
        if (!d.ok) {
            problem = "through the door: " + d.problem;
            break;
        }
        alone.push_back(a.transferMilliseconds);
        door.push_back(d.transferMilliseconds);
    }
    const std::string ratioFigure = "Zmodem time over SSH through the door / sz alone over SSH";
    if (!problem.empty()) {
        table.add(ratioFigure, problem, "<= 1.20 x", false);
    } else {
        const double a = median(alone);
        const double d = median(door);
        const std::string medianOf = " (median of " + std::to_string(downloadRuns) + ")";
        table.note("sz -b alone as the ForceCommand, first header to the file received" + medianOf, downloadFigure(a));
        table.note("door (the README's zorva-ssh) + zorva-lrzsz + sz, first header to the file received" + medianOf,
                   downloadFigure(d));
        table.note("received files byte-identical", "yes");
        table.add(ratioFigure, fixed(d / a, 3) + " x", "<= 1.20 x", d / a <= 1.2);
    }
    table.print();
    return 0;
}

}  // namespace
}  // namespace zorva::bench

int main(int argc, char** argv) {
    using namespace zorva::bench;
    if (int exitCode = 0;
        !findDownloadPrograms(argc, argv, ZORVA_BINARY, ZORVA_BRIDGE, "zorva_bench_ssh", programs, exitCode)) {
        return exitCode;
    }
    if (const std::string missing = zorva::testing::sshMissing(); !missing.empty()) {
        std::cout << "zorva_bench_ssh: " << missing << std::endl;
        return 0;
    }
    try {
        return benchmark();
    } catch (const std::exception& failure) {
        std::cerr << "zorva_bench_ssh: " << failure.what() << '\n';
        return 1;
    }
}
