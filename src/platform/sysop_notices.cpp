#include "platform/sysop_notices.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/host_files.h"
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

// sshd runs the door on pipes when the caller's ssh asked for no terminal
// (ssh -T, or a command): standard error is the channel's own, which the
// caller's ssh shows. (A sysop's shell over SSH has a terminal, SSH_TTY.)
bool sshChannelErrors(const LineEndpoint& line, const struct stat& error) {
    return line.kind() == LineEndpoint::Kind::standard && std::getenv("SSH_CONNECTION") != nullptr &&
           std::getenv("SSH_TTY") == nullptr && (S_ISFIFO(error.st_mode) || S_ISSOCK(error.st_mode));
}

// ZORVA_NOTICES: standard error (the default, also `stderr`) or `syslog`.
struct NoticeChoice {
    bool systemLog = false;
    std::string unknown;  // a value that is neither, told once
};

const NoticeChoice& noticeChoice() {
    static const NoticeChoice choice = [] {
        NoticeChoice made;
        if (const char* value = std::getenv("ZORVA_NOTICES"); value != nullptr && *value != '\0') {
            if (std::strcmp(value, "syslog") == 0) {
                made.systemLog = true;
            } else if (std::strcmp(value, "stderr") != 0) {
                made.unknown = value;
            }
        }
        return made;
    }();
    return choice;
}

// The notices for the file beside the logs: its name once the door gives
// it, and what waits for it until then (a bounded number).
struct NoticeFile {
    std::string name;
    bool placed = false;
    std::vector<std::string> held;
    int dropped = 0;
};
constexpr std::size_t mostHeld = 200;

NoticeFile& noticeFile() {
    static NoticeFile file;
    return file;
}

// "12-22-2026 10:00:00 zorva[4711]: " in front of the notice.
std::string stamped(const std::string& message) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char when[64] = "";
    if (::localtime_r(&now, &local) != nullptr) std::strftime(when, sizeof when, "%m-%d-%Y %H:%M:%S ", &local);
    return when + std::string("zorva[") + std::to_string(::getpid()) + "]: " + message + "\n";
}

void appendToFile(const std::string& dosName, const std::string& lines) {
    std::unique_ptr<File> file;
    if (openFileForAppending(dosName, file) == 0) file->append(lines);
}

void toFile(const std::string& message) {
    NoticeFile& file = noticeFile();
    if (file.placed) {
        appendToFile(file.name, stamped(message));
    } else if (file.held.size() < mostHeld) {
        file.held.push_back(stamped(message));
    } else {
        ++file.dropped;
    }
}

// All that is held, in one append.
std::string takeHeld() {
    NoticeFile& file = noticeFile();
    std::string lines;
    for (const std::string& line : file.held) lines += line;
    if (file.dropped > 0) lines += stamped(std::to_string(file.dropped) + " more notices were left out");
    file.held.clear();
    file.dropped = 0;
    return lines;
}

}  // namespace

bool errorOutputOnLine(const LineEndpoint& line) {
    struct stat error {};
    if (line.kind() == LineEndpoint::Kind::none || ::fstat(STDERR_FILENO, &error) != 0) return false;
    if (errorOutputIs(error, line.in()) || errorOutputIs(error, line.out())) return true;
    if (sshChannelErrors(line, error)) return true;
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
    const NoticeChoice& choice = noticeChoice();
    if (!choice.unknown.empty()) {
        static bool told = false;
        if (!told) {
            told = true;
            writeNotice("ZORVA_NOTICES=" + choice.unknown +
                            " is neither syslog nor stderr; the notices go to standard error",
                        line);
        }
    }
    if (!choice.systemLog && errorOutputAtStart && !errorOutputOnLine(line)) {
        std::size_t written = 0;
        if (writeAll(STDERR_FILENO, "zorva: " + message + "\n", &written) == 0) return NoticeChannel::standardError;
        // A notice cut short is told whole elsewhere.
        if (written > 0) writeAll(STDERR_FILENO, "\n");
    }
    if (!systemLogPresent()) {
        toFile(message);
        return NoticeChannel::noticeFile;
    }
    static const bool opened = [] {
        ::openlog("zorva", LOG_PID, LOG_USER);
        return true;
    }();
    (void)opened;
    ::syslog(LOG_NOTICE, "%s", message.c_str());
    return NoticeChannel::systemLog;
}

bool systemLogPresent() {
    static const bool present = [] {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, "/dev/log", sizeof address.sun_path - 1);
        for (const int type : {SOCK_DGRAM, SOCK_STREAM}) {
            const Descriptor socket(::socket(AF_UNIX, type | SOCK_CLOEXEC, 0));
            if (socket && ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                return true;
            }
        }
        return false;
    }();
    return present;
}

void placeNoticeFile(const std::string& dosName) {
    NoticeFile& file = noticeFile();
    file.name = dosName;
    file.placed = true;
    if (const std::string held = takeHeld(); !held.empty()) appendToFile(file.name, held);
}

void endNotices() {
    NoticeFile& file = noticeFile();
    if (file.placed || file.held.empty()) return;
    appendToFile("ZORVA.ERR", takeHeld());
}

}  // namespace zorva::host
