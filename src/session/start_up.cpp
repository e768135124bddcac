// Start-up: the command line, the configuration, the log, the line, the logo.
#include <algorithm>
#include <exception>
#include <new>

#include "ascii.h"
#include "config/config.h"
#include "door.h"

namespace zorva {

Door::Door(Platform& platform) : os(platform) {
    // The fixed keys, and the words a language file need not name.
    for (const CommandWord& word : commandWords) {
        const std::string standIn(word.standIn);
        switch (word.kind) {
            case CommandKind::fixedKey:
            case CommandKind::fixed:
                commandKeys[word.entry] = word.key;
                if (!standIn.empty()) commandLabels[word.entry] = "[" + commandKeys[word.entry] + "]" + standIn;
                break;
            case CommandKind::hotKey:
                if (!standIn.empty()) assignHotKey(word.entry, standIn);
                break;
        }
    }
    for (const MessageWord& word : messageWords) {
        if (!word.standIn.empty()) messages[word.entry] = std::string(word.lead) + std::string(word.standIn);
    }
    itemLines.assign(pageTableSize, std::string());
}

namespace {

// The text behind a keyword of the command line, up to the next blank.
bool keywordValue(const std::string& commandLine, const std::string& keyword, std::string& value) {
    const auto at = commandLine.find(keyword);
    if (at == std::string::npos) return false;
    const auto start = at + keyword.size();
    value = commandLine.substr(start, commandLine.find(' ', start) - start);
    return true;
}

// `--help` among the arguments, in any case.
bool helpAsked(const std::string& tail) {
    std::string word;
    for (std::size_t at = 0; at <= tail.size(); ++at) {
        if (at == tail.size() || tail[at] == ' ') {
            upcaseLetters(word);
            if (word == "--HELP") return true;
            word.clear();
        } else {
            word += tail[at];
        }
    }
    return false;
}

}  // namespace

void Door::startUp() {
    Location here(*this, at::startTables);
    // The help of the program itself comes before the door does anything:
    // no screen is cleared and no file is opened.
    if (helpAsked(os.commandTail())) {
        showHelp();
        endSession();
    }
    // The tables and their defaults were made with the door.
    localMode = true;
    os.clearLocalScreen();

    here.move(at::startCommandLine);
    os.showLocalCursor();
    readCommandLine();
    loadConfiguration();
    // A first language that gave the door no texts at all (its file not
    // there or not readable: the trap has told the sysop) leaves nothing to
    // say to a caller: the door is out of order. (One read in part goes on
    // with what it gave, as the trap's course has it.)
    // (The messages the door has a stand-in for are not the language's.)
    const auto empty = [](const std::string& text) { return text.empty(); };
    const bool noMessages = std::all_of(std::begin(messageWords), std::end(messageWords), [&](const MessageWord& word) {
        return !word.standIn.empty() || messages[word.entry].empty();
    });
    if (noMessages && std::all_of(commandLabels.begin(), commandLabels.begin() + ANSI, empty)) {
        os.writeDiagnostic("the first language " + languageFile +
                           " gave the door none of its texts, so the session cannot start");
        cannotStart = true;
        endSession();
    }

    here.move(at::startLine);
    // The deadline is computed in full, on the steady clock, so it holds
    // past midnight.
    sessionDeadline = os.steadySeconds() + 60.0 * timeLimitMinutes;
    // A caller of a board's nodes gets a node, and the log of its number.
    const bool nodeHeld = takeNode();
    tellCaller(nodeHeld);
    if (nodeHeld) {
        openLog();
        outputLine = dateText() + ", " + timeText() + std::string(logText::started) + portText;
        logLine();
    }
    if (portNumber != 0) {
        fossilPort = portNumber - 1;
        if (os.fossilInitialise(fossilPort) != 0x1954) {
            os.writeStdout("FOSSIL driver cannot be found!" + crlf);
            endSession();
        }
        localMode = false;
    }
    if (!nodeHeld) {
        logTurnedAway();
        outputLine = "All nodes are in use. Please call again later.";
        writeLine();
        endSession();
    }
    // A terminal that answered the cursor report of the line's probe
    // speaks ANSI: colour is on from the start, as with /ANSI.
    if (!localMode && !ansiOn && os.callerAnswersAnsi(fossilPort)) toggleAnsi();
    if (os.multiLinkVector() != 0) {
        multiLinkPresent = true;
        std::uint16_t ax = 0x0700;
        multiLinkCall(ax, 0);
        os.writeStdout("MultiLink detected." + crlf);
    } else {
        os.detectMultitasker();
    }

    here.move(at::logo);
    logoReached = true;
    // When the logo cannot be shown, the trap reports it and the session
    // goes on all the same.
    trapped([&] { showLogo(); });
    runSession();
}

void Door::readCommandLine() {
    // The command line as given, for the one value whose case matters on
    // Linux: the path of the drop file.
    std::string given = os.commandTail();
    trimLeft(given);
    given += ' ';
    commandLine = given;
    upcaseLetters(commandLine);
    os.writeStdout(esc + "[0m");
    if (commandLine.find('?') != std::string::npos) {
        showUsage();
        endSession();
    }
    if (!keywordValue(commandLine, "PORT:", portText)) portText = "0";
    portNumber = toInt16(numericValue(portText));
    if (portNumber < 0 || portNumber > 8) {
        outputLine = "Invalid portnumber! Must be 0....8";
        writeLine();
        os.writeDiagnostic("PORT:" + portText + " is not a port: it must be 0 to 8");
        endSession();
    }
    // The platform learns the line's port now, before anything of the
    // console has gone out, and the caller's character set with it.
    if (std::string charset; keywordValue(commandLine, "CHARSET:", charset)) os.chooseCharset(charset);
    os.reserveLine(portNumber != 0 ? portNumber - 1 : -1);
    if (std::string nodes; keywordValue(commandLine, "NODES:", nodes)) {
        nodeCount = toInt16(numericValue(nodes));
        if (nodeCount < 1 || nodeCount > maxNodes) {
            os.writeDiagnostic("NODES:" + nodes + " is not a number of nodes (1 to " + std::to_string(maxNodes) +
                               "); the door runs without nodes, as PORT:" + portText);
            nodeCount = 0;
        }
    }
    if (std::string node; keywordValue(commandLine, "NODE:", node)) readHostNode(node);
    std::string timeText;
    const bool timeGiven = keywordValue(commandLine, "TIME:", timeText);
    timeLimitMinutes = timeGiven ? toInt16(numericValue(timeText)) : 15;
    const bool ansiGiven = commandLine.find("/ANSI") != std::string::npos;
    if (ansiGiven) toggleAnsi();
    // A drop file of the board gives the minutes left and the caller's
    // terminal; what the command line says wins.
    std::string dropFile;
    if (const auto at = commandLine.find("DOOR32:"); at != std::string::npos) {
        const auto start = at + 7;
        dropFile = given.substr(start, given.find(' ', start) - start);
        DropFile drop;
        if (readDropFile(dropFile, drop)) {
            if (!timeGiven) timeLimitMinutes = drop.minutesLeft;
            if (!ansiGiven && drop.emulation >= 1) toggleAnsi();
            // NODE: names the host's node as the drop file does, and wins.
            if (hostNodeFrom.empty() && drop.node != 0) {
                hostNode = drop.node;
                hostNodeFrom = "drop file " + dropFile + " line 11";
            }
        }
    }
    if (timeLimitMinutes == 0) timeLimitMinutes = 900;
}

namespace {

// A field of the drop file: decimal digits with an optional sign.
bool dropNumber(std::string text, long& value) {
    trimLeft(text);
    trimRight(text);
    std::size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    if (i >= text.size() || text.size() > 9) return false;
    for (std::size_t j = i; j < text.size(); ++j) {
        if (text[j] < '0' || text[j] > '9') return false;
    }
    value = std::stol(text);
    return true;
}

}  // namespace

// Reads the door32.sys drop file of the board: line 9 is the caller's
// minutes left, line 10 the emulation (0 plain text, 1 and up colour), line
// 11 the caller's node on the board. A file that cannot be used leaves the
// defaults, with a notice for the sysop; so does a node line that names no
// node, for the node alone.
bool Door::readDropFile(const std::string& dosName, DropFile& drop) {
    std::unique_ptr<File> file;
    std::string text;
    int code = dosName.empty() ? code::badFileName : os.openForReading(dosName, file);
    // Boards write the file with CR LF or LF line ends; it is small.
    char buffer[4096];
    for (int count = 1; code == 0 && count > 0 && text.size() < 65536;) {
        code = file->read(buffer, static_cast<int>(sizeof buffer), count);
        text.append(buffer, static_cast<std::size_t>(count > 0 ? count : 0));
    }
    if (code != 0) {
        os.writeDiagnostic("drop file " + dosName + " cannot be read (error " + std::to_string(code) +
                           "); the defaults apply");
        return false;
    }
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size() && lines.size() < 11;) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    long minutes = 0;
    long emulation = 0;
    if (lines.size() < 10 || !dropNumber(lines[8], minutes) || !dropNumber(lines[9], emulation)) {
        os.writeDiagnostic("drop file " + dosName +
                           " is not a door32.sys file (line 9 the minutes left, line 10 the emulation); "
                           "the defaults apply");
        return false;
    }
    // A caller always gets at least a minute; the field holds 16 bits.
    drop.minutesLeft = static_cast<int>(minutes < 1 ? 1 : minutes > 32767 ? 32767 : minutes);
    if (minutes < 1 || minutes > 32767) {
        os.writeDiagnostic("drop file " + dosName + " line 9: " + std::to_string(minutes) +
                           " minutes left; the door gives the caller " + std::to_string(drop.minutesLeft));
    }
    drop.emulation = static_cast<int>(emulation);
    long node = 0;
    if (lines.size() < 11) {
        os.writeDiagnostic("drop file " + dosName + " has no line 11, the caller's node; " + withoutHostNode());
    } else if (!dropNumber(lines[10], node) || node < 1 || node > maxNodes) {
        os.writeDiagnostic("drop file " + dosName + " line 11: \"" + lines[10] + "\" is not a node (1 to " +
                           std::to_string(maxNodes) + "); " + withoutHostNode());
    } else {
        drop.node = static_cast<int>(node);
    }
    return true;
}

