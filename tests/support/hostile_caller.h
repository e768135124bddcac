// Callers who try to take a node down, for the end-to-end tests and the
// benchmark of hostile callers: the streams they send on a telnet line, and
// a watch on the door while they send them.
//
// Principles of operation: the hostile caller holds the raw end of the
// door's connection (no telnet client in front) and sends in small pieces
// without waiting, between looks at the door, so that one thread plays the
// caller and watches the door's peak memory (VmHWM in /proc) until it ends.
// A caller that "never reads" simply leaves what the door sends in its
// socket: its window goes to zero and the door's output stops.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "support/pty_caller.h"

namespace zorva::testing {

// `count` requests IAC DO 200, of an option nobody has: each asks for an
// answer.
std::string optionRequests(std::size_t count);

// A well-formed subnegotiation of TERMINAL-TYPE: IAC SB 24, `length` bytes
// of `filler`, IAC SE.
std::string subnegotiation(std::size_t length, char filler);

// Sends what `socket` takes now of `bytes` from `offset` on, without
// waiting; returns the offset reached (the end also when the socket has
// failed, so that a caller whose door has gone stops sending).
std::size_t sendWhatGoes(int socket, std::string_view bytes, std::size_t offset);

// Random bytes at a steady rate: each call sends what is due by now. The
// bytes of `never` are left out (the leave command, for a caller who goes
// on and on).
class GarbageStream {
public:
    GarbageStream(double bytesPerSecond, unsigned seed, std::string never = {});
    void sendDue(int socket);
    long long sent() const { return sent_; }

private:
    double bytesPerSecond_;
    Clock::time_point start_;
    long long sent_ = 0;
    std::string pending_;
    std::size_t offset_ = 0;
    std::mt19937 random_;
    std::string never_;
};

// The peak resident memory (VmHWM) of a running process, in kilobytes; -1
// when it cannot be read.
long peakKilobytes(pid_t pid);

// What a hostile call did to the door.
struct HostileOutcome {
    long peakKilobytes = -1;  // the last VmHWM seen before the door ended
    std::optional<int> exit;  // none when the door outlived the bound (it is killed then)
    Clock::time_point endedAt{};
};

// Calls `step` (one small piece of the caller's work) every few
// milliseconds while the door runs, watching its memory, for at most
// `bound`.
HostileOutcome watchHostileCall(Process& door, Seconds bound, const std::function<void()>& step);

}  // namespace zorva::testing
