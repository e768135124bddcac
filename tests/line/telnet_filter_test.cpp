#include "line/telnet_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorva::line {
namespace {

// Protocol bytes, spelled out.
constexpr char IAC = '\xFF';
constexpr char DONT = '\xFE', DO = '\xFD', WONT = '\xFC', WILL = '\xFB', SB = '\xFA', SE = '\xF0';
constexpr char BINARY = 0, ECHO = 1, SGA = 3, TTYPE = 24, NAWS = 31, LINEMODE = 34, NEW_ENVIRON = 39;

std::string cmd(char verb, char option) { return {IAC, verb, option}; }

std::string allBytes() {
    std::string bytes;
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
    return bytes;
}

TEST(TelnetFilter, TheOpeningOffersEchoAndSuppressGoAhead) {
    TelnetFilter telnet;
    EXPECT_EQ(telnet.takeReplies(), "");
    telnet.open();
    EXPECT_EQ(telnet.takeReplies(), cmd(WILL, ECHO) + cmd(WILL, SGA) + cmd(DO, SGA));
    EXPECT_EQ(telnet.takeReplies(), "");
    // A client that negotiates nothing just types.
    EXPECT_EQ(telnet.feed("hello\r"), "hello\r");
    EXPECT_EQ(telnet.takeReplies(), "");
}

TEST(TelnetFilter, EachRequestOfTheClientGetsItsAnswer) {
    const struct {
        std::string before;  // the client's answers to the opening, if any
        std::string asked;
        std::string answer;
    } cases[] = {
        // Answers to the opening offers need no answer.
        {"", cmd(DO, ECHO), ""},
        {"", cmd(DONT, ECHO), ""},
        {"", cmd(DO, SGA) + cmd(WILL, SGA), ""},
        {"", cmd(DONT, SGA) + cmd(WONT, SGA), ""},
        // The door echoes; the client must not.
        {"", cmd(WILL, ECHO), cmd(DONT, ECHO)},
        {"", cmd(WONT, ECHO), ""},
        // Once agreed, asking again is no news; turning off is agreed to,
        // and so is turning on again.
        {cmd(DO, ECHO), cmd(DO, ECHO), ""},
        {cmd(DO, ECHO), cmd(DONT, ECHO), cmd(WONT, ECHO)},
        {cmd(DO, ECHO) + cmd(DONT, ECHO), cmd(DO, ECHO), cmd(WILL, ECHO)},
        {cmd(WILL, SGA), cmd(WONT, SGA), cmd(DONT, SGA)},
        {cmd(WILL, SGA) + cmd(WONT, SGA), cmd(WILL, SGA), cmd(DO, SGA)},
        // BINARY is not taken from the client.
        {"", cmd(DO, BINARY), cmd(WONT, BINARY)},
        {"", cmd(WILL, BINARY), cmd(DONT, BINARY)},
        {"", cmd(DONT, BINARY) + cmd(WONT, BINARY), ""},
        // Everything else is refused; a refusal of what is off needs nothing.
        {"", cmd(WILL, TTYPE), cmd(DONT, TTYPE)},
        {"", cmd(WILL, NAWS), cmd(DONT, NAWS)},
        {"", cmd(DO, LINEMODE), cmd(WONT, LINEMODE)},
        {"", cmd(DO, '\xC8'), cmd(WONT, '\xC8')},
        {"", cmd(WONT, NAWS) + cmd(DONT, TTYPE), ""},
    };
    for (const auto& c : cases) {
        TelnetFilter telnet;
        telnet.open();
        EXPECT_EQ(telnet.feed(c.before), "");
        telnet.takeReplies();
        EXPECT_EQ(telnet.feed(c.asked), "");
        EXPECT_EQ(telnet.takeReplies(), c.answer) << testing::PrintToString(c.before + c.asked);
        EXPECT_FALSE(telnet.receivingBinary());
        EXPECT_FALSE(telnet.sendingBinary());
    }
}

TEST(TelnetFilter, OnlyDataReachesTheDoor) {
    const struct {
        std::string received;
        std::string data;
    } cases[] = {
        {"a" + std::string(2, IAC) + "b", "a\xFF" "b"},
        {"x\r\ny", "x\ry"},
        {std::string("x\r\0y", 4), "x\ry"},
        {"x\ry", "x\ry"},
        {"\r\r\n\n", "\r\r\n"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        // NOP, DM, BRK, IP, AO, AYT, EC, EL, GA
        {"a\xFF\xF1\xFF\xF2\xFF\xF3\xFF\xF4\xFF\xF5\xFF\xF6\xFF\xF7\xFF\xF8\xFF\xF9" "b", "ab"},
        // Subnegotiations, with IAC IAC inside, or with nothing in them.
        {"a" + std::string{IAC, SB, TTYPE, 0} + "xterm" + std::string{IAC, SE} + "b", "ab"},
        {"a" + std::string{IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE} + "b", "ab"},
        {"a" + std::string{IAC, SB, NAWS, 0, IAC, IAC, 0, 24, IAC, SE} + "b", "ab"},
        {"a" + std::string{IAC, SB, NEW_ENVIRON, 9} + "junk" + std::string{IAC, SE} + "b", "ab"},
        {"a" + std::string{IAC, SB, ECHO, IAC, SE} + "b", "ab"},
        // A CR, then a command, then the LF of the same Enter.
        {"\r\xFF\xF1\n", "\r"},
    };
    for (const auto& c : cases) {
        TelnetFilter telnet;
        EXPECT_EQ(telnet.feed(c.received), c.data) << testing::PrintToString(c.received);
        EXPECT_EQ(telnet.takeReplies(), "") << testing::PrintToString(c.received);
    }
}

TEST(TelnetFilter, WhatIsCutAcrossFeedsIsTakenUpByTheNext) {
    const std::string received = "ab\r" + cmd(DO, ECHO) + "\n" + std::string(2, IAC) + cmd(WILL, TTYPE) +
                                 std::string{IAC, SB, TTYPE, 0} + "vt100" + std::string{IAC, SE} + "c\r" +
                                 std::string(1, '\0') + "d\xFF\xF6" "e";
    const std::string data = "ab\r\xFF" "c\rde";
    const std::string replies = cmd(DONT, TTYPE);
    for (std::size_t cut = 0; cut <= received.size(); ++cut) {
        TelnetFilter telnet;
        telnet.open();
        telnet.takeReplies();
        std::string got = telnet.feed(received.substr(0, cut));
        got += telnet.feed(received.substr(cut));
        EXPECT_EQ(got, data) << cut;
        EXPECT_EQ(telnet.takeReplies(), replies) << cut;
    }
}

TEST(TelnetFilter, OutputDoublesEveryFfAndChangesNothingElse) {
    TelnetFilter telnet;
    EXPECT_EQ(telnet.encode("a\xFF" "b\r\n\r"), "a\xFF\xFF" "b\r\n\r");
    std::string doubled = allBytes();
    doubled += '\xFF';
    EXPECT_EQ(telnet.encode(allBytes()), doubled);
    EXPECT_EQ(telnet.encode(""), "");
    EXPECT_EQ(telnet.takeReplies(), "");
}

TEST(TelnetFilter, BinaryIsAskedForAroundATransferAndPutBack) {
    TelnetFilter telnet;
    telnet.open();
    EXPECT_EQ(telnet.feed(cmd(DO, ECHO) + cmd(DO, SGA) + cmd(WILL, SGA)), "");
    telnet.takeReplies();

    telnet.requestBinary();
    EXPECT_EQ(telnet.takeReplies(), cmd(WILL, BINARY) + cmd(DO, BINARY));
    EXPECT_EQ(telnet.feed(cmd(DO, BINARY) + cmd(WILL, BINARY)), "");
    EXPECT_EQ(telnet.takeReplies(), "");
    EXPECT_TRUE(telnet.sendingBinary());
    EXPECT_TRUE(telnet.receivingBinary());

    // The transfer program's bytes, all 256 of them, both ways: a client in
    // binary mode doubles 0xFF as the door does, and CR NUL is data now.
    TelnetFilter client;
    const std::string block = allBytes() + "\r\n\r" + std::string(1, '\0');
    EXPECT_EQ(telnet.feed(client.encode(block)), block);
    EXPECT_EQ(telnet.encode(block).size(), block.size() + 1);
    EXPECT_EQ(telnet.takeReplies(), "");

    telnet.releaseBinary();
    EXPECT_EQ(telnet.takeReplies(), cmd(WONT, BINARY) + cmd(DONT, BINARY));
    EXPECT_EQ(telnet.feed(cmd(DONT, BINARY) + cmd(WONT, BINARY)), "");
    EXPECT_EQ(telnet.takeReplies(), "");
    EXPECT_FALSE(telnet.sendingBinary());
    EXPECT_FALSE(telnet.receivingBinary());
    EXPECT_EQ(telnet.feed(std::string("x\r\0", 3)), "x\r");
    // The options of the session held through the transfer.
    EXPECT_EQ(telnet.feed(cmd(DO, ECHO)), "");
    EXPECT_EQ(telnet.takeReplies(), "");

    // A client that refuses BINARY leaves the transfer on plain doubling.
    telnet.requestBinary();
    telnet.takeReplies();
    EXPECT_EQ(telnet.feed(cmd(DONT, BINARY) + cmd(WONT, BINARY)), "");
    EXPECT_EQ(telnet.takeReplies(), "");
    EXPECT_FALSE(telnet.sendingBinary());
    EXPECT_FALSE(telnet.receivingBinary());
    EXPECT_EQ(telnet.encode("\xFF"), "\xFF\xFF");
}

// A client that answers every negotiation it is sent, even answers: the
// exchange must still come to rest.
TEST(TelnetFilter, NoNegotiationLoopsWithAClientThatKeepsAnswering) {
    auto answer = [](const std::string& sent) {
        std::string reply;
        for (std::size_t i = 0; i + 3 <= sent.size(); i += 3) {
            const char verb = sent[i + 1], option = sent[i + 2];
            const char back = verb == WILL ? DO : verb == DO ? WILL : verb == WONT ? DONT : WONT;
            reply += cmd(back, option);
        }
        return reply;
    };
    TelnetFilter telnet;
    telnet.open();
    telnet.requestBinary();
    std::string fromDoor = telnet.takeReplies();
    // The client also asks for options of its own.
    std::string fromClient = answer(fromDoor) + cmd(WILL, TTYPE) + cmd(DO, LINEMODE) + cmd(WILL, ECHO);
    int rounds = 0;
    while (!fromClient.empty() && rounds < 10) {
        EXPECT_EQ(telnet.feed(fromClient), "");
        fromDoor = telnet.takeReplies();
        fromClient = answer(fromDoor);
        ++rounds;
    }
    EXPECT_TRUE(fromClient.empty());
    EXPECT_LE(rounds, 2);
    EXPECT_TRUE(telnet.sendingBinary());
    EXPECT_TRUE(telnet.receivingBinary());
}

TEST(TelnetFilter, ASubnegotiationOfAnyLengthIsSkippedWhole) {
    // Past the library's 16 KiB the rest is skipped up to the IAC SE, IAC
    // IAC and all, also when the feeds cut it anywhere.
    for (const std::size_t length : {std::size_t{16383}, std::size_t{16384}, std::size_t{20000}, std::size_t{100000}}) {
        std::string body;
        for (std::size_t n = 0; n < length; ++n) body += n % 97 == 0 ? std::string(2, IAC) : std::string(1, 'q');
        const std::string received = "a" + std::string{IAC, SB, TTYPE, 0} + body + std::string{IAC, SE} + "b" +
                                     cmd(WILL, NAWS) + "c";
        for (const std::size_t piece : {received.size(), std::size_t{4096}, std::size_t{1000}, std::size_t{7}}) {
            TelnetFilter telnet;
            std::string data;
            for (std::size_t at = 0; at < received.size(); at += piece) data += telnet.feed(received.substr(at, piece));
            EXPECT_EQ(data, "abc") << length << " in pieces of " << piece;
            // The client's request after it is answered as ever.
            EXPECT_EQ(telnet.takeReplies(), cmd(DONT, NAWS)) << length;
            const auto notices = telnet.takeNotices();
            EXPECT_EQ(notices.size(), length >= 16384 ? 1U : 0U) << length;
        }
    }
}

TEST(TelnetFilter, AFeedGivesNoMoreDataAndAnswersThanItWasGiven) {
    // An option storm: every request answered, as many answer bytes as came.
    {
        TelnetFilter telnet;
        std::string storm;
        for (int n = 0; n < 5000; ++n) storm += cmd(DO, '\xC8');
        EXPECT_EQ(telnet.feed(storm), "");
        const std::string answers = telnet.takeReplies();
        EXPECT_EQ(answers.size(), storm.size());
        EXPECT_LE(answers.size(), TelnetFilter::answersAtMost(storm.size()));
        // A request cut across two feeds is still answered by the second.
        EXPECT_EQ(telnet.feed(std::string{IAC, DO}), "");
        EXPECT_EQ(telnet.feed("\xC9"), "");
        EXPECT_EQ(telnet.takeReplies(), cmd(WONT, '\xC9'));
    }
}

// A client that begins compression (COMPRESS2, which only a server may,
// and only when asked) is refused before anything is inflated: a stream
// that inflates to megabytes of x arrives as the bytes it is, whether the
// subnegotiation comes whole or cut across feeds, after another one or
// inside one longer than the library holds.
TEST(TelnetFilter, CompressionFromTheClientIsRefusedBeforeItIsInflated) {
    static const char deflated[] =
    "\x78\xda\xed\xc2\x31\x0d\x00\x00\x08\x03\x30\xdb\x48\xc4\x14\x19\x0a\xf8\x39\xda\x34\xd3\x51\x55"
    "\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55"
    "\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55"
    "\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55"
    "\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55"
    "\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\x55\xf5\x5e\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xc0\x5b\x0b\xab"
    "\xd9\x60\x0a";
    // The stream as data: its own IAC bytes (there are none) aside, as it came.
    const std::string compressed(deflated, sizeof deflated - 1);
    ASSERT_EQ(compressed.find('\xff'), std::string::npos);
    const std::string begin = std::string{IAC, SB, '\x56', IAC, SE};
    const std::string longOne = std::string{IAC, SB, '\x18'} + std::string(20000, 'y') + std::string{IAC, SE};
    struct Case {
        const char* how;
        std::vector<std::string> feeds;
    };
    const Case cases[] = {
        {"whole", {begin + compressed}},
        {"cut after IAC SB", {std::string{IAC, SB}, "\x56" + std::string{IAC, SE} + compressed}},
        {"after another", {cmd(DO, SGA) + std::string{IAC, SB, NAWS, 0, 80, 0, 25, IAC, SE} + begin + compressed}},
        {"MCCP version 1", {std::string{IAC, SB, '\x55', IAC, SE} + compressed}},
        {"after a subnegotiation too long", {longOne + begin + compressed}},
    };
    for (const auto& c : cases) {
        TelnetFilter telnet;
        std::string data;
        for (const auto& feed : c.feeds) data += telnet.feed(feed);
        EXPECT_EQ(data.find("xxxx"), std::string::npos) << c.how;
        EXPECT_NE(data.find(compressed.substr(compressed.size() - 40)), std::string::npos) << c.how;
        const std::vector<std::string> notices = telnet.takeNotices();
        bool refused = false;
        for (const auto& notice : notices) refused = refused || notice.find("refused") != std::string::npos;
        EXPECT_TRUE(refused) << c.how;
    }
}

TEST(TelnetFilter, TheClientsProtocolErrorsAreToldAFewTimesPerConnection) {
    TelnetFilter telnet;
    // IAC followed by a command inside a subnegotiation is an error of the client.
    const std::string wrong = std::string{IAC, SB, NAWS, 0, 80, IAC, '\xF1'} + "x";
    std::vector<std::string> notices;
    for (int n = 0; n < 50; ++n) {
        EXPECT_EQ(telnet.feed(wrong), "x");
        for (auto& notice : telnet.takeNotices()) notices.push_back(std::move(notice));
    }
    ASSERT_EQ(notices.size(), 5U);
    EXPECT_NE(notices[0].find("the caller's telnet client: "), std::string::npos) << notices[0];
    EXPECT_NE(notices[0].find("unexpected byte after IAC inside SB"), std::string::npos) << notices[0];
    EXPECT_EQ(notices[4], "further telnet protocol errors of this caller are not told");
}

}  // namespace
}  // namespace zorva::line
