// The item viewer: one text file, page by page, also for the help file.
#include "config/config.h"
#include "door.h"

namespace zorva {

void Door::viewItem() {
    Location here(*this, at::itemPage);
    DosDate date;
    const std::string path = databasePath + itemFile;
    bool found = !path.empty() && os.findFile(path, date) == 0;
    if (found) {
        outputLine = crlf + clearScreen + messages[WAIT];
        writeText();
        // An item that exists but cannot be read is reported as not found;
        // the log still learns why.
        try {
            loadItem();
        } catch (const Failure& failure) {
            outputLine = " +++ERROR" + signedDecimal(failure.code) + " IN LINE " + signedDecimal(at::itemPage);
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
        return;
    }
    erasePrompt();
    itemName = itemFile;
    stripPath(itemName);

    int top = 0;
    int bottom = 0;
    viewerDone = false;
    abortEnabled = true;
    while (!viewerDone && !sessionOver) {
        here.move(at::itemPage);
        if (top > lastLine) top = lastLine - (pageLines - 1);
        if (top <= 0) {
            top = 0;
            bottom = firstPageLines - 1;
            std::string month;
            if (date.month >= 1 && static_cast<std::size_t>(3 * date.month - 3) < monthNames.size()) {
                month = monthNames.substr(static_cast<std::size_t>(3 * date.month - 3), 3);
            }
            outputLine = crlf + clearScreen + colours[2] + "==> " + itemName + " -" + signedDecimal(date.day) + " " +
                         month + signedDecimal(1980 + date.year) + colours[0];
            writeLine();
            outputLine = colours[1] + "==> " + itemHeading + crlf + colours[0];
            writeLine();
        } else {
            outputLine = clearScreen;
            writeText();
            bottom = top + pageLines - 1;
        }
        bool endShown = false;
        int shownLast = top - 1;
        for (int i = top; i <= bottom; ++i) {
            outputLine = itemLines[i];
            displayLine();
            shownLast = i;
            if (i >= lastLine || abortRequested) break;
        }
        endShown = shownLast == lastLine || (shownLast == bottom && bottom == lastLine - 1);

        here.move(at::itemCommands);
        outputLine = itemPrompt;
        readInput();
        erasePrompt();
        if (inputLine == commandKeys[BYE]) {
            logOff();
            sessionOver = true;
            viewerDone = true;
        } else if (inputLine == commandKeys[DOWNLOAD] && downloadEnabled) {
            viewerDone = true;
            downloadFiles();
        } else if (inputLine == commandKeys[PREV]) {
            top -= pageLines;
        } else if (inputLine == commandKeys[NEXT]) {
            top = bottom + 1;
        } else if (inputLine == commandKeys[QUIT]) {
            viewerDone = true;
        } else if (endShown) {
            viewerDone = true;
        } else {
            top = bottom + 1;
        }
    }
    here.move(at::itemReturn);
    abortEnabled = false;
}

// Reads the whole item into the page table, followed by its closing lines.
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
    std::size_t entry = 0;
    auto put = [&](const std::string& text) {
        if (entry >= itemLines.size()) itemLines.resize(entry + 1);
        itemLines[entry++] = text;
    };
    while (!file.atEnd()) {
        if (int code = file.readLine(line); code != 0) throw Failure{code};
        put(line);
    }
    const double blanks = roundHalfEven(40.0 - static_cast<double>(messages[ENDITEM].size()) / 2.0);
    put("");
    put(std::string(blanks < 1 ? 0 : static_cast<std::size_t>(blanks), ' ') + messages[ENDITEM]);
    put("");
    lastLine = static_cast<int>(entry) - 1;
}

}  // namespace zorva
