/*
 * Runs xapian-tcpsrv on a free loopback port and learns that it listens by connecting to it. The
 * constructor calls start() up to three times, and each start() first calls stop(), so one object
 * owns at most one running server. Pausing, resuming and stopping all go through signalAll(),
 * which sends nothing once the server has been reaped.
 */
#include "support/shard_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <thread>

namespace zorva::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

bool accepts(int port) {
    const Fd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return probe.open() && ::connect(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace

std::string shardServerMissing() {
    if (findInPath("xapian-tcpsrv").empty()) return "install xapian-tools (apt-get install xapian-tools) for xapian-tcpsrv";
    return {};
}

ShardServer::ShardServer(const fs::path& database, const fs::path& log) : database_(database), log_(log) {
    for (int attempt = 0; attempt < 3 && !listening_; ++attempt) listening_ = start();
    if (!listening_) Failure() << "xapian-tcpsrv does not listen for " << database_.string() << ": " << readFile(log_);
}

ShardServer::~ShardServer() { stop(); }

bool ShardServer::start() {
    stop();
    port_ = freeLoopbackPort();
    if (port_ == 0) return false;
    Launch launch;
    launch.program = "xapian-tcpsrv";
    launch.arguments = {"--port", std::to_string(port_), "--interface", "127.0.0.1", database_.string()};
    launch.directory = database_.parent_path();
    launch.standardOutput = log_;
    launch.standardError = log_;
    server_ = std::make_unique<Process>(launch);
    const auto until = Clock::now() + patience;
    // poll() ends this try as soon as the server has exited, for example because its port was
    // taken, instead of probing a dead port for the whole of `patience`.
    while (Clock::now() < until && !server_->poll()) {
        if (accepts(port_)) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

std::string ShardServer::stubLine() const { return "remote 127.0.0.1:" + std::to_string(port_); }

// xapian-tcpsrv serves each connection in a process of its own, in its
// process group (a session of its own, as Process starts it): a signal for
// the server goes to the group.
void ShardServer::signalAll(int number) const {
    if (server_ && server_->running()) ::kill(-server_->pid(), number);
}

void ShardServer::stop() {
    if (!server_) return;
    // The group goes first: kill() reaps the server, after which running() is false and
    // signalAll() would send nothing, leaving the processes that serve connections alive. SIGKILL
    // also ends processes that pause() has stopped.
    signalAll(SIGKILL);
    server_->kill();
    server_.reset();
}

void ShardServer::pause() { signalAll(SIGSTOP); }

void ShardServer::resume() { signalAll(SIGCONT); }

}  // namespace zorva::testing
