// The caller's line behind the FOSSIL functions.
//
// Principles of operation: the line is a device opened by path (a serial
// port, the slave side of a pseudo-terminal), a descriptor inherited open
// (`fd:N`: a socket, a terminal), or the program's own standard input and
// output (`stdio`). Whatever it is, it is used non-blocking and, when it is
// a terminal, in raw 8-bit mode; what was found is saved and handed back
// when the line is released. The driver owns a transmit buffer that goes out
// when it fills and whenever the door waits, and a read-ahead buffer for
// what the caller sent. The carrier is the DCD line where the line has modem
// lines; elsewhere it is present until the other side hangs up. Once lost it
// stays lost. The state is cached and looked at again at most once a tick,
// so a status call per byte costs no system call. A device opened by path
// stays open, unused, from its release until it is opened again (around a
// transfer) or the program ends: a line that nobody holds for a moment
// looks hung up to a pseudo-terminal's caller, and its last close lowers
// DTR on a serial port, which makes a modem drop the call.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/system_calls.h"
#include "platform/terminal_mode.h"

namespace zorva::host {

// The line that port `port` names: the value of ZORVA_COM<port+1>, or
// /dev/ttyS<port> when that is unset or empty.
std::string lineSpecification(int port);

// The descriptor of an `fd:N` line name, or -1 when it is not one.
int inheritedDescriptor(const std::string& lineName);

class SerialLine {
public:
    SerialLine() = default;
    ~SerialLine() { release(); }
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // Opens and sets up the line; false (and nothing changed) when it cannot.
    bool open(const std::string& lineName);
    // Sends what the buffer holds (for a bounded time), hands back what was
    // found and closes a line opened by path.
    void release();

    bool active() const { return in_ >= 0; }
    // The line runs on the console's descriptors 0 or 1.
    bool usesStandardDescriptors() const { return active() && (in_ <= 1 || out_ <= 1); }

    // The status word: bit 0x80 carrier, 0x0100 a byte waiting, 0x2000 room
    // to transmit, 0x4000 nothing unsent. `hangupSignalled`: SIGHUP came.
    std::uint16_t status(bool hangupSignalled);
    int peek();
    int receive();
    // Puts a byte into the transmit buffer; false when it is full and the
    // line took nothing within a short wait.
    bool transmit(unsigned char byte);
    // Puts as much of the bytes as fits into the transmit buffer, after a
    // short wait for room when it is full; returns how many it took.
    std::size_t transmitBlock(std::string_view bytes);
    void purgeOutput();
    void purgeInput();
    void setDtr(bool on);

    // Writes what the line takes now, without waiting.
    void flush();
    // Writes for at most `milliseconds`, waiting for room.
    void flushWaiting(int milliseconds);
    // Reads what has arrived into the read-ahead, without waiting.
    void takeAvailable();

    bool pendingInput() const { return rxPosition_ < rx_.size(); }
    bool pendingOutput() const { return txPosition_ < tx_.size(); }
    // Descriptors for a wait: -1 when there is nothing to wait for on them.
    int inputDescriptor() const { return active() && !hungUp_ ? in_ : -1; }
    int outputDescriptor() const { return active() && !hungUp_ ? out_ : -1; }

private:
    struct Found {
        int fd = -1;
        int flags = 0;
        bool tcp = false;
        int noDelay = 0;
        SavedTerminal terminal;
    };
    bool takeOver(Found& found, int fd, bool setTerminal);
    void handBack(Found& found);
    void refresh();
    void lose();

    Descriptor owned_;  // the device opened by path
    Descriptor held_;   // the released device, kept open until it is opened again
    std::string name_;      // the line's name while it is open
    std::string heldName_;  // the held device's name
    int in_ = -1;
    int out_ = -1;
    Found found_[2];
    bool modemLines_ = false;
    bool carrierDetect_ = true;
    bool hungUp_ = false;
    std::string rx_;
    std::size_t rxPosition_ = 0;
    std::string tx_;
    std::size_t txPosition_ = 0;
    std::chrono::steady_clock::time_point lastRefresh_{};
    std::chrono::steady_clock::time_point lastPeekRead_{};
};

}  // namespace zorva::host
