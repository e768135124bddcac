#include "line/home_after_clear.h"

namespace zorva::line {

namespace {
constexpr std::string_view eraseScreen = "\x1b[2J";
constexpr std::string_view cursorHome = "\x1b[H";
}  // namespace

std::string HomeAfterClearFilter::feed(std::string_view door) {
    std::string out;
    out.reserve(door.size() + cursorHome.size());
    for (const char c : door) {
        out += c;
        if (c == eraseScreen[matched_]) {
            if (++matched_ == eraseScreen.size()) {
                out += cursorHome;
                matched_ = 0;
            }
        } else {
            // Only ESC starts the sequence again; no other byte of it repeats.
            matched_ = c == eraseScreen[0] ? 1 : 0;
        }
    }
    return out;
}

}  // namespace zorva::line
