// Terminal input: a typed line with echo and erasing, and the any-key wait.
#include "door.h"

namespace zorva {

namespace {

enum class KeyClass { erase, lineEnd, character, ignored };

// The key must not be empty, since its first byte is read at once; `readInput` passes over empty
// polls. Codes 127 and 227 are settled before the test for 32 and above, which would take them as
// characters. A cursor key from the line starts with a zero byte and so is ignored.
KeyClass classify(const std::string& key) {
    const auto first = static_cast<unsigned char>(key[0]);
    if (key.size() == 1) {
        switch (first) {
            case 7: case 8: case 26: case 127: case 227: return KeyClass::erase;
            case 10: case 13: return KeyClass::lineEnd;
            default: break;
        }
    }
    return first >= 32 ? KeyClass::character : KeyClass::ignored;
}

}  // namespace

// The question comes in through `outputLine` and the answer leaves in `inputLine`, in upper case.
// In between, `outputLine` holds the polled key, so `emitOutput` is the echo.
void Door::readInput() {
    Location here(*this, at::typedLine);
    // Without this `displayLine` would end the line, and the answer would not stand behind the
    // question. It is set again on the way out.
    appendLineEnd = false;
    outputLine = colours[6] + outputLine + "? " + colours[0];
    promptLength = static_cast<int>(outputLine.size());
    displayLine();
    inputLine.clear();
    bool complete = false;
    while (!complete && !sessionOver) {
        checkIdle();
        if (!localMode) checkCarrier();
        outputLine = pollKey();
        if (outputLine.empty()) {
            yieldTimeSlice(secondsPast(idleDeadline));
            continue;
        }
        switch (classify(outputLine)) {
            case KeyClass::erase:
                if (!inputLine.empty()) {
                    outputLine = rubout;
                    emitOutput();
                    inputLine.pop_back();
                    --promptLength;
                }
                break;
            case KeyClass::lineEnd:
                complete = true;
                // Lets `receiveFromLine` drop an LF that follows the caller's CR, which would
                // otherwise end the next question unanswered.
                lineEndedByCr = keyFromLine && outputLine[0] == '\r';
                break;
            case KeyClass::character:
                if (inputLine.size() < inputLimit) {
                    inputLine += outputLine;
                    emitOutput();
                    ++promptLength;
                }
                break;
            case KeyClass::ignored:
                break;
        }
    }
    upcaseInPlace(inputLine);
    appendLineEnd = true;
}

// `count` is the number shown and the upper bound, `entries` the last number that can be chosen.
// With both at 3, "2.0" gives 2, "3.5" asks again, and "2.5" or "q" gives 0. A session found over
// at the top of the loop gives -1.
int Door::askMenuNumber(int count, int entries) {
    while (!sessionOver) {
        outputLine = "1...." + std::to_string(count) + ", " + commandLabels[QUIT];
        readInput();
        // `outputLine` still holds the key that ended the answer, so a CR goes out as CR CR LF.
        writeLine();
        const double v = numericValue(inputLine);
        if (v > count) {
            outputLine = messages[OOPS];
            writeLine();
            continue;
        }
        for (int n = 1; n <= entries; ++n) {
            if (v == n) return n;
        }
        return 0;
    }
    return -1;
}

void Door::waitForKey() {
    Location here(*this, at::output);
    outputLine = colours[2] + messages[ANYKEY] + colours[0];
    promptLength = static_cast<int>(outputLine.size());
    writeText();
    restartIdleTimer();
    bool keyCame = false;
    while (!keyCame && !sessionOver) {
        checkIdle();
        // In local mode nothing yields in this loop, so the keyboard poll
        // waits itself, until the idle time is up at the latest.
        if (keyPressed = os.readLocalKey(localMode ? secondsPast(idleDeadline) : 0); !keyPressed.empty()) {
            keyCame = true;
        } else if (!localMode) {
            checkCarrier();
            if (keyPressed = receiveFromLine(); !keyPressed.empty()) {
                keyCame = true;
            } else {
                yieldTimeSlice(secondsPast(idleDeadline));
            }
        }
        checkEndRequest();
    }
    erasePrompt();
}

}  // namespace zorva
