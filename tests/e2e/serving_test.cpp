// The README's recipes for serving callers without a board, each run as a
// sysop would run it, on 127.0.0.1 and a port of its own: systemd's socket
// units (through systemd-socket-activate, as systemd would start the
// service), inetd, socat and the quick try with systemd-socket-activate.
//
// Each host gets two callers at once, each with a door of its own: a socket
// that negotiates nothing (it gets the door's telnet offers, ignores them
// and still reaches the main prompt), and the `telnet` program on a
// pseudo-terminal, as a caller runs it (its echo off, keys sent at once, no
// negotiation bytes on its screen). Every process a host started is ended
// at the end: the host's process group, and every door still running in
// the test's installation.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "e2e/readme_recipes.h"
#include "support/pty_caller.h"

namespace zorva::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The sample installation's texts.
const std::string anyKey = "Press any key to continue...";
const std::string mainPrompt = "[?]Help, [!]Bye, [*]Other language, [+]Databases, [@]ANSI? ";
const std::string databasePrompt = "1....4, [Q]uit? ";
const std::string keywordPrompt = "Keyword to search for, [Q]uit, [!]Bye? ";
const std::string dipoleTitle = "Building a half-wave wire dipole for the HF bands";
const std::string goodbye = "Thank you for calling ZORVA. Goodbye, and 73!";
// The top left corner of the logo's frame, CP437 0xC9, as UTF-8.
const std::string frameCorner = "\xe2\x95\x94";

// The door's offers: WILL ECHO, WILL SGA, DO SGA.
const std::vector<std::string> offers = {"\xff\xfb\x01", "\xff\xfb\x03", "\xff\xfd\x03"};

std::string recipe(const std::string& name) {
    for (const ReadmeRecipe& r : readmeRecipes()) {
        if (r.name == name) {
            EXPECT_EQ(r.line, "telnet") << name;
            return r.body;
        }
    }
    ADD_FAILURE() << "the README has no recipe " << name;
    return {};
}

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

// A port on 127.0.0.1 that nothing listens on now.
int freePort() {
    const Fd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (!probe.open() || ::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ADD_FAILURE() << "cannot bind a port on 127.0.0.1";
        return 0;
    }
    return ntohs(address.sin_port);
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> all;
    for (std::string word; in >> word;) all.push_back(word);
    return all;
}

std::string userName() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry != nullptr ? entry->pw_name : "root";
}

// The doors running in `home`: processes of the door's binary with that
// working directory (other tests run doors of their own meanwhile).
std::vector<pid_t> doorsIn(const fs::path& home) {
    std::error_code error;
    const fs::path binary = fs::canonical(ZORVA_BINARY, error);
    std::vector<pid_t> doors;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        std::error_code ignored;
        if (fs::read_symlink(entry.path() / "exe", ignored) == binary &&
            fs::read_symlink(entry.path() / "cwd", ignored) == home) {
            doors.push_back(static_cast<pid_t>(std::stoi(name)));
        }
    }
    return doors;
}

