/*
 * A small state machine whose whole state is the held text: its length, its semicolon and its
 * digits decide which byte may come next. Each feed applies the deadline first, then reads byte by
 * byte until a decision falls; what is left of the input is then copied in one piece.
 */
#include "line/charset_probe.h"

#include <algorithm>

namespace zorva::line {

namespace {
constexpr char escape = '\x1b';
// Longer than any report of a real screen (ESC [ 99999 ; 99999 R).
constexpr std::size_t longestReport = 14;
}  // namespace

std::string_view CharsetProbe::request() { return "\r\xEF\xBB\xBF\x1b[6n"; }

std::string_view CharsetProbe::erasure() { return "\r       \r"; }

std::string CharsetProbe::feed(std::string_view received, Clock::time_point now) {
    // Held bytes whose time has run out go in front of the new ones, which keeps the caller's
    // order.
    std::string out = expire(now);
    for (std::size_t i = 0; i < received.size(); ++i) {
        if (decided_) {
            out.append(received.substr(i));
            break;
        }
        take(received[i], out);
    }
    return out;
}

std::string CharsetProbe::expire(Clock::time_point now) {
    if (decided_ || now < deadline_) return {};
    decide(std::nullopt);
    std::string held;
    held.swap(held_);
    return held;
}

std::optional<CharsetProbe::Clock::time_point> CharsetProbe::deadline() const {
    if (decided_) return std::nullopt;
    return deadline_;
}

void CharsetProbe::take(char byte, std::string& out) {
    const auto b = static_cast<unsigned char>(byte);
    if (held_.empty()) {
        if (byte == escape) held_ = byte;
        else out += byte;
        return;
    }
    const bool introduced = held_.size() >= 2;
    const std::size_t separator = held_.find(';');
    bool fits = false;
    if (!introduced) fits = byte == '[';
    else if (b >= '0' && b <= '9') fits = held_.size() < longestReport;
    else if (byte == ';') fits = separator == std::string::npos;
    else if (byte == 'R' && separator != std::string::npos) {
        // An empty column is column 1; a huge one is just far right.
        int column = 0;
        // The cap keeps the sum far below an int's limit. For ESC [ 24;2R the digits behind the
        // semicolon give 2, so UTF-8.
        for (std::size_t i = separator + 1; i < held_.size(); ++i)
            column = std::min(column * 10 + (held_[i] - '0'), 99999);
        held_.clear();
        decide(column == 0 ? 1 : column);
        return;
    }
    if (fits) {
        held_ += byte;
        return;
    }
    // Not a report after all: what was held goes on, and the byte is looked
    // at afresh.
    out += held_;
    held_.clear();
    // This goes one level deep at most, since nothing is held now. With ESC ESC [ the first ESC
    // goes out and the second is held as a new start.
    take(byte, out);
}

void CharsetProbe::decide(std::optional<int> column) {
    decided_ = true;
    column_ = column;
    result_ = column && (*column == 1 || *column == 2) ? Charset::utf8 : Charset::cp437;
}

}  // namespace zorva::line
