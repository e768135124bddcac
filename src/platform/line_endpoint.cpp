/*
 * Turns the name of a port's line into descriptors to work on, and tells who is at the far end.
 * nameOfPort finds the name, parse sorts it into a kind without opening anything, and open acts on
 * that kind to set the input and output descriptors. A device or connection is owned by the
 * endpoint through device_, while standard and inherited descriptors are only borrowed.
 * peerAddress asks the socket itself for the other end; callerInEnvironment needs no endpoint and
 * reads what the starting host left in the environment.
 */
#include "platform/line_endpoint.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace zorva::host {

namespace {

// The system's words for an error, as a phrase of a notice.
std::string errorWords(int error) {
    std::string words = std::strerror(error);
    // The first letter is lowered to fit inside a sentence, so "Connection refused" becomes
    // "connection refused"; words that begin with two capitals stay as they are.
    if (words.size() > 1 && words[0] >= 'A' && words[0] <= 'Z' && !(words[1] >= 'A' && words[1] <= 'Z')) {
        words[0] = static_cast<char>(words[0] - 'A' + 'a');
    }
    return words;
}

// The address of `host` (a numeric IPv4 or IPv6 address; `localhost` is
// 127.0.0.1) and `port`; false when it names none. No name is looked up:
// a host's listener is on this machine, and a resolver's wait would be
// outside the connect time.
bool socketAddress(const std::string& host, const std::string& port, sockaddr_storage& address,
                   socklen_t& length) {
    long number = 0;
    // At most five digits keeps the sum below at 99999 or less, so it cannot overflow before the
    // range is tested.
    if (port.empty() || port.size() > 5) return false;
    for (const char c : port) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    if (number < 1 || number > 65535) return false;
    address = {};
    const std::string numeric = host == "localhost" ? "127.0.0.1" : host;
    auto& v4 = reinterpret_cast<sockaddr_in&>(address);
    auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
    // Both references view the same storage. IPv4 is tried first, and the family and length set on
    // success are what connect later uses to create the socket.
    if (::inet_pton(AF_INET, numeric.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(static_cast<std::uint16_t>(number));
        length = sizeof v4;
        return true;
    }
    if (::inet_pton(AF_INET6, numeric.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(static_cast<std::uint16_t>(number));
        length = sizeof v6;
        return true;
    }
    return false;
}

}  // namespace

std::string LineEndpoint::nameOfPort(int port) {
    const std::string variable = "ZORVA_COM" + std::to_string(port + 1);
    const char* value = std::getenv(variable.c_str());
    if (value != nullptr && *value != '\0') return value;
    return "/dev/ttyS" + std::to_string(port);
}

// The telnet prefix comes off first, then stdio, tcp: and fd: are tried in turn, and whatever is
// left is a device path. name_ keeps the full name; since a prefixed path is refused, a device's
// name_ is exactly the path that open uses.
LineEndpoint LineEndpoint::parse(const std::string& fullName) {
    LineEndpoint line;
    line.name_ = fullName;
    std::string name = fullName;
    const std::string_view telnet = line::protocolPrefix(line::LineProtocol::telnet);
    if (name.rfind(telnet, 0) == 0) {
        line.protocol_ = line::LineProtocol::telnet;
        name.erase(0, telnet.size());
        // A telnet line is a connection: standard input and output, an
        // inherited socket or one the door makes, never a device by path.
        if (name != "stdio" && name.rfind("fd:", 0) != 0 && name.rfind("tcp:", 0) != 0) {
            line.kind_ = Kind::unusable;
            return line;
        }
    }
    if (name == "stdio") {
        line.kind_ = Kind::standard;
        return line;
    }
    if (name.rfind("tcp:", 0) == 0) {
        // tcp:HOST:PORT, an IPv6 address in brackets: tcp:[::1]:PORT.
        const std::string rest = name.substr(4);
        // The last colon splits host from port, so the colons of an IPv6 address stay in the host:
        // "[::1]:2000" gives "[::1]" and "2000", and the brackets are then cut off.
        const auto colon = rest.rfind(':');
        // Failure is set up first, so each early return below leaves the line unusable with its
        // reason; both are overwritten once the address proves good.
        line.kind_ = Kind::unusable;
        line.problem_ = "tcp: is followed by a numeric address and a port, as tcp:127.0.0.1:2000";
        if (colon == std::string::npos) return line;
        std::string host = rest.substr(0, colon);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
        sockaddr_storage address{};
        socklen_t length = 0;
        // The address built here is thrown away: the call only proves that host and port parse,
        // which connect relies on later.
        if (!socketAddress(host, rest.substr(colon + 1), address, length)) return line;
        line.kind_ = Kind::connection;
        line.problem_.clear();
        line.host_ = host;
        line.port_ = rest.substr(colon + 1);
        return line;
    }
    if (name.rfind("fd:", 0) != 0) {
        line.kind_ = Kind::device;
        return line;
    }
    // Unusable until a whole number has been read; "fd:" alone, a sign or any other non-digit
    // returns with this kind.
    line.kind_ = Kind::unusable;
    if (name.size() == 3) return line;
    long number = 0;
    for (std::size_t n = 3; n < name.size(); ++n) {
        const auto digit = static_cast<unsigned char>(name[n]);
        if (digit < '0' || digit > '9') return line;
        number = number * 10 + (digit - '0');
        // Tested after each digit, so a long run of digits stops early and the cast to int below
        // keeps the value.
        if (number > INT_MAX) return line;
    }
    line.kind_ = Kind::inherited;
    line.inherited_ = static_cast<int>(number);
    return line;
}

bool LineEndpoint::onConsoleDescriptors() const {
    // Decided from the parsed name alone, so it can be asked before open: fd:0 and fd:1 count,
    // fd:2 does not.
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
            // A descriptor already held is reused; after a failed attempt device_ is still empty,
            // so another call tries again.
            if (!device_) {
                device_.reset(retryInterrupted(
                    [&] { return ::open(name_.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC); }));
            }
            in_ = out_ = device_.get();
            break;
        case Kind::connection:
            if (!device_) device_ = connect();
            in_ = out_ = device_.get();
            break;
        case Kind::none:
        case Kind::unusable:
            in_ = out_ = -1;
            break;
    }
    // F_GETFL changes nothing and fails on a closed descriptor, which catches an fd:N that was not
    // inherited open, or a closed standard input or output.
    return in_ >= 0 && ::fcntl(in_, F_GETFL) >= 0 && ::fcntl(out_, F_GETFL) >= 0;
}

Descriptor LineEndpoint::connect() {
    sockaddr_storage address{};
    socklen_t length = 0;
    // The result can be ignored because parse makes a line a connection only after this same pair
    // was accepted.
    socketAddress(host_, port_, address, length);
    Descriptor socket(::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket) {
        problem_ = errorWords(errno);
        return {};
    }
    const std::string where = "the host at " + host_ + " port " + port_;
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
        // After EINTR the attempt goes on in the background just as with EINPROGRESS, so both are
        // waited for with poll instead of calling connect again.
        if (errno != EINPROGRESS && errno != EINTR) {
            problem_ = where + ": " + errorWords(errno);
            return {};
        }
        // The wait is bounded whatever comes meanwhile, signals included.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(connectWaitSeconds);
        for (;;) {
            // Worked out anew on each round, so a signal does not restart the full wait; once
            // nothing is left, ready becomes 0 and the timeout is reported.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd watch{socket.get(), POLLOUT, 0};
            const int ready = left.count() > 0 ? ::poll(&watch, 1, static_cast<int>(left.count())) : 0;
            if (ready > 0) break;
            if (ready < 0 && errno == EINTR) continue;
            problem_ = where + " did not take the connection within " + std::to_string(connectWaitSeconds) + " seconds";
            return {};
        }
        // A refused connection also wakes poll, so only SO_ERROR tells whether the connection was
        // made.
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
        if (error != 0) {
            problem_ = where + ": " + errorWords(error);
            return {};
        }
    }
    // Handed to the driver as a board hands over its socket: blocking.
    const int flags = ::fcntl(socket.get(), F_GETFL);
    if (flags >= 0) ::fcntl(socket.get(), F_SETFL, flags & ~O_NONBLOCK);
    return socket;
}

