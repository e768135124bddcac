#include "platform/sysop_notices.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <string>

#include "platform/system_calls.h"

namespace zorva::host {

namespace {

// Whether descriptor 2 was open when the program started, before any file
// of the door could take its number.
const bool errorOutputAtStart = ::fcntl(STDERR_FILENO, F_GETFD) >= 0;

bool sameAs(const struct stat& error, const struct stat& other) {
    return error.st_dev == other.st_dev && error.st_ino == other.st_ino;
}

bool errorOutputIs(const struct stat& error, int fd) {
    struct stat other {};
    return fd >= 0 && ::fstat(fd, &other) == 0 && sameAs(error, other);
}

}  // namespace

bool errorOutputOnLine(const LineEndpoint& line) {
    struct stat error {};
    if (line.kind() == LineEndpoint::Kind::none || ::fstat(STDERR_FILENO, &error) != 0) return false;
    if (errorOutputIs(error, line.in()) || errorOutputIs(error, line.out())) return true;
    if (line.in() >= 0) return false;
    // Not open yet: what the endpoint will take.
    if (line.onConsoleDescriptors()) return errorOutputIs(error, STDIN_FILENO) || errorOutputIs(error, STDOUT_FILENO);
    if (line.kind() == LineEndpoint::Kind::inherited) {
        // Taking up an inherited descriptor only looks at it.
        LineEndpoint inherited = LineEndpoint::parse(line.name());
        return inherited.open() && errorOutputIs(error, inherited.in());
    }
    if (line.kind() == LineEndpoint::Kind::device) {
        struct stat device {};
        return ::stat(line.name().c_str(), &device) == 0 && sameAs(error, device);
    }
    return false;
}

NoticeChannel writeNotice(std::string_view text, const LineEndpoint& line) {
    // A notice is one line, and names from the installation's files may hold
    // any byte: control bytes are shown as \xNN, so none moves the sysop's
    // cursor or begins a line of its own.
    std::string message;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            static constexpr char hex[] = "0123456789ABCDEF";
            message += "\\x";
            message.push_back(hex[byte >> 4]);
            message.push_back(hex[byte & 15]);
        } else {
            message.push_back(c);
        }
    }
    if (errorOutputAtStart && !errorOutputOnLine(line)) {
        std::size_t written = 0;
        if (writeAll(STDERR_FILENO, "zorva: " + message + "\n", &written) == 0) return NoticeChannel::standardError;
        // A notice cut short is told whole in the system log.
        if (written > 0) writeAll(STDERR_FILENO, "\n");
    }
    static const bool opened = [] {
        ::openlog("zorva", LOG_PID, LOG_USER);
        return true;
    }();
    (void)opened;
    ::syslog(LOG_NOTICE, "%s", message.c_str());
    return NoticeChannel::systemLog;
}

}  // namespace zorva::host
