// The protocol driver, started as a child process for the caller's line.
//
// Principles of operation: the program is found by its DOS name (or in
// PATH when it has no directory part) and executed directly, without a
// shell, so no byte of its arguments is ever interpreted. Whatever the line
// is, its standard input and output are one end of a socket pair, blocking,
// that the door relays to the line (transfer_relay.h); its standard error
// is ours. The door waits for its end through the waiter; a request to end,
// a hang-up or the end of the time it is given ends the child first
// (SIGTERM, then SIGKILL after a grace), and so does every other way out of
// the wait (an exception, a failing waitpid): the child is always ended and
// reaped. After it the line stays quiet while the caller's receiver
// finishes, and nothing the receiver sent is left for the door.
//
// A TransferChild lives for one transfer, ends and reaps its child when it
// goes, and waits through the Waiter it is given, which outlives it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "line/line_codec.h"
#include "platform/line_endpoint.h"
#include "platform/platform.h"
#include "platform/system_calls.h"
#include "platform/waiter.h"

namespace zorva::host {

// The waits of a transfer; the defaults are the door's.
struct TransferWaits {
    using Duration = std::chrono::milliseconds;
    // How long a program told to end (SIGTERM) has before it is killed.
    Duration terminateGrace{1000};
    // How long a telnet client has to answer the request for BINARY.
    Duration binaryWait{1000};
    // How long the relay carries on for what a program sent before it ended.
    Duration relayFinish{2000};
    // How long the line may take to send what the program left.
    Duration drainWait{2000};
    // The quiet after a transfer ends once the caller has sent nothing for
    // this long after the line sent its last byte...
    Duration quietPause{1000};
    // ...and after this long at most, however long the caller goes on (a
    // Zmodem receiver that never hears the sender's end waits this long).
    Duration quietLimit{10000};
};

// How a transfer program ran.
struct TransferRun {
    // 0 when a process was created (or none was needed: the program was not
    // found, the line could not be had), code::outOfMemory when none could
    // be for want of memory or process slots, else code::badValue.
    int failure = 0;
    // The child's exit code, 128 plus the signal that ended it, 127 when
    // the program could not be found or executed, 1 when the transfer did
    // not take place or its end could not be told.
    int exitStatus = 127;
    // For the sysop, when something went wrong that the status does not say.
    std::string trouble;
};

// Runs `command` for `line` and waits for it, ending it at `stopAt` when it
// is still running then; the quiet after it ends at `stopAt` too. `codec`
// is the line's codec: its telnet layer applies on a telnet line.
TransferRun runTransferProgram(LineEndpoint& line, const TransferCommand& command, Moment stopAt, Waiter& waiter,
                               line::LineCodec& codec, const TransferWaits& waits = {});

// Where the door looks for the transfer program `name` (a DOS name, or a
// bare name looked for in PATH) and what it finds there, for the sysop's
// notice of a program that did not run: "looked in PATH
// (/usr/local/bin:/usr/bin)", "looked for /srv/zorva/DRIVERS/DSZ: no such
// file", "found /usr/bin/zorva-lrzsz, which could not be run or ended with
// status 127 itself".
std::string describeProgramSearch(const std::string& name);

// A child process that is ended and reaped on every way out: whoever holds
// it and goes (an early return, an exception) ends it with SIGTERM, and with
// SIGKILL after the grace, and reaps it. A waitpid that fails is no reason
// to leave it running: it is ended all the same, and its end is told by its
// process descriptor where the system gives one.
class TransferChild {
public:
    TransferChild(pid_t pid, Waiter& waiter, Clock::duration grace);
    ~TransferChild() { end(); }
    TransferChild(const TransferChild&) = delete;
    TransferChild& operator=(const TransferChild&) = delete;

    // Looks, without waiting, whether the child has ended; reaps it then.
    bool ended();
    // A descriptor that is readable once the child has ended, or -1.
    int endDescriptor() const { return ended_ ? -1 : process_.get(); }
    // Sends SIGTERM now; `poll` sends SIGKILL once the grace has passed.
    void terminate();
    bool terminating() const { return terminatedAt_.has_value(); }
    // Sends SIGKILL when the grace of a SIGTERM has passed; the next moment
    // it must be called, or `never`.
    Moment poll();
    // Ends the child now (SIGTERM, the grace, SIGKILL) and reaps it.
    void end();

    // The wait status once reaped, and why it could not be waited for.
    bool reaped() const { return reaped_; }
    int status() const { return status_; }
    int waitError() const { return waitError_; }

private:
    void signal(int number);

    pid_t pid_;
    Waiter& waiter_;
    Clock::duration grace_;
    Descriptor process_;
    std::optional<Moment> terminatedAt_;
    bool killed_ = false;
    bool ended_ = false;
    bool reaped_ = false;
    int status_ = 0;
    int waitError_ = 0;
};

}  // namespace zorva::host