std::string LineEndpoint::peerAddress() const {
    int fd = -1;
    switch (kind_) {
        case Kind::standard: fd = 0; break;
        case Kind::inherited: fd = inherited_; break;
        case Kind::connection: fd = device_.get(); break;
        case Kind::device:
        case Kind::none:
        case Kind::unusable: return {};
    }
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    // Fails for a terminal, a pipe or an unconnected socket, which gives the empty answer.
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

namespace zorva::host {

namespace {

// A numeric IPv4 or IPv6 address, and a port of digits when given.
bool addressAndPort(const std::string& address, const std::string& port) {
    unsigned char bytes[sizeof(in6_addr)];
    // The buffer is large enough for either family; only the verdict is used, not the bytes.
    if (::inet_pton(AF_INET, address.c_str(), bytes) != 1 && ::inet_pton(AF_INET6, address.c_str(), bytes) != 1) {
        return false;
    }
    if (port.size() > 5) return false;
    for (const char c : port) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

std::string callerInEnvironment() {
    // sshd: "address port localport". A door started under some other host
    // by a sysop logged in over SSH inherits the sysop's: it counts only
    // without a terminal (the channel's pipes) or on sshd's own terminal.
    if (const char* client = std::getenv("SSH_CLIENT"); client != nullptr) {
        const char* sshTerminal = std::getenv("SSH_TTY");
        const char* ours = ::isatty(STDIN_FILENO) ? ::ttyname(STDIN_FILENO) : nullptr;
        // Without SSH_TTY, standard input must not be a terminal; with it, standard input must be
        // that very terminal.
        const bool sshds = sshTerminal == nullptr ? ours == nullptr
                                                   : ours != nullptr && std::strcmp(ours, sshTerminal) == 0;
        const std::string text = client;
        const auto blank = text.find(' ');
        const std::string address = text.substr(0, blank);
        const std::string port =
            blank == std::string::npos ? std::string() : text.substr(blank + 1, text.find(' ', blank + 1) - blank - 1);
        // SSH_CLIENT needs a port to count; when it is turned down, REMOTE_ADDR still gets its
        // chance below.
        if (sshds && !port.empty() && addressAndPort(address, port)) return address + " port " + port + " (SSH_CLIENT)";
    }
    // websocketd, and other hosts of the CGI's manner.
    if (const char* remote = std::getenv("REMOTE_ADDR"); remote != nullptr) {
        const char* remotePort = std::getenv("REMOTE_PORT");
        const std::string port = remotePort == nullptr ? std::string() : remotePort;
        if (addressAndPort(remote, port)) {
            return std::string(remote) + (port.empty() ? std::string() : " port " + port) + " (REMOTE_ADDR)";
        }
    }
    return {};
}

}  // namespace zorva::host
