// A caller over SSH: the time from ssh's start to the logo's prompt through
// the README's door start, against sshd whose ForceCommand is `cat` of the
// same first screen; then a Zmodem download over SSH, against lrzsz's
// sender alone over the same kind of channel. Two sshd on 127.0.0.1, each with a configuration of its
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

    // The limit of the door's start: sshd running `cat` of `screen`.
    testing::SshServer& cat(const std::string& screen) {
        const fs::path file = dir_.path() / "first-screen";
        testing::writeFile(file, screen);
        const fs::path contrib = fs::path(ZORVA_SOURCE_DIR) / "contrib" / "ssh";
        cat_ = std::make_unique<testing::SshServer>(
            dir_.path() / "cat", testing::sshAccountLines(contrib, "/bin/cat " + file.string(),
                                                          dir_.path() / "cat/authorized_keys"));
        return *cat_;
    }

private:
    testing::TempDir dir_;
    fs::path home_;
    std::unique_ptr<testing::SshServer> door_;
    std::unique_ptr<testing::SshServer> alone_;
    std::unique_ptr<testing::SshServer> cat_;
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

// --- connect to logo ----------------------------------------------------------------

constexpr int connectRuns = 9;

struct Arrival {
    std::string problem;
    double milliseconds = 0;  // from ssh's start to the prompt for a key
    std::string screen;       // what came, up to the prompt
};

// ssh's start to the logo's prompt; `probed`: the door's probe of
// CHARSET:AUTO comes first and is answered as a UTF-8 terminal does.
Arrival logo(testing::SshServer& server, bool probed) {
    Arrival arrival;
    SshCall call(server);
    if (probed) {
        if (!call.caller.expect("\x1b[6n", Seconds(10.0))) {
            arrival.problem = "no probe from the door";
            return arrival;
        }
        call.caller.send("\x1b[1;1R");
    }
    if (!call.caller.expect(testing::english::anyKey, Seconds(10.0))) {
        arrival.problem = "no prompt for a key";
        return arrival;
    }
    arrival.milliseconds = millisecondsBetween(call.ssh->startedAt(), call.caller.arrivedAt());
    const std::string& received = call.caller.received();
    arrival.screen = received.substr(0, received.find(testing::english::anyKey) + testing::english::anyKey.size());
    return arrival;
}

// The door and the limit by turns, so that a machine busy with something
// else for a moment weighs on both alike; a first call through the door,
// not counted, gives the screen the limit sends.
void connectToLogo(Boards& boards) {
    Table table("ZORVA over SSH: connect to logo, ssh started to the prompt for a key (ssh -tt, 127.0.0.1)");
    std::vector<double> door, cat;
    const Arrival first = logo(boards.door(), true);
    std::string problem = first.problem.empty() ? "" : "through the door: " + first.problem;
    testing::SshServer* limit = nullptr;
    if (problem.empty()) {
        limit = &boards.cat(first.screen);
        if (!limit->listening()) problem = "sshd with cat did not start";
    }
    for (int n = 0; n < connectRuns && problem.empty(); ++n) {
        const Arrival through = logo(boards.door(), true);
        const Arrival alone = logo(*limit, false);
        if (!through.problem.empty()) problem = "through the door: " + through.problem;
        if (!alone.problem.empty()) problem = "cat: " + alone.problem;
        door.push_back(through.milliseconds);
        cat.push_back(alone.milliseconds);
    }
    const std::string medianOf = " (median of " + std::to_string(connectRuns) + ")";
    if (!problem.empty()) {
        table.notRun("connect to logo over SSH", problem, "");
    } else {
        table.note("sshd, ForceCommand cat of the door's first screen" + medianOf, fixed(median(cat), 1) + " ms");
        table.note("the README's zorva-ssh (CHARSET:AUTO, its probe answered)" + medianOf,
                   fixed(median(door), 1) + " ms");
        table.note("door / cat", fixed(median(door) / median(cat), 2) + " x");
    }
    table.print();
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
    connectToLogo(boards);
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
