// Homing the cursor after every erase of the caller's screen.
//
// Principles of operation: ANSI-BBS terminals move the cursor to the top
// left when they erase the screen (ESC [ 2 J); terminals that follow
// ECMA-48 (xterm, PuTTY, GNOME Terminal, and picocom or cu in any of them)
// leave it where it was, so every short screen would be drawn on the bottom
// rows of an empty screen. This output filter follows every ESC [ 2 J with
// ESC [ H, which homes the cursor on both kinds and changes nothing on an
// ANSI-BBS terminal. It sits on the line, below the door, so the lengths
// the door computes stay its own. An erase cut across two writes is still
// seen: the filter holds no bytes back, it only remembers how much of
// ESC [ 2 J the last write ended with.
#pragma once

#include <string>
#include <string_view>

namespace zorva::line {

class HomeAfterClearFilter {
public:
    std::string feed(std::string_view door);
    // The same, appended to `out`: a line's text costs no string of its own.
    void feedInto(std::string_view door, std::string& out);

private:
    std::size_t matched_ = 0;  // bytes of ESC [ 2 J seen so far
};

}  // namespace zorva::line
