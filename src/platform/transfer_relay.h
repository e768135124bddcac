// A transfer program's bytes carried between it and a telnet line.
//
// Principles of operation: on a telnet line the transfer program cannot
// have the caller's socket itself, since every 0xFF of its data must be
// doubled and the client's negotiation answered. It gets one end of a
// socket pair instead; the relay holds the other end and the line, both
// non-blocking, and moves bytes both ways through the line's codec, whose
// telnet layer (and nothing else: no character set, no key decoding)
// applies. Before the program starts, BINARY is asked for both ways and
// the client's answers are awaited for a moment; after it, BINARY is put
// back. A line that goes away shuts the program's end, so it sees the end
// of its input as it would on the line itself.
#pragma once

#include <span>
#include <string>

#include "line/line_codec.h"
#include "platform/line_endpoint.h"
#include "platform/system_calls.h"
#include "platform/waiter.h"

namespace zorva::host {

class TransferRelay {
public:
    TransferRelay(LineEndpoint& line, line::LineCodec& codec, Waiter& waiter);
    ~TransferRelay();
    TransferRelay(const TransferRelay&) = delete;
    TransferRelay& operator=(const TransferRelay&) = delete;

    bool ready() const { return ours_ && theirs_; }
    // The program's end, for its standard input and output.
    int programEnd() const { return theirs_.get(); }
    // In the door, once the program has its copy.
    void programStarted() { theirs_.reset(); }

    // Asks for BINARY and waits until `until` at most for the answers.
    void negotiate(Moment until);
    // The descriptors to wait for, and what the wait saw on them.
    void watches(std::span<Watch, 4> watch);
    void afterWait(std::span<const Watch, 4> watch);
    // After the program's end: what it still sent goes to the caller, for
    // `until` at most; then BINARY is put back.
    void finish(Moment until);

private:
    void fromLine();
    void fromProgram();
    void toLine();
    void toProgram();

    LineEndpoint& line_;
    line::LineCodec& codec_;
    Waiter& waiter_;
    Descriptor ours_;
    Descriptor theirs_;
    int foundFlags_[2] = {-1, -1};
    std::string forLine_;
    std::string forProgram_;
    bool lineGone_ = false;
    bool programDone_ = false;  // the program closed its output
};

}  // namespace zorva::host
