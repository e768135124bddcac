// What the caller's line is: the value of its name, parsed once.
//
// Principles of operation: ZORVA_COM<n> (or /dev/ttyS<n-1>) names the line
// of port n as `stdio` (the program's own standard input and output), `fd:N`
// (a descriptor inherited open) or the path of a character device; in front
// of `stdio` or `fd:N`, `telnet:` says that the line speaks the telnet
// protocol (a TCP connection handed over as it came from the internet). The name
// is parsed into this value once; the value alone says whether the line
// takes the console's descriptors 0 and 1, which descriptors the driver
// works on, and which the transfer program gets. A device is opened the
// first time it is needed and stays open to the end of the program, so it
// is never opened a second time while the door holds it.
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
        unusable,   // fd: with something other than a descriptor number
    };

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
    // non-blocking, not as controlling terminal) unless it is open already;
    // an inherited descriptor must be open. False when the line cannot be had.
    bool open();
    int in() const { return in_; }
    int out() const { return out_; }
    // The far end of a network connection on the line, as "192.0.2.7 port
    // 40312" or "2001:db8::7 port 40312" (an IPv4 caller on an IPv6 socket
    // as IPv4); empty for a device, a pipe, a local socket and a line not
    // yet named.
    std::string peerAddress() const;

private:
    Kind kind_ = Kind::none;
    std::string name_;
    line::LineProtocol protocol_ = line::LineProtocol::raw;
    int inherited_ = -1;
    Descriptor device_;
    int in_ = -1;
    int out_ = -1;
};

}  // namespace zorva::host
