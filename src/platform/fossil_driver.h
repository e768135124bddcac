// The FOSSIL driver on the caller's line.
//
// Principles of operation: the driver takes over the descriptors of the
// line's endpoint (see line_endpoint.h and line_takeover.h): it makes them
// non-blocking, puts a terminal into raw 8-bit mode and sets TCP_NODELAY on
// a socket, and hands back exactly what it found when it is released. It
// owns a transmit buffer, which goes out in large writes when it fills and
// whenever the door waits, and a read-ahead buffer for what the caller
// sent. The carrier is the DCD line where the line has modem lines;
// elsewhere it is present until the other side hangs up (an end of input,
// a hang-up seen by a wait, a failed read or write). Once lost it stays
// lost. The status costs no system call: it is what the driver last saw,
// refreshed by every read, write and wait (and, on a line with modem
// lines, by a look at DCD at most once a tick).
// Between the descriptor and the buffers sits the line's codec (see
// line_codec.h): the door's buffers hold CP437 bytes and PC keys, the
// descriptor what the caller's terminal speaks.
//
// The driver waits through the Waiter it is given, which outlives it; the
// endpoint's descriptors stay the endpoint's, lent to the driver while it
// holds the line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "line/charset.h"
#include "line/line_codec.h"
#include "platform/line_endpoint.h"
#include "platform/line_takeover.h"
#include "platform/terminal_mode.h"
#include "platform/waiter.h"

namespace zorva::host {

class FossilDriver {
public:
    explicit FossilDriver(Waiter& waiter) : waiter_(waiter) {}
    // The caller's character set, as the command line names it; before the
    // line is first opened.
    void chooseCharset(line::Charset charset) { charset_ = charset; }
    ~FossilDriver() { release(); }
    FossilDriver(const FossilDriver&) = delete;
    FossilDriver& operator=(const FossilDriver&) = delete;

    // Takes the endpoint's descriptors over; false (and nothing changed)
    // when the line cannot be had or set up. The first open of a line sends
    // the codec's opening and, for CHARSET:AUTO, awaits the probe's answer
    // (a second at most) and blanks its traces.
    bool open(LineEndpoint& line);
    // The line's codec, made at the first open; none before.
    line::LineCodec* codec() { return codec_ ? &*codec_ : nullptr; }
    // Sends what the buffer holds (for a bounded time) and hands back what
    // was found. The endpoint keeps its descriptors.
    void release();
    bool active() const { return in_ >= 0; }

    // The status word: bit 0x80 carrier, 0x0100 a byte waiting, 0x2000 room
    // to transmit, 0x4000 nothing unsent. `hangupSignalled`: SIGHUP came.
    std::uint16_t status(bool hangupSignalled);
    int peek();
    int receive();
    // Puts as much of the bytes as fits into the transmit buffer; while it
    // is full, waits up to `waitSeconds` for room (a signal or a hang-up
    // ends the wait at once). Returns how many it took. A line that has
    // gone takes everything: the carrier check ends the session.
    std::size_t transmitBlock(std::string_view bytes, double waitSeconds);
    bool transmitFull() const { return tx_.size() - txPosition_ >= transmitCapacity_; }
    void purgeOutput();
    void purgeInput();
    void setDtr(bool on);

    // Writes what the line takes now, without waiting.
    void flush();
    // Reads what has arrived into the read-ahead, without waiting.
    void takeAvailable();

    bool pendingInput() const { return rxPosition_ < rx_.size(); }
    // The line has gone and no status has told the door yet: a wait ends
    // at once for it, so the door learns it at its next carrier check.
    bool hangUpUntold() const { return active() && hungUp_ && !hangUpTold_; }
    bool pendingOutput() const { return txPosition_ < tx_.size(); }

    // For a wait of the platform: the descriptors to watch (-1 when there is
    // nothing to wait for on them), and what the wait saw on them.
    // The line is not watched for input while a read could not be taken
    // (see readRoom).
    int inputDescriptor() const { return readRoom() > 0 ? in_ : -1; }
    int outputDescriptor() const { return active() && !hungUp_ && pendingOutput() ? out_ : -1; }
    void afterWait(short inputEvents, short outputEvents);
    // The next moment at which the driver must look at the line without
    // being woken by it (DCD of a line with modem lines), or `never`.
    Moment nextLook() const;

private:
    void lookAtModemLines();
    // Writes for at most `milliseconds`, waiting for room.
    void flushWaiting(int milliseconds);
    // Writes until the buffer has room, waiting for the line until `until`.
    void awaitRoom(Moment until);
    // Drops the sent bytes at the front before `adding` more would grow it.
    void makeRoom(std::size_t adding);
    // How many bytes the next read of the line may take: what the read-ahead
    // has room for, and on a telnet line no more than the transmit buffer
    // has room to answer (its capacity plus a margin for answers).
    std::size_t readRoom() const;
    void lose();
    // Hands what the caller sent to the codec; its keys go to the read-ahead.
    void takeDecoded(std::string_view raw);
    void expireCodec();
    void awaitProbe();

    Waiter& waiter_;
    const LineEndpoint* endpoint_ = nullptr;  // for the notices of the line's codec
    line::Charset charset_ = line::Charset::cp437;
    std::optional<line::LineCodec> codec_;
    int in_ = -1;
    int out_ = -1;
    LineTakeover takeover_;
    bool modemLines_ = false;
    bool carrierDetect_ = true;
    bool hungUp_ = false;
    bool hangUpTold_ = false;
    std::string rx_;
    std::size_t rxPosition_ = 0;
    std::string tx_;
    std::size_t txPosition_ = 0;
    std::size_t transmitCapacity_ = 0;
    std::size_t fullAt_ = 0;  // where the buffer ended when the line last took no more
    Moment lastModemLook_{};
    Moment lastPeekRead_{};
};

}  // namespace zorva::host
