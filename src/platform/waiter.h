// The one wait of the program.
//
// Principles of operation: whatever the platform waits for (a key on the
// console, a byte or room on the line, the end of a transfer program, a
// console that takes its output slowly) it waits for here, in one poll over
// the descriptors that matter and the read end of the signal self-pipe, up
// to a deadline. A signal caught during the wait ends it at once; EINTR is
// retried here with the time left recomputed from the clock. Nothing else in
// the program calls poll.
//
// One Waiter at a time, since it owns the one SignalWatch; the console, the
// line's driver, a transfer and its relay hold a reference to it and live
// no longer than it does (all of them are the platform's).
#pragma once

#include <chrono>
#include <span>
#include <string_view>

#include "platform/signals.h"

namespace zorva::host {

using Clock = std::chrono::steady_clock;
using Moment = Clock::time_point;
inline constexpr Moment never = Moment::max();

// The moment `seconds` from now; at most a day ahead, never for a negative count.
Moment momentAfter(double seconds);

// The monotonic clock good to a few milliseconds, for the polls a listing
// makes with every line: it costs a third of the exact one. Its values are
// compared only with each other.
Moment coarseNow();

// Milliseconds from now until `when`, rounded up; 0 when it has passed.
int millisecondsUntil(Moment when);

// A descriptor to wait for: `events` as poll takes them, `revents` filled in.
struct Watch {
    int fd = -1;
    short events = 0;
    short revents = 0;
    bool fired() const { return fd >= 0 && revents != 0; }
};

class Waiter {
public:
    enum class Woken { descriptor, signal, deadline };
    // The most descriptors one wait watches (the relay of a transfer: four).
    static constexpr std::size_t maxWatches = 8;

    // Installs the handlers of the signals (see signals.h); one at a time,
    // as the SignalWatch it holds asserts.
    Waiter() = default;
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    // Waits until one of `watches` is ready, a signal is caught (the
    // self-pipe is emptied then), or `until` has passed. Entries with a
    // negative descriptor are left out. `revents` of every entry is filled.
    // With `wakeOnSignal` false a signal does not end the wait and stays in
    // the pipe for the next wait that looks for one. At most `maxWatches`.
    Woken wait(std::span<Watch> watches, Moment until, bool wakeOnSignal = true);
    // What is ready now, without waiting.
    Woken look(std::span<Watch> watches);

    const SignalWatch& signals() const { return signals_; }

private:
    SignalWatch signals_;
};

// Writes all of `bytes` to `fd`, waiting through the waiter for room while
// a non-blocking descriptor is full, but for at most `stall` without
// progress. Returns 0 when all went out, else the errno of the failure
// (EAGAIN for a stall).
int writeWithin(Waiter& waiter, int fd, std::string_view bytes, std::chrono::milliseconds stall);

}  // namespace zorva::host
