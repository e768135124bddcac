// The layers between the caller's descriptor and the door: the telnet
// protocol, the character set and the caller's cursor and function keys.
//
// Principles of operation: the door speaks CP437 bytes and knows nothing of
// any of this. What the caller sends passes the telnet protocol (a telnet
// line only), the character-set probe (CHARSET:AUTO, at the start), the
// character set, and the key decoder, which turns the escape sequences of a
// terminal's keys into the PC keys the door knows; what the door sends gets
// the home after every clear, the character set, and the telnet escaping.
// The codec lives as long as the connection, so the telnet options agreed
// stay agreed around a transfer. It makes no system call and reads no clock:
// the driver says when bytes came and asks when it must look again.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "line/charset.h"
#include "line/charset_filter.h"
#include "line/charset_probe.h"
#include "line/home_after_clear.h"
#include "line/line_protocol.h"
#include "line/key_sequence_filter.h"
#include "line/telnet_filter.h"

namespace zorva::line {

class LineCodec {
public:
    using Clock = std::chrono::steady_clock;

    LineCodec(LineProtocol protocol, Charset charset);

    // What goes to the caller first: the telnet offers; with CHARSET:AUTO
    // the probe, whose answer is awaited before the door says anything.
    std::string opening(Clock::time_point now);
    // The probe is still waiting for the terminal's answer.
    bool probing() const { return probe_ && !probe_->decided(); }
    // After the probe: the bytes that blank its traces, and what it found.
    std::string probeErasure() const;
    std::optional<Charset> probed() const;
    std::optional<int> probedColumn() const;

    // The door's keys in what the caller sent at `now`.
    std::string decode(std::string_view received, Clock::time_point now);
    // The keys whose wait is over at `now` (a lone ESC, an unanswered probe).
    std::string expire(Clock::time_point now);
    // When `expire` must be called next, or none.
    std::optional<Clock::time_point> deadline() const;
    // The door's bytes as the caller's line takes them, appended to `line`.
    void encodeInto(std::string_view door, std::string& line);
    std::string encode(std::string_view door);
    // What the telnet protocol has to send of its own accord.
    std::string takeReplies();
    // The most bytes of answers that decoding `received` bytes queues for
    // the caller: none on a raw line.
    std::size_t answersAtMost(std::size_t received) const;
    // Notices for the sysop about what the caller's client did wrong.
    std::vector<std::string> takeNotices();

    LineProtocol protocol() const { return protocol_; }
    // A transfer's bytes pass the telnet layer only, both ways, in BINARY
    // mode where the client agrees.
    // The client has agreed to BINARY both ways.
    bool binaryAgreed() const { return telnet_ && telnet_->receivingBinary() && telnet_->sendingBinary(); }
    void startTransfer();
    void endTransfer();
    std::string transferToLine(std::string_view program);
    std::string transferFromLine(std::string_view received);

private:
    // The door's bytes go out as they are: a raw line in the stored set.
    bool bytesAsStored() const;
    std::string afterTelnet(std::string_view data, Clock::time_point now);

    LineProtocol protocol_;
    std::unique_ptr<TelnetFilter> telnet_;  // on a telnet line
    Charset charset_;
    std::optional<CharsetProbe> probe_;
    CharsetEncoder encoder_;
    CharsetDecoder decoder_;
    KeySequenceFilter keys_;
    HomeAfterClearFilter home_;
};

}  // namespace zorva::line
