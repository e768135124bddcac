// A Zmodem download over SSH, against lrzsz's sender alone over the same
// kind of channel. Two sshd on 127.0.0.1, each with a configuration of its
// own: one with the README's block for SSH callers (its ForceCommand the
// README's door start, the door on the channel's terminal with
// CHARSET:AUTO), one whose ForceCommand is `sz -b` of the same file. The
// caller is the ssh client on a pseudo-terminal, with lrzsz's receiver on
// the master side once the sender's first header has come. Both are timed
// from that header until the receiver has closed the received file, so the
// door's start and its screens do not count.
//
// Usage: zorva_bench_ssh [path of zorva [path of zorva-lrzsz]]
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "harness.h"
#include "support/ssh_server.h"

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

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// The installation, the README's door start for it and both servers.
class Boards {
public:
    explicit Boards(const std::string& item) {
        const fs::path home = dir_.path() / "zorva";
        testing::writeDosFile(home / "ZORVA.CFG", {
                                                      "BANNER ZORVA SSH benchmark",
                                                      "LOGFILE BENCH",
                                                      "LOGO LOGO.TXT",
                                                      "DSZPATH " + bridgeBinary,
                                                      "TIMEOUT 300",
                                                      "LANGUAGE ENGLISH",
                                                  });
        testing::writeFile(home / "ENGLISH.CMD", testing::englishLanguage({"DB\\BENCH Benchmark downloads"}));
        testing::writeFile(home / "LOGO.TXT", "");
        testing::writeDosFile(home / "HELP.TXT", {"help", "Help", "Type a keyword."});
        testing::writeDosFile(home / "DB/BENCH/ZORVA.IDX", {"RANDOM.BIN", "RANDOM DATA", "One megabyte of random bytes"});
        testing::writeFile(home / "DB/BENCH/RANDOM.BIN", item);
        home_ = home;

        const fs::path contrib = fs::path(ZORVA_SOURCE_DIR) / "contrib" / "ssh";
        std::string door = testing::readFile(contrib / "zorva-ssh");
        replaceAll(door, "/srv/zorva", home.string());
        replaceAll(door, "/usr/local/bin/zorva", zorvaBinary);
        testing::writeFile(dir_.path() / "zorva-ssh", door);
        fs::permissions(dir_.path() / "zorva-ssh", fs::perms::owner_all | fs::perms::others_read |
                                                       fs::perms::others_exec | fs::perms::group_read |
                                                       fs::perms::group_exec);
        const std::string block = testing::readFile(contrib / "zorva.conf");
        door_ = std::make_unique<testing::SshServer>(dir_.path() / "door", account(block, dir_.path() / "zorva-ssh", "door"));
        alone_ = std::make_unique<testing::SshServer>(
            dir_.path() / "alone", account(block, sender + " -b " + (home / "DB/BENCH/RANDOM.BIN").string(), "alone"));
    }

    testing::SshServer& door() { return *door_; }
    testing::SshServer& alone() { return *alone_; }
    const fs::path& home() const { return home_; }

private:
    std::string account(std::string block, const std::string& command, const std::string& name) const {
        replaceAll(block, "Match User zorva", "Match User " + testing::currentUserName());
        replaceAll(block, "ForceCommand /usr/local/bin/zorva-ssh", "ForceCommand " + command);
        replaceAll(block, "/etc/ssh/zorva_authorized_keys", (dir_.path() / name / "authorized_keys").string());
        return block;
    }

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
// closed the received file (see transfer_bench.cpp for why not its end).
bool receive(Caller& line, const std::string& expected, TransferRun& run) {
    if (!line.expect(zmodemHeader, Seconds(20.0))) {
        run.problem = "no Zmodem header on the line";
        return false;
    }
    const Clock::time_point headerAt = line.arrivedAt();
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
    Process rz(launch);
    bool closed = false;
    Clock::time_point closedAt{};
    const auto deadline = Clock::now() + std::chrono::seconds(static_cast<int>(transferSeconds));
    while (!closed && Clock::now() < deadline && rz.running()) {
        pollfd entry{watch, POLLIN, 0};
        if (::poll(&entry, 1, 100) > 0) {
            closedAt = Clock::now();
            alignas(inotify_event) char events[4096];
            closed = ::read(watch, events, sizeof events) > 0;
        } else {
            rz.poll();
        }
    }
    ::close(watch);
    if (!closed) {
        run.problem = "no file within " + fixed(transferSeconds, 0) + " s";
        return false;
    }
    run.transferMilliseconds = millisecondsBetween(headerAt, closedAt);
    std::string got;
    for (const auto& entry : fs::directory_iterator(incoming.path())) got = testing::readFile(entry.path());
    if (got != expected) {
        run.problem = "the received file differs (" + std::to_string(got.size()) + " bytes)";
        return false;
    }
    run.ok = true;
    return true;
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
        if (!call.caller.expect(step.prompt, Seconds(10.0))) {
            run.problem = std::string("the door did not show \"") + step.prompt + "\"";
            return run;
        }
        call.caller.send(step.answer);
    }
    receive(call.caller, item, run);
    return run;
}

int benchmark() {
    std::cout << "zorva_bench_ssh: " << zorvaBinary << " with " << bridgeBinary << "\nlrzsz: " << sender << " and "
              << receiver << "\n(about 30 seconds)" << std::endl;
    const std::string item = randomBytes();
    Boards boards(item);
    Table table("ZORVA over SSH: Zmodem of 1 MiB of random bytes to lrzsz's rz through sshd and ssh");
    if (!boards.door().listening() || !boards.alone().listening()) {
        table.notRun("Zmodem time over SSH through the door / sz alone over SSH", "sshd did not start", "<= 1.20 x");
        table.print();
        return 1;
    }
    std::vector<double> alone, door;
    std::string problem;
    for (int n = 0; n < runs && problem.empty(); ++n) {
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
        const double megabytes = static_cast<double>(fileSize) / 1e6;
        const std::string medianOf = " (median of " + std::to_string(runs) + ")";
        table.note("sz -b alone as the ForceCommand, first header to the file received" + medianOf,
                   fixed(a, 1) + " ms, " + fixed(megabytes / (a / 1000.0), 2) + " MB/s");
        table.note("door (the README's zorva-ssh) + zorva-lrzsz + sz, first header to the file received" + medianOf,
                   fixed(d, 1) + " ms, " + fixed(megabytes / (d / 1000.0), 2) + " MB/s");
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
    zorvaBinary = argc > 1 ? argv[1] : ZORVA_BINARY;
    bridgeBinary = argc > 2 ? argv[2] : ZORVA_BRIDGE;
    sender = zorva::testing::findInPath("sz").string();
    receiver = zorva::testing::findInPath("rz").string();
    if (sender.empty() || receiver.empty()) {
        std::cout << "zorva_bench_ssh: lrzsz's sz and rz are not in PATH; install lrzsz (apt-get install lrzsz)"
                  << std::endl;
        return 0;
    }
    if (const std::string missing = zorva::testing::sshMissing(); !missing.empty()) {
        std::cout << "zorva_bench_ssh: " << missing << std::endl;
        return 0;
    }
    zorvaBinary = std::filesystem::absolute(zorvaBinary).string();
    bridgeBinary = std::filesystem::absolute(bridgeBinary).string();
    try {
        return benchmark();
    } catch (const std::exception& failure) {
        std::cerr << "zorva_bench_ssh: " << failure.what() << '\n';
        return 1;
    }
}
