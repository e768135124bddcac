// Xapian's xapian-tcpsrv serving a shard of a full-text index on
// 127.0.0.1, for the tests and the benchmarks of a library across
// machines.
//
// Principles of operation: a server serves one database (a ZORVA.FTX
// directory) on a port of its own on 127.0.0.1, its output in a log beside
// it; it counts as listening once a connection to its port is accepted. A
// port taken meanwhile is tried again on another. The test may stop the
// server, or pause it (SIGSTOP: its connections stay open and nothing
// answers on them) and let it go on; it serves each connection in a
// process of its own, and these signals reach them all.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "support/pty_caller.h"

namespace zorva::testing {

// What to install for xapian-tcpsrv, or empty when it is there.
std::string shardServerMissing();

class ShardServer {
public:
    ShardServer(const std::filesystem::path& database, const std::filesystem::path& log);
    ~ShardServer();
    ShardServer(const ShardServer&) = delete;
    ShardServer& operator=(const ShardServer&) = delete;

    bool listening() const { return listening_; }
    int port() const { return port_; }
    // "remote 127.0.0.1:port", the stub's line of this shard.
    std::string stubLine() const;
    void stop();
    void pause();
    void resume();

private:
    bool start();
    void signalAll(int number) const;

    std::filesystem::path database_;
    std::filesystem::path log_;
    int port_ = 0;
    bool listening_ = false;
    std::unique_ptr<Process> server_;
};

}  // namespace zorva::testing
