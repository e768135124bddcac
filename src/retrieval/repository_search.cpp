// The index of a database and the keyword search.
#include "cp437.h"
#include "door.h"

namespace zorva {

void Door::searchRepository() {
    Location here(*this, at::indexLoad);
    // When the index cannot be loaded, the trap shows NOTHERE and the caller
    // is back in the database menu.
    if (!trapped([&] { loadIndex(); })) return;

    here.move(at::keywordSearch);
    while (!sessionOver) {
        outputLine = clearScreen + bannerText + crlf + repositoryTitle;
        writeLine();
        showTimeLeft();
        outputLine = messages[WHAT] + ", " + commandLabels[QUIT] + ", " + commandLabels[BYE];
        readInput();
        writeLine();
        if (inputLine == commandKeys[BYE]) {
            leave();
        } else if (inputLine == commandKeys[QUIT]) {
            break;
        } else if (fullText.index) {
            if (!searchFullText()) break;
        } else if (inputLine.find(' ') != std::string::npos) {
            outputLine = colours[2] + messages[INVALID] + colours[0];
            writeLine();
            waitForKey();
        } else {
            outputLine = messages[WAIT];
            writeText();
            // The keyword and the keywords lines are compared in the capitals
            // of the whole code page, both of them (käse, Käse and KÄSE all
            // find KÄSE, KäSE and Käse); the answer itself, which the
            // commands above were compared with, keeps the capitals of a to
            // z alone, and the records stay as stored.
            std::string keyword = inputLine;
            cp437UpcaseLetters(keyword);
            matchCount = 0;
            std::string keywords;
            for (int r = 1; r <= recordCount; ++r) {
                keywords = indexRecords[r].keywords;
                cp437UpcaseLetters(keywords);
                // An empty keyword occurs in every keywords line that is not empty.
                const bool occurs = keyword.empty() ? !keywords.empty()
                                                    : keywords.find(keyword) != std::string::npos;
                if (occurs) matches[++matchCount] = r;
            }
            erasePrompt();
            if (matchCount == 0) {
                outputLine = messages[NOTFOUND];
                writeLine();
                waitForKey();
            } else {
                showMatches();
            }
        }
    }
    fullText.index.reset();
    here.move(at::searchReturn);
}

void Door::loadIndex() {
    repositoryTitle = colours[2] + "Repository: " + colours[1] +
                      databaseDescription[selectedDatabase] + colours[0] + crlf;
    logEvent(std::string(logText::used) + databaseDescription[selectedDatabase]);
    outputLine = messages[WAIT];
    writeText();
    if (openFullText()) {
        erasePrompt();
        outputLine = clearScreen;
        writeText();
        return;
    }
    // A database with neither index is named as such, not by the file a
    // classic one would have (its full-text index may have been removed).
    if (DosDate date; os.findFile(databasePath + "ZORVA.IDX", date) == code::fileNotFound) {
        std::string directory = databasePath;
        if (directory.size() > 1 && directory.back() == '\\') directory.pop_back();
        reading.clear();
        reading.file = "the database " + directory;
        reading.what = "no index, neither a full-text index (" + std::string(fullTextIndexName) +
                       ") nor a ZORVA.IDX; zorva-index --full-text, or zorva-index, writes one";
        throw Failure{code::fileNotFound};
    }
    {
        DosTextFile index = openText(databasePath + "ZORVA.IDX", indexName());
        recordCount = 0;
        while (!index.atEnd() && recordCount < maxRecords) {
            IndexRecord& record = indexRecords[++recordCount];
            std::string line;
            for (std::string* field : {&record.file, &record.keywords, &record.title}) {
                if (int code = index.readLine(line); code != 0) {
                    // An index ends inside a record when its lines do not come in threes.
                    if (code == code::pastEnd) {
                        const int lines = index.linesRead();
                        index.explain(std::to_string(lines) + (lines == 1 ? " line" : " lines") +
                                          ", not a multiple of 3",
                                      false);
                    }
                    throw Failure{code};
                }
                *field = line;
            }
        }
        if (!index.atEnd()) tellDroppedRecords(index.name(), index.linesRead() + 1);
        tellCharacters(index);
    }
    erasePrompt();
    outputLine = clearScreen;
    writeText();
}

std::string Door::indexName(std::string_view file) const {
    std::string directory = databasePath;
    if (directory.size() > 1 && directory.back() == '\\') directory.pop_back();
    return std::string(file) + " of " + directory;
}

}  // namespace zorva