void Door::showUsage() {
    const std::string lf = "\n";
    const std::string lines[] = {
        "    " + programBanner + lf,
        "Usage: ZORVA PORT:x TIME:y [/ANSI]" + lf,
        "Where:",
        "  PORT:x  'x' can be port 0 thru 8. If port 0 selected, no async I/O is done",
        "          and the console I/O may be redirected to COM1 or COM2.  Default is",
        "          0 (local mode)." + lf,
        "  TIME:y  'y' is the maximum time (minutes) a session may last.  It defaults",
        "          to 15 minutes." + lf,
        "  /ANSI   Turn ANSI control codes on" + lf,
        "See ZORVA200.DOC for more information.",
    };
    for (const auto& line : lines) {
        outputLine = line;
        writeLine();
    }
}

void Door::showHelp() {
    const std::string lines[] = {
        programBanner,
        "",
        "Usage: zorva [PORT:x] [TIME:y] [/ANSI] [DOOR32:path] [CHARSET:set] [NODES:n]",
        "             [NODE:n]",
        "       zorva ?          the usage text of the door as it always was",
        "       zorva --help     this text",
        "",
        "ZORVA runs in its installation directory, the one that holds ZORVA.CFG.",
        "The arguments may come in any order and be written in any case.",
        "",
        "  PORT:x        the caller's line, 1 to 8, named by ZORVA_COMx; PORT:0 or no",
        "                PORT: is a local session on this console. The port also",
        "                names the activity log: the LOGFILE prefix, x and .LOG.",
        "  TIME:y        the session's time limit in minutes; 15 without it, 0 is 900",
        "  /ANSI         ANSI colour from the start (the caller switches it with @)",
        "  DOOR32:path   the board's door32.sys drop file: its minutes left (line 9)",
        "                are the time limit and an emulation of 1 or more (line 10)",
        "                turns colour on, unless TIME: or /ANSI say otherwise; its",
        "                node (line 11) is the door's node",
        "  CHARSET:set   the caller's character set: CP437 (the default), UTF-8,",
        "                ASCII, or AUTO (asked of the caller's terminal; a terminal",
        "                that answers also starts with colour on)",
        "  NODES:n       a caller on a line of its own takes the board's node, or",
        "                else the first free of n nodes (1 to 999), held while the",
        "                call lasts; the node's number names the log, as the port",
        "                does without it",
        "  NODE:n        the node the board gave the caller (instead of line 11",
        "                of the drop file)",
        "",
        "Environment:",
        "  ZORVA_COMx    the line of PORT:x; /dev/ttyS<x-1> when it is not set:",
        "                  a path       a serial line, or a pseudo-terminal's slave",
        "                  fd:N         descriptor N, handed over open (a socket)",
        "                  stdio        standard input and output",
        "                  telnet:stdio standard input and output, a telnet connection",
        "                  telnet:fd:N  descriptor N, a telnet connection",
        "                  tcp:ADDRESS:PORT  a connection the door makes to a",
        "                               host that waits for it (telnet:tcp: too)",
        "  ZORVA_DRIVE_X the directory that a drive X: of a DOS name stands for;",
        "                / when it is not set",
        "  ZORVA_NOTICES syslog: the notices for the sysop go to the system log",
        "                (or ZORVA.ERR beside the logs without one), not to",
        "                standard error",
        "  ZORVA_END_PAUSE the seconds, 0 to 10, the door waits at the end before it",
        "                releases a remote caller's line; 3 when it is not set",
        "",
        "The local keys come from this terminal, or byte by byte from standard input",
        "when that is a pipe or a file. Notices for the sysop go to standard error,",
        "or where that is the caller's, to the system log (ZORVA.ERR without one).",
        "The exit status is always 0. See zorva(1) and ZORVA200.DOC.",
    };
    for (const auto& line : lines) {
        outputLine = line;
        writeLine();
    }
}

