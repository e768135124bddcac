// Signals of the door's run: requests to end, the caller's hang-up, the end
// of a transfer program, and terminals put back after a crash.
//
// Principles of operation: a handler only sets a flag and writes one byte
// into a pipe of its own (the self-pipe). The Waiter (waiter.h) owns the
// one watch and polls the pipe's read end beside its descriptors, so a
// signal ends a wait at once, and the door sees the flag at its next poll.
// SIGPIPE is ignored for the run, so a console or line that went away is an
// error code, not death.
//
// The flags and the pipe are globals, the only things a handler can reach:
// one SignalWatch at a time (a second one at once fails an assertion), made
// and ended on the door's one thread; a ChildWatch wakes the pipe of the
// watch that lives beside it.
#pragma once

#include <csignal>

namespace zorva::host {

// Installs the handlers of SIGTERM, SIGINT and SIGHUP, ignores SIGPIPE, and
// puts the previous dispositions back when it goes. One at a time: a second
// one while one lives fails an assertion.
class SignalWatch {
public:
    SignalWatch();
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    // SIGTERM or SIGINT came.
    bool endSignalled() const;
    // SIGHUP came.
    bool hangupSignalled() const;
    // The read end of the self-pipe, readable after any handled signal; -1
    // when no pipe could be made (a signal is then seen at the next wake-up
    // only): `pipeError` tells why.
    int wakeDescriptor() const;
    int pipeError() const { return pipeError_; }
    // Empties the self-pipe after a wake-up.
    void drain() const;

private:
    struct sigaction oldTerm_ {};
    struct sigaction oldInt_ {};
    struct sigaction oldHup_ {};
    struct sigaction oldPipe_ {};
    int pipeError_ = 0;
};

// While it lives, SIGCHLD wakes the self-pipe too, for the wait on a
// transfer program.
class ChildWatch {
public:
    ChildWatch();
    ~ChildWatch();
    ChildWatch(const ChildWatch&) = delete;
    ChildWatch& operator=(const ChildWatch&) = delete;

private:
    struct sigaction old_ {};
};

// Puts the signals a child inherits back to their defaults: called in a
// forked child just before it executes another program.
void resetSignalsForChild();

}  // namespace zorva::host
