// The caller's line taken over, for the driver or for a transfer, and
// handed back as it was found.
//
// Principles of operation: the line's descriptors (one, or one for input
// and one for output) are made non-blocking, a terminal among them is put
// in raw 8-bit mode, and on request a TCP socket among them sends without
// Nagle's delay, so single-byte echoes are not held back. One terminal seen
// through two descriptors is set up once, so that handing back restores
// what was found, not the raw mode. What was found is kept and put back,
// the output's descriptor first, by handBack or at the end of the hold.
#pragma once

#include "platform/terminal_mode.h"

namespace zorva::host {

class LineTakeover {
public:
    LineTakeover() = default;
    ~LineTakeover() { handBack(); }
    LineTakeover(const LineTakeover&) = delete;
    LineTakeover& operator=(const LineTakeover&) = delete;

    // Takes over `in` and `out` (the same descriptor or two); with
    // `noDelay`, a TCP socket sends at once. False when a descriptor could
    // not be set up; what was taken is held all the same, for handBack.
    bool take(int in, int out, bool noDelay);
    // Puts back what was found; does nothing when nothing is held.
    void handBack();

private:
    struct Found {
        int fd = -1;
        int flags = 0;
        bool tcp = false;
        int noDelay = 0;
        SavedTerminal terminal;
    };
    static bool takeOver(Found& found, int fd, bool setTerminal, bool noDelay);
    static void handBack(Found& found);

    Found found_[2];
};

}  // namespace zorva::host
