/*
 * A line's name becomes a kind, and the kind becomes a pair of descriptors, one to read from and
 * one to write to. parse settles kind, protocol and descriptor number from the text alone, without
 * a system call; open then acts on them. Only a device is opened here and kept in device_;
 * standard and inherited descriptors are used by number. peerAddress goes by the kind rather than
 * by in_ and out_, so it does not depend on an earlier open.
 */
#include "platform/line_endpoint.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <climits>
#include <cstdlib>

namespace zorva::host {

// Ports count from 0 here but from 1 in the variable: port 0 reads ZORVA_COM1 and otherwise
// becomes /dev/ttyS0.
std::string LineEndpoint::nameOfPort(int port) {
    const std::string variable = "ZORVA_COM" + std::to_string(port + 1);
    const char* value = std::getenv(variable.c_str());
    if (value != nullptr && *value != '\0') return value;
    return "/dev/ttyS" + std::to_string(port);
}

LineEndpoint LineEndpoint::parse(const std::string& fullName) {
    LineEndpoint line;
    // name_ keeps any telnet prefix. open can still pass it as a device path, because a name with
    // that prefix never becomes a device.
    line.name_ = fullName;
    std::string name = fullName;
    const std::string_view telnet = line::protocolPrefix(line::LineProtocol::telnet);
    if (name.rfind(telnet, 0) == 0) {
        line.protocol_ = line::LineProtocol::telnet;
        name.erase(0, telnet.size());
        // A telnet line is a connection: standard input and output or an
        // inherited socket, never a device by path.
        if (name != "stdio" && name.rfind("fd:", 0) != 0) {
            line.kind_ = Kind::unusable;
            return line;
        }
    }
    if (name == "stdio") {
        line.kind_ = Kind::standard;
        return line;
    }
    if (name.rfind("fd:", 0) != 0) {
        line.kind_ = Kind::device;
        return line;
    }
    // Unusable until the whole number has been read, so each early return below refuses the name:
    // "fd:", "fd:3x" and "fd:-1" all end that way.
    line.kind_ = Kind::unusable;
    if (name.size() == 3) return line;
    long number = 0;
    for (std::size_t n = 3; n < name.size(); ++n) {
        const auto digit = static_cast<unsigned char>(name[n]);
        if (digit < '0' || digit > '9') return line;
        number = number * 10 + (digit - '0');
        // Checked after each digit, so with a 64-bit long the number cannot overflow however many
        // digits follow.
        if (number > INT_MAX) return line;
    }
    line.kind_ = Kind::inherited;
    line.inherited_ = static_cast<int>(number);
    return line;
}

// fd:0 and fd:1 count as well as stdio; parse admits digits only, so an inherited number is not
// negative.
bool LineEndpoint::onConsoleDescriptors() const {
    return kind_ == Kind::standard || (kind_ == Kind::inherited && inherited_ <= 1);
}

bool LineEndpoint::open() {
    switch (kind_) {
        case Kind::standard:
            in_ = 0;
            out_ = 1;
            break;
        case Kind::inherited:
            in_ = out_ = inherited_;
            break;
        case Kind::device:
            if (!device_) {
                // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the
                // line from becoming the controlling terminal. A device already held is reused by
                // a later call.
                device_.reset(retryInterrupted(
                    [&] { return ::open(name_.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
            }
            in_ = out_ = device_.get();
            break;
        case Kind::none:
        case Kind::unusable:
            in_ = out_ = -1;
            break;
    }
    // F_GETFL changes nothing but fails on a closed descriptor, which exposes an inherited number
    // that nobody opened.
    return in_ >= 0 && ::fcntl(in_, F_GETFL) >= 0 && ::fcntl(out_, F_GETFL) >= 0;
}

std::string LineEndpoint::peerAddress() const {
    int fd = -1;
    switch (kind_) {
        case Kind::standard: fd = 0; break;
        case Kind::inherited: fd = inherited_; break;
        case Kind::device:
        case Kind::none:
        case Kind::unusable: return {};
    }
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    // Fails for a terminal or a pipe, so a line that is no connected socket gives an empty text.
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) return {};
    char text[INET6_ADDRSTRLEN] = {};
    unsigned port = 0;
    if (peer.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(peer);
        if (::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text) == nullptr) return {};
        port = ntohs(v4.sin_port);
    } else if (peer.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(peer);
        port = ntohs(v6.sin6_port);
        // A socket serving both families reports an IPv4 caller in mapped form; its last four
        // bytes are the IPv4 address, printed here as for a plain IPv4 socket.
        if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
            if (::inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], text, sizeof text) == nullptr) return {};
        } else if (::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text) == nullptr) {
            return {};
        }
    } else {
        return {};
    }
    return std::string(text) + " port " + std::to_string(port);
}

}  // namespace zorva::host
