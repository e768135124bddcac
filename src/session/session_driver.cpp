// The session driver: the greeting, the main screen and its five commands.
#include "door.h"

namespace zorva {

// Greets the caller, then redraws the main screen and carries out one command per pass until
// `sessionOver` is set. Input that matches no command key simply brings the screen back. It does
// not return: `endSession` leaves by throwing `SessionEnd`.
void Door::runSession() {
    Location here(*this, at::greeting);
    outputLine.clear();
    writeLine();
    outputLine = colours[1] + " " + programBanner + colours[0] + crlf;
    writeLine();
    waitForKey();

    here.move(at::mainLoop);
    while (!sessionOver) {
        outputLine = clearScreen + bannerText;
        writeLine();
        showTimeLeft();
        outputLine = mainPrompt;
        readInput();
        writeLine();
        if (inputLine == commandKeys[HELP]) {
            // Help is shown by the item viewer; record 0 and an empty database path mark the item
            // as the help file for `tellMissingItem`.
            itemFile = helpFile;
            itemRecord = 0;
            databasePath.clear();
            viewItem();
        } else if (inputLine == commandKeys[BYE]) {
            leave();
        } else if (inputLine == commandKeys[OTHER]) {
            if (languageCount > 0) chooseLanguage();
        } else if (inputLine == commandKeys[SECTION]) {
            chooseDatabase();
        } else if (inputLine == commandKeys[ANSI]) {
            toggleAnsi();
        }
    }
    endSession();
}

void Door::logOff() {
    Location here(*this, at::smallRoutines);
    outputLine = crlf + crlf + messages[GOODBYE];
    writeLine();
    logEvent(std::string(logText::loggedOff));
}

void Door::leave() {
    logOff();
    // Only sets the flag, so the loop of `runSession` ends by itself.
    sessionOver = true;
}

}  // namespace zorva
