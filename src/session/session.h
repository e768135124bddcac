// Session control: start-up, the session driver, time limits, the carrier,
// the end of the program, the error trap and the activity log.
//
// Principles of operation: `startUp` reads the command line, the
// configuration and the first language, opens the log, starts the line and
// shows the logo; `runSession` then shows the main screen until the caller
// leaves. Deadlines are moments of a steady clock that runs on past
// midnight (the log's times are the time of day), tested by the polling loops of the terminal routines; an expired deadline or a lost
// carrier ends the program on the spot through `endSession`, which is the
// one way out. Every failure goes to the one error trap `recoverFromError`,
// which logs it and either repairs one of four known situations or ends the
// session.
#pragma once

#include "failure.h"

namespace zorva {

// What the board's door32.sys drop file tells of the caller.
struct DropFile {
    int minutesLeft = 0;
    int emulation = 0;
};

}  // namespace zorva
