// What the caller's line is: the value of its name, parsed once.
//
// Principles of operation: ZORVA_COM<n> (or /dev/ttyS<n-1>) names the line
// of port n as `stdio` (the program's own standard input and output), `fd:N`
// (a descriptor inherited open), `tcp:HOST:PORT` (a TCP connection the door
// makes to a host that listens and waits for its door) or the path of a
// character device; in front of `stdio`, `fd:N` or `tcp:`, `telnet:` says
// that the line speaks the telnet protocol (a TCP connection as it came from
// the internet). The name is parsed into this value once; the value alone
// says whether the line takes the console's descriptors 0 and 1, which
// descriptors the driver works on, and which the transfer program gets. A
// device or a connection is opened the first time it is needed and stays
// open to the end of the program, so it is never opened a second time
// while the door holds it (the host would take a second connection for a
// second door). A connection is given `connectWait` to be made.
#pragma once

#include <string>

#include "line/line_protocol.h"
#include "platform/system_calls.h"

namespace zorva::host {

class LineEndpoint {
public:
    enum class Kind {
        none,       // no line named yet
        standard,   // stdio
        inherited,  // fd:N
        device,     // a path
        connection, // tcp:HOST:PORT
        unusable,   // fd: or tcp: with something that names nothing
    };

    // How long the door waits for a host to take its connection.
    static constexpr int connectWaitSeconds = 5;

    // The name of port `port`'s line: the value of ZORVA_COM<port+1>, or
    // /dev/ttyS<port> when that is unset or empty.
    static std::string nameOfPort(int port);
    static LineEndpoint parse(const std::string& fullName);

    LineEndpoint() = default;
    LineEndpoint(LineEndpoint&&) = default;
    LineEndpoint& operator=(LineEndpoint&&) = default;

    Kind kind() const { return kind_; }
    const std::string& name() const { return name_; }
    line::LineProtocol protocol() const { return protocol_; }
    // The line is on descriptor 0 or 1, the console's.
    bool onConsoleDescriptors() const;

    // Makes the descriptors usable: a device is opened (read-write,
    // non-blocking, not as controlling terminal) and a connection made
    // unless it is open already; an inherited descriptor must be open.
    // False when the line cannot be had; `problem` then says why, where
    // the system told.
    bool open();
    const std::string& problem() const { return problem_; }
    int in() const { return in_; }
    int out() const { return out_; }
    // The far end of a network connection on the line, as "192.0.2.7 port
    // 40312" or "2001:db8::7 port 40312" (an IPv4 caller on an IPv6 socket
    // as IPv4); empty for a device, a pipe, a local socket and a line not
    // yet named. For a connection the door made, the host's end.
    std::string peerAddress() const;
    // Where a connection goes, as "127.0.0.1 port 2000"; empty for other lines.
    std::string connectionTarget() const { return kind_ == Kind::connection ? host_ + " port " + port_ : std::string(); }

private:
    // Connects to the host of a connection, for at most connectWaitSeconds.
    Descriptor connect();

    Kind kind_ = Kind::none;
    std::string name_;
    line::LineProtocol protocol_ = line::LineProtocol::raw;
    int inherited_ = -1;
    std::string host_;  // of a connection: the numeric address and the port
    std::string port_;
    std::string problem_;
    Descriptor device_;  // a device or a connection the door opened
    int in_ = -1;
    int out_ = -1;
};

// The caller's address as the host that started the door tells it in the
// environment, which the caller cannot set: sshd's SSH_CLIENT, websocketd's
// REMOTE_ADDR and REMOTE_PORT, as "192.0.2.7 port 40312 (SSH_CLIENT)";
// empty when none is there, or none that is an address.
std::string callerInEnvironment();

}  // namespace zorva::host
