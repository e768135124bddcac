// Time limits, inactivity and time slicing.
#include <cmath>

#include "config/config.h"
#include "door.h"

namespace zorva {

// The deadlines are moments of the steady clock, which runs on past
// midnight: a caller at 23:59 with 15 minutes has 15 minutes, and the idle
// time ends as long after the last prompt at any hour.

void Door::restartIdleTimer() {
    Location here(*this, at::smallRoutines);
    idleDeadline = os.steadySeconds() + idleTimeout;
    checkIdle();
}

void Door::checkIdle() {
    Location here(*this, at::smallRoutines);
    if (os.steadySeconds() > idleDeadline) {
        sessionOver = true;
        writeLine();
        os.writeStdout(crlf + messages[SLEEP]);
        logEvent(std::string(logText::event) + messages[SLEEP]);
        endSession();
    }
}

void Door::checkTimeLimit() {
    Location here(*this, at::smallRoutines);
    if (os.steadySeconds() > sessionDeadline) {
        sessionOver = true;
        outputLine = crlf + messages[GAMEOVER];
        writeText();
        // The end by time has its line in the log, as every other end has.
        logEvent(std::string(logText::timeLimit));
        endSession();
    }
}

void Door::showTimeLeft() {
    Location here(*this, at::smallRoutines);
    const double left = std::fabs(os.steadySeconds() - sessionDeadline);
    const long minutes = static_cast<long>(std::floor(left / 60.0));
    outputLine = colours[3] + signedDecimal(minutes) + messages[TIMELEFT] + colours[0] + crlf;
    writeLine();
}

void Door::yieldTimeSlice(float waitSeconds) {
    Location here(*this, at::smallRoutines);
    if (multiLinkPresent) {
        std::uint16_t ax = 0x0200;
        multiLinkCall(ax, 0);
    } else {
        os.giveUpTimeSlice(waitSeconds);
    }
    checkEndRequest();
}

float Door::secondsPast(double moment) {
    // The clock shows hundredths: a deadline has passed at its next one.
    const double left = moment - os.steadySeconds() + 0.01;
    return left > 0 ? static_cast<float>(left) : 0.0F;
}

void Door::multiLinkCall(std::uint16_t& ax, std::uint16_t bx) {
    os.multiLinkInterrupt(ax, bx);
    ax &= 0x00FF;
}

// Waits the given seconds, yielding the time slice; with `watchCarrier` a
// caller who hangs up meanwhile ends the session from the pause.
void Door::pauseSeconds(float seconds, bool watchCarrier) {
    waitUntil = os.steadySeconds() + seconds;
    for (;;) {
        if (watchCarrier) checkCarrier();
        const double now = os.steadySeconds();
        if (now >= waitUntil) return;
        yieldTimeSlice(static_cast<float>(waitUntil - now));
    }
}

}  // namespace zorva
