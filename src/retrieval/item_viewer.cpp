// The item viewer: one text file, page by page, also for the help file.
#include <algorithm>

#include "config/config.h"
#include "door.h"
#include "line/screen_lines.h"
#include "line/utf8_text.h"

namespace zorva {

void Door::viewItem() {
    Location here(*this, at::itemPage);
    DosDate date;
    if (!openItem(date)) return;
    itemName = itemFile;
    stripPath(itemName);
    // A host name in UTF-8 is shown in the code page, as the texts are.
    itemName = line::cp437Name(itemName);

    // A text a full-text search found opens at the first page that holds
    // the caller's words; the pages before it are a previous page away.
    int top = itemMarks.empty() ? 0 : pageTopOf(itemMarks.front());
    viewerDone = false;
    abortEnabled = true;
    while (!viewerDone && !sessionOver) {
        here.move(at::itemPage);
        if (top > lastLine) top = lastLine - (pageLines - 1);
        if (top <= 0) top = 0;
        const int bottom = top == 0 ? firstPageLines - 1 : top + pageLines - 1;
        if (top == 0) showItemHeader(date);
        else {
            outputLine = clearScreen;
            writeText();
        }
        const bool endShown = showItemLines(top, bottom);

        here.move(at::itemCommands);
        top = itemCommand(top, bottom, endShown);
    }
    here.move(at::itemReturn);
    abortEnabled = false;
}

// Finds and loads the item; false, with NOTFOUND shown, when it is not there.
bool Door::openItem(DosDate& date) {
    const std::string path = databasePath + itemFile;
    const int code = path.empty() ? 64 : os.findFile(path, date);
    bool found = code == 0;
    if (!found) tellMissingItem(code);
    if (found) {
        outputLine = crlf + clearScreen + messages[WAIT];
        writeText();
        // An item that exists but cannot be read is reported as not found;
        // the log still learns why.
        try {
            loadItem();
        } catch (const Failure& failure) {
            const Failure here{failure.code, at::itemPage};
            tellFailure(here);
            outputLine = errorLine(here);
            location = at::itemPage;
            logLine();
            erasePrompt();
            found = false;
        }
    }
    if (!found) {
        outputLine = colours[2] + messages[NOTFOUND] + colours[0];
        writeLine();
        waitForKey();
        return false;
    }
    erasePrompt();
    return true;
}

// The first page's two header lines: the file's name and date, the heading.
// Each stays on one screen line: a name or heading too long for it is
// shortened in its middle.
void Door::showItemHeader(const DosDate& date) {
    std::string month;
    if (date.month >= 1 && static_cast<std::size_t>(3 * date.month - 3) < monthNames.size()) {
        month = monthNames.substr(static_cast<std::size_t>(3 * date.month - 3), 3);
    }
    const std::string arrow = "==> ";
    const std::string dated = " -" + signedDecimal(date.day) + " " + month + signedDecimal(1980 + date.year);
    const int room = headerWidth - static_cast<int>(arrow.size() + dated.size());
    outputLine = crlf + clearScreen + colours[2] + arrow + line::shortenedInMiddle(itemName, room) + dated + colours[0];
    writeLine();
    // The caller's words are marked in the heading as in the text; marks
    // of their own colour go back to the heading's.
    const int headingRoom = headerWidth - static_cast<int>(arrow.size());
    std::vector<TextMark> marks;
    std::string heading = ansiOn ? markedText(line::shortenedInMiddle(itemHeading, headingRoom), colours[1], marks, false)
                                 : line::shortenedInMiddle(markedText(itemHeading, "", marks, false), headingRoom);
    outputLine = colours[1] + arrow + heading + crlf + colours[0];
    writeLine();
}

std::string Door::markedText(std::string_view text, const std::string& after, std::vector<TextMark>& shown, bool counted) {
    shown.clear();
    if (itemRecord >= 0 || !fullText.index || (counted && marksLeft <= 0)) return std::string(text);
    std::vector<TextMark> marks;
    std::string problem;
    if (fullText.index->marks(text, marks, problem) != 0) {
        tellOnce(indexName(fullTextIndexName) + ": the caller's words cannot be marked in " + itemFile + ": " + problem);
        return std::string(text);
    }
    const std::string on = ansiOn ? colours[markColour] : std::string(1, plainMark);
    const std::string off = ansiOn ? after : std::string(1, plainMark);
    std::string marked;
    std::size_t from = 0;
    for (const TextMark& mark : marks) {
        if (mark.start < from || mark.start + mark.length > text.size()) continue;
        if (counted && marksLeft <= 0) break;
        if (counted) --marksLeft;
        marked.append(text, from, mark.start - from);
        shown.push_back({marked.size(), on.size() + mark.length + off.size()});
        marked += on;
        marked.append(text, mark.start, mark.length);
        marked += off;
        from = mark.start + mark.length;
    }
    marked.append(text, from);
    return marked;
}

int Door::pageTopOf(int entry) {
    if (entry < firstPageLines) return 0;
    return firstPageLines + (entry - firstPageLines) / pageLines * pageLines;
}

// Shows the lines `top` to `bottom` of the page table, up to the last line
// or the stop key. True when the end of the item is on the screen.
//
// A line that fills the screen's last column goes without its line end
// (the terminal moves on, at once or with the next character), so no
// terminal shows a blank line after it; what follows such a line and would
// begin with a line end (an empty line, the prompt) begins with a blank,
// so that both kinds of terminal show it alike.
bool Door::showItemLines(int top, int bottom) {
    int shownLast = top - 1;
    bool afterFullRow = false;
    for (int i = top; i <= bottom; ++i) {
        const std::string& text = itemLines[static_cast<std::size_t>(i)];
        const bool fullRow = line::fillsRow(text);
        outputLine = afterFullRow && text.empty() ? " " : text;
        appendLineEnd = !fullRow;
        displayLine();
        appendLineEnd = true;
        afterFullRow = fullRow;
        shownLast = i;
        if (i >= lastLine || abortRequested) break;
    }
    if (afterFullRow) {
        outputLine = " ";
        writeText();
    }
    return shownLast == lastLine || (shownLast == bottom && bottom == lastLine - 1);
}

// Asks for the viewer's command and carries it out; returns the top line
// of the next page (`viewerDone` set when the viewer is left).
int Door::itemCommand(int top, int bottom, bool endShown) {
    outputLine = itemMarks.empty() ? itemPrompt : markedItemPrompt;
    readInput();
    erasePrompt();
    if (inputLine == commandKeys[BYE]) {
        leave();
        viewerDone = true;
    } else if (inputLine == commandKeys[DOWNLOAD] && downloadEnabled) {
        // QUIT at the protocol prompt comes back to the same page.
        viewerDone = true;
        downloadFiles();
        return top;
    } else if (inputLine == commandKeys[PREV]) {
        return top - pageLines;
    } else if (inputLine == commandKeys[NEXT]) {
        return bottom + 1;
    } else if (inputLine == commandKeys[QUIT]) {
        viewerDone = true;
    } else if (!itemMarks.empty() && inputLine == commandKeys[MATCH]) {
        // The next page that holds the caller's words; after the last, the
        // first again.
        const auto next = std::upper_bound(itemMarks.begin(), itemMarks.end(), bottom);
        return pageTopOf(next == itemMarks.end() ? itemMarks.front() : *next);
    } else if (endShown) {
        viewerDone = true;
    }
    return bottom + 1;
}

// Reads the whole item (up to `itemTextLimit` bytes of its lines) and puts
// its screen lines into the page table, followed by its closing lines.
void Door::loadItem() {
    DosTextFile file = openText(databasePath + itemFile);
    itemSize = file.size();
    std::string line;
    // A file of fewer than two lines reads as an empty heading and no text.
    for (int n = 1; n <= 2; ++n) {
        line.clear();
        if (!file.atEnd()) {
            if (int code = file.readLine(line); code != 0) throw Failure{code};
        }
        if (n == 2) itemHeading = line;
    }
    std::vector<std::string> stored;
    std::size_t bytes = 0;
    while (!file.atEnd()) {
        if (bytes > itemTextLimit) {
            tellOnce(file.name() + ": " + std::to_string(itemSize >> 20) + " MB; the door shows its first " +
                     std::to_string(itemTextLimit >> 20) + " MB");
            break;
        }
        if (int code = file.readLine(line); code != 0) throw Failure{code};
        bytes += line.size() + 2;
        stored.push_back(line);
    }
    // A text written in UTF-8, or a CP437 text with lines in UTF-8, is shown
    // in the code page's characters; its download still sends the file as
    // it is, of the size it has.
    if (file.utf8Text() || file.mixedText()) {
        int standIns = 0;
        int unknown = 0;
        auto toCp437 = [&](std::string& text) {
            if (!line::isUtf8Text(text)) return;
            line::Cp437Text converted = line::utf8ToCp437(text);
            standIns += converted.standIns;
            unknown += converted.unknown;
            // A stand-in may be longer than its character: the line stays a text.
            if (converted.bytes.size() > static_cast<std::size_t>(textLimit)) converted.bytes.resize(textLimit);
            text = std::move(converted.bytes);
        };
        toCp437(itemHeading);
        for (std::string& text : stored) toCp437(text);
        if (file.utf8Text()) tellUtf8Text(file.name(), true, standIns, unknown);
        else tellMixedText(file, true);
    }
    // The caller's words, marked in the text a full-text search found; the
    // marked line is what the screen's lines are cut from. A colour that a
    // screen line leaves inside a word is ended there and taken up again
    // on the next, so that each screen line stands on its own.
    itemMarks.clear();
    marksLeft = itemMarkLimit;
    std::vector<TextMark> marks;
    const std::string on = ansiOn ? colours[markColour] : "";
    const std::string off = ansiOn ? colours[0] : "";
    std::size_t entry = 0;
    auto put = [&](std::string_view storedLine, bool markable) {
        marks.clear();
        const std::string marked = markable ? markedText(storedLine, off, marks) : std::string();
        const std::string_view text = marks.empty() ? storedLine : std::string_view(marked);
        for (const line::ScreenPiece& piece : line::screenPieces(text)) {
            if (entry >= itemLines.size()) itemLines.resize(entry + 1);
            std::string& shown = itemLines[entry];
            shown.assign(text.substr(piece.start, piece.length));
            const std::size_t end = piece.start + piece.length;
            bool holds = false;
            for (const TextMark& mark : marks) {
                const std::size_t word = mark.start + on.size();
                const std::size_t wordEnd = mark.start + mark.length - off.size();
                holds = holds || (word < end && piece.start < wordEnd);
                if (!on.empty() && mark.start < piece.start && piece.start < mark.start + mark.length) shown.insert(0, on);
                if (!on.empty() && mark.start < end && end < mark.start + mark.length) shown += off;
            }
            if (holds) itemMarks.push_back(static_cast<int>(entry));
            ++entry;
        }
    };
    for (const std::string& text : stored) put(text, true);
    stored = {};
    const double blanks = roundHalfEven(40.0 - static_cast<double>(messages[ENDITEM].size()) / 2.0);
    put("", false);
    put(std::string(blanks < 1 ? 0 : static_cast<std::size_t>(blanks), ' ') + messages[ENDITEM], false);
    put("", false);
    // The heading stands on the first page.
    if (markedText(itemHeading, "", marks, false); !marks.empty() && (itemMarks.empty() || itemMarks.front() != 0)) {
        itemMarks.insert(itemMarks.begin(), 0);
    }
    lastLine = static_cast<int>(entry) - 1;
}

}  // namespace zorva
