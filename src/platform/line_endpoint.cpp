#include "platform/line_endpoint.h"

#include <fcntl.h>

#include <climits>
#include <cstdlib>

namespace zorva::host {

std::string LineEndpoint::nameOfPort(int port) {
    const std::string variable = "ZORVA_COM" + std::to_string(port + 1);
    const char* value = std::getenv(variable.c_str());
    if (value != nullptr && *value != '\0') return value;
    return "/dev/ttyS" + std::to_string(port);
}

LineEndpoint LineEndpoint::parse(const std::string& fullName) {
    LineEndpoint line;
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
    line.kind_ = Kind::unusable;
    if (name.size() == 3) return line;
    long number = 0;
    for (std::size_t n = 3; n < name.size(); ++n) {
        const auto digit = static_cast<unsigned char>(name[n]);
        if (digit < '0' || digit > '9') return line;
        number = number * 10 + (digit - '0');
        if (number > INT_MAX) return line;
    }
    line.kind_ = Kind::inherited;
    line.inherited_ = static_cast<int>(number);
    return line;
}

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
    return in_ >= 0 && ::fcntl(in_, F_GETFL) >= 0 && ::fcntl(out_, F_GETFL) >= 0;
}

}  // namespace zorva::host
