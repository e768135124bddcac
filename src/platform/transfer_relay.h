// A transfer program's bytes carried between it and the caller's line.
//
// Principles of operation: the transfer program never has the caller's
// line itself, whatever the line is. It gets one end of a socket pair; the
// relay holds the other end and the line, both non-blocking, and moves
// bytes both ways through the line's codec: on a telnet line its telnet
// layer (every 0xFF doubled, the client's negotiation answered), on a raw
// line nothing, the bytes as they are; never the character set or the key
// decoding. So nothing the program does to its end (a terminal reset, a
// flush of what it wrote) reaches the line: its last bytes leave as the
// relay took them. While it holds the line the relay keeps a terminal in
// raw 8-bit mode and hands back what it found at the end.
//
// Every buffer is bounded: while what waits for the line is at its bound,
// neither the program nor the line (whose telnet commands make answers) is
// read; while what waits for the program is, the line is not read. On a
// serial line with modem lines the bound toward the line is a tenth of a
// second of its speed and the program's socket holds as little as the
// system allows, so the program feels the pace of the line instead of
// filling buffers faster than the line sends; a lost carrier (DCD), like a
// hang-up, is the line gone. A line that goes away shuts the program's end,
// so it sees the end of its input as it would on the line itself.
//
// On a telnet line BINARY is asked for both ways before the program starts
// and the client's answers are awaited for a moment; after it, BINARY is
// put back. After the program, `quiet` keeps the line quiet while the
// caller's receiver finishes its own closing.
//
// A relay lives for one transfer, and the line's endpoint, its codec and
// the waiter it is given outlive it.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "line/line_codec.h"
#include "platform/line_endpoint.h"
#include "platform/line_takeover.h"
#include "platform/system_calls.h"
#include "platform/terminal_mode.h"
#include "platform/waiter.h"

namespace zorva::host {

class TransferRelay {
public:
    // Takes the line over (non-blocking, a terminal raw) and makes the pair.
    TransferRelay(LineEndpoint& line, line::LineCodec& codec, Waiter& waiter);
    // Hands the line back as it was found.
    ~TransferRelay();
    TransferRelay(const TransferRelay&) = delete;
    TransferRelay& operator=(const TransferRelay&) = delete;

    bool ready() const { return ready_; }
    // The program's end, blocking, for its standard input and output.
    int programEnd() const { return theirs_.get(); }
    // In the door, once the program has its copy.
    void programStarted() { theirs_.reset(); }

    // On a telnet line: asks for BINARY and waits until `until` at most for
    // the answers. The caller's keys meanwhile are dropped.
    void negotiate(Moment until);
    // The descriptors to wait for while the program runs, what the wait saw
    // on them, and the next moment the relay must look at the line unasked
    // (DCD), or `never`.
    static constexpr std::size_t watchCount = 4;
    void watches(std::span<Watch, watchCount> watch) const;
    void afterWait(std::span<const Watch, watchCount> watch);
    Moment nextLook() const;
    bool lineGone() const { return lineGone_; }
    // The caller has hung up (SIGHUP): the program's input ends.
    void lose();
    // After the program's end: what it still sent goes to the caller, for
    // `until` at most; then BINARY is put back.
    void finish(Moment until);
    // Keeps the line quiet while the caller's receiver finishes: what the
    // line still has to send goes out (until `drainUntil` at most), then
    // what the caller sends is dropped until `pause` has passed without a
    // byte, and no longer than `until`. What has come and not been dropped
    // by then is discarded, so no byte of the receiver's reaches the door.
    // A hang-up or a signal to end ends it at once.
    void quiet(Moment drainUntil, Clock::duration pause, Moment until);

private:
    // Bytes waiting for one side: appended at the back and taken from the
    // front, without moving the rest at every write.
    class Pending {
    public:
        std::size_t size() const { return bytes_.size() - start_; }
        bool empty() const { return size() == 0; }
        const char* data() const { return bytes_.data() + start_; }
        void append(std::string_view more);
        void consume(std::size_t count);
        void clear();

    private:
        std::string bytes_;
        std::size_t start_ = 0;
    };
    // Reads from the line; the bytes for the program are kept or dropped.
    // False when nothing came.
    bool fromLine(bool keep);
    void fromProgram();
    void toLine();
    void toProgram();
    bool lineDrained() const;
    void lookAtModemLines();
    void dropArrived();

    LineEndpoint& line_;
    line::LineCodec& codec_;
    Waiter& waiter_;
    LineTakeover takeover_;
    Descriptor ours_;
    Descriptor theirs_;
    bool ready_ = false;
    bool modemLines_ = false;
    Moment lastModemLook_{};
    // What is held for each side before the relay stops reading the other.
    std::size_t lineHold_ = 0;
    Pending forLine_;
    Pending forProgram_;
    bool lineGone_ = false;
    bool programDone_ = false;  // the program closed its output
};

}  // namespace zorva::host
