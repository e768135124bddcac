// The search of a full-text database: the caller's answer goes to the
// database's full-text index, whose best matches fill the match list.
//
// A database is a full-text one when its directory holds a full-text index;
// everything around the search (the log line, the keyword screen, the match
// list, the viewer, the download) is the classic database's. Only the
// answer is read otherwise: several words, phrases, word*, -word and OR,
// so a blank is no longer a mistake; the matches come best first, up to
// `fullTextLimit` of them; and when nothing is found, a near spelling the
// index knows is offered, to be taken with one key.
#include "door.h"

namespace zorva {

bool Door::openFullText() {
    fullText.index.reset();
    std::string problem;
    const int code = os.openFullText(databasePath, fullText.index, problem);
    if (code == 0 && fullText.index) return true;
    fullText.index.reset();
    if (code == 0 || code == code::fileNotFound) return false;
    reading.file = indexName(fullTextIndexName);
    reading.what = problem;
    throw Failure{code};
}

bool Door::searchFullText() {
    std::string words = inputLine;
    // An answer as long as a typed line may be (a pasted paragraph) was
    // cut there, perhaps inside a word: the piece of a word is no word.
    if (words.size() >= static_cast<std::size_t>(inputLimit) && words.back() != ' ') {
        if (const auto blank = words.find_last_of(' '); blank != std::string::npos) words.resize(blank);
    }
    for (;;) {
        outputLine = messages[WAIT];
        writeText();
        FullTextAnswer answer;
        FullTextMatch best;
        std::string problem;
        int code = fullText.index->search(words, searchStemmer, fullTextLimit, answer, problem);
        // The best match is read at once: an index that has lost its texts'
        // names fails here, before the caller gets a list of blank lines.
        if (code == 0 && answer.found > 0) code = fullText.index->match(0, best, problem);
        if (code != 0) {
            // A damaged index is met as at its load: NOTHERE, and the caller
            // is back in the database menu.
            Location here(*this, at::indexLoad);
            trapped([&] {
                reading.file = indexName(fullTextIndexName);
                reading.what = problem;
                throw Failure{code};
            });
            return false;
        }
        matchCount = answer.found;
        fullText.total = answer.total;
        fullText.estimated = answer.estimated;
        fullText.matches.assign(static_cast<std::size_t>(matchCount) + 1, IndexRecord{});
        fullText.taken.assign(static_cast<std::size_t>(matchCount) + 1, false);
        if (matchCount > 0) {
            fullText.matches[1] = IndexRecord{std::move(best.file), "", std::move(best.title)};
            fullText.taken[1] = true;
        }
        fullText.offer = answer.suggestion;
        fullText.offerTaken = false;
        upcaseInPlace(fullText.offer);
        erasePrompt();
        if (matchCount > 0) {
            // A near spelling that finds far more is offered with the matches.
            showMatches();
            if (sessionOver || !fullText.offerTaken) return true;
            words = fullText.offer;
            continue;
        }
        outputLine = messages[NOTFOUND];
        writeLine();
        if (fullText.offer.empty()) {
            waitForKey();
            return true;
        }
        outputLine = offerLine();
        writeLine();
        waitForKey();
        std::string key = keyPressed;
        upcaseInPlace(key);
        if (sessionOver || key != commandKeys[SUGGEST]) return true;
        words = fullText.offer;
    }
}

std::string Door::offerLine() const {
    return colours[1] + commandLabels[SUGGEST] + " " + fullText.offer + colours[0];
}

const IndexRecord& Door::matchedRecord(int position) {
    if (!fullText.index) return indexRecords[static_cast<std::size_t>(matches[static_cast<std::size_t>(position)])];
    const auto entry = static_cast<std::size_t>(position);
    if (!fullText.taken[entry]) {
        fullText.taken[entry] = true;
        FullTextMatch text;
        std::string problem;
        if (fullText.index->match(position - 1, text, problem) != 0) {
            // The entry stays empty; the viewer says NOTFOUND for it.
            os.writeDiagnostic(indexName(fullTextIndexName) + ": " + problem);
        }
        fullText.matches[entry] = IndexRecord{std::move(text.file), "", std::move(text.title)};
    }
    return fullText.matches[entry];
}

}  // namespace zorva
