// The protocol driver, started as a child process on the caller's line.
//
// Principles of operation: the program is found by its DOS name (or in
// PATH when it has no directory part) and executed directly, without a
// shell, so no byte of its arguments is ever interpreted. Its standard input
// and output are the line's endpoint, the descriptors the door holds, in
// blocking mode; its standard error is ours. The door waits for its end
// through the waiter; a request to end or a hang-up during the wait ends the
// child first (SIGTERM, then SIGKILL after a grace), and so does the end of
// the time it is given; it is always reaped.
#pragma once

#include <string>

#include "line/line_codec.h"
#include "platform/line_endpoint.h"
#include "platform/platform.h"
#include "platform/waiter.h"

namespace zorva::host {

// Runs `command` on `line` and waits for it, ending it at `stopAt` when it
// is still running then. Returns 0 when a process was
// created or the program could not be found (then `exitStatus` is 127), 7
// when no process could be created for want of memory or process slots,
// else 5. `exitStatus` is the child's exit code, or 128 plus the signal that
// ended it.
// On a telnet line `telnetCodec` is the line's codec: the program's bytes
// then pass its telnet layer through a relay (transfer_relay.h).
int runTransferProgram(LineEndpoint& line, const TransferCommand& command, Moment stopAt, Waiter& waiter,
                       line::LineCodec* telnetCodec, int& exitStatus);

}  // namespace zorva::host
