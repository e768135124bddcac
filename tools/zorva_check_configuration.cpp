// ZORVA.CFG: read by the door's loadConfiguration, then each setting weighed.
#include <unistd.h>

#include <memory>

#include "door.h"
#include "platform/host_path.h"
#include "tool_support.h"
#include "zorva_check.h"

namespace zorva::tools {

namespace {

// Runs the door's loadConfiguration over ZORVA.CFG until it gets through, then weighs the settings
// it ended up with. The directive lines, read first, supply the verbs and line numbers for the
// findings; the platform `os` supplies what the door said, the line it stopped at and the lines to
// be read as empty. The settings are then tried against the host according to their use: a log
// directory to write in, a logo to read, a program to execute. The languages go back to the caller
// with their lines.
const std::string configuration = "ZORVA.CFG";

// The line of the last directive with this verb (the one the door keeps),
// or 0.
int lastLineOf(const std::vector<Directive>& directives, const std::string& verb) {
    int line = 0;
    for (const auto& d : directives) {
        if (!d.malformed && d.verb == verb) line = d.line;
    }
    return line;
}

// Points into the caller's vector, so the result holds only while that vector is unchanged; null
// when no directive stands on the line.
const Directive* directiveAt(const std::vector<Directive>& directives, int line) {
    for (const auto& d : directives) {
        if (d.line == line) return &d;
    }
    return nullptr;
}

}  // namespace

// Gives an empty list when the door cannot be brought to the end of the file. No setting is
// weighed then, because the values in the Door would be incomplete.
std::vector<LanguageLine> InstallationCheck::checkConfiguration() {
    std::vector<Directive> directives;
    if (const int code = readDirectiveLines(os, configuration, directives); code != 0) {
        error(configuration, os.currentLine, "cannot be read (" + codeText(code) + ")", "");
        return {};
    }

    // The door stops at the first line it cannot take; each such line is
    // reported and read as empty in the next run, until the door reads the
    // file to its end.
    std::unique_ptr<Door> run;
    for (;;) {
        // Dropped before each run, or a remark of the door would be reported once for every run
        // the file took. The Door is new as well, so nothing set by a run that broke off stays
        // behind.
        os.said.clear();
        run = std::make_unique<Door>(os);
        try {
            run->loadConfiguration();
            break;
        } catch (const Failure& failure) {
            const int line = os.currentFile == configuration ? os.currentLine : 0;
            const Directive* d = directiveAt(directives, line);
            // Gives up where emptying a line cannot help: there is no line to blame, or the line
            // was emptied before and the door fails there again. Every other failure adds a new
            // line to the set, so the loop makes at most one run more than there are directives.
            if (line == 0 || d == nullptr || os.emptied[configuration].count(line) != 0) {
                error(configuration, line, "the door cannot read it (" + codeText(failure.code) + ")", "");
                return {};
            }
            os.emptied[configuration].insert(line);
            const std::string ends = "; the door stops reading here and ends before any caller is served";
            if (d->malformed) {
                error(configuration, line, "a line without a blank between its verb and its value" + ends,
                      "write the verb, a blank and the value; begin a comment with ;");
            } else if (d->verb == "BANNER" && failure.code == code::badValue) {
                error(configuration, line,
                      "a BANNER of " + std::to_string(d->value.size()) + " characters" + ends,
                      "shorten it to at most 81 characters");
            } else if (d->verb == "TIMEOUT" && failure.code == code::overflow) {
                error(configuration, line, "a TIMEOUT that does not fit a whole number up to 32767" + ends,
                      "give the seconds a caller may stay idle, such as TIMEOUT 300");
            } else {
                error(configuration, line, "the door cannot take this line (" + codeText(failure.code) + ")" + ends,
                      "");
            }
        }
    }
    const Door& door = *run;
    // `said` holds the remarks of the last run only, the one that got through. Their line numbers
    // still fit the file, because refused lines were emptied and not taken out.
    for (const auto& said : os.said) {
        if (said.file != configuration) continue;  // the first language's load is checked on its own
        if (said.text.rfind("Unknown configuration verb: ", 0) == 0) {
            warning(configuration, said.line, said.text + ": the door ignores the line",
                    "correct the verb, or make the line a comment with ;");
        } else if (said.text == "More than 16 languages defined!") {
            error(configuration, said.line, "a 17th language: the door offers 16 and drops this one",
                  "take out a LANGUAGE line");
        } else {
            warning(configuration, said.line, "the door says: " + said.text, "");
        }
    }

    // TIMEOUT
    if (door.idleTimeout <= 0) {
        const int line = lastLineOf(directives, "TIMEOUT");
        error(configuration, line,
              line == 0 ? "no TIMEOUT line: every session ends at its first prompt"
                        : "a TIMEOUT of " + std::to_string(door.idleTimeout) + " ends every session at its first prompt",
              "give the seconds a caller may stay idle, such as TIMEOUT 300");
    }

    // LOGFILE: the log of a node is the prefix, the port and .LOG.
    {
        const int line = lastLineOf(directives, "LOGFILE");
        // Node 1 stands for all nodes, since their logs differ only in the number: the prefix
        // LOGS\ZORVA gives LOGS\ZORVA1.LOG.
        const std::string logName = door.logFilePrefix + "1.LOG";
        std::string path;
        const int code = host::resolveDosName(logName, host::Purpose::creating, path);
        const auto slash = path.find_last_of('/');
        // /logs/A1.LOG gives /logs; /A1.LOG gives /, where the slash is kept because the name
        // would otherwise be empty; a path without a slash gives the current directory.
        const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
        if (code == code::pathNotFound) {
            error(configuration, line, "the directory of the log (" + logName + " on PORT:1) does not exist",
                  "create it, or correct LOGFILE");
        } else if (code != 0 && code != code::fileNotFound) {
            // A log that does not exist yet is no mistake, as the door can create it; that is why
            // fileNotFound is let through to the test of the directory.
            error(configuration, line, "the log " + logName + " cannot be named (" + codeText(code) + ")",
                  "correct LOGFILE");
        } else if (::access(directory.c_str(), W_OK | X_OK) != 0) {
            // Creating a file takes both write and search permission on its directory. access
            // answers for the user who runs this check, who may not be the one the board runs the
            // door as.
            error(configuration, line, "the directory of the log (" + directory + ") is not writable",
                  "let the user the board runs the door as write there, or correct LOGFILE");
        } else if (code == 0 && ::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0) {
            error(configuration, line, "the log " + path + " is not writable",
                  "let the user the board runs the door as write it");
        } else if (line == 0) {
            warning(configuration, 0, "no LOGFILE line: the logs are 0.LOG, 1.LOG ... in the installation directory",
                    "add LOGFILE with the directory and name the logs begin with, such as LOGFILE ZORVA");
        }
    }

    // LOGO
    {
        const int line = lastLineOf(directives, "LOGO");
        DosDate date;
        if (door.logoFile.empty()) {
            error(configuration, 0, "no LOGO line: every session logs +++ERROR 64 IN LINE 500 and shows AARRGGHH",
                  "add LOGO with the text file shown when a caller arrives");
        } else if (const std::string there = notAFile(door.logoFile); !there.empty()) {
            error(configuration, line,
                  "the logo " + door.logoFile + " is " + there + ": every session logs +++ERROR 75 IN LINE 500 "
                  "and shows AARRGGHH",
                  "put the logo text in its place, or correct LOGO");
        } else if (const int failure = os.findFile(door.logoFile, date); failure != 0) {
            // notAFile also lets a missing logo pass, so it is findFile that notices the absence.
            error(configuration, line, "the logo " + door.logoFile + " is not there (" + codeText(failure) + ")",
                  "create it, or correct LOGO");
        } else {
            checkTextFile(door.logoFile, TextKind::plain, "every session logs +++ERROR 14 IN LINE 500 and shows AARRGGHH");
        }
    }

    // DSZPATH: the program is the first word, resolved as the door starts it.
    {
        const int line = lastLineOf(directives, "DSZPATH");
        // Without a blank, find gives npos and substr takes the whole value: both "SEND -b" and
        // "SEND" give SEND. A missing DSZPATH leaves the program empty.
        const std::string program = door.dszCommand.substr(0, door.dszCommand.find(' '));
        std::string path;
        if (program.empty()) {
            warning(configuration, 0, "no DSZPATH line: a download cannot start",
                    "add DSZPATH with the transfer program, such as DSZPATH zorva-lrzsz");
        } else if (host::hasDirectoryPart(program)) {
            // A name with a directory part is resolved as a DOS name and must be executable; a
            // bare name is looked for along PATH instead.
            if (const int code = host::resolveDosName(program, host::Purpose::existing, path); code != 0) {
                error(configuration, line, "the transfer program " + program + " is not there (" + codeText(code) + ")",
                      "correct DSZPATH");
            } else if (::access(path.c_str(), X_OK) != 0) {
                error(configuration, line, "the transfer program " + path + " is not executable",
                      "chmod +x it, or correct DSZPATH");
            }
        } else if (!host::searchPath(program, path)) {
            error(configuration, line, "the transfer program " + program + " is in no directory of PATH",
                  "install it, give its full path, or correct DSZPATH");
        }
    }

    // LANGUAGE
    std::vector<LanguageLine> languages;
    // Matched with the door's languages by position, so languages[1] belongs to lines[0]. Emptied
    // LANGUAGE lines must stay out: the door did not take them, and each one would shift the later
    // languages to a wrong line.
    std::vector<int> lines;
    for (const auto& d : directives) {
        if (!d.malformed && d.verb == "LANGUAGE" && os.emptied[configuration].count(d.line) == 0) lines.push_back(d.line);
    }
    for (int n = 1; n <= door.languageCount; ++n) {
        const std::size_t index = static_cast<std::size_t>(n - 1);
        // Lines beyond the languages the door kept, such as that of a 17th, are not reached here;
        // a language without a matching line gets 0.
        languages.push_back({door.languages[static_cast<std::size_t>(n)], index < lines.size() ? lines[index] : 0});
    }
    if (languages.empty()) {
        error(configuration, 0, "no LANGUAGE line: the door looks for a language file .CMD and has no texts",
              "add LANGUAGE ENGLISH for the language file ENGLISH.CMD");
    }
    return languages;
}

}  // namespace zorva::tools
