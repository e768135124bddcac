// The local console: the screen on one descriptor, the keyboard on another.
//
// Principles of operation: a keyboard that is a terminal is put in raw mode
// for the run and its escape sequences become extended keys; any other
// standard input (a pipe, a file) gives its bytes as keys, one at a time,
// until its end. Bytes are read ahead into a buffer when they are there, so
// a wait can tell input that has come and not been taken from new input.
// What is written to the screen is gathered and goes out in one write when
// the door waits, so a long listing costs a few writes, not one a line.
// The screen services write ANSI sequences only to a terminal. A console
// that is absent (the caller is on standard input and output) drops what is
// written to it and has no keys.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/terminal_mode.h"

namespace zorva::host {

class Console {
public:
    // `present` false: the console is absent from the start.
    Console(int keyboardFd, int screenFd, bool present);
    ~Console() { flush(); }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // The console goes away: its terminal is handed back and nothing is
    // read from or written to it any more.
    void detach();
    bool present() const { return present_; }

    void write(std::string_view text);
    // Sends what the screen has not been sent yet.
    void flush();
    void writeScreenControl(std::string_view sequence);

    // One key, or empty. With `waitMilliseconds` > 0 it waits that long at
    // most for one; a byte on `wakeFd` (the self-pipe of the signals) ends
    // the wait early and is taken from the pipe.
    std::string readKey(int waitMilliseconds, int wakeFd);

    // The descriptor to poll for keys, or -1 when there is none to poll.
    int pollDescriptor() const;
    // Reads what has arrived without waiting.
    void takeAvailable();
    // Bytes have come that no one has taken yet.
    bool pending() const { return !buffer_.empty(); }
    // The keyboard terminal hung up: the console has gone away.
    bool closed() const { return closed_; }
    bool keyboardIsTerminal() const { return terminal_.held(); }

private:
    std::string nextKey();

    std::string screenBuffer_;

    int keyboardFd_;
    int screenFd_;
    bool present_;
    bool screenIsTerminal_ = false;
    bool keyboardOpen_ = false;   // there may be more keys to read
    bool decoding_ = false;       // a terminal keyboard: sequences are keys
    bool closed_ = false;
    std::string buffer_;
    std::chrono::steady_clock::time_point lastByte_{};
    SavedTerminal terminal_;
};

}  // namespace zorva::host
