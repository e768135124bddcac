// The language menu.
#include "config/config.h"
#include "door.h"

namespace zorva {

// Lists the configured languages by number and loads the command file of the one the caller picks.
void Door::chooseLanguage() {
    Location here(*this, at::languageMenu);
    outputLine = clearScreen;
    writeLine();
    for (int n = 1; n <= languageCount; ++n) writeMenuEntry(n, languages[n]);
    outputLine.clear();
    writeLine();
    const int n = askMenuNumber(languageCount, maxLanguages);
    if (n < 0) return;
    // No valid entry was named, so the current language stays loaded.
    if (n == 0) {
        outputLine.clear();
        writeLine();
        return;
    }
    logEvent(std::string(logText::language) + languages[n]);
    // Shown before loadLanguage, so WAIT still has the previous language's text.
    outputLine = messages[WAIT];
    writeText();
    languageFile = languages[n] + ".CMD";
    loadLanguage();
    erasePrompt();
}

}  // namespace zorva
