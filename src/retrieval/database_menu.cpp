// The database menu.
#include "config/config.h"
#include "door.h"

namespace zorva {

void Door::chooseDatabase() {
    Location here(*this, at::databaseMenu);
    bool left = false;
    while (!left && !sessionOver) {
        outputLine = clearScreen + bannerText;
        writeLine();
        for (int i = 1; i <= databaseCount; ++i) {
            outputLine = colours[1] + signedDecimal(i) + "  " + colours[2] + databaseDescription[i];
            writeLine();
        }
        outputLine.clear();
        writeLine();
        bool taken = false;
        while (!taken && !sessionOver) {
            outputLine = "1...." + std::to_string(databaseCount) + ", " + commandLabels[QUIT];
            readInput();
            writeLine();
            const double v = numericValue(inputLine);
            if (v > databaseCount) {
                outputLine = messages[OOPS];
                writeLine();
                continue;
            }
            taken = true;
            int chosen = 0;
            for (int n = 1; n <= maxDatabases; ++n) {
                if (v == n) chosen = n;
            }
            if (chosen == 0) {
                outputLine.clear();
                writeLine();
                left = true;
                break;
            }
            selectedDatabase = chosen;
            databasePath = databaseDirectory[chosen];
            if (databasePath.empty() || databasePath.back() != '\\') databasePath += '\\';
            searchRepository();
        }
    }
}

}  // namespace zorva
