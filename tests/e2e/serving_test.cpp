// The README's recipes for serving callers without a board, each run as a
// sysop would run it, on 127.0.0.1 and a port of its own: systemd's socket
// units (through systemd-socket-activate, as systemd would start the
// service, in as much of the service's sandbox as this machine can give),
// inetd, socat and the quick try with systemd-socket-activate. Each recipe
// is a test of its own, so that they run side by side.
//
// Each host gets its callers at once, each with a door and a node of its
// own, the callers side by side in threads: a socket that negotiates
// nothing (it gets the door's telnet offers, ignores them and still reaches
// the main prompt), the `telnet` program on a pseudo-terminal, as a caller
// runs it (its echo off, keys sent at once, no negotiation bytes on its
// screen), and for the units a caller who downloads with lrzsz's rz. Each
// answers the probe of CHARSET:AUTO and is greeted in colour. Every process
// a host started is ended at the end: the host's process group, and every
// door still running in the test's installation.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "e2e/door_session.h"
#include "e2e/readme_recipes.h"
#include "support/pty_caller.h"
#include "support/telnet_client.h"

namespace zorva::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The sample installation's texts: anyKey, mainPrompt, databasePrompt,
// keywordPrompt, goodbye, frameCorner.
using namespace sample;
const std::string dipoleTitle = "Building a half-wave wire dipole for the HF bands";

// The door's offers: WILL ECHO, WILL SGA, DO SGA.
const std::vector<std::string> offers = {"\xff\xfb\x01", "\xff\xfb\x03", "\xff\xfd\x03"};

std::string recipe(const std::string& name) { return readmeRecipe(name, "telnet"); }

// A program of a package that may be missing; inetd lives in sbin, which a
// user's PATH may lack.
fs::path program(const std::string& name) {
    if (fs::path found = findInPath(name); !found.empty()) return found;
    for (const char* dir : {"/usr/sbin", "/sbin"}) {
        const fs::path candidate = fs::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> all;
    for (std::string word; in >> word;) all.push_back(word);
    return all;
}

// The sample installation, a host serving it, and the first caller's
// connection (the one that found the host listening).
class Served {
public:
    Served() : home_(copySample(dir_.path() / "zorva")) {}
    ~Served() { stop(); }
    Served(const Served&) = delete;
    Served& operator=(const Served&) = delete;

    const fs::path& root() const { return dir_.path(); }
    const fs::path& home() const { return home_; }
    // The door's binary that the host starts.
    const fs::path& binary() const { return binary_; }
    void useBinary(const fs::path& program) { binary_ = program; }
    int port() const { return port_; }
    Process& host() { return *host_; }

    // Starts the host that `launchOn` makes for a port, and connects to it;
    // a host that could not have its port (taken meanwhile) is tried again
    // on another.
    Fd start(const std::function<Launch(int port)>& launchOn) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            stop();
            port_ = freeLoopbackPort();
            host_ = std::make_unique<Process>(launchOn(port_));
            if (Fd line = connectWhileRunning(); line.open()) return line;
        }
        ADD_FAILURE() << "the host never listened; it said: " << readFile(dir_.path() / "host.err");
        return Fd();
    }

    // Ends the host's process group, then every door it left behind.
    void stop() {
        if (host_ && host_->running()) {
            ::kill(-host_->pid(), SIGTERM);
            const auto until = Clock::now() + 5s;
            while (!host_->poll() && Clock::now() < until) std::this_thread::sleep_for(20ms);
            ::kill(-host_->pid(), SIGKILL);
            host_->kill();
        }
        for (const pid_t door : e2e::doorsIn(home_, binary_)) ::kill(door, SIGKILL);
    }

    std::string errors() const { return readFile(dir_.path() / "host.err"); }

