// The settings of a terminal, taken over for the run and handed back.
//
// Principles of operation: the settings found are saved, the new ones are
// applied and read back to verify, and the saved ones are restored on every
// way out: by the owner (deinitialise, destructor), at exit(), and from the
// handler of a fatal signal (abort, a crash), which puts every terminal
// still held back as found before the program dies.
//
// The terminals held are in a global table that the handlers read, a few
// slots filled and emptied by the door's one thread.
#pragma once

#include <termios.h>

namespace zorva::host {

enum class RawKind {
    keyboard,  // keys arrive one by one as bytes; output processing stays
    line,      // an 8-bit transparent line both ways
};

// The output speed of a terminal in bits per second (115200 for a speed
// without a number here), or 0 when `fd` is not a terminal.
long lineSpeed(int fd);

class SavedTerminal {
public:
    SavedTerminal() = default;
    ~SavedTerminal() { restore(); }
    SavedTerminal(const SavedTerminal&) = delete;
    SavedTerminal& operator=(const SavedTerminal&) = delete;

    // Saves the settings of `fd` and applies raw mode of the given kind.
    // False when `fd` is not a terminal or the mode did not take; nothing is
    // left changed then.
    bool takeRaw(int fd, RawKind kind);
    // Puts the saved settings back; does nothing when none are held.
    void restore();
    bool held() const { return slot_ >= 0; }

private:
    int fd_ = -1;
    int slot_ = -1;
    termios saved_{};
};

}  // namespace zorva::host
