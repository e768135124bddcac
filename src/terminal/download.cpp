// The download of the viewed item through the protocol driver.
#include "config/config.h"
#include "door.h"
#include "line/utf8_text.h"

namespace zorva {

namespace {

struct Protocol {
    const char* answer;
    const char* args;
    const char* name;
};

constexpr Protocol protocols[] = {
    {"X", " sx ", "Xmodem"},
    {"B", " sb -bck ", "Ymodem"},
    {"Y", " sx -ck ", "True Ymodem"},
    {"Z", " sz -bck ", "Zmodem"},
};

// The driver's command line split at its blanks for a direct start; the
// item's path stays one argument whatever it holds.
TransferCommand splitCommand(const std::string& head, const std::string& itemPath) {
    TransferCommand command;
    std::vector<std::string> words;
    std::string word;
    for (const char c : head) {
        if (c == ' ') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) words.push_back(word);
    if (!words.empty()) {
        command.program = words.front();
        command.arguments.assign(words.begin() + 1, words.end());
    }
    command.pathArgument = static_cast<int>(command.arguments.size());
    command.arguments.push_back(itemPath);
    return command;
}

// The exit status of a transfer program that could not be found or executed.
constexpr int notRun = 127;

}  // namespace

void Door::tellTransferNotRun(const TransferCommand& command) {
    if (dszCommand.empty()) {
        os.writeDiagnostic("ZORVA.CFG: no DSZPATH, so there is no transfer program to run; no download took place");
        return;
    }
    const std::string looked = os.programSearch(command.program);
    os.writeDiagnostic("DSZPATH " + command.program +
                       ": the transfer program was not found or cannot be executed (exit status 127" +
                       (looked.empty() ? std::string() : "; " + looked) + "); no download took place");
}

void Door::downloadFiles() {
    Location here(*this, at::protocolChoice);
    outputLine = "[X]modem, [Y]modem, [B]atch-Ymodem, [Z]modem, " + commandLabels[QUIT];
    readInput();
    erasePrompt();
    const Protocol* chosen = nullptr;
    for (const auto& protocol : protocols) {
        if (inputLine == protocol.answer) {
            chosen = &protocol;
            break;
        }
    }
    if (chosen == nullptr) {
        if (inputLine == commandKeys[QUIT]) viewerDone = false;
        return;
    }

    here.move(at::transferAnnouncement);
    // The caller sees the name in the code page, as the viewer shows it.
    outputLine = std::string(chosen->name) + downloadLabel + line::cp437Name(itemFile) + "," + signedDecimal(itemSize) +
                 " bytes" + crlf;
    writeLine();
    // A caller who hangs up while the transfer is announced is noticed here,
    // so no transfer program is started on a line that is gone.
    pauseSeconds(2.0F, true);
    os.moveLocalCursor(25, 1);
    const std::string head = dszCommand + portText + handshakeArgs + " pQ0 pB4096" + chosen->args;
    outputLine = head + databasePath + itemFile;

    if (localMode) {
        writeLine();
    } else {
        here.move(at::transferRun);
        const TransferCommand command = splitCommand(head, databasePath + itemFile);
        os.fossilPurgeOutput(fossilPort);
        os.fossilPurgeInput(fossilPort);
        os.fossilDeinitialise(fossilPort);
        int exitStatus = -1;
        // The transfer has the rest of the session's time and no more.
        const float secondsLeft = secondsPast(sessionDeadline);
        if (int code = os.runTransfer(fossilPort, command, secondsLeft, exitStatus); code != 0) throw Failure{code};
        // A transfer that never began: the sysop hears why, the caller is told.
        if (exitStatus == notRun) tellTransferNotRun(command);
        if (os.fossilInitialise(fossilPort) != 0x1954) {
            os.writeStdout("FOSSIL driver cannot be found!" + crlf);
            endSession();
        }
        if (exitStatus == notRun) {
            outputLine = messages[NOTSENT];
            writeLine();
        }
        // Only a transfer that the driver finished cleanly is a download.
        if (exitStatus == 0) {
            logEvent(std::string(logText::download) + databasePath + itemFile);
        }
        outputLine.clear();
        // A transfer ended by the time limit ends the session as the limit does.
        checkTimeLimit();
    }

    here.move(at::transferEnd);
    outputLine = crlf;
    writeLine();
    waitForKey();
}

}  // namespace zorva
