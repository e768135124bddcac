/*
 * Makes the byte streams a hostile caller sends and records how the door fares under them. Sending
 * does not wait: sendWhatGoes stops when the socket is full and returns the offset to go on from,
 * and GarbageStream keeps its unsent rest between calls. watchHostileCall drives both sides from
 * one thread, sampling the door's memory and then running the caller's step each time waitForExit
 * finds the door still running.
 */
#include "support/hostile_caller.h"

#include <sys/socket.h>

#include <cerrno>
#include <fstream>
#include <sstream>

namespace zorva::testing {

std::string optionRequests(std::size_t count) {
    std::string requests;
    requests.reserve(count * 3);
    for (std::size_t n = 0; n < count; ++n) requests += "\xFF\xFD\xC8";
    return requests;
}

std::string subnegotiation(std::size_t length, char filler) {
    return std::string("\xFF\xFA\x18", 3) + std::string(length, filler) + std::string("\xFF\xF0", 2);
}

std::size_t sendWhatGoes(int socket, std::string_view bytes, std::size_t offset) {
    while (offset < bytes.size()) {
        const ssize_t sent = ::send(socket, bytes.data() + offset, bytes.size() - offset, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0) {
            offset += static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return offset;
        return bytes.size();
    }
    return offset;
}

GarbageStream::GarbageStream(double bytesPerSecond, unsigned seed, std::string never)
    : bytesPerSecond_(bytesPerSecond), start_(Clock::now()), random_(seed), never_(std::move(never)) {}

void GarbageStream::sendDue(int socket) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
    // Counted from the start and not from the last call, so a late call catches up: at 1000 bytes
    // a second, 2.5 s after the start 2500 bytes are due in total.
    const auto due = static_cast<long long>(elapsed * bytesPerSecond_);
    while (sent_ < due) {
        if (offset_ == pending_.size()) {
            pending_.resize(static_cast<std::size_t>(std::min<long long>(due - sent_, 65536)));
            for (char& byte : pending_) {
                // Drawn again until the byte is not in never_, so never_ must leave at least one
                // byte value free or this loop does not end.
                do {
                    byte = static_cast<char>(random_() & 0xFF);
                } while (never_.find(byte) != std::string::npos);
            }
            offset_ = 0;
        }
        const std::size_t before = offset_;
        offset_ = sendWhatGoes(socket, pending_, offset_);
        sent_ += static_cast<long long>(offset_ - before);
        // The socket is full. The rest of pending_ goes first in the next call, before new bytes
        // are drawn.
        if (offset_ < pending_.size()) return;
    }
}

long peakKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            std::istringstream value(line.substr(6));
            long kilobytes = -1;
            value >> kilobytes;
            return kilobytes;
        }
    }
    return -1;
}

HostileOutcome watchHostileCall(Process& door, Seconds bound, const std::function<void()>& step) {
    HostileOutcome outcome;
    auto look = [&] {
        // A zombie has no memory left to show: the last figure stands.
        if (const long peak = peakKilobytes(door.pid()); peak > 0) outcome.peakKilobytes = peak;
    };
    // waitForExit polls before it calls back, so a door that ends quickly might otherwise leave no
    // figure.
    look();
    outcome.exit = door.waitForExit(bound, [&] {
        look();
        if (step) step();
    });
    outcome.endedAt = Clock::now();
    return outcome;
}

}  // namespace zorva::testing