bool noDoorsWithin(const fs::path& home, Seconds bound) {
    const auto until = Clock::now() + bound;
    while (!doorsIn(home).empty()) {
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// The sample installation, a host serving it, and the first caller's
// connection (the one that found the host listening).
class Served {
public:
    Served() : home_(dir_.path() / "zorva") {
        fs::copy(fs::path(ZORVA_SOURCE_DIR) / "sample", home_, fs::copy_options::recursive);
        // A log the README's demo left in the sample is no part of the installation.
        for (const auto& entry : fs::directory_iterator(home_)) {
            std::string name = entry.path().extension().string();
            for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            if (name == ".LOG") fs::remove(entry.path());
        }
        home_ = fs::canonical(home_);
    }
    ~Served() { stop(); }
    Served(const Served&) = delete;
    Served& operator=(const Served&) = delete;

    const fs::path& root() const { return dir_.path(); }
    const fs::path& home() const { return home_; }
    int port() const { return port_; }
    Process& host() { return *host_; }

    // Starts the host that `launchOn` makes for a port, and connects to it;
    // a host that could not have its port (taken meanwhile) is tried again
    // on another.
    Fd start(const std::function<Launch(int port)>& launchOn) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            stop();
            port_ = freePort();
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
        for (const pid_t door : doorsIn(home_)) ::kill(door, SIGKILL);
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

// The README's installation paths, made the test's.
std::string inInstallation(std::string text, const Served& served) {
    replaceAll(text, "/srv/zorva", served.home().string());
    replaceAll(text, "/usr/local/bin/zorva", ZORVA_BINARY);
    return text;
}

// The caller on the socket that negotiates nothing: the offers come first,
// and once only; it takes no notice and the session works. Up to the prompt
// of the first key.
void rawCallerArrives(Caller& caller) {
    ASSERT_TRUE(caller.expect(anyKey));
    const std::string& seen = caller.received();
    const auto logo = seen.find(frameCorner);
    ASSERT_NE(logo, std::string::npos) << printable(seen.substr(0, 200));
    for (const std::string& offer : offers) EXPECT_LT(seen.find(offer), logo) << printable(offer);
}

void rawCallerLeaves(Caller& caller) {
    caller.send(" ");
    ASSERT_TRUE(caller.expect(mainPrompt));
    caller.send("!\r");
    EXPECT_TRUE(caller.expect(goodbye));
    caller.readUntilGone(patience);
    EXPECT_EQ(std::count(caller.received().begin(), caller.received().end(), '\xff'), 3)
        << "the offers are made once, and nothing else the door sends is 0xFF";
}

// The `telnet` program on a pseudo-terminal, from its start to its end,
// while the raw caller's door waits.
void telnetCall(const Served& served) {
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

    ASSERT_TRUE(screen.expect(anyKey));
    EXPECT_NE(screen.received().find(frameCorner), std::string::npos) << "the logo's frame in UTF-8";
    // Both callers are on at once, each with a door of its own.
    EXPECT_EQ(doorsIn(served.home()).size(), 2u);
    screen.send(" ");
    ASSERT_TRUE(screen.expect(mainPrompt));
    // The cursor key is a key the door ignores; the client echoes nothing
    // itself, so "+" comes back once, from the door.
    screen.send("\x1b[A+");
    EXPECT_TRUE(screen.expectNext("+"));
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

// Both callers through the host; then every door has ended and each logged
// its caller off.
void serveTwoCallers(Served& served, Fd rawLine) {
    ASSERT_TRUE(rawLine.open());
    Caller raw(std::move(rawLine));
    const auto failed = [&served] {
        if (!::testing::Test::HasFatalFailure()) return false;
        ADD_FAILURE() << "the host said: " << served.errors();
        return true;
    };
    rawCallerArrives(raw);
    if (failed()) return;
    const bool withTelnet = !program("telnet").empty();
    if (withTelnet) telnetCall(served);
    if (failed()) return;
    rawCallerLeaves(raw);
    if (failed()) return;

    EXPECT_TRUE(noDoorsWithin(served.home(), patience)) << "a door outlived its caller";
    EXPECT_TRUE(served.host().running()) << "the host serves on after its callers: " << served.errors();
    const std::string log = readFile(served.home() / "ZORVA1.LOG");
    const auto count = [&log](const std::string& text) {
        std::size_t n = 0;
        for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    };
    const std::size_t callers = withTelnet ? 2 : 1;
    EXPECT_EQ(count(" -- Zorva started on PORT:1\r\n"), callers) << log;
    EXPECT_EQ(count(" -- Logged off\r\n"), callers) << log;
    EXPECT_EQ(count("Carrier dropped"), 0u) << log;
    if (!withTelnet) GTEST_SKIP() << "install telnet (apt-get install telnet) for the telnet client's call";
}

TEST(E2eServing, QuickTryWithSystemdSocketActivate) {
    if (program("systemd-socket-activate").empty()) {
        GTEST_SKIP() << "install systemd (apt-get install systemd) for systemd-socket-activate";
    }
    const std::string command = recipe("systemd-socket-activate");
    ASSERT_NE(command.find("127.0.0.1:2323"), std::string::npos) << command;
    Served served;
    Fd line = served.start([&](int port) {
        std::string adapted = inInstallation(command, served);
        replaceAll(adapted, "127.0.0.1:2323", "127.0.0.1:" + std::to_string(port));
        return shellLaunch(served, adapted);
    });
    serveTwoCallers(served, std::move(line));
}

TEST(E2eServing, Socat) {
    if (program("socat").empty()) GTEST_SKIP() << "install socat (apt-get install socat) to run this test";
    const std::string command = recipe("socat");
    ASSERT_NE(command.find("TCP-LISTEN:2323,"), std::string::npos) << command;
    EXPECT_NE(command.find("PORT\\:1"), std::string::npos) << "the colon escaped for socat: " << command;
    Served served;
    Fd line = served.start([&](int port) {
        std::string adapted = inInstallation(command, served);
        replaceAll(adapted, "TCP-LISTEN:2323,", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,");
        return shellLaunch(served, adapted);
    });
    serveTwoCallers(served, std::move(line));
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
        adapted[4] = userName();
        std::string text;
        for (const std::string& word : adapted) text += (text.empty() ? "" : " ") + inInstallation(word, served);
        writeFile(served.root() / "inetd.conf", text + "\n");
        return hostLaunch(served, inetd, {"-d", (served.root() / "inetd.conf").string()}, served.root());
    });
    serveTwoCallers(served, std::move(connection));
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
    replaceAll(service, "/usr/local/bin/zorva", ZORVA_BINARY);
    replaceAll(service, "/srv/zorva", dir.path().string());
    writeFile(units / "zorva@.service", service);
    writeFile(units / "zorva.socket", readFile(contrib / "zorva.socket"));
    const auto [status, said] = verify({units / "zorva.socket", units / "zorva@.service"});
    EXPECT_EQ(status, std::optional<int>(0)) << said;
    EXPECT_EQ(said.find("zorva"), std::string::npos) << said;
}

// The units as systemd runs them: the socket's port, one service per
// connection with the connection on standard input and output, in its
// working directory with its environment; standard error (the journal) a
// file.
TEST(E2eServing, SystemdUnitsServeAsSocketActivationRunsThem) {
    const fs::path activate = program("systemd-socket-activate");
    if (activate.empty()) GTEST_SKIP() << "install systemd (apt-get install systemd) for systemd-socket-activate";
    const auto socket = unitSettings(readFile(contrib / "zorva.socket"));
    const auto service = unitSettings(readFile(contrib / "zorva@.service"));
    EXPECT_EQ(setting(socket, "ListenStream"), "2323");
    EXPECT_EQ(setting(socket, "Accept"), "yes");
    EXPECT_EQ(setting(service, "StandardInput"), "socket");
    EXPECT_EQ(setting(service, "StandardOutput"), "socket");
    EXPECT_EQ(setting(service, "StandardError"), "journal");
    EXPECT_EQ(setting(service, "WorkingDirectory"), "/srv/zorva");
    const std::vector<std::string> exec = words(setting(service, "ExecStart"));
    ASSERT_FALSE(exec.empty());

    Served served;
    Fd line = served.start([&](int port) {
        std::vector<std::string> arguments = {"--inetd", "-a", "-l", "127.0.0.1:" + std::to_string(port)};
        for (auto [at, end] = service.equal_range("Environment"); at != end; ++at) {
            for (const std::string& assignment : words(at->second)) {
                arguments.push_back("-E");
                arguments.push_back(assignment);
            }
        }
        for (const std::string& word : exec) arguments.push_back(inInstallation(word, served));
        return hostLaunch(served, activate, arguments,
                          inInstallation(setting(service, "WorkingDirectory"), served));
    });
    serveTwoCallers(served, std::move(line));
}

}  // namespace
}  // namespace zorva::testing
