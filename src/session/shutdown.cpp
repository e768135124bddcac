// Carrier loss, the end of the program and the one error trap.
#include "config/config.h"
#include "door.h"

namespace zorva {

Location::Location(Door& door, int number) : door_(door), saved_(door.location) { door.location = number; }

Location::~Location() {
    // While a failure unwinds, the innermost location stays for the trap.
    // (No routine with a location runs while one unwinds: the trap runs
    // where the failure was caught.)
    // A guard inside one of the same number has nothing to put back.
    if (door_.location != saved_ && std::uncaught_exceptions() == 0) door_.location = saved_;
}

void Door::checkCarrier() {
    if (localMode) return;
    Location here(*this, at::smallRoutines);
    portStatus = os.fossilReadStatus(fossilPort);
    if (portStatus & 0x80) {
        checkEndRequest();
        return;
    }
    os.writeStdout(crlf + "Carrier Dropped");
    logEvent(std::string(logText::carrierDropped));
    os.fossilSetDtr(fossilPort, 0);
    endSession();
}

// A request to end (a signal, a console that went away) ends the session in
// order at the next poll, as any other end does, with its line in the log.
void Door::checkEndRequest() {
    if (!ending && os.endRequested()) {
        logEvent(std::string(logText::endedBySystem));
        endSession();
    }
}

void Door::endSession() {
    Location here(*this, at::shutdown);
    if (!ending) {
        ending = true;
        if (!logoReached && (inErrorTrap || cannotStart)) tellOutOfOrder();
        if (!localMode) {
            pauseSeconds(os.endPause());
            os.fossilPurgeOutput(fossilPort);
            os.fossilPurgeInput(fossilPort);
            os.fossilDeinitialise(fossilPort);
        }
        os.moveLocalCursor(23, 1);
        logFile.reset();
    }
    throw SessionEnd{};
}

std::string errorLine(const Failure& failure) {
    return std::string(logText::error) + signedDecimal(failure.code) + std::string(logText::errorAt) +
           signedDecimal(failure.location);
}

void Door::recoverFromError(Failure failure) {
    if (inErrorTrap) endSession();  // a failure of the trap itself ends at once
    inErrorTrap = true;
    if (failure.systemError == 0) failure.systemError = os.systemErrorOf(failure.code);
    Location here(*this, at::errorTrap);
    try {
        // The sysop hears of it first, even when the log cannot take it.
        tellFailure(failure);
        outputLine = errorLine(failure);
        logLine();
        // The trap's own notices go to the screen and then into the log.
        auto showAndLog = [&](const std::string& text) {
            outputLine = text;
            writeLine();
            outputLine = text;
            logLine();
        };
        switch (failure.location) {
            case at::logo:
                showAndLog(std::string(logText::logoFailure));
                outputLine = messages[AARRGGHH];
                writeLine();
                break;
            case at::indexLoad:
                erasePrompt();
                outputLine = messages[NOTHERE];
                writeLine();
                waitForKey();
                break;
            case at::configuration:
                outputLine = " +++Error reading Configuration file";
                writeLine();
                endSession();
            case at::languageFile:
                showAndLog(std::string(logText::languageFailure) + languageFile);
                outputLine = messages[AARRGGHH];
                writeLine();
                break;
            default:
                endSession();
        }
    } catch (const Failure&) {
        endSession();
    } catch (const std::bad_alloc&) {
        endSession();
    } catch (...) {
        inErrorTrap = false;
        throw;
    }
    inErrorTrap = false;
}

}  // namespace zorva
