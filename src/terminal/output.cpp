// Terminal output: the one buffer `outputLine` and the one sending routine.
#include <algorithm>

#include "door.h"

namespace zorva {

void Door::writeLine() {
    outputLine += crlf;
    writeText();
}

void Door::writeText() {
    promptLength = static_cast<int>(outputLine.size());
    emitOutput();
}

namespace {
// How long a text written after the session has ended (the GAMEOVER text,
// the line end of the idle ending, the goodbye) may wait for the line to
// take it; the console has it whole either way.
constexpr float endingTextSeconds = 1.0F;
}  // namespace

void Door::emitOutput() {
    Location here(*this, at::output);
    os.writeStdout(outputLine);
    if (!localMode) {
        // The text is offered to the driver's transmit buffer in blocks, as
        // much as it takes each time, with a carrier check after every offer.
        // While the buffer stays full the driver waits for room, but not
        // past the session's deadlines: output that cannot leave is no
        // activity of the caller, so a caller who stops reading loses the
        // session by the time limit or the idle time as one who stops
        // typing does, and it ends as that limit ends it. (A deadline that
        // had passed before the text while the line still takes it is left
        // to the checks of the session, as before.)
        std::string_view rest = outputLine;
        std::string held;  // the rest of the text while an ending uses outputLine
        float wait = 0;    // the first offer takes what fits
        double start = -1;  // when the first offer left a rest
        while (!rest.empty()) {
            const auto taken = static_cast<std::size_t>(os.fossilTransmitBlock(fossilPort, rest, wait));
            rest.remove_prefix(taken);
            checkCarrier();
            if (rest.empty()) break;
            const bool waitedForRoom = taken == 0 || wait > 0;
            const double now = os.steadySeconds();
            if (start < 0) start = now;
            const auto waited = static_cast<float>(now - start);
            if (sessionOver) {
                if (waited >= endingTextSeconds) break;
                wait = endingTextSeconds - waited;
                continue;
            }
            if (waitedForRoom) {
                if (held.empty()) {
                    held.assign(rest);
                    rest = held;
                    outputLine.clear();
                }
                checkTimeLimit();
                checkIdle();
            }
            wait = secondsPast(std::min(sessionDeadline, idleDeadline));
        }
    }
    outputLine.clear();
}

// One key from the keyboard and the line without waiting; a byte from the
// caller replaces the local key of the same poll.
std::string Door::pollKey() {
    std::string key = os.readLocalKey(0);
    checkEndRequest();
    keyFromLine = false;
    if (!localMode) {
        if (std::string typed = receiveFromLine(); !typed.empty()) {
            key = std::move(typed);
            keyFromLine = true;
        }
    }
    return key;
}

// The next key from the caller: one byte, or the two bytes 0 and a scan
// code of a cursor or function key, which the line gives together; empty
// when none is waiting.
std::string Door::receiveFromLine() {
    while (os.fossilPeek(fossilPort) >= 0) {
        const int byte = os.fossilReceive(fossilPort);
        const bool behindLineEnd = lineEndedByCr;
        lineEndedByCr = false;
        if (byte == 0) {
            if (const int scan = os.fossilPeek(fossilPort); scan >= 0) {
                os.fossilReceive(fossilPort);
                return std::string{'\0', static_cast<char>(scan)};
            }
            if (behindLineEnd) continue;
        }
        if (behindLineEnd && byte == '\n') continue;
        return std::string(1, static_cast<char>(byte));
    }
    return {};
}

void Door::displayLine() {
    Location here(*this, at::output);
    restartIdleTimer();
    abortRequested = false;
    if (appendLineEnd) writeLine();
    else writeText();

    const std::string key = pollKey();
    if (key.size() == 1 && static_cast<unsigned char>(key[0]) == ctrlX) {
        if (abortEnabled) {
            abortRequested = true;
            if (!localMode) {
                os.fossilPurgeOutput(fossilPort);
                os.fossilPurgeInput(fossilPort);
            }
        }
    } else if (key.size() == 1 && static_cast<unsigned char>(key[0]) == ctrlS) {
        bool paused = true;
        while (paused && !sessionOver) {
            checkIdle();
            if (!localMode) {
                checkCarrier();
                if (const std::string typed = receiveFromLine(); !typed.empty()) {
                    if (typed.size() == 1 && static_cast<unsigned char>(typed[0]) == ctrlQ) paused = false;
                } else {
                    yieldTimeSlice(secondsPast(idleDeadline));
                }
            }
            // In local mode the keyboard poll itself waits, so the pause
            // does not spin.
            if (!os.readLocalKey(localMode ? secondsPast(idleDeadline) : 0).empty()) paused = false;
            checkEndRequest();
        }
    } else {
        checkTimeLimit();
    }
    outputLine.clear();
}

void Door::writeMenuEntry(int number, const std::string& text) {
    outputLine = colours[1] + signedDecimal(number) + "  " + colours[2] + text;
    writeLine();
}

void Door::erasePrompt() {
    Location here(*this, at::smallRoutines);
    outputLine = cr + std::string(static_cast<std::size_t>(promptLength > 0 ? promptLength : 0), ' ') + cr;
    writeText();
    promptLength = 0;
}

void Door::toggleAnsi() {
    Location here(*this, at::smallRoutines);
    for (auto& colour : colours) colour.clear();
    ansiOn = !ansiOn;
    if (ansiOn) {
        colours[0] = esc + "[0m";
        for (int n = 1; n <= 7; ++n) colours[n] = esc + "[3" + std::to_string(n) + ";40m";
        clearScreen = esc + "[2J";
    } else {
        clearScreen.clear();
    }
}

}  // namespace zorva
