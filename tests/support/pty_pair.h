// Two pseudo-terminals joined as a null-modem cable joins two serial ports,
// as `socat pty,raw,echo=0 pty,raw,echo=0` joins them: what one slave's
// program writes, the other slave's program reads. The door gets one slave
// as its line (by path, or as its standard input and output), the caller's
// terminal program and its receiver the other, each a terminal as a serial
// port is, so every terminal setting and flush a program makes on its end
// acts on that end alone.
//
// Principles of operation: the test holds both masters and a thread copies
// between them (bounded buffers, waiting for room as a cable waits for the
// UART). Both slaves are set raw and held open by the pair, so a master
// never reads EIO while a program closes and opens its slave.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "support/fixtures.h"
#include "support/pty_caller.h"

namespace zorva::testing {

class PseudoTerminalPair {
public:
    PseudoTerminalPair();
    ~PseudoTerminalPair();
    PseudoTerminalPair(const PseudoTerminalPair&) = delete;
    PseudoTerminalPair& operator=(const PseudoTerminalPair&) = delete;

    // The door's end: the slave's path, and a descriptor of it opened anew.
    const std::string& doorPath() const { return door_.slavePath(); }
    Fd openDoorEnd() const { return door_.openSlave(); }
    // The caller's end, opened anew (raw, read-write, not as controlling terminal).
    Fd openCallerEnd() const { return caller_.openSlave(); }

private:
    void carry();

    PseudoTerminal door_;
    PseudoTerminal caller_;
    Fd doorHeld_;
    Fd callerHeld_;
    Fd stopRead_;
    Fd stopWrite_;
    std::thread carrier_;
};

}  // namespace zorva::testing