void Door::showLogo() {
    abortEnabled = false;
    appendLineEnd = true;
    DosTextFile logo = openText(logoFile, logoFile.empty() ? "the LOGO of ZORVA.CFG" : "");
    // Each line is read straight into `outputLine`, the text displayLine shows.
    while (!logo.atEnd() && !sessionOver) {
        if (int code = logo.readLine(outputLine); code != 0) throw Failure{code};
        displayLine();
    }
    // The logo goes out as it is read, so a UTF-8 one is known only once it
    // has been shown: the sysop hears of it.
    tellCharacters(logo);
}

// The remote caller of a session that failed before its logo would
// otherwise get nothing at all, the line closed without a word: one plain
// line, in English (no language may have been read), on a line started for
// it if need be; the console mirrors it. (A local session's console has the
// trap's messages, as before.) The sysop has had the failure's notice.
void Door::tellOutOfOrder() {
    if (portNumber <= 0) return;
    try {
        // A text after the end waits only its short while for the line.
        sessionOver = true;
        if (localMode) {
            fossilPort = portNumber - 1;
            if (os.fossilInitialise(fossilPort) == 0x1954) localMode = false;
        }
        outputLine = "This door is out of order right now. The sysop has been told.";
        writeLine();
    } catch (...) {
        // A line that fails here is a line that hung up: the end goes on.
    }
}

