#include "platform/signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <initializer_list>

namespace zorva::host {

namespace {

// A watch lives: the flags and the pipe below are its, and a second watch
// at once would take them from under it.
bool watching = false;

volatile std::sig_atomic_t endFlag = 0;
volatile std::sig_atomic_t hangupFlag = 0;
volatile std::sig_atomic_t wakeWriter = -1;
int wakeReader = -1;

// The handler has the C linkage of the handlers sigaction takes, and is
// static: an extern "C" name is one for the whole program, unnamed
// namespace or not, and this one is the file's own.
extern "C" {
static void onSignal(int number) {
    const int savedErrno = errno;
    if (number == SIGHUP) hangupFlag = 1;
    if (number == SIGTERM || number == SIGINT) endFlag = 1;
    if (wakeWriter >= 0) {
        const char byte = 0;
        // Nothing is lost when the byte is: a write fails only on a full
        // pipe (EAGAIN), which holds a wake-up already.
        if (::write(wakeWriter, &byte, 1) < 0) {
        }
    }
    errno = savedErrno;
}
}

void install(int number, void (*handler)(int), struct sigaction& old) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocking call returns EINTR, and every wait looks at
    // the flags again.
    action.sa_flags = number == SIGCHLD ? SA_NOCLDSTOP : 0;
    ::sigaction(number, &action, &old);
}

}  // namespace

SignalWatch::SignalWatch() {
    assert(!watching && "one SignalWatch at a time: its flags and its pipe are the program's");
    watching = true;
    endFlag = 0;
    hangupFlag = 0;
    int ends[2];
    if (::pipe(ends) == 0) {
        for (const int fd : ends) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
        wakeReader = ends[0];
        wakeWriter = ends[1];
    } else {
        pipeError_ = errno;
    }
    install(SIGTERM, onSignal, oldTerm_);
    install(SIGINT, onSignal, oldInt_);
    install(SIGHUP, onSignal, oldHup_);
    install(SIGPIPE, SIG_IGN, oldPipe_);
}

SignalWatch::~SignalWatch() {
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
    ::sigaction(SIGINT, &oldInt_, nullptr);
    ::sigaction(SIGHUP, &oldHup_, nullptr);
    ::sigaction(SIGPIPE, &oldPipe_, nullptr);
    const int writer = wakeWriter;
    wakeWriter = -1;
    // The pipe holds nothing but wake-ups: a failing close loses nothing.
    if (writer >= 0) ::close(writer);
    if (wakeReader >= 0) ::close(wakeReader);
    wakeReader = -1;
    watching = false;
}

bool SignalWatch::endSignalled() const { return endFlag != 0; }

bool SignalWatch::hangupSignalled() const { return hangupFlag != 0; }

int SignalWatch::wakeDescriptor() const { return wakeReader; }

void SignalWatch::drain() const {
    char bytes[64];
    while (wakeReader >= 0 && ::read(wakeReader, bytes, sizeof bytes) > 0) {
    }
}

// onSignal sets no flag for SIGCHLD; the byte in the pipe is the whole message.
ChildWatch::ChildWatch() { install(SIGCHLD, onSignal, old_); }

ChildWatch::~ChildWatch() { ::sigaction(SIGCHLD, &old_, nullptr); }

void resetSignalsForChild() {
    // Executing a program resets caught signals by itself, but ignored ones and the mask are
    // inherited. Defaults come before unblocking, so that a signal pending until then does not run
    // the parent's handler.
    for (const int number : {SIGPIPE, SIGCHLD, SIGTERM, SIGINT, SIGHUP}) ::signal(number, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace zorva::host
