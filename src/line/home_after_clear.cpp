#include "line/home_after_clear.h"

#include <cstring>

namespace zorva::line {

namespace {
constexpr std::string_view eraseScreen = "\x1b[2J";
constexpr std::string_view cursorHome = "\x1b[H";
}  // namespace

std::string HomeAfterClearFilter::feed(std::string_view door) {
    std::string out;
    out.reserve(door.size() + cursorHome.size());
    feedInto(door, out);
    return out;
}

void HomeAfterClearFilter::feedInto(std::string_view door, std::string& out) {
    std::size_t at = 0;
    while (at < door.size()) {
        if (matched_ == 0) {
            // Text between escapes is copied in one piece: most of a screen.
            const void* escape = std::memchr(door.data() + at, eraseScreen[0], door.size() - at);
            const std::size_t next = escape == nullptr ? door.size() : static_cast<const char*>(escape) - door.data();
            out.append(door.substr(at, next - at));
            at = next;
            if (at == door.size()) break;
        }
        const char c = door[at++];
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
}

}  // namespace zorva::line
