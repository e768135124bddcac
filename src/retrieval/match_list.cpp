// The match list, 20 entries to a page.
#include "config/config.h"
#include "door.h"

namespace zorva {

void Door::showMatches() {
    Location here(*this, at::matchList);
    int first = 1;
    bool done = false;
    while (!done && !sessionOver) {
        if (first < 1) first = 1;
        else if (first > matchCount) first = matchCount;
        const int last = first + matchesPerPage - 1;
        abortEnabled = true;
        outputLine = clearScreen + repositoryTitle;
        writeLine();
        for (int i = first; i <= last; ++i) {
            outputLine = signedDecimal(i) + "  " + matchedRecord(i).title;
            displayLine();
            if (i >= matchCount || abortRequested) break;
        }
        // An offer of a near spelling stands on the line above the prompt.
        const bool offered = fullText.index && !fullText.offer.empty();
        outputLine = (offered ? offerLine() : "") + crlf + "1...." + std::to_string(matchCount);
        // A full-text search that found more than the list holds says how
        // many, with a tilde when the engine estimated them.
        if (fullText.index && fullText.total > matchCount) {
            outputLine += " (" + std::string(fullText.estimated ? "~" : "") + std::to_string(fullText.total) + ")";
        }
        outputLine += ", " + listPrompt;
        readInput();
        writeLine();
        if (inputLine == commandKeys[BYE]) {
            leave();
        } else if (inputLine == commandKeys[PREV]) {
            first -= matchesPerPage;
        } else if (inputLine == commandKeys[NEXT]) {
            first = last + 1;
        } else if (inputLine == commandKeys[QUIT]) {
            done = true;
        } else if (offered && inputLine == commandKeys[SUGGEST]) {
            fullText.offerTaken = true;
            done = true;
        } else if (const double v = numericValue(inputLine); v > 0) {
            // Only the entries of this search can be opened; a number beyond
            // them is answered as the database menu answers one.
            const double k = roundHalfEven(v);
            if (k >= 1 && k <= matchCount) {
                // A text of the full-text index has no record of an index file.
                itemRecord = fullText.index ? -1 : matches[static_cast<std::size_t>(k)];
                itemFile = matchedRecord(static_cast<int>(k)).file;
                viewItem();
            } else {
                outputLine = messages[OOPS];
                writeLine();
                waitForKey();
            }
        } else {
            first = last + 1;
        }
    }
    abortEnabled = false;
}

}  // namespace zorva
