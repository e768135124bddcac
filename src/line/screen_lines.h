// The lines of a text as the caller's screen holds them.
//
// Principles of operation: the caller's screen is 80 columns wide, and a
// stored line may be far wider (a paragraph as a soft-wrapping editor
// writes it is one line). Such a line is shown as several screen lines:
// each piece ends at the last blank that lets it fit, or, where the piece
// has no blank, is cut at the screen's edge; the blanks at a break are not
// shown. Columns are counted as a terminal moves its cursor: a byte of the
// code page is one column, a tab moves on to the next multiple of 8, a
// backspace one column back, an ANSI sequence (ESC [ ... and its final
// letter) and the other control bytes none; a piece never ends inside an
// ANSI sequence. A piece is a stretch of the stored line (its start and
// length), so what marks words in a stored line marks them in its pieces.
//
// A screen line that fills the last column leaves the cursor at the edge,
// where terminals differ: some move to the next line at once, others with
// the next character they print. Such a line is therefore sent without a
// line end (see fillsRow). Pure functions: no system call.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zorva::line {

// The caller's screen width.
inline constexpr int screenWidth = 80;

// A screen line: the bytes `start` to `start + length` of the stored line.
struct ScreenPiece {
    std::size_t start = 0;
    std::size_t length = 0;
    auto operator<=>(const ScreenPiece&) const = default;
};

// The screen lines of a stored line, first to last. A line that fits is one
// piece, the whole line (an empty line too); of a wider one, the blanks
// between two pieces belong to neither, and blanks at its end are dropped.
std::vector<ScreenPiece> screenPieces(std::string_view line, int width = screenWidth);

// The columns the text takes on the screen, from the start of a line.
int columnsOf(std::string_view text);

// The text fills the last of `width` columns: its last character stands in
// that column. A terminal that moves to the next line at once would leave
// a blank line after such a line and a line end; one that waits for the
// next character would not.
bool fillsRow(std::string_view text, int width = screenWidth);

// The text shortened in its middle to at most `width` columns: its head,
// "...", its tail. A text that fits stays as it is.
std::string shortenedInMiddle(std::string_view text, int width);

}  // namespace zorva::line
