// Finding out whether the caller's terminal speaks UTF-8 (CHARSET:AUTO).
//
// Principles of operation: at the start of the session the line sends
// `request()`: a CR, the three bytes EF BB BF (the UTF-8 byte order mark)
// and a cursor-position request ESC [ 6 n. A UTF-8 terminal shows the mark
// as nothing (or as one cell), so its report ESC [ row ; column R names
// column 1 or 2; a CP437 terminal shows three characters and reports
// column 4. The probe takes the report out of what the caller sends,
// passes every other byte on, and decides: UTF-8 for column 1 or 2, CP437
// for any other column, and CP437 when no report has come by its deadline
// (a terminal that does not answer cursor requests). Afterwards the line
// sends `erasure()`, which blanks whatever the probe left on the screen.
// The probe reads no clock: the owner says when bytes came, and calls
// `expire` at the `deadline`. Once decided the probe passes everything on
// unchanged, a late report too (the key filter makes it a key the door
// ignores).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "line/charset.h"

namespace zorva::line {

class CharsetProbe {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration defaultWait = std::chrono::seconds(1);

    // The probe whose request went to the caller at `sentAt`.
    explicit CharsetProbe(Clock::time_point sentAt, Clock::duration wait = defaultWait)
        : deadline_(sentAt + wait) {}

    // The bytes to send to the caller.
    static std::string_view request();
    // The bytes that blank the probe's traces: CR, a blank for each byte the
    // probe sent after its CR (a terminal that knows none of it shows them
    // all), CR.
    static std::string_view erasure();

    // The bytes received at `now`, less the cursor report. The start of
    // what may be a report is held until it is one or cannot be one.
    std::string feed(std::string_view received, Clock::time_point now);
    // At the deadline without a report: decides CP437 and gives back what
    // was held.
    std::string expire(Clock::time_point now);
    // When `expire` must be called, or none once decided.
    std::optional<Clock::time_point> deadline() const;

    bool decided() const { return decided_; }
    // UTF-8 or CP437; CP437 until decided.
    Charset result() const { return result_; }
    // The column the terminal reported, for the sysop's notice; none when
    // it did not answer.
    std::optional<int> reportedColumn() const { return column_; }

private:
    void take(char byte, std::string& out);
    void decide(std::optional<int> column);

    Clock::time_point deadline_;
    bool decided_ = false;
    Charset result_ = Charset::cp437;
    std::optional<int> column_;
    std::string held_;  // ESC [ digits ; digits, not yet ended by R
};

}  // namespace zorva::line
