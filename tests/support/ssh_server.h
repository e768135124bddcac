// OpenSSH's sshd on 127.0.0.1 for the tests and the benchmarks, and the
// ssh client of a caller.
//
// Principles of operation: a server lives in a directory of the test's
// own, with a host key, a caller's key pair and a known_hosts file that
// names the host key (the client checks it strictly). Its configuration is
// the test's own global lines (a port of its own on 127.0.0.1, that host
// key, no PAM, no pid file, the modes of a temporary directory accepted,
// an sftp subsystem as Debian's configuration has)
// followed by the lines the test gives for the caller's account (the
// README's Match block, with the test's user and paths). sshd runs in the
// foreground (-D -e) with its log in sshd.log; a port taken meanwhile is
// tried again on another. The caller's account is the test's own user.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/pty_caller.h"

namespace zorva::testing {

// What to install for sshd, ssh and ssh-keygen, or empty when they are there.
std::string sshMissing();

// The README's files for SSH callers (in `contrib`), made the test's. The
// door start zorva-ssh, written executable to `script`, with the board in
// `home` and the door `binary`:
void writeSshDoorStart(const std::filesystem::path& contrib, const std::filesystem::path& script,
                       const std::filesystem::path& home, const std::string& binary);
// The Match block of zorva.conf for the test's own user, with its
// ForceCommand `command` and the caller's keys in `authorizedKeys`.
std::string sshAccountLines(const std::filesystem::path& contrib, const std::string& command,
                            const std::filesystem::path& authorizedKeys);

class SshServer {
public:
    // `root` holds the server's files; `accountLines` configure the
    // caller's account (and may name root / "authorized_keys", which holds
    // the caller's public key).
    SshServer(const std::filesystem::path& root, const std::string& accountLines);
    ~SshServer();
    SshServer(const SshServer&) = delete;
    SshServer& operator=(const SshServer&) = delete;

    // True once sshd listens.
    bool listening() const { return listening_; }
    int port() const { return port_; }
    std::string log() const;
    const std::filesystem::path& authorizedKeys() const { return authorizedKeys_; }

    // ssh's arguments for the caller: strict host key checking against the
    // server's key, the caller's key only, no configuration files of the
    // user or the system, no escape character (a download may hold "~.").
    // With `terminal`, -tt: a terminal on the server's side. `command`,
    // when given, is what the caller asks the server to run.
    std::vector<std::string> clientArguments(bool terminal, const std::vector<std::string>& options = {},
                                             const std::string& command = {}) const;

    // ssh started for a caller on the slave of `terminal` (80x25), its
    // standard error in `errors`.
    std::unique_ptr<Process> call(PseudoTerminal& terminal, const std::filesystem::path& errors,
                                  const std::string& command = {}) const;

private:
    bool start();

    std::filesystem::path root_;
    std::filesystem::path config_;
    std::filesystem::path authorizedKeys_;
    std::string accountLines_;
    int port_ = 0;
    bool listening_ = false;
    std::unique_ptr<Process> sshd_;
};

}  // namespace zorva::testing
