/*
 * A background thread shuttles bytes between two pseudo-terminal masters through two bounded
 * buffers, one per direction. The constructor makes both slaves raw before that thread starts, and
 * the destructor wakes it through a pipe and joins it before the descriptors it uses are closed.
 */
#include "support/pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace zorva::testing {

namespace {

void makeRaw(int fd) {
    termios mode{};
    if (::tcgetattr(fd, &mode) != 0) {
        Failure() << "tcgetattr of a pair's slave: " << std::strerror(errno);
        return;
    }
    ::cfmakeraw(&mode);
    if (::tcsetattr(fd, TCSANOW, &mode) != 0) Failure() << "tcsetattr of a pair's slave: " << std::strerror(errno);
}

// What the cable holds in each direction before it stops reading.
constexpr std::size_t cableHold = 4096;

}  // namespace

PseudoTerminalPair::PseudoTerminalPair() {
    doorHeld_ = door_.openSlave();
    callerHeld_ = caller_.openSlave();
    // Raw mode comes before the first byte is carried: with echo still on, a slave would send what
    // it receives back down the cable.
    if (doorHeld_.open()) makeRaw(doorHeld_.get());
    if (callerHeld_.open()) makeRaw(callerHeld_.get());
    int stop[2];
    if (::pipe2(stop, O_CLOEXEC) != 0) {
        Failure() << "pipe2: " << std::strerror(errno);
        return;
    }
    stopRead_.reset(stop[0]);
    stopWrite_.reset(stop[1]);
    // A blocking write to a full terminal would stall the one thread, and with it the other
    // direction and the stop.
    for (const int master : {door_.master(), caller_.master()}) {
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    carrier_ = std::thread([this] { carry(); });
}

PseudoTerminalPair::~PseudoTerminalPair() {
    // No thread exists when the pipe could not be made, so there is nothing to stop.
    if (carrier_.joinable()) {
        const char stop = 's';
        if (::write(stopWrite_.get(), &stop, 1) != 1) Failure() << "cannot stop the pair's cable";
        carrier_.join();
    }
}

void PseudoTerminalPair::carry() {
    const int ends[2] = {door_.master(), caller_.master()};
    std::string held[2];  // held[n]: read from ends[n], for the other end
    for (;;) {
        // poll ignores an entry whose descriptor is -1, so a full buffer stops reading and an
        // empty one does not wake the loop for room to write.
        pollfd watch[5] = {
            {held[0].size() < cableHold ? ends[0] : -1, POLLIN, 0},
            {held[1].size() < cableHold ? ends[1] : -1, POLLIN, 0},
            {held[1].empty() ? -1 : ends[0], POLLOUT, 0},
            {held[0].empty() ? -1 : ends[1], POLLOUT, 0},
            {stopRead_.get(), POLLIN, 0},
        };
        if (::poll(watch, 5, -1) < 0) {
            if (errno == EINTR) continue;
            Failure() << "the pair's cable: poll: " << std::strerror(errno);
            return;
        }
        if (watch[4].revents != 0) return;
        char bytes[cableHold];
        for (int n = 0; n < 2; ++n) {
            if ((watch[n].revents & POLLIN) == 0) continue;
            // With 4000 bytes held, at most 96 are read, so a buffer never exceeds cableHold.
            const ssize_t got = ::read(ends[n], bytes, cableHold - held[n].size());
            if (got > 0) held[n].append(bytes, static_cast<std::size_t>(got));
        }
        for (int n = 0; n < 2; ++n) {
            std::string& out = held[1 - n];
            if ((watch[2 + n].revents & POLLOUT) == 0 || out.empty()) continue;
            // A short write leaves the rest at the front, in order, for the next round.
            const ssize_t written = ::write(ends[n], out.data(), out.size());
            if (written > 0) out.erase(0, static_cast<std::size_t>(written));
        }
    }
}

}  // namespace zorva::testing