private:
    Fd connectWhileRunning() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port_));
        const auto until = Clock::now() + patience;
        while (Clock::now() < until && !host_->poll()) {
            Fd line(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
            if (::connect(line.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return line;
            std::this_thread::sleep_for(20ms);
        }
        return Fd();
    }

    TempDir dir_;
    fs::path home_;
    fs::path binary_ = ZORVA_BINARY;
    int port_ = 0;
    std::unique_ptr<Process> host_;
};

// A host's launch: in `directory`, its complaints in host.err.
Launch hostLaunch(const Served& served, const fs::path& programPath, std::vector<std::string> arguments,
                  const fs::path& directory) {
    Launch launch;
    launch.program = programPath;
    launch.arguments = std::move(arguments);
    launch.directory = directory;
    launch.standardOutput = served.root() / "host.out";
    launch.standardError = served.root() / "host.err";
    return launch;
}

Launch shellLaunch(const Served& served, const std::string& command) {
    return hostLaunch(served, "/bin/sh", {"-c", command}, served.root());
}

// The callers of one host meet once all of them are at the main prompt, so
// that their doors are on at once; a caller that failed before it came
// leaves the others waiting no longer than `patience`.
class Meeting {
public:
    explicit Meeting(std::size_t expected) : expected_(expected) {}
    // True when every caller came.
    bool arriveAndWait() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        return changed_.wait_for(lock, patience, [this] { return arrived_ >= expected_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t expected_;
    std::size_t arrived_ = 0;
};

// The answer of a UTF-8 terminal to the probe of CHARSET:AUTO: the cursor
// in column 1, where the byte order mark left it.
const std::string probeRequest = "\r\xEF\xBB\xBF\x1b[6n";
const std::string utf8Answer = "\x1b[1;1R";

// The caller on the socket that negotiates nothing but answers the probe
// as a UTF-8 terminal: the offers come first, and once only; it takes no
// notice, the session works, in UTF-8 and in colour.
void rawCall(Fd line, Meeting& meeting) {
    ASSERT_TRUE(line.open());
    Caller caller(std::move(line));
    ASSERT_TRUE(caller.expect(probeRequest));
    caller.send(utf8Answer);
    ASSERT_TRUE(caller.expect(anyKey));
    const std::string& seen = caller.received();
    const auto logo = seen.find(frameCorner);
    ASSERT_NE(logo, std::string::npos) << printable(seen.substr(0, 200));
    for (const std::string& offer : offers) EXPECT_LT(seen.find(offer), logo) << printable(offer);
    caller.send(" ");
    ASSERT_TRUE(caller.expect("\x1b[2J\x1b[H")) << "the main screen in colour";
    ASSERT_TRUE(caller.expect(mainPrompt));
    ASSERT_TRUE(meeting.arriveAndWait());
    caller.send("!\r");
    EXPECT_TRUE(caller.expect(goodbye));
    caller.readUntilGone(patience);
    EXPECT_EQ(std::count(caller.received().begin(), caller.received().end(), '\xff'), 3)
        << "the offers are made once, and nothing else the door sends is 0xFF";
}

// The `telnet` program on a pseudo-terminal, as a caller runs it in a
// UTF-8 terminal that answers the probe: its echo off, keys sent at once,
// no negotiation bytes on its screen, the screens in colour.
void telnetCall(const Served& served, Meeting& meeting) {
    PseudoTerminal terminal;
    terminal.setWindowSize(24, 80);
    Fd slave = terminal.openSlave();
    Launch launch;
    launch.program = program("telnet");
    launch.arguments = {"127.0.0.1", std::to_string(served.port())};
    launch.directory = served.root();
    launch.environment = {{"TERM", "xterm"}};
    launch.descriptors = {{slave.get(), 0}, {slave.get(), 1}, {slave.get(), 2}};
    launch.controllingTerminal = 0;
    Process telnet(launch);
    slave.reset();
    Caller screen(terminal.takeMaster());

    ASSERT_TRUE(screen.expect(probeRequest));
    screen.send(utf8Answer);
    ASSERT_TRUE(screen.expect(anyKey));
    EXPECT_NE(screen.received().find(frameCorner), std::string::npos) << "the logo's frame in UTF-8";
    screen.send(" ");
    ASSERT_TRUE(screen.expect("\x1b[2J\x1b[H")) << "the main screen in colour";
    ASSERT_TRUE(screen.expect(mainPrompt));
    ASSERT_TRUE(meeting.arriveAndWait());
    // The cursor key is a key the door ignores; the client echoes nothing
    // itself, so "+" comes back once, from the door (behind the prompt's
    // colour).
    screen.send("\x1b[A+");
    EXPECT_TRUE(screen.expectNext("\x1b[0m+"));
    screen.send("\r");
    ASSERT_TRUE(screen.expect(databasePrompt));
    screen.send("1\r");
    ASSERT_TRUE(screen.expect(keywordPrompt));
    screen.send("antenna\r");
    EXPECT_TRUE(screen.expect(dipoleTitle));
    screen.send("q\r");
    ASSERT_TRUE(screen.expect(keywordPrompt));
    screen.send("!\r");
    EXPECT_TRUE(screen.expect(goodbye));
    EXPECT_TRUE(screen.expect("Connection closed by foreign host."));
    telnet.waitForExit(patience);

    const std::string& shown = screen.received();
    // IAC, DONT, DO, WONT, WILL, SB: none is part of any UTF-8 text.
    EXPECT_EQ(shown.find_first_of("\xff\xfe\xfd\xfc\xfb\xfa"), std::string::npos)
        << "a negotiation byte on the caller's screen: " << printable(shown);
    EXPECT_EQ(shown.find("[A"), std::string::npos) << printable(shown);
}

// A caller behind a telnet client on a CP437 terminal (it answers the
// probe with column 4) downloads the dipole guide with Zmodem, lrzsz's rz
// at its end: the transfer program runs with what the host gives the door.
void downloadCall(const Served& served, Meeting& meeting) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(served.port()));
    Fd line(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_EQ(::connect(line.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    TelnetClient client(std::move(line), TelnetClient::Manner::answering);
    Caller caller(client.takeCallerEnd());
    ASSERT_TRUE(caller.expect(probeRequest));
    caller.send("\x1b[1;4R");
    ASSERT_TRUE(caller.expect(anyKey));
    caller.send(" ");
    ASSERT_TRUE(caller.expect(mainPrompt));
    ASSERT_TRUE(meeting.arriveAndWait());
    caller.send("+\r");
    ASSERT_TRUE(caller.expect(databasePrompt));
    caller.send("1\r");
    ASSERT_TRUE(caller.expect(keywordPrompt));
    caller.send("dipole\r");
    ASSERT_TRUE(caller.expect(dipoleTitle));
    caller.send("1\r");
    ASSERT_TRUE(caller.expect("[D]ownload"));
    caller.send("d\r");
    ASSERT_TRUE(caller.expect("[Z]modem"));
    caller.send("z\r");
    const fs::path guide = served.home() / "DB" / "RADIO" / "GUIDES" / "DIPOLE.TXT";
    ASSERT_TRUE(caller.expect("Zmodem Download: GUIDES\\DIPOLE.TXT, " + std::to_string(fs::file_size(guide)) + " bytes"));
    const std::vector<fs::path> files = e2e::receiveWithRz(caller, served.root());
    ASSERT_EQ(files.size(), 1U);
    EXPECT_EQ(readFile(files[0]), readFile(guide));
    ASSERT_TRUE(caller.expect(anyKey));
    caller.send(" ");
    ASSERT_TRUE(caller.expect("[Q]uit"));
    caller.send("!\r");
    EXPECT_TRUE(caller.expect(goodbye));
    caller.readUntilGone(patience);
}

struct Serving {
    // Where the host's doors write their logs and node locks.
    fs::path logs;
    // A caller downloads through the host.
    bool download = false;
    // The doors' notices for the sysop are in host.err.
    bool noticesToHost = true;
};

// The callers through the host, side by side, each with a door and a node
// of its own; then every door has ended and each logged its caller off in
// the log of its node.
void serveCallers(Served& served, Fd rawLine, const Serving& serving) {
    const bool withTelnet = !program("telnet").empty();
    const bool withDownload = serving.download && !program("rz").empty();
    const std::size_t callers = 1 + (withTelnet ? 1 : 0) + (withDownload ? 1 : 0);
    Meeting meeting(callers + 1);
    std::vector<std::thread> threads;
    threads.emplace_back([&] { rawCall(std::move(rawLine), meeting); });
    if (withTelnet) threads.emplace_back([&] { telnetCall(served, meeting); });
    if (withDownload) threads.emplace_back([&] { downloadCall(served, meeting); });
    // Every caller is on: a door of its own each.
    if (meeting.arriveAndWait()) {
        EXPECT_EQ(e2e::doorsIn(served.home(), served.binary()).size(), callers);
    } else {
        ADD_FAILURE() << "not every caller reached the main prompt; the host said: " << served.errors();
    }
    for (std::thread& thread : threads) thread.join();

    EXPECT_TRUE(e2e::noDoorsWithin(served.home(), served.binary(), patience)) << "a door outlived its caller";
    EXPECT_TRUE(served.host().running()) << "the host serves on after its callers: " << served.errors();
    std::string all;
    for (std::size_t node = 1; node <= callers; ++node) {
        const std::string log = readFile(serving.logs / ("ZORVA" + std::to_string(node) + ".LOG"));
        EXPECT_EQ(e2e::occurrences(log, " -- Zorva started on PORT:" + std::to_string(node) + "\r\n"), 1U) << log;
        EXPECT_EQ(e2e::occurrences(log, " -- Logged off\r\n"), 1U) << log;
        EXPECT_EQ(e2e::occurrences(log, "Carrier dropped"), 0U) << log;
        all += log;
    }
    EXPECT_FALSE(fs::exists(serving.logs / ("ZORVA" + std::to_string(callers + 1) + ".LOG")));
    if (withDownload) {
        EXPECT_EQ(e2e::occurrences(all, " - Download: DB\\RADIO\\GUIDES\\DIPOLE.TXT\r\n"), 1U) << all;
    }
    if (serving.noticesToHost) {
        const std::string said = served.errors();
        for (std::size_t node = 1; node <= callers; ++node) {
            EXPECT_TRUE(std::regex_search(said, std::regex("zorva: node " + std::to_string(node) +
                                                           " of 16: a caller from 127\\.0\\.0\\.1 port [0-9]+\n")))
                << said;
        }
    }
    if (!withTelnet) GTEST_SKIP() << "install telnet (apt-get install telnet) for the telnet client's call";
    if (serving.download && !withDownload) GTEST_SKIP() << "install lrzsz (apt-get install lrzsz) for the download";
}

TEST(E2eServing, QuickTryWithSystemdSocketActivate) {
    if (program("systemd-socket-activate").empty()) {
        GTEST_SKIP() << "install systemd (apt-get install systemd) for systemd-socket-activate";
    }
    const std::string command = recipe("systemd-socket-activate");
    ASSERT_NE(command.find("127.0.0.1:2323"), std::string::npos) << command;
    Served served;
    Fd line = served.start([&](int port) {
        std::string adapted = inInstallation(command, served.home());
        replaceAll(adapted, "127.0.0.1:2323", "127.0.0.1:" + std::to_string(port));
        // The door gets only the environment given with -E: the end pause too.
        if (!endPause().empty()) {
            replaceAll(adapted, "systemd-socket-activate ", "systemd-socket-activate -E ZORVA_END_PAUSE ");
        }
        return shellLaunch(served, adapted);
    });
    serveCallers(served, std::move(line), {served.home()});
}

TEST(E2eServing, Socat) {
    if (program("socat").empty()) GTEST_SKIP() << "install socat (apt-get install socat) to run this test";
    const std::string command = recipe("socat");
    ASSERT_NE(command.find("TCP-LISTEN:2323,"), std::string::npos) << command;
    EXPECT_NE(command.find("PORT\\:1"), std::string::npos) << "the colon escaped for socat: " << command;
    Served served;
    Fd line = served.start([&](int port) {
        std::string adapted = inInstallation(command, served.home());
        replaceAll(adapted, "TCP-LISTEN:2323,", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,");
        return shellLaunch(served, adapted);
    });
    serveCallers(served, std::move(line), {served.home()});
}

// inetd writes its process id to this file whatever its configuration; a
// running inetd's file is put back afterwards.
class InetdPidFile {
public:
    InetdPidFile() : had_(fs::exists(path_)), saved_(had_ ? readFile(path_) : std::string()) {}
    ~InetdPidFile() {
        std::error_code error;
        if (had_) {
            writeFile(path_, saved_);
        } else {
            fs::remove(path_, error);
        }
    }
    InetdPidFile(const InetdPidFile&) = delete;
    InetdPidFile& operator=(const InetdPidFile&) = delete;

private:
    const fs::path path_ = "/var/run/inetd.pid";
    bool had_;
    std::string saved_;
};

TEST(E2eServing, Inetd) {
    const fs::path inetd = program("inetd");
    if (inetd.empty()) GTEST_SKIP() << "install openbsd-inetd (apt-get install openbsd-inetd) to run this test";
    if (::geteuid() != 0) GTEST_SKIP() << "inetd starts each service as the user of its line: run as root";
    const std::vector<std::string> line = words(recipe("inetd"));
    ASSERT_GE(line.size(), 7u);
    EXPECT_EQ(line[0], "2323");
    EXPECT_EQ(line[3], "nowait") << "one door per connection";
    EXPECT_EQ(line[4], "zorva");
    InetdPidFile pidFile;
    Served served;
    Fd connection = served.start([&](int port) {
        // The line as the recipe has it, on the test's port, user and paths.
        std::vector<std::string> adapted = line;
        adapted[0] = "127.0.0.1:" + std::to_string(port);
        adapted[4] = currentUserName();
        std::string text;
        for (const std::string& word : adapted) text += (text.empty() ? "" : " ") + inInstallation(word, served.home());
        writeFile(served.root() / "inetd.conf", text + "\n");
        return hostLaunch(served, inetd, {"-d", (served.root() / "inetd.conf").string()}, served.root());
    });
    serveCallers(served, std::move(connection), {served.home(), false, false});
}

// A unit file's settings, by name, in the order given.
std::multimap<std::string, std::string> unitSettings(const std::string& text) {
    std::multimap<std::string, std::string> settings;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '[') continue;
        const auto equals = line.find('=');
        if (equals != std::string::npos) settings.emplace(line.substr(0, equals), line.substr(equals + 1));
    }
    return settings;
}

std::string setting(const std::multimap<std::string, std::string>& settings, const std::string& name) {
    const auto found = settings.find(name);
    return found == settings.end() ? std::string() : found->second;
}

const fs::path contrib = fs::path(ZORVA_SOURCE_DIR) / "contrib" / "systemd";

TEST(E2eServing, SystemdUnitsShippedAreTheReadmes) {
    EXPECT_EQ(recipe("systemd-socket") + "\n", readFile(contrib / "zorva.socket"));
    EXPECT_EQ(recipe("systemd-service") + "\n", readFile(contrib / "zorva@.service"));
}

// systemd-analyze verify reads unit files without a running systemd; it
// names what is wrong on standard error and may still exit with 0.
TEST(E2eServing, SystemdUnitsPassVerify) {
    const fs::path analyze = program("systemd-analyze");
    if (analyze.empty()) GTEST_SKIP() << "install systemd (apt-get install systemd) for systemd-analyze";
    TempDir dir;
    const auto verify = [&](const std::vector<fs::path>& units) {
        std::vector<std::string> arguments = {"verify", "--man=no"};
        for (const fs::path& unit : units) arguments.push_back(unit.string());
        fs::remove(dir.path() / "verify.out");
        Launch launch;
        launch.program = analyze;
        launch.arguments = arguments;
        launch.directory = dir.path();
        launch.standardOutput = dir.path() / "verify.out";
        launch.standardError = dir.path() / "verify.out";
        Process run(launch);
        const std::optional<int> status = run.waitForExit(patience);
        return std::make_pair(status, readFile(dir.path() / "verify.out"));
    };
    writeFile(dir.path() / "probe.service", "[Service]\nExecStart=/bin/true\n");
    if (const auto probe = verify({dir.path() / "probe.service"}); probe.first != std::optional<int>(0)) {
        GTEST_SKIP() << "systemd-analyze verify does not work here: " << probe.second;
    }

    // The installation's paths must exist for verify: the test's stand in.
    const fs::path units = dir.path() / "units";
    std::string service = readFile(contrib / "zorva@.service");
    replaceAll(service, "/usr/bin/zorva", ZORVA_BINARY);
    replaceAll(service, "/var/lib/zorva", dir.path().string());
    writeFile(units / "zorva@.service", service);
    writeFile(units / "zorva.socket", readFile(contrib / "zorva.socket"));
    const auto [status, said] = verify({units / "zorva.socket", units / "zorva@.service"});
    EXPECT_EQ(status, std::optional<int>(0)) << said;
    EXPECT_EQ(said.find("zorva"), std::string::npos) << said;
    // With the README's drop-in for a library whose shards other machines serve.
    writeFile(units / "zorva@.service.d" / "library.conf", recipe("systemd-library") + "\n");
    const auto [withLibrary, saidWithLibrary] = verify({units / "zorva.socket", units / "zorva@.service"});
    EXPECT_EQ(withLibrary, std::optional<int>(0)) << saidWithLibrary;
    EXPECT_EQ(saidWithLibrary.find("zorva"), std::string::npos) << saidWithLibrary;
}

// What of the service's sandbox this machine can give a door without
// systemd: the board read-only (ProtectSystem=strict) and the log
// directory writable (LogsDirectory=); as root also, through unshare and
// setpriv, a user of its own (nobody) without capabilities or new
// privileges, a network namespace of its own with nothing in it
// (PrivateNetwork=) and the paths the unit hides hidden as systemd hides
// them (TemporaryFileSystem=, BindReadOnlyPaths=, InaccessiblePaths=). Not
// as root, the board is made read-only by its modes.
class Sandbox {
public:
    Sandbox(const Served& served, const fs::path& logs) : home_(served.home()) {
        if (::geteuid() == 0 && unshareWorks(served.root())) {
            // The user of its own must reach the board and own the logs.
            fs::permissions(served.root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                               fs::perms::others_read | fs::perms::others_exec);
            for (fs::path dir = logs; dir != served.root(); dir = dir.parent_path()) {
                if (::chown(dir.c_str(), nobody, nobody) != 0) ADD_FAILURE() << "cannot chown " << dir;
            }
            prefix_ = {"unshare", "--mount", "--net", "--", "/bin/sh", "-c",
                       "mount --bind -o ro \"$0\" \"$0\" && " + hiding(served.root() / "sandbox-kept") +
                           " && cd \"$0\" && exec " + asNobody + " -- \"$@\"",
                       home_.string()};
            return;
        }
        std::fprintf(stderr, "the service's user, privileges and network are tried only as root with unshare; "
                             "the board is made read-only by its modes\n");
        setWritable(false);
    }
    ~Sandbox() {
        if (prefix_.empty()) setWritable(true);
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // The words in front of the service's command line.
    const std::vector<std::string>& prefix() const { return prefix_; }

    // The user of its own, in front of a command line.
    static constexpr const char* asNobody =
        "setpriv --no-new-privs --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all --bounding-set=-all";

private:
    static constexpr uid_t nobody = 65534;

    // The unit's hidden paths as the mounts systemd makes for them, in
    // shell: what is put back is kept aside in `kept` first, then the file
    // systems of their own are mounted, then what was kept is put back, read
    // only, and the file systems made read-only where the unit says so.
    static std::string hiding(const fs::path& kept) {
        const auto service = unitSettings(readFile(contrib / "zorva@.service"));
        const auto paths = [&](const char* name) {
            std::vector<std::string> all;
            for (auto [at, end] = service.equal_range(name); at != end; ++at) {
                for (std::string path : words(at->second)) all.push_back(path[0] == '-' ? path.substr(1) : path);
            }
            return all;
        };
        std::string shell = "mkdir -p '" + kept.string() + "'";
        const std::vector<std::string> back = paths("BindReadOnlyPaths");
        for (std::size_t n = 0; n < back.size(); ++n) {
            const std::string keep = "'" + (kept / std::to_string(n)).string() + "'";
            shell += " && if [ -e '" + back[n] + "' ]; then touch " + keep + " && mount --bind '" + back[n] + "' " +
                     keep + "; fi";
        }
        std::vector<std::string> readOnly;
        for (const std::string& entry : paths("TemporaryFileSystem")) {
            const std::string path = entry.substr(0, entry.find(':'));
            shell += " && mount -t tmpfs -o mode=755 tmpfs '" + path + "'";
            if (entry.find(":ro") != std::string::npos) readOnly.push_back(path);
        }
        for (std::size_t n = 0; n < back.size(); ++n) {
            const std::string keep = "'" + (kept / std::to_string(n)).string() + "'";
            const std::string path = "'" + back[n] + "'";
            shell += " && if [ -e " + keep + " ]; then mkdir -p \"$(dirname " + path + ")\" && touch " + path +
                     " && mount --bind " + keep + " " + path + " && mount -o remount,bind,ro " + path + "; fi";
        }
        for (const std::string& path : paths("InaccessiblePaths")) {
            shell += " && if [ -d '" + path + "' ]; then mount -t tmpfs -o mode=000 tmpfs '" + path + "'; elif [ -e '" +
                     path + "' ]; then mount --bind /dev/null '" + path + "'; fi";
        }
        for (const std::string& path : readOnly) shell += " && mount -o remount,ro '" + path + "'";
        return shell;
    }

    static bool unshareWorks(const fs::path& root) {
        Launch launch;
        launch.program = program("unshare");
        if (launch.program.empty() || program("setpriv").empty()) return false;
        launch.arguments = {"--mount", "--net", "true"};
        launch.directory = root;
        Process run(launch);
        return run.waitForExit(patience) == std::optional<int>(0);
    }

    void setWritable(bool writable) {
        std::error_code error;
        const auto change = [&](const fs::path& path) {
            fs::permissions(path, fs::perms::owner_write, writable ? fs::perm_options::add : fs::perm_options::remove,
                            error);
        };
        for (const auto& entry : fs::recursive_directory_iterator(home_, error)) change(entry.path());
        change(home_);
    }

    fs::path home_;
    std::vector<std::string> prefix_;
};

// The sandbox keeps the door from the machine's daemons, whose sockets a
// read-only file system still lets a process connect to: on a machine of
// its own (a /run of its own, a mount namespace's, where a D-Bus, a
// resolver, an nscd and the user database listen, and the system log),
// the door's user reaches every daemon outside the sandbox and none inside
// it, where only the system log is there for its notices.
TEST(E2eServing, SystemdServiceReachesNoDaemonOfTheMachine) {
    if (::geteuid() != 0) GTEST_SKIP() << "the sandbox's user and mounts are made only as root";
    if (program("socat").empty()) GTEST_SKIP() << "install socat (apt-get install socat) for the daemons' sockets";
    Served served;
    const fs::path logs = served.root() / "logs";
    fs::create_directories(logs);
    const Sandbox sandbox(served, logs);
    if (sandbox.prefix().empty()) GTEST_SKIP() << "unshare and setpriv are needed for the sandbox";
    const std::vector<std::string> daemons = {"/run/dbus/system_bus_socket", "/run/systemd/resolve/io.systemd.Resolve",
                                              "/run/nscd/socket", "/run/systemd/userdb/io.systemd.DynamicUser"};
    const std::string systemLog = "/run/systemd/journal/dev-log";
    std::string listen = "pids= && mount -t tmpfs tmpfs /run";
    std::string attempts;
    for (const std::string& daemon : daemons) {
        listen += " && mkdir -p \"$(dirname " + daemon + ")\" && { socat UNIX-LISTEN:" + daemon +
                  ",fork,mode=666 /dev/null & pids=\"$pids $!\"; }";
        attempts += "if socat -u OPEN:/dev/null UNIX-CONNECT:" + daemon + " 2>/dev/null; then echo \"$0 reached " +
                    daemon + "\"; else echo \"$0 refused " + daemon + "\"; fi; ";
    }
    listen += " && mkdir -p /run/systemd/journal && { socat -u UNIX-RECV:" + systemLog +
              ",mode=666 /dev/null & pids=\"$pids $!\"; }";
    attempts += "if socat -u OPEN:/dev/null UNIX-SENDTO:" + systemLog + " 2>/dev/null; then echo \"$0 reached " +
                systemLog + "\"; else echo \"$0 refused " + systemLog + "\"; fi";
    const std::string script = listen + " && for n in $(seq 50); do [ -S " + systemLog +
                               " ] && break; sleep 0.1; done; sleep 0.2; " + Sandbox::asNobody +
                               " -- /bin/sh -c \"$ZORVA_ATTEMPTS\" outside; \"$@\"; kill $pids 2>/dev/null; wait $pids";
    Launch launch;
    launch.program = program("unshare");
    launch.arguments = {"--mount", "--net", "--", "/bin/sh", "-c", script, "sh"};
    launch.arguments.insert(launch.arguments.end(), sandbox.prefix().begin(), sandbox.prefix().end());
    launch.arguments.insert(launch.arguments.end(), {"/bin/sh", "-c", "eval \"$ZORVA_ATTEMPTS\"", "inside"});
    launch.environment.emplace_back("ZORVA_ATTEMPTS", attempts);
    launch.directory = served.root();
    launch.standardOutput = served.root() / "attempts.out";
    launch.standardError = served.root() / "attempts.err";
    Process run(launch);
    EXPECT_TRUE(run.waitForExit(patience).has_value());
    const std::string said = readFile(served.root() / "attempts.out");
    for (const std::string& daemon : daemons) {
        EXPECT_NE(said.find("outside reached " + daemon + "\n"), std::string::npos)
            << said << readFile(served.root() / "attempts.err");
        EXPECT_NE(said.find("inside refused " + daemon + "\n"), std::string::npos)
            << said << readFile(served.root() / "attempts.err");
    }
    EXPECT_NE(said.find("outside reached " + systemLog + "\n"), std::string::npos) << said;
    EXPECT_NE(said.find("inside reached " + systemLog + "\n"), std::string::npos) << said;
}

std::set<fs::path> listing(const fs::path& dir) {
    std::set<fs::path> all;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) all.insert(entry.path());
    return all;
}

// systemd-analyze rates what the service's sandbox leaves open, without a
// running systemd (--offline): SAFE or OK is the aim.
TEST(E2eServing, SystemdServiceIsRatedSafe) {
    const fs::path analyze = program("systemd-analyze");
    if (analyze.empty()) GTEST_SKIP() << "install systemd (apt-get install systemd) for systemd-analyze";
    TempDir dir;
    Launch launch;
    launch.program = analyze;
    launch.arguments = {"security", "--offline=yes", "--no-pager", (contrib / "zorva@.service").string()};
    launch.directory = dir.path();
    launch.standardOutput = dir.path() / "security.out";
    launch.standardError = dir.path() / "security.out";
    Process run(launch);
    run.waitForExit(patience);
    const std::string said = readFile(dir.path() / "security.out");
    std::smatch rating;
    if (!std::regex_search(said, rating, std::regex(R"(Overall exposure level for \S+: ([0-9.]+) (\w+))"))) {
        GTEST_SKIP() << "systemd-analyze security --offline does not work here: " << said;
    }
    const std::string level = rating[2];
    EXPECT_TRUE(level == "PERFECT" || level == "SAFE" || level == "OK") << said;
    std::fprintf(stderr, "zorva@.service: exposure %s %s\n", rating[1].str().c_str(), level.c_str());
}

// The units as systemd runs them, as far as this machine can without
// systemd: the socket's port; one service per connection with the
// connection on standard input and output, the service's command line and
// environment, in its working directory, in the sandbox above; its
// standard error (the journal) a file. The package's paths: the programs
// in usr/bin, the board in var/lib/zorva (the sample, its LOGFILE in the
// log directory), the logs in var/log/zorva. A caller downloads through
// the transfer program the sample names (zorva-lrzsz, found in PATH).
TEST(E2eServing, SystemdUnitsServeAsSocketActivationRunsThem) {
    const fs::path activate = program("systemd-socket-activate");
    if (activate.empty()) GTEST_SKIP() << "install systemd (apt-get install systemd) for systemd-socket-activate";
    const auto socket = unitSettings(readFile(contrib / "zorva.socket"));
    const auto service = unitSettings(readFile(contrib / "zorva@.service"));
    EXPECT_EQ(setting(socket, "ListenStream"), "2323");
    EXPECT_EQ(setting(socket, "Accept"), "yes");
    EXPECT_EQ(setting(socket, "MaxConnectionsPerSource"), "4");
    EXPECT_EQ(setting(service, "StandardInput"), "socket");
    EXPECT_EQ(setting(service, "StandardOutput"), "socket");
    EXPECT_EQ(setting(service, "StandardError"), "journal");
    EXPECT_EQ(setting(service, "WorkingDirectory"), "/var/lib/zorva");
    EXPECT_EQ(setting(service, "ProtectSystem"), "strict");
    EXPECT_EQ(setting(service, "LogsDirectory"), "zorva");
    const std::vector<std::string> exec = words(setting(service, "ExecStart"));
    ASSERT_FALSE(exec.empty());
    EXPECT_EQ(exec[0], "/usr/bin/zorva");

    Served served;
    const fs::path bin = served.root() / "usr" / "bin";
    fs::create_directories(bin);
    fs::copy_file(ZORVA_BINARY, bin / "zorva");
    fs::copy_file(fs::path(ZORVA_BUILD_DIR) / "zorva-lrzsz", bin / "zorva-lrzsz");
    served.useBinary(bin / "zorva");
    const fs::path logs = served.root() / "var" / "log" / setting(service, "LogsDirectory");
    fs::create_directories(logs);
    e2e::replaceInFile(served.home() / "ZORVA.CFG", "LOGFILE ZORVA", "LOGFILE " + logs.string() + "/ZORVA");
    const auto inPackage = [&](std::string text) {
        replaceAll(text, "/var/lib/zorva", served.home().string());
        replaceAll(text, "/usr/bin/", bin.string() + "/");
        return text;
    };
    const Sandbox sandbox(served, logs);
    const std::set<fs::path> board = listing(served.home());

    Fd line = served.start([&](int port) {
        std::vector<std::string> arguments = {"--inetd", "-a", "-l", "127.0.0.1:" + std::to_string(port)};
        // The service's environment is the unit's, and the doors' end pause.
        if (!endPause().empty()) arguments.insert(arguments.end(), {"-E", "ZORVA_END_PAUSE"});
        for (auto [at, end] = service.equal_range("Environment"); at != end; ++at) {
            for (const std::string& assignment : words(at->second)) {
                arguments.push_back("-E");
                arguments.push_back(assignment);
            }
        }
        arguments.insert(arguments.end(), sandbox.prefix().begin(), sandbox.prefix().end());
        for (const std::string& word : exec) arguments.push_back(inPackage(word));
        Launch launch = hostLaunch(served, activate, arguments, inPackage(setting(service, "WorkingDirectory")));
        launch.environment.emplace_back("PATH", bin.string() + ":/usr/bin:/bin");
        return launch;
    });
    serveCallers(served, std::move(line), {logs, true});
    EXPECT_EQ(listing(served.home()), board) << "the board is read-only";
    EXPECT_TRUE(fs::exists(logs / "ZORVA1.LCK")) << "the node locks are beside the logs";
}

}  // namespace
}  // namespace zorva::testing