DosTextFile Door::openText(const std::string& dosName, const std::string& shownName) {
    std::unique_ptr<File> file;
    // A file that cannot be opened is named by the trap as the one being read.
    reading.clear();
    reading.file = shownName.empty() ? dosName : shownName;
    if (dosName.empty()) {
        reading.what = "no file named";
        throw Failure{code::badFileName};
    }
    if (int code = os.openForReading(dosName, file); code != 0) throw Failure{code};
    return DosTextFile(std::move(file), reading.file, &reading, &os);
}

int runDoor(Platform& platform) {
    Door door(platform);
    // Tells the sysop of a failure that the trap could not take, one in the
    // trap itself or while the session ends; called where it was caught.
    const auto tellUntrapped = [&door]() noexcept {
        try {
            try {
                throw;
            } catch (const Failure& failure) {
                Failure f = failure;
                if (f.location < 0) f.location = door.location;
                door.tellFailure(f);
            } catch (const std::bad_alloc&) {
                door.tellFailure(Failure{code::outOfMemory, door.location});
            } catch (const std::exception& unexpected) {
                door.tellUnexpected(unexpected.what());
            } catch (...) {
                door.tellUnexpected("an exception of no known kind");
            }
        } catch (...) {
            // The notice itself failed (no memory for its text): there is
            // no other channel left to tell it on.
        }
    };
    try {
        try {
            door.startUp();
        } catch (const SessionEnd&) {
            throw;
        } catch (const Failure& failure) {
            Failure f = failure;
            if (f.location < 0) f.location = door.location;
            door.recoverFromError(f);
            door.endSession();
        } catch (const std::bad_alloc&) {
            door.recoverFromError(Failure{code::outOfMemory, door.location});
            door.endSession();
        } catch (const std::exception& unexpected) {
            // Not a failure of the door's own: no course of the trap fits,
            // but the session still ends in order.
            door.tellUnexpected(unexpected.what());
            door.cannotStart = true;
            door.endSession();
        } catch (...) {
            door.tellUnexpected("an exception of no known kind");
            door.cannotStart = true;
            door.endSession();
        }
    } catch (const SessionEnd&) {
    } catch (...) {
        // The sysop hears of it, and a session whose end had not begun yet
        // still ends in order: its line released, its log closed. The door's
        // files and the platform close as they go in any case.
        tellUntrapped();
        if (!door.ending) {
            try {
                door.endSession();
            } catch (const SessionEnd&) {
            } catch (...) {
                tellUntrapped();
            }
        }
    }
    return 0;
}

}  // namespace zorva
