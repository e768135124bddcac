// Time limits, inactivity and time slicing.
#include <cmath>

#include "config/config.h"
#include "door.h"

namespace zorva {

namespace {
constexpr float lastSecondOfDay = 86399.0F;
constexpr float secondsPerDay = 86400.0F;
}  // namespace

void Door::restartIdleTimer() {
    Location here(*this, at::smallRoutines);
    idleDeadline = os.timeOfDay() + static_cast<float>(idleTimeout);
    if (idleDeadline > lastSecondOfDay) idleDeadline = lastSecondOfDay;
    checkIdle();
}

void Door::checkIdle() {
    Location here(*this, at::smallRoutines);
    if (os.timeOfDay() > idleDeadline) {
        sessionOver = true;
        writeLine();
        os.writeStdout(crlf + messages[SLEEP]);
        logEvent(" -- " + messages[SLEEP]);
        endSession();
    }
}

void Door::checkTimeLimit() {
    Location here(*this, at::smallRoutines);
    if (os.timeOfDay() > sessionDeadline) {
        sessionOver = true;
        outputLine = crlf + messages[GAMEOVER];
        writeText();
        endSession();
    }
}

void Door::showTimeLeft() {
    Location here(*this, at::smallRoutines);
    const float left = std::fabs(os.timeOfDay() - sessionDeadline);
    const long minutes = static_cast<long>(std::floor(left / 60.0F));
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

float Door::secondsPast(float moment) {
    // The clock shows hundredths: a deadline has passed at its next one.
    const float left = moment - os.timeOfDay() + 0.01F;
    return left > 0 ? left : 0;
}

void Door::multiLinkCall(std::uint16_t& ax, std::uint16_t bx) {
    os.multiLinkInterrupt(ax, bx);
    ax &= 0x00FF;
}

// Waits the given seconds, yielding the time slice; a wait that passes
// midnight still ends after that many seconds. With `watchCarrier` a caller
// who hangs up meanwhile ends the session from the pause.
void Door::pauseSeconds(float seconds, bool watchCarrier) {
    const float start = os.timeOfDay();
    waitUntil = start + seconds;
    for (;;) {
        if (watchCarrier) checkCarrier();
        float now = os.timeOfDay();
        if (now < start) now += secondsPerDay;
        if (now >= waitUntil) return;
        yieldTimeSlice(waitUntil - now);
    }
}

}  // namespace zorva
