/*
 * Each descriptor's found state fills one slot of found_, input first, and handing back empties
 * the slot; a second take before that would save the changed settings as the found ones.
 */
#include "platform/line_takeover.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/system_calls.h"

namespace zorva::host {

namespace {

bool isTcpSocket(int fd) {
    int type = 0;
    socklen_t length = sizeof type;
    // A pipe or a device fails here, as it is no socket.
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) return false;
    sockaddr_storage address{};
    socklen_t addressLength = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLength) != 0) return false;
    return address.ss_family == AF_INET || address.ss_family == AF_INET6;
}

}  // namespace

bool LineTakeover::take(int in, int out, bool noDelay) {
    bool taken = takeOver(found_[0], in, true, noDelay);
    // With one descriptor the second slot keeps fd -1 and is skipped later.
    if (taken && out != in) taken = takeOver(found_[1], out, !sameFile(in, out), noDelay);
    return taken;
}

void LineTakeover::handBack() {
    // Descriptors 0 and 1 may share one open file: slot 1 then saved flags already non-blocking,
    // so slot 0, with the original flags, must be written last.
    handBack(found_[1]);
    handBack(found_[0]);
}

bool LineTakeover::takeOver(Found& found, int fd, bool setTerminal, bool noDelay) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    // Recorded before the first change, so a failure further down can still be undone.
    found.fd = fd;
    found.flags = flags;
    if (!setNonBlocking(fd, true)) return false;
    // Every byte passes as it is: no echo, no line editing, no flow control.
    if (setTerminal && ::isatty(fd) && !found.terminal.takeRaw(fd, RawKind::line)) return false;
    if (noDelay && isTcpSocket(fd)) {
        socklen_t length = sizeof found.noDelay;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &found.noDelay, &length) == 0) {
            const int on = 1;
            found.tcp = ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0;
        }
    }
    return true;
}

void LineTakeover::handBack(Found& found) {
    if (found.fd < 0) return;
    found.terminal.restore();
    if (found.tcp) ::setsockopt(found.fd, IPPROTO_TCP, TCP_NODELAY, &found.noDelay, sizeof found.noDelay);
    ::fcntl(found.fd, F_SETFL, found.flags);
    // Makes a repeated call, such as the destructor's, do nothing.
    found.fd = -1;
    found.tcp = false;
}

}  // namespace zorva::host
