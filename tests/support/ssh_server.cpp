/*
 * Sets up an sshd of the test's own and builds the client command lines that reach it. The
 * constructor makes the keys, authorises the caller's key and then tries start() up to three
 * times; start() writes the configuration and known_hosts for its port, launches sshd and watches
 * its log. clientArguments() and call() use that same port and those same files, so they are of
 * use only once listening() is true. The free functions prepare the door script and the account
 * lines, which reach the constructor as plain text.
 */
#include "support/ssh_server.h"

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

namespace zorva::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// sshd must be started by its absolute path (it runs itself again for
// every connection).
const fs::path sshd = "/usr/sbin/sshd";

bool runs(const fs::path& program) { return ::access(program.c_str(), X_OK) == 0; }

// Writes the private key to `file` and the public key beside it as `file`.pub. Only exit code 0
// counts as success: after a timeout waitForExit() returns no value, which compares unequal to 0.
bool makeKey(const fs::path& file) {
    Launch launch;
    launch.program = "ssh-keygen";
    launch.arguments = {"-q", "-t", "ed25519", "-N", "", "-C", "zorva test", "-f", file.string()};
    launch.directory = file.parent_path();
    launch.standardError = file.parent_path() / "ssh-keygen.err";
    Process keygen(launch);
    return keygen.waitForExit(patience) == std::optional<int>(0);
}

// The first line of the file, without its line end.
std::string firstLine(const fs::path& file) {
    std::string text = readFile(file);
    if (const auto end = text.find('\n'); end != std::string::npos) text.resize(end);
    return text;
}

}  // namespace

std::string sshMissing() {
    if (!runs(sshd)) return "install openssh-server (apt-get install openssh-server) for sshd";
    if (findInPath("ssh").empty() || findInPath("ssh-keygen").empty()) {
        return "install openssh-client (apt-get install openssh-client) for ssh";
    }
    return {};
}

void writeSshDoorStart(const fs::path& contrib, const fs::path& script, const fs::path& home,
                       const std::string& binary) {
    std::string door = readFile(contrib / "zorva-ssh");
    replaceAll(door, "/srv/zorva", home.string());
    replaceAll(door, "/usr/local/bin/zorva", binary);
    writeFile(script, door);
    // Mode 0755, so that the script can be executed as a command and not merely read.
    fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
}

std::string sshAccountLines(const fs::path& contrib, const std::string& command, const fs::path& authorizedKeys) {
    std::string block = readFile(contrib / "zorva.conf");
    replaceAll(block, "Match User zorva", "Match User " + currentUserName());
    replaceAll(block, "ForceCommand /usr/local/bin/zorva-ssh", "ForceCommand " + command);
    replaceAll(block, "/etc/ssh/zorva_authorized_keys", authorizedKeys.string());
    return block;
}

SshServer::SshServer(const fs::path& root, const std::string& accountLines)
    : root_(root), config_(root / "sshd_config"), authorizedKeys_(root / "authorized_keys"),
      accountLines_(accountLines) {
    fs::create_directories(root_);
    // Both runs send their errors to the same ssh-keygen.err. When the host key fails, the
    // caller's key is not tried, and the object stays with listening() false and no process.
    if (!makeKey(root_ / "host_key") || !makeKey(root_ / "caller_key")) {
        Failure() << "ssh-keygen made no keys: " << readFile(root_ / "ssh-keygen.err");
        return;
    }
    writeFile(authorizedKeys_, readFile(root_ / "caller_key.pub"));
    // sshd run by root looks for its privilege separation directory, which
    // the system's ssh service makes when it starts.
    if (::geteuid() == 0 && !fs::exists("/run/sshd")) ::mkdir("/run/sshd", 0755);
    for (int attempt = 0; attempt < 3 && !listening_; ++attempt) listening_ = start();
    if (!listening_) Failure() << "sshd never listened: " << log();
}

SshServer::~SshServer() {
    if (sshd_) sshd_->kill();
}

