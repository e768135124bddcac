// The language command file: keys, labels, messages, databases and prompts.
#include "ascii.h"
#include "config/config.h"
#include "door.h"

namespace zorva {

// Fills the session's keys, labels, messages and databases from one language file, then joins the
// labels into the menu prompts. A directive is looked up first among the message words, then among
// the command words, and last in the chain of single verbs. What the file does not name keeps its
// earlier value, except the databases, the download command and the stemmer, which are reset once
// the file is open. The prompts are copies of the labels, so they have to be built after the last
// label is set.
void Door::loadLanguage() {
    Location here(*this, at::languageFile);
    // Declared outside the trapped body because the reports and the close after it still need the
    // file.
    DosTextFile file;
    // BASE lines past the 16th are left out: the first of them and how many.
    int droppedFrom = 0;
    int dropped = 0;
    const bool complete = trapped([&] {
        file = openText(languageFile);
        databaseCount = 0;
        downloadEnabled = false;
        // With the key 255 and an empty label, nothing of an earlier language's download command
        // remains until a hot-key line for it sets both.
        commandKeys[DOWNLOAD] = std::string(1, static_cast<char>(255));
        commandLabels[DOWNLOAD].clear();
        // Full-text searches stem the caller's words by the language's own
        // name (ENGLISH.CMD: english) unless a STEMMER line names another.
        searchStemmer = languageFile;
        // The path goes first, so that a dot in a directory name cannot cut the name short:
        // LANG\GERMAN.CMD becomes GERMAN.CMD, then GERMAN, then german.
        stripPath(searchStemmer);
        searchStemmer = searchStemmer.substr(0, searchStemmer.find('.'));
        lowercaseLetters(searchStemmer);
        readDirectives(file, [&](const std::string& verb, const std::string& value) {
            for (const MessageWord& word : messageWords) {
                if (verb == word.verb) {
                    // The return ends this directive only; reading goes on with the next line.
                    messages[word.entry] = std::string(word.lead) + value;
                    return;
                }
            }
            for (const CommandWord& word : commandWords) {
                if (verb != word.verb) continue;
                switch (word.kind) {
                    case CommandKind::fixedKey:
                        // The key keeps its present value and the line supplies only the text
                        // behind the brackets.
                        commandLabels[word.entry] = "[" + commandKeys[word.entry] + "]" + value;
                        return;
                    case CommandKind::hotKey:
                        assignHotKey(word.entry, value);
                        if (word.entry == DOWNLOAD) {
                            downloadEnabled = true;
                            downloadLabel = " " + value + ": ";
                        }
                        return;
                    // Leaves the switch, not the loop: the search goes on, and a verb that matches
                    // nothing further is reported as unknown below.
                    case CommandKind::fixed:
                        break;
                }
            }
            if (verb == "STEMMER") {
                searchStemmer = value;
            } else if (verb == "HELPFILE") {
                helpFile = value;
            } else if (verb == "MONTH") {
                monthNames = value;
            } else if (verb == "BASE") {
                if (databaseCount >= maxDatabases) {
                    outputLine = "More than 64 databases defined!";
                    writeLine();
                    // The old count is tested, so the position of the first dropped line is kept
                    // while later ones only add to the number.
                    if (dropped++ == 0) droppedFrom = file.linesRead();
                    return;
                }
                ++databaseCount;
                const auto blank = value.find(' ');
                if (blank == std::string::npos) {
                    file.explain("a BASE line without a description");
                    throw Failure{code::badValue};
                }
                // "DB\PETS  Pets and care" splits at its first blank into the directory DB\PETS
                // and the description "Pets and care"; the description is cut at 66 characters.
                std::string description = value.substr(blank + 1);
                trimLeft(description);
                databaseDirectory[databaseCount] = value.substr(0, blank);
                databaseDescription[databaseCount] = description.substr(0, 66);
            } else {
                outputLine = "Unknown configuration verb: " + verb;
                writeLine();
            }
        });
    });
    (void)complete;  // after a failure the trap has reported it; the prompts are built all the same
    if (dropped > 0) tellDroppedDatabases(languageFile, droppedFrom, dropped);
    tellCharacters(file);
    file.close();
    buildPrompts();
}

// The first character serves as both key and bracketed capital: "quit" gives the key Q and the
// label "[Q]uit", and a lone "x" gives "[X]".
void Door::assignHotKey(int entry, const std::string& text) {
    Location here(*this, at::smallRoutines);
    std::string key = text.substr(0, 1);
    upcaseInPlace(key);
    commandKeys[entry] = key;
    commandLabels[entry] = "[" + key + "]" + (text.size() > 1 ? text.substr(1) : "");
}

void Door::buildPrompts() {
    Location here(*this, at::smallRoutines);
    mainPrompt = commandLabels[HELP] + ", " + commandLabels[BYE] + ", " + commandLabels[OTHER] + ", " +
                 commandLabels[SECTION] + ", " + commandLabels[ANSI];
    listPrompt = commandLabels[PREV] + ", " + commandLabels[NEXT] + ", " + commandLabels[QUIT] + ", " +
                 commandLabels[BYE];
    itemPrompt = crlf;
    if (downloadEnabled) itemPrompt += commandLabels[DOWNLOAD] + ", ";
    // Takes the line end and the optional download label from itemPrompt, so it must come before
    // itemPrompt gets its own tail; the two differ only by the MATCH label.
    markedItemPrompt = itemPrompt + commandLabels[PREV] + ", " + commandLabels[NEXT] + ", " + commandLabels[MATCH] +
                       ", " + commandLabels[QUIT] + ", " + commandLabels[BYE];
    itemPrompt += commandLabels[PREV] + ", " + commandLabels[NEXT] + ", " + commandLabels[QUIT] + ", " +
                  commandLabels[BYE];
}

}  // namespace zorva
