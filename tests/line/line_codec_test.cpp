#include "line/line_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorva::line {
namespace {

using namespace std::chrono_literals;
using Clock = LineCodec::Clock;

const Clock::time_point t0 = Clock::time_point() + 1h;

// Protocol bytes, spelled out.
constexpr char IAC = '\xFF';
constexpr char DONT = '\xFE', DO = '\xFD', WONT = '\xFC', WILL = '\xFB', NOP = '\xF1';
constexpr char BINARY = 0, ECHO = 1, SGA = 3, TTYPE = 24;

std::string cmd(char verb, char option) { return {IAC, verb, option}; }
std::string nop() { return {IAC, NOP}; }
std::string key(int scanCode) { return std::string{'\0', static_cast<char>(scanCode)}; }

const std::string offers = cmd(WILL, ECHO) + cmd(WILL, SGA) + cmd(DO, SGA);
const std::string probeRequest = "\r\xEF\xBB\xBF\x1b[6n";

TEST(LineCodec, WhatTheCallerSendsPassesTheProtocolThenTheCharacterSetThenTheKeys) {
    const struct {
        const char* name;
        LineProtocol protocol;
        Charset charset;
        std::vector<std::string> received;  // one read each
        std::string keys;
    } cases[] = {
        // The protocol comes out before the character set and the keys see
        // the bytes: a command inside a character or a key sequence.
        {"a command inside a UTF-8 character", LineProtocol::telnet, Charset::utf8, {"\xC3" + nop() + "\x84"}, "\x8E"},
        {"a command inside a key sequence", LineProtocol::telnet, Charset::cp437, {"\x1b[" + nop() + "A"}, key(72)},
        {"a doubled 0xFF to a CP437 door", LineProtocol::telnet, Charset::cp437, {"a" + std::string(2, IAC) + "b"}, "a\xFF" "b"},
        // 0xFF is never UTF-8: undoubled first, then no character.
        {"a doubled 0xFF from a UTF-8 caller", LineProtocol::telnet, Charset::utf8, {std::string(2, IAC)}, "?"},
        // The keys see CP437: a cursor key and a character beside it, and a
        // character cut across reads beside a key cut across reads.
        {"a key beside a UTF-8 character", LineProtocol::raw, Charset::utf8, {"\x1b[A\xC3\x84"}, key(72) + "\x8E"},
        {"both cut across reads", LineProtocol::telnet, Charset::utf8, {"\xE2\x94", "\x80\x1b[1", "1~x"}, "\xC4" + key(59) + "x"},
        // A telnet client's line ends, outside binary mode.
        {"CR NUL and CR LF", LineProtocol::telnet, Charset::cp437, {std::string("a\r\0b\r\n", 6)}, "a\rb\r"},
        // On a plain line, IAC is a byte like any other.
        {"IAC on a raw line", LineProtocol::raw, Charset::cp437, {std::string(2, IAC)}, std::string(2, IAC)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LineCodec codec(c.protocol, c.charset);
        codec.opening(t0);
        std::string keys;
        auto at = t0;
        for (const auto& read : c.received) keys += codec.decode(read, at += 10ms);
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(codec.deadline(), std::nullopt);
    }
}

TEST(LineCodec, TheProtocolIsAnsweredOnTheSideAndNeverTyped) {
    LineCodec codec(LineProtocol::telnet, Charset::utf8);
    EXPECT_EQ(codec.opening(t0), offers);
    EXPECT_EQ(codec.decode("a" + cmd(DO, ECHO) + cmd(WILL, TTYPE) + "b", t0), "ab");
    EXPECT_EQ(codec.takeReplies(), cmd(DONT, TTYPE));
    EXPECT_EQ(codec.takeReplies(), "");
}

TEST(LineCodec, TheProbesAnswerAmongTypedKeysIsTakenOutAndSetsTheCharacterSet) {
    const struct {
        const char* name;
        std::vector<std::string> received;  // after the request, one read each
        std::string keys;
        Charset result;
        int column;
        std::string logo;  // what the door's ä and ╔ become
    } cases[] = {
        // A key typed before the report, and after it a character in the
        // terminal's set and a cursor key; the report cut across reads and
        // by a protocol command.
        {"a UTF-8 terminal",
         {"a\x1b[1;", "2" + nop() + "R\xC3\x84\x1b[A"},
         "a\x8E" + key(72),
         Charset::utf8,
         2,
         "\xC3\xA4\xE2\x95\x94"},
        {"a CP437 terminal", {"\x1b[24;4R\x8E\x1bOP"}, "\x8E" + key(59), Charset::cp437, 4, "\x84\xC9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LineCodec codec(LineProtocol::telnet, Charset::automatic);
        // The offers, then the probe, through the protocol.
        EXPECT_EQ(codec.opening(t0), offers + probeRequest);
        EXPECT_TRUE(codec.probing());
        std::string keys;
        auto at = t0;
        for (const auto& read : c.received) keys += codec.decode(read, at += 50ms);
        EXPECT_EQ(keys, c.keys);
        EXPECT_FALSE(codec.probing());
        EXPECT_EQ(codec.probed(), std::optional<Charset>(c.result));
        EXPECT_EQ(codec.probedColumn(), std::optional<int>(c.column));
        EXPECT_EQ(codec.encode("\x84\xC9"), c.logo);
    }
}

TEST(LineCodec, ASilentTerminalIsCp437OnceTheProbesWaitIsOver) {
    LineCodec codec(LineProtocol::raw, Charset::automatic);
    EXPECT_EQ(codec.opening(t0), probeRequest);
    EXPECT_EQ(codec.decode("x", t0 + 100ms), "x");
    EXPECT_EQ(codec.deadline(), std::optional<Clock::time_point>(t0 + 1s));
    EXPECT_EQ(codec.expire(t0 + 999ms), "");
    EXPECT_TRUE(codec.probing());
    EXPECT_EQ(codec.expire(t0 + 1s), "");
    EXPECT_EQ(codec.probed(), std::optional<Charset>(Charset::cp437));
    EXPECT_EQ(codec.probedColumn(), std::nullopt);
    EXPECT_EQ(codec.deadline(), std::nullopt);
    EXPECT_EQ(codec.encode("\x84"), "\x84");
    // An ESC typed after it is held for the keys' own short wait only.
    EXPECT_EQ(codec.decode("\x1b", t0 + 2s), "");
    EXPECT_EQ(codec.expire(t0 + 2s + KeySequenceFilter::defaultEscapeWait), "\x1b");
}

TEST(LineCodec, TheDoorsBytesGetTheHomeThenTheCharacterSetThenTheEscaping) {
    const struct {
        const char* name;
        LineProtocol protocol;
        Charset charset;
        std::vector<std::string> door;  // one transmit each
        std::string line;
    } cases[] = {
        // A clear cut across two transmits is still homed; the frame in
        // UTF-8; CP437's 0xFF (a no-break space) is no IAC in UTF-8.
        {"UTF-8 on a telnet line", LineProtocol::telnet, Charset::utf8, {"\x1b[2", "J\xC9\xCD\xBB\xFF"},
         "\x1b[2J\x1b[H\xE2\x95\x94\xE2\x95\x90\xE2\x95\x97\xC2\xA0"},
        {"CP437 on a telnet line", LineProtocol::telnet, Charset::cp437, {"\xFF\x1b[2J\x84"}, "\xFF\xFF\x1b[2J\x1b[H\x84"},
        {"ASCII on a telnet line", LineProtocol::telnet, Charset::ascii, {"\x1b[2J\xC9\xCD\xBB\x84"}, "\x1b[2J\x1b[H+-+a"},
        {"CP437 on a raw line", LineProtocol::raw, Charset::cp437, {"\xFF\x84\x1b[2J"}, "\xFF\x84\x1b[2J\x1b[H"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LineCodec codec(c.protocol, c.charset);
        codec.opening(t0);
        std::string line;
        for (const auto& piece : c.door) line += codec.encode(piece);
        EXPECT_EQ(line, c.line);
    }
}

TEST(LineCodec, ATransfersBytesPassTheProtocolAloneInBinaryMode) {
    LineCodec codec(LineProtocol::telnet, Charset::utf8);
    codec.opening(t0);
    codec.takeReplies();
    codec.startTransfer();
    EXPECT_EQ(codec.takeReplies(), cmd(WILL, BINARY) + cmd(DO, BINARY));
    EXPECT_FALSE(codec.binaryAgreed());
    // No home, no character set, no keys: only 0xFF doubled and undoubled.
    EXPECT_EQ(codec.transferToLine("\x1b[2J\x84\xFF"), "\x1b[2J\x84\xFF\xFF");
    EXPECT_EQ(codec.transferFromLine(cmd(DO, BINARY) + "\x18\xFF\xFF\x1b[A" + cmd(WILL, BINARY)), "\x18\xFF\x1b[A");
    EXPECT_TRUE(codec.binaryAgreed());
    EXPECT_EQ(codec.takeReplies(), "");
    // In binary mode CR LF and CR NUL are data.
    EXPECT_EQ(codec.transferFromLine(std::string("\r\n\r\0", 4)), std::string("\r\n\r\0", 4));
    codec.endTransfer();
    EXPECT_EQ(codec.takeReplies(), cmd(WONT, BINARY) + cmd(DONT, BINARY));
    // The door's own bytes have their layers again.
    EXPECT_EQ(codec.encode("\x84"), "\xC3\xA4");

    LineCodec raw(LineProtocol::raw, Charset::utf8);
    EXPECT_EQ(raw.transferToLine("\x84\xFF"), "\x84\xFF");
    EXPECT_EQ(raw.transferFromLine("\xC3\x84\xFF"), "\xC3\x84\xFF");
}

}  // namespace
}  // namespace zorva::line
