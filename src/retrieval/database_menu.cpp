// The database menu.
#include "config/config.h"
#include "door.h"

namespace zorva {

// Selecting a database nests its whole search inside this loop, so quitting the search or failing
// to load its index redraws the menu.
void Door::chooseDatabase() {
    Location here(*this, at::databaseMenu);
    while (!sessionOver) {
        outputLine = clearScreen + bannerText;
        writeLine();
        for (int i = 1; i <= databaseCount; ++i) writeMenuEntry(i, databaseDescription[i]);
        outputLine.clear();
        writeLine();
        const int chosen = askMenuNumber(databaseCount, maxDatabases);
        if (chosen < 0) return;
        if (chosen == 0) {
            outputLine.clear();
            writeLine();
            return;
        }
        selectedDatabase = chosen;
        databasePath = databaseDirectory[chosen];
        // File names are appended directly to this path, so it must end in a backslash: `DATA`
        // becomes `DATA\`, an empty entry `\`.
        if (databasePath.empty() || databasePath.back() != '\\') databasePath += '\\';
        searchRepository();
    }
}

}  // namespace zorva