bool SshServer::start() {
    if (sshd_) sshd_->kill();
    port_ = freeLoopbackPort();
    if (port_ == 0) return false;
    // Written anew for each try, since the port changes. The account lines must stay last: a Match
    // block reaches to the next Match or the end of the file, so a global line put after it would
    // apply to the matched user alone.
    writeFile(config_, "Port " + std::to_string(port_) +
                           "\n"
                           "ListenAddress 127.0.0.1\n"
                           "HostKey " + (root_ / "host_key").string() +
                           "\n"
                           "PidFile none\n"
                           "UsePAM no\n"
                           // The test's files are in a temporary directory, which
                           // everyone may write to.
                           "StrictModes no\n"
                           "PasswordAuthentication no\n"
                           "KbdInteractiveAuthentication no\n"
                           // As Debian's sshd_config offers it.
                           "Subsystem sftp internal-sftp\n"
                           "LogLevel VERBOSE\n" +
                           // sshd gives a session an environment of its own:
                           // the doors' end pause is set there.
                           (endPause().empty() ? std::string() : "SetEnv ZORVA_END_PAUSE=" + endPause() + "\n") +
                           accountLines_ + "\n");
    // A port other than 22 is looked up in known_hosts as "[host]:port"; with the bare address the
    // strict check would find no key and refuse the connection.
    writeFile(root_ / "known_hosts",
              "[127.0.0.1]:" + std::to_string(port_) + " " + firstLine(root_ / "host_key.pub") + "\n");
    // A child's output is appended to its file, so the log of an earlier try would otherwise be
    // searched along with this one's.
    fs::remove(root_ / "sshd.log");
    Launch launch;
    launch.program = sshd;
    launch.arguments = {"-D", "-e", "-f", config_.string()};
    launch.directory = root_;
    launch.standardError = root_ / "sshd.log";
    sshd_ = std::make_unique<Process>(launch);
    // The full stop closes the port number: without it, the text for port 2200 would also be found
    // in a line about port 22001.
    const std::string ready = "Server listening on 127.0.0.1 port " + std::to_string(port_) + ".";
    const auto until = Clock::now() + patience;
    while (Clock::now() < until && !sshd_->poll()) {
        if (log().find(ready) != std::string::npos) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

std::string SshServer::log() const { return readFile(root_ / "sshd.log"); }

std::vector<std::string> SshServer::clientArguments(bool terminal, const std::vector<std::string>& options,
                                                    const std::string& command) const {
    std::vector<std::string> arguments;
    if (terminal) arguments.push_back("-tt");
    for (const std::string& option : std::initializer_list<std::string>{
             "-e", "none", "-F", "/dev/null", "-i", (root_ / "caller_key").string(), "-o", "IdentitiesOnly=yes",
             "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=yes", "-o",
             "UserKnownHostsFile=" + (root_ / "known_hosts").string(), "-o", "GlobalKnownHostsFile=/dev/null",
             "-o", "LogLevel=ERROR", "-p", std::to_string(port_)}) {
        arguments.push_back(option);
    }
    // The options go in before the destination, since ssh takes what follows the host as the
    // remote command. For a single-valued setting ssh keeps the first value it meets, so an -o
    // here does not override one set above.
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(currentUserName() + "@127.0.0.1");
    if (!command.empty()) arguments.push_back(command);
    return arguments;
}

std::unique_ptr<Process> SshServer::call(PseudoTerminal& terminal, const fs::path& errors,
                                         const std::string& command) const {
    terminal.setWindowSize(25, 80);
    // This descriptor is closed when call() returns. The child keeps its own copies as 0 and 1, so
    // the slave stays open for as long as ssh needs it.
    Fd slave = terminal.openSlave();
    Launch launch;
    launch.program = "ssh";
    launch.arguments = clientArguments(true, {}, command);
    launch.directory = root_;
    launch.environment = {{"TERM", "xterm"}};
    launch.descriptors = {{slave.get(), 0}, {slave.get(), 1}};
    launch.standardError = errors;
    // This is the child's number, not the test's: descriptor 0 is the slave by then, and ssh gets
    // it as the controlling terminal of its new session.
    launch.controllingTerminal = 0;
    return std::make_unique<Process>(launch);
}

}  // namespace zorva::testing
