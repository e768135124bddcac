#include "line/screen_lines.h"

#include <algorithm>

namespace zorva::line {

namespace {

constexpr char escape = 27;
constexpr int tabStop = 8;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// What the byte (or the ANSI sequence) at `at` does to the cursor.
struct Step {
    std::size_t bytes = 1;  // how many bytes it takes
    int column = 0;         // the column after it
    bool printed = false;   // a character stands in the column before `column`
};

Step stepAt(std::string_view text, std::size_t at, int column) {
    Step step;
    step.column = column;
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == escape && at + 1 < text.size() && text[at + 1] == '[') {
        // Parameters and intermediates (20h to 3Fh), then the final byte.
        std::size_t end = at + 2;
        while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x20 &&
               static_cast<unsigned char>(text[end]) <= 0x3F) {
            ++end;
        }
        step.bytes = std::min(end + 1, text.size()) - at;
    } else if (byte == '\t') {
        step.column = (column / tabStop + 1) * tabStop;
    } else if (byte == '\b') {
        step.column = std::max(column - 1, 0);
    } else if (byte >= 0x20 && byte != 0x7F) {
        step.column = column + 1;
        step.printed = true;
    }
    return step;
}

}  // namespace

std::vector<ScreenPiece> screenPieces(std::string_view line, int width) {
    std::vector<ScreenPiece> pieces;
    std::size_t start = 0;
    for (;;) {
        int column = 0;
        std::size_t at = start;
        std::size_t lastBlank = std::string_view::npos;  // where the piece may end
        while (at < line.size()) {
            if (isBlank(line[at]) && at > start) lastBlank = at;
            const Step step = stepAt(line, at, column);
            if (step.column > width) break;
            column = step.column;
            at += step.bytes;
        }
        if (at >= line.size()) {
            pieces.push_back({start, line.size() - start});
            break;
        }
        // At the last blank, without the blanks before it; cut where the
        // piece has none but leading ones.
        std::size_t end = at;
        if (lastBlank != std::string_view::npos) {
            std::size_t trimmed = lastBlank;
            while (trimmed > start && isBlank(line[trimmed - 1])) --trimmed;
            if (trimmed > start) end = trimmed;
        }
        if (end == start) end = at == start ? start + 1 : at;  // a piece takes one byte at least
        pieces.push_back({start, end - start});
        start = end;
        while (start < line.size() && isBlank(line[start])) ++start;
        if (start >= line.size()) break;
    }
    return pieces;
}

int columnsOf(std::string_view text) {
    int column = 0;
    int widest = 0;
    for (std::size_t at = 0; at < text.size();) {
        const Step step = stepAt(text, at, column);
        column = step.column;
        widest = std::max(widest, column);
        at += step.bytes;
    }
    return widest;
}

bool fillsRow(std::string_view text, int width) {
    int column = 0;
    bool printed = false;
    for (std::size_t at = 0; at < text.size();) {
        const Step step = stepAt(text, at, column);
        if (step.column != column || step.printed) printed = step.printed;
        column = step.column;
        at += step.bytes;
    }
    return column == width && printed;
}

std::string shortenedInMiddle(std::string_view text, int width) {
    const std::string_view dots = "...";
    if (static_cast<int>(text.size()) <= width || columnsOf(text) <= width) return std::string(text);
    if (width <= static_cast<int>(dots.size())) return std::string(text.substr(0, static_cast<std::size_t>(std::max(width, 0))));
    const auto room = static_cast<std::size_t>(width) - dots.size();
    const std::size_t head = (room + 1) / 2;
    const std::size_t tail = room - head;
    return std::string(text.substr(0, head)) + std::string(dots) + std::string(text.substr(text.size() - tail));
}

}  // namespace zorva::line
