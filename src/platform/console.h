// The local console: the screen on one descriptor, the keyboard on another.
//
// Principles of operation: a keyboard that is a terminal is put in raw mode
// the first time the console is used for more than gathering text (so that
// a line that turns out to be on the console's descriptors takes them over
// untouched), and its escape sequences become extended keys; any other
// standard input (a pipe, a file) gives its bytes as keys, one at a time,
// until its end. Nobody types those ahead while watching the screen, so a
// byte of such a keyboard is a key only for a door that waits for one (it
// asked for a key, found none, and waited): the look for the stop and pause
// keys after every line of a listing never takes one, and each answer
// reaches the question it was meant for. Once that input has ended and its
// last key is taken, the next wait for a key finds the keys ended (see
// `keysEnded`). Bytes are read ahead into a buffer when they are there, so
// a wait can tell input that has come and not been taken from new input.
// What is written to the screen is gathered and goes out in one write when
// the door waits, so a long listing costs a few writes, not one a line.
// The screen services write ANSI sequences only to a terminal, and there a
// clear also homes the cursor, as the PC screen's clear did. A terminal
// whose locale is UTF-8 gets the door's CP437 bytes as UTF-8, and what is
// typed on it comes back as CP437. A console that
// is absent (the caller is on standard input and output) drops what is
// written to it and has no keys.
//
// The console waits through the Waiter it is given, which outlives it.
#pragma once

#include <string>
#include <string_view>

#include "line/charset_filter.h"
#include "line/home_after_clear.h"
#include "platform/terminal_mode.h"
#include "platform/waiter.h"

namespace zorva::host {

class Console {
public:
    Console(int keyboardFd, int screenFd, Waiter& waiter);
    ~Console() { flush(); }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // The console goes away: its terminal is handed back (or never taken)
    // and nothing is read from or written to it any more.
    void detach();

    void write(std::string_view text);
    // Sends what the screen has not been sent yet.
    void flush();
    void writeScreenControl(std::string_view sequence);
    // Leaves the cursor at the start of a fresh line below the last output.
    void parkCursor();

    // One key, or empty: waits until `until` at most for one. A caught
    // signal ends the wait early.
    std::string readKey(Moment until);

    // For a wait of the platform: the descriptor to watch for keys (-1 when
    // there is none, or a key is waiting already), and what the wait saw.
    int keyboardDescriptor();
    void afterWait(short events);
    // The moment a buffered ESC counts as the Escape key, or `never`.
    Moment nextLook() const;
    // A key can be taken now.
    bool keyWaiting() const;
    // The keyboard terminal hung up: the console has gone away.
    bool closed() const { return closed_; }
    // A keyboard that is not a terminal has given its last key, and the door
    // waited for another: no more keys come from it.
    bool keysEnded() const { return keysEnded_; }
    // One of the two, and the door has not been told yet.
    bool closedUntold() const { return (closed_ || keysEnded_) && !closedTold_; }
    void toldClosed() { closedTold_ = closed_ || keysEnded_; }

private:
    void attach();
    std::string lookForKey(Moment until);
    // Reads what has arrived, once the keyboard is known to be readable.
    void take();
    void afterLook(short events);
    // The door waited, for a key when it had asked for one before.
    void waited();
    std::string nextKey();
    bool sequenceOpen() const;

    Waiter& waiter_;
    int keyboardFd_;
    int screenFd_;
    bool attached_ = false;
    bool present_ = true;
    bool screenIsTerminal_ = false;
    bool keyboardOpen_ = false;   // there may be more keys to read
    bool decoding_ = false;       // a terminal keyboard: sequences are keys
    bool piped_ = false;          // a pipe or a file: a key for each wait for one
    bool asked_ = false;          // the door asked for a key and got none
    bool released_ = false;       // it has waited since: the next byte is a key
    bool keysEnded_ = false;
    bool closed_ = false;
    bool closedTold_ = false;
    bool atLineStart_ = true;     // the last byte written ended a line
    line::HomeAfterClearFilter home_;
    bool utf8_ = false;           // the terminal speaks UTF-8
    line::CharsetEncoder encoder_{line::Charset::utf8};
    line::CharsetDecoder decoder_{line::Charset::utf8};
    std::string screenBuffer_;
    std::string buffer_;
    Moment lastByte_{};
    Moment lastLook_{};
    SavedTerminal terminal_;
};

}  // namespace zorva::host
