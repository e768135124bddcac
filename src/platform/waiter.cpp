#include "platform/waiter.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/system_calls.h"

namespace zorva::host {

Moment momentAfter(double seconds) {
    constexpr double day = 86400.0;
    const double bounded = std::clamp(seconds, 0.0, day);
    return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bounded));
}

Moment coarseNow() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return Moment(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(now.tv_sec) +
                                                              std::chrono::nanoseconds(now.tv_nsec)));
}

int millisecondsUntil(Moment when) {
    if (when == never) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now());
    if (left.count() <= 0) return 0;
    // poll takes an int; a longer wait is cut to a day, and the caller looks again.
    return static_cast<int>(std::min<long long>(left.count(), 86'400'000LL));
}

Waiter::Woken Waiter::wait(std::span<Watch> watches, Moment until, bool wakeOnSignal) {
    // The self-pipe first, then the caller's descriptors in their order. A
    // listing's key poll looks here once a millisecond: no allocation.
    std::array<pollfd, maxWatches + 1> entries{};
    const std::size_t count = std::min(watches.size(), maxWatches);
    entries[0] = pollfd{wakeOnSignal ? signals_.wakeDescriptor() : -1, POLLIN, 0};
    for (std::size_t n = 0; n < count; ++n) entries[n + 1] = pollfd{watches[n].fd, watches[n].events, 0};
    for (;;) {
        const int ready = ::poll(entries.data(), static_cast<nfds_t>(count + 1), millisecondsUntil(until));
        if (ready < 0 && errno == EINTR) {
            // A handled signal wrote into the pipe; the next round sees it.
            continue;
        }
        for (std::size_t n = 0; n < watches.size(); ++n) {
            watches[n].revents = ready > 0 && n < count ? entries[n + 1].revents : 0;
        }
        if (ready > 0 && entries[0].revents != 0) {
            signals_.drain();
            return Woken::signal;
        }
        if (ready > 0) return Woken::descriptor;
        // A failed poll (bad descriptors) ends the wait like the deadline.
        if (ready < 0 || until == Moment{} || Clock::now() >= until) return Woken::deadline;
    }
}

Waiter::Woken Waiter::look(std::span<Watch> watches) { return wait(watches, Moment{}); }

int writeWithin(Waiter& waiter, int fd, std::string_view bytes, std::chrono::milliseconds stall) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const long written = writeSome(fd, bytes.data() + done, bytes.size() - done);
        if (written > 0) {
            done += written;
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return errno;
        if (written == 0) return EIO;
        Watch room{fd, POLLOUT, 0};
        waiter.wait(std::span(&room, 1), Clock::now() + stall, false);
        if (!room.fired()) return EAGAIN;
        if (room.revents & (POLLERR | POLLNVAL)) return EIO;
    }
    return 0;
}

}  // namespace zorva::host
