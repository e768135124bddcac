// A language file: read by the door's loadLanguage, then its tables weighed.
#include <filesystem>
#include <memory>

#include "door.h"
#include "platform/host_files.h"
#include "platform/host_path.h"
#include "tool_support.h"
#include "zorva_check.h"

namespace zorva::tools {

namespace {

// The log of the door's error trap, kept for the check.
class KeptLog final : public File {
public:
    // Keeps a reference, not a copy, so the check can read the lines from its own vector while the
    // door owns the log.
    explicit KeptLog(std::vector<std::string>& lines) : lines_(lines) {}
    // Answers like a file at its end: no error and no bytes.
    int read(char*, int, int& count) override {
        count = 0;
        return 0;
    }
    // One entry for each call, so the front of the vector is what was logged first.
    int append(std::string_view bytes) override {
        lines_.emplace_back(bytes);
        return 0;
    }
    std::int32_t size() const override { return 0; }

private:
    std::vector<std::string>& lines_;
};

std::string nameOf(Command command) { return std::string(commandVerb(command)); }

// Gives 0 when the verb does not occur, the line number used for findings about a file as a whole.
// Lines without a proper verb and value are passed over.
int lastLineOf(const std::vector<Directive>& directives, const std::string& verb) {
    int line = 0;
    for (const auto& d : directives) {
        if (!d.malformed && d.verb == verb) line = d.line;
    }
    return line;
}

}  // namespace

// Goes from the file to its meaning: can it be opened, is its text in order, what does the door
// make of it, and then the keys, months, help and databases in the door that results. It returns
// early when the file cannot be opened or read, or the door cannot get through it.
void InstallationCheck::checkLanguage(const LanguageLine& language) {
    const std::string file = language.name + ".CMD";
    {
        // The block closes the file again before it is checked and perhaps rewritten below. Its
        // errors name ZORVA.CFG and the LANGUAGE line, because that is where the name comes from.
        std::unique_ptr<File> opened;
        if (const std::string there = notAFile(file); !there.empty()) {
            error("ZORVA.CFG", language.line, "LANGUAGE " + language.name + ": its file " + file + " is " + there,
                  "put the language file in its place, or correct the LANGUAGE line");
            return;
        }
        if (const int failure = host::openFileForReading(file, opened); failure != 0) {
            error("ZORVA.CFG", language.line,
                  "LANGUAGE " + language.name + ": its file " + file + " cannot be read (" + codeText(failure) + ")",
                  "create " + file + " beside ZORVA.CFG, or correct the LANGUAGE line");
            return;
        }
    }
    // This comes before the directives are read: with fixing on it may rewrite the file in CP437,
    // and the reading below then sees the repaired text.
    checkTextFile(file, TextKind::directives);
    std::vector<Directive> directives;
    if (const int code = readDirectiveLines(os, file, directives); code != 0) {
        error(file, os.currentLine, "cannot be read (" + codeText(code) + ")", "");
        return;
    }

    // The door's error trap takes a line it cannot read and goes on with
    // what it has; the check reads the line as empty and runs again, so that
    // the lines after it are weighed as well.
    std::unique_ptr<Door> run;
    std::vector<std::string> log;
    for (;;) {
        // Without clearing, the error of the round before would be found again. After the loop
        // os.said holds the last round alone, which is what the checks below read.
        os.said.clear();
        log.clear();
        run = std::make_unique<Door>(os);
        run->logFile = std::make_unique<KeptLog>(log);
        run->languageFile = file;
        run->loadLanguage();
        int failedLine = 0;
        for (const auto& said : os.said) {
            if (said.text.rfind(" +++Error reading Language file", 0) == 0) failedLine = said.line;
        }
        if (failedLine == 0) break;
        // The line was already read as empty and still fails, so another round would change
        // nothing. The first entry of the door's log is given as the reason, and the check of this
        // language ends.
        if (os.emptied[file].count(failedLine) != 0) {
            error(file, failedLine, "the door cannot read it: " + (log.empty() ? std::string("?") : log.front()), "");
            return;
        }
        os.emptied[file].insert(failedLine);
        const std::string rest = "; the door stops reading the file here and shows AARRGGHH";
        // Stays null if no directive has this line number; the general message at the end then
        // serves.
        const Directive* d = nullptr;
        for (const auto& directive : directives) {
            if (directive.line == failedLine) d = &directive;
        }
        if (d != nullptr && d->malformed) {
            error(file, failedLine, "a line without a blank between its verb and its value" + rest,
                  "write the verb, a blank and the value; begin a comment with ;");
        } else if (d != nullptr && d->verb == "BASE") {
            error(file, failedLine, "a BASE line without a description" + rest,
                  "write BASE, the directory, a blank and the description");
        } else {
            error(file, failedLine, "the door cannot read this line" + rest, "");
        }
    }
    // The door of the last round, which read the file to its end with the bad lines taken as
    // empty. The reference is good as long as run keeps that door.
    const Door& door = *run;
    for (const auto& said : os.said) {
        if (said.file != file) continue;
        // What the door said is recognised by its exact words here and below, so a change of those
        // texts in the door has to be made here too.
        if (said.text.rfind("Unknown configuration verb: ", 0) == 0) {
            warning(file, said.line, said.text + ": the door ignores the line",
                    "correct the verb, or make the line a comment with ;");
        } else if (said.text == "More than 64 databases defined!") {
            error(file, said.line, "a 17th database: the door offers 16 and drops this BASE line",
                  "take out a BASE line, or merge two databases");
        } else if (!said.text.empty()) {
            warning(file, said.line, "the door says: " + said.text, "");
        }
    }

    // Verbs that are missing: every word the door has no stand-in for.
    for (const CommandWord& word : commandWords) {
        const std::string name(word.verb);
        const auto entry = static_cast<std::size_t>(word.entry);
        // What must be there depends on the kind: a fixed key needs only its text for the prompts,
        // a hot key gets its key from the text, and a fixed command needs no line.
        switch (word.kind) {
            case CommandKind::fixedKey:
                if (door.commandLabels[entry].empty()) {
                    error(file, 0, "no " + name + " line: its command has no text in the prompts",
                          "add " + name + " and the command's text");
                }
                break;
            case CommandKind::hotKey:
                // Without DOWNLOAD callers cannot download, which is told below.
                if (word.entry != DOWNLOAD && door.commandKeys[entry].empty()) {
                    error(file, 0, "no " + name + " line: the command has no key",
                          "add " + name + " and the command's text; its first letter is the key");
                }
                break;
            case CommandKind::fixed:
                break;
        }
    }
    for (const MessageWord& word : messageWords) {
        if (door.messages[word.entry].empty()) {
            const std::string name(word.verb);
            error(file, 0, "no " + name + " line: the caller is shown nothing in its place",
                  "add " + name + " and its message");
        }
    }
    if (!door.downloadEnabled) {
        warning(file, 0, "no DOWNLOAD line: callers of this language cannot download",
                "add DOWNLOAD Download if they should");
    }

    // Keys: the commands that are offered together must differ, from one
    // another and from the fixed keys, and QUIT from the protocols.
    struct Key {
        int command;
        std::string key;
        int line;
    };
    std::vector<Key> keys;
    // MATCH is offered beside them in the viewer of a full-text match.
    for (const int c : {DOWNLOAD, PREV, NEXT, QUIT, MATCH}) {
        // Without a DOWNLOAD line its key is not offered and cannot clash with another.
        if (c == DOWNLOAD && !door.downloadEnabled) continue;
        const std::string& key = door.commandKeys[static_cast<std::size_t>(c)];
        // A command without a key was reported above; leaving it out keeps two empty keys from
        // being taken for the same key.
        if (!key.empty()) keys.push_back({c, key, lastLineOf(directives, nameOf(static_cast<Command>(c)))});
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const Key& k = keys[i];
        const std::string name = nameOf(static_cast<Command>(k.command));
        // Looking only at earlier entries tells each pair once, at the line of the later one. If
        // PREV and QUIT both have P, the error is "QUIT has the key P of PREV".
        for (std::size_t j = 0; j < i; ++j) {
            if (keys[j].key == k.key) {
                error(file, k.line,
                      name + " has the key " + k.key + " of " + nameOf(static_cast<Command>(keys[j].command)) +
                          ": only one of the two can be given",
                      "begin their texts with different letters");
            }
        }
        for (const int fixed : {HELP, BYE, OTHER, SECTION, ANSI}) {
            if (door.commandKeys[static_cast<std::size_t>(fixed)] == k.key) {
                error(file, k.line, name + " has the key " + k.key + " of " + nameOf(static_cast<Command>(fixed)) + ", which is fixed",
                      "begin its text with another letter");
            }
        }
        // The same clash weighs differently: for QUIT it is an error, since the key would start a
        // transfer in the protocol menu, and for the other commands a warning.
        if (k.key == "X" || k.key == "B" || k.key == "Y" || k.key == "Z") {
            if (k.command == QUIT) {
                error(file, k.line,
                      "QUIT has the key " + k.key + " of a protocol: in the protocol menu it starts a transfer",
                      "begin its text with another letter than X, B, Y or Z");
            } else {
                warning(file, k.line, name + " has the key " + k.key + " of a protocol of the download menu",
                        "begin its text with another letter than X, B, Y or Z");
            }
        }
    }

    // MONTH: twelve names of three characters.
    if (!door.monthNames.empty() && door.monthNames.size() != 36) {
        const int line = lastLineOf(directives, "MONTH");
        const std::string problem = "MONTH has " + std::to_string(door.monthNames.size()) +
                                    " characters; twelve names of three make 36";
        if (door.monthNames.size() < 36) {
            error(file, line, problem + ": the last months show short or empty", "give all twelve names, 3 characters each");
        } else {
            warning(file, line, problem + ": the rest is never shown", "give twelve names of 3 characters each");
        }
    } else if (door.monthNames.empty()) {
        error(file, 0, "no MONTH line: items show no month in their date",
              "add MONTH JanFebMarAprMayJunJulAugSepOctNovDec");
    }

    // HELPFILE
    if (door.helpFile.empty()) {
        error(file, 0, "no HELPFILE line: the help command finds nothing", "add HELPFILE with the help text");
    } else {
        DosDate date;
        // Asked in this order so that each cause has its own message: something else under the
        // name, then no file, and only for a file that is found the check of its text as a page.
        if (const std::string there = notAFile(door.helpFile); !there.empty()) {
            error(file, lastLineOf(directives, "HELPFILE"),
                  "the help file " + door.helpFile + " is " + there + ": callers asking for help are told nothing was found",
                  "put the help text in its place, or correct HELPFILE");
        } else if (const int failure = os.findFile(door.helpFile, date); failure != 0) {
            error(file, lastLineOf(directives, "HELPFILE"),
                  "the help file " + door.helpFile + " is not there (" + codeText(failure) + ")",
                  "create it, or correct HELPFILE");
        } else {
            checkTextFile(door.helpFile, TextKind::page, "callers asking for help are told nothing was found");
        }
    }

    // The databases, in the order of their BASE lines.
    std::vector<int> baseLines;
    for (const auto& d : directives) {
        if (!d.malformed && d.verb == "BASE" && os.emptied[file].count(d.line) == 0) baseLines.push_back(d.line);
    }
    for (int n = 1; n <= door.databaseCount; ++n) {
        const std::size_t entry = static_cast<std::size_t>(n);
        const int line = entry - 1 < baseLines.size() ? baseLines[entry - 1] : 0;
        std::string directory = door.databaseDirectory[entry];
        for (const auto& d : directives) {
            if (d.line == line && d.value.size() > directory.size()) {
                // What follows the directory in the value is the description: for "TEXTS My texts"
                // the directory takes 5 characters, and " My texts" is left, trimmed before it is
                // measured so that the blanks between do not count.
                std::string description = d.value.substr(directory.size());
                trimLeft(description);
                if (description.size() > 66) {
                    warning(file, line, "a description of " + std::to_string(description.size()) +
                                            " characters: the menu shows its first 66",
                            "shorten it");
                }
            }
        }
        std::string databasePath = directory;
        if (databasePath.empty() || databasePath.back() != '\\') databasePath += '\\';
        std::string path;
        const int code = host::resolveDosName(databasePath, host::Purpose::existing, path);
        // The path is looked at only if the name was resolved. A database without its directory is
        // reported and passed over, and the loop goes on to the next.
        if (code != 0 || !std::filesystem::is_directory(path)) {
            error(file, line, "the database directory " + directory + " does not exist",
                  "create it, or correct the BASE line");
            continue;
        }
        checkDatabase(databasePath);
    }
}

}  // namespace zorva::tools
