// The language menu.
#include "config/config.h"
#include "door.h"

namespace zorva {

void Door::chooseLanguage() {
    Location here(*this, at::languageMenu);
    outputLine = clearScreen;
    writeLine();
    for (int n = 1; n <= languageCount; ++n) {
        outputLine = colours[1] + signedDecimal(n) + "  " + colours[2] + languages[n];
        writeLine();
    }
    outputLine.clear();
    writeLine();
    while (!sessionOver) {
        outputLine = "1...." + std::to_string(languageCount) + ", " + commandLabels[QUIT];
        readInput();
        writeLine();
        const double v = numericValue(inputLine);
        if (v > languageCount) {
            outputLine = messages[OOPS];
            writeLine();
            continue;
        }
        for (int n = 1; n <= maxLanguages; ++n) {
            if (v == n) {
                outputLine = std::string(12, ' ') + timeText() + " -- Language: " + languages[n];
                logLine();
                outputLine = messages[WAIT];
                writeText();
                languageFile = languages[n] + ".CMD";
                loadLanguage();
                erasePrompt();
                return;
            }
        }
        outputLine.clear();
        writeLine();
        return;
    }
}

}  // namespace zorva
