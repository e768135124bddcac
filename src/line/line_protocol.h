// The protocol a caller's line speaks, beneath the door's bytes.
//
// A line is a raw byte stream (a board's line, a serial port, a terminal:
// every byte out goes as it is and every byte in is a key) or a telnet
// connection that the door serves itself. Every place that depends on the
// protocol switches over it without a default, so a new kind of line is
// listed by the compiler wherever it must be handled.
#pragma once

#include <string_view>

namespace zorva::line {

enum class LineProtocol {
    // stdio, fd:N, a device; also the callers of a web terminal (websocketd
    // carries the WebSocket's bytes to and fro) and of sshd (the channel's
    // pseudo-terminal), whose hosts pass the bytes and nothing else
    raw,
    telnet,  // telnet:stdio, telnet:fd:N
};

// The prefix that names the protocol in front of a line's name ("telnet:"),
// empty for a raw line.
inline std::string_view protocolPrefix(LineProtocol protocol) {
    switch (protocol) {
        case LineProtocol::raw: return "";
        case LineProtocol::telnet: return "telnet:";
    }
    return "";
}

}  // namespace zorva::line
