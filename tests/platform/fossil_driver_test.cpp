// The caller's line of the POSIX platform: inherited sockets, a
// pseudo-terminal by path, the program's own standard input and output.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix_platform.h"
#include "platform/system_calls.h"
#include "support/hostile_caller.h"
#include "support/pty_caller.h"

namespace zorva {
namespace {

using host::Descriptor;
using testing::readableWithin;

// About one tick of the PC clock, the shortest wait of the door.
constexpr float aTick = 0.055F;

constexpr std::uint16_t ready = 0x1954;

// The platform of the test runs with an empty console keyboard, so that the
// terminal the tests may run in is never touched.
class LineTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedStdin_.reset(::dup(0));
        const Descriptor null(::open("/dev/null", O_RDONLY));
        ::dup2(null.get(), 0);
    }
    void TearDown() override {
        ::dup2(savedStdin_.get(), 0);
        for (const char* name : {"ZORVA_COM1", "ZORVA_COM2"}) ::unsetenv(name);
    }

    std::unique_ptr<PosixPlatform> platform(std::vector<std::string> words = {"PORT:1"}) {
        words.insert(words.begin(), "zorva");
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        return std::make_unique<PosixPlatform>(static_cast<int>(words.size()), argv.data());
    }

    static void socketPair(Descriptor& ours, Descriptor& theirs) {
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        ours.reset(ends[0]);
        theirs.reset(ends[1]);
    }

    static void setLine(int port, const std::string& value) {
        ::setenv(("ZORVA_COM" + std::to_string(port + 1)).c_str(), value.c_str(), 1);
    }

    // Reads what the other side got within a short while.
    static std::string received(int fd) {
        std::string text;
        char buffer[4096];
        while (readableWithin(fd, 200)) {
            const long got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got <= 0) break;
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text;
    }

    // Yields until the line has a byte waiting, for at most about a second.
    static int peekSoon(Platform& os, int port) {
        for (int tick = 0; tick < 20; ++tick) {
            if (const int byte = os.fossilPeek(port); byte >= 0) return byte;
            os.giveUpTimeSlice(aTick);
        }
        return -1;
    }

    static bool carrierGoesSoon(Platform& os, int port) {
        for (int tick = 0; tick < 20; ++tick) {
            if (!(os.fossilReadStatus(port) & 0x80)) return true;
            os.giveUpTimeSlice(aTick);
        }
        return false;
    }

    static void send(Platform& os, int port, const std::string& text) {
        std::string_view rest = text;
        for (int offer = 0; offer < 100 && !rest.empty(); ++offer) {
            rest.remove_prefix(static_cast<std::size_t>(os.fossilTransmitBlock(port, rest, aTick)));
        }
        ASSERT_TRUE(rest.empty());
    }

    static int nodelay(int fd) {
        int value = -1;
        socklen_t length = sizeof value;
        ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, &length);
        return value;
    }

    Descriptor savedStdin_;
};

TEST_F(LineTest, AnInheritedSocketCarriesBothWaysAndIsHandedBackAsFound) {
    Descriptor ours;
    Descriptor theirs;
    socketPair(ours, theirs);
    const int flags = ::fcntl(ours.get(), F_GETFL);
    setLine(0, "fd:" + std::to_string(ours.get()));
    auto os = platform();

    ASSERT_EQ(os->fossilInitialise(0), ready);
    EXPECT_NE(::fcntl(ours.get(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_TRUE(os->fossilReadStatus(0) & 0x80);
    send(*os, 0, "hello\r\n");
    // Held in the driver's buffer until the door waits.
    pollfd peer{theirs.get(), POLLIN, 0};
    EXPECT_EQ(::poll(&peer, 1, 0), 0);
    os->giveUpTimeSlice(0);
    EXPECT_EQ(received(theirs.get()), "hello\r\n");

    ASSERT_EQ(host::writeAll(theirs.get(), "ab\xff"), 0);
    EXPECT_EQ(peekSoon(*os, 0), 'a');
    EXPECT_EQ(os->fossilPeek(0), 'a');
    EXPECT_EQ(os->fossilReceive(0), 'a');
    EXPECT_EQ(os->fossilReceive(0), 'b');
    EXPECT_EQ(os->fossilReceive(0), 0xff);
    EXPECT_EQ(os->fossilPeek(0), -1);

    // Released for a transfer: flags back, the descriptor still open; then
    // taken up again.
    os->fossilDeinitialise(0);
    EXPECT_EQ(::fcntl(ours.get(), F_GETFL), flags);
    EXPECT_EQ(os->fossilReadStatus(0), 0);
    ASSERT_EQ(os->fossilInitialise(0), ready);
    os.reset();
    EXPECT_EQ(::fcntl(ours.get(), F_GETFL), flags);
}

TEST_F(LineTest, TheOtherSideHangingUpIsALostCarrierThatStaysLost) {
    Descriptor ours;
    Descriptor theirs;
    socketPair(ours, theirs);
    setLine(0, "fd:" + std::to_string(ours.get()));
    auto os = platform();
    ASSERT_EQ(os->fossilInitialise(0), ready);
    ASSERT_EQ(host::writeAll(theirs.get(), "x"), 0);
    theirs.reset();
    EXPECT_TRUE(carrierGoesSoon(*os, 0));
    // What came before the hang-up can still be read.
    EXPECT_EQ(os->fossilReceive(0), 'x');
    EXPECT_EQ(os->fossilTransmitBlock(0, "y", 0), 1);
    os->giveUpTimeSlice(aTick);
    EXPECT_FALSE(os->fossilReadStatus(0) & 0x80);
    EXPECT_FALSE(os->endRequested());
}

TEST_F(LineTest, ATcpConnectionGetsNoDelayForTheRunOnly) {
    const Descriptor listener(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), 1), 0);
    ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    const Descriptor client(::socket(AF_INET, SOCK_STREAM, 0));
    ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const Descriptor served(::accept(listener.get(), nullptr, nullptr));
    ASSERT_TRUE(served);
    ASSERT_EQ(nodelay(served.get()), 0);

    setLine(0, "fd:" + std::to_string(served.get()));
    auto os = platform();
    ASSERT_EQ(os->fossilInitialise(0), ready);
    EXPECT_EQ(nodelay(served.get()), 1);
    send(*os, 0, "CONNECT");
    os->fossilDeinitialise(0);
    EXPECT_EQ(nodelay(served.get()), 0);
    EXPECT_EQ(received(client.get()), "CONNECT");

    ASSERT_EQ(os->fossilInitialise(0), ready);
    os.reset();
    EXPECT_EQ(nodelay(served.get()), 0);
    EXPECT_EQ(::fcntl(served.get(), F_GETFL) & O_NONBLOCK, 0);
}

TEST_F(LineTest, ALineThatCannotBeOpenedIsNotReady) {
    auto os = platform();
    for (const std::string value : {"fd:999", "fd:", "fd:x1", "/nonexistent/ttyS0"}) {
        setLine(0, value);
        EXPECT_NE(os->fossilInitialise(0), ready) << value;
        EXPECT_EQ(os->fossilReadStatus(0), 0) << value;
        EXPECT_EQ(os->fossilTransmitBlock(0, "x", 0), 0) << value;
    }
}

TEST_F(LineTest, ALineByPathStaysHeldFromItsReleaseUntilItIsTakenUpAgain) {
    // Nobody else holds the slave: a master whose slave is closed reads EIO
    // (the caller's terminal takes it for a hang-up), and a serial port's
    // last close lowers DTR.
    Descriptor master(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK));
    ASSERT_TRUE(master);
    ASSERT_EQ(::grantpt(master.get()), 0);
    ASSERT_EQ(::unlockpt(master.get()), 0);
    setLine(0, ::ptsname(master.get()));
    auto os = platform({"PORT:1"});
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(os->fossilInitialise(0), ready);
        os->fossilDeinitialise(0);
        char byte = 0;
        EXPECT_EQ(::read(master.get(), &byte, 1), -1);
        EXPECT_EQ(errno, EAGAIN) << "round " << round;
    }
}

TEST_F(LineTest, APseudoTerminalByPathIsRawForTheRunAndRestoredAfter) {
    Descriptor master(::posix_openpt(O_RDWR | O_NOCTTY));
    ASSERT_TRUE(master);
    ASSERT_EQ(::grantpt(master.get()), 0);
    ASSERT_EQ(::unlockpt(master.get()), 0);
    const std::string path = ::ptsname(master.get());
    // A second descriptor on the slave to look at its settings and keep it
    // alive between the door's uses.
    const Descriptor observer(::open(path.c_str(), O_RDWR | O_NOCTTY));
    termios before{};
    ASSERT_EQ(::tcgetattr(observer.get(), &before), 0);

    setLine(1, path);
    auto os = platform({"PORT:2"});
    ASSERT_EQ(os->fossilInitialise(1), ready);
    termios raw{};
    ASSERT_EQ(::tcgetattr(observer.get(), &raw), 0);
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG), 0U);
    EXPECT_EQ(raw.c_oflag & OPOST, 0U);
    EXPECT_EQ(raw.c_iflag & (IXON | ICRNL), 0U);
    EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(::cfgetospeed(&raw), ::cfgetospeed(&before));

    send(*os, 1, "line\n");
    os->giveUpTimeSlice(0);
    char buffer[16];
    ASSERT_TRUE(readableWithin(master.get(), 1000));
    const long got = host::readSome(master.get(), buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0U), "line\n");  // no CR added
    ASSERT_EQ(host::writeAll(master.get(), "\x13"), 0);
    EXPECT_EQ(peekSoon(*os, 1), 0x13);

    os->fossilDeinitialise(1);
    termios after{};
    ASSERT_EQ(::tcgetattr(observer.get(), &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);

    ASSERT_EQ(os->fossilInitialise(1), ready);
    master.reset();
    EXPECT_TRUE(carrierGoesSoon(*os, 1));
}

TEST_F(LineTest, AFullTransmitBufferTakesNothingUntilTheLineMoves) {
    Descriptor ours;
    Descriptor theirs;
    socketPair(ours, theirs);
    const int small = 4096;
    ::setsockopt(ours.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setLine(0, "fd:" + std::to_string(ours.get()));
    auto os = platform();
    ASSERT_EQ(os->fossilInitialise(0), ready);
    long taken = 0;
    while (taken < 100'000'000 && os->fossilTransmitBlock(0, "z", aTick) == 1) ++taken;
    EXPECT_LT(taken, 100'000'000);
    EXPECT_TRUE(os->fossilReadStatus(0) & 0x80);
    // What the driver holds is its buffer, 64 KB on a line as fast as a socket.
    EXPECT_EQ(received(theirs.get()).size(), static_cast<std::size_t>(taken) - 65536);
    EXPECT_EQ(os->fossilTransmitBlock(0, "z", aTick), 1);
}

TEST_F(LineTest, PurgesDiscardWhatIsHeldEitherWay) {
    Descriptor ours;
    Descriptor theirs;
    socketPair(ours, theirs);
    setLine(0, "fd:" + std::to_string(ours.get()));
    auto os = platform();
    ASSERT_EQ(os->fossilInitialise(0), ready);
    ASSERT_EQ(host::writeAll(theirs.get(), "typed ahead"), 0);
    EXPECT_EQ(peekSoon(*os, 0), 't');
    os->fossilPurgeInput(0);
    EXPECT_EQ(os->fossilPeek(0), -1);
    send(*os, 0, "never sent");
    os->fossilPurgeOutput(0);
    os->giveUpTimeSlice(0);
    EXPECT_EQ(received(theirs.get()), "");
}

TEST_F(LineTest, SignalsEndTheRunOrDropTheCarrier) {
    {
        auto os = platform({"PORT:0"});
        EXPECT_FALSE(os->endRequested());
        std::raise(SIGHUP);  // local mode: the end
        EXPECT_TRUE(os->endRequested());
    }
    Descriptor ours;
    Descriptor theirs;
    socketPair(ours, theirs);
    setLine(0, "fd:" + std::to_string(ours.get()));
    auto os = platform();
    ASSERT_EQ(os->fossilInitialise(0), ready);
    std::raise(SIGHUP);  // a line is active: the caller hung up
    EXPECT_FALSE(os->fossilReadStatus(0) & 0x80);
    EXPECT_FALSE(os->endRequested());
    std::raise(SIGTERM);
    EXPECT_TRUE(os->endRequested());
    os->giveUpTimeSlice(60);  // wakes at once, and does not spin on the wake-up
}

// A telnet client that asks for an option over and over and never reads the
// answers: once the transmit buffer and its room for answers are full, the
// line is not read, so the client's own connection stops it; when it reads
// again, every request is answered.
TEST_F(LineTest, ATelnetClientThatAsksButNeverReadsIsNotReadEither) {
    Descriptor ours;
    Descriptor theirs;
    socketPair(ours, theirs);
    setLine(0, "telnet:fd:" + std::to_string(ours.get()));
    auto os = platform();
    ASSERT_EQ(os->fossilInitialise(0), ready);
    ASSERT_TRUE(host::setNonBlocking(theirs.get(), true));
    const std::string storm = testing::optionRequests(4096);
    long pushed = 0;
    for (int idle = 0; idle < 50 && pushed < (16L << 20);) {
        const long sent = ::send(theirs.get(), storm.data(), storm.size(), MSG_DONTWAIT);
        if (sent > 0) {
            pushed += sent;
            idle = 0;
        } else {
            ++idle;
        }
        os->fossilPeek(0);
        os->giveUpTimeSlice(0);
    }
    // What the kernel holds both ways and the driver's bounded buffers.
    EXPECT_LT(pushed, 2L << 20);
    std::string answers;
    char buffer[65536];
    for (int round = 0; round < 4000 && answers.size() < 9 + static_cast<std::size_t>(pushed); ++round) {
        const long got = ::recv(theirs.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (got > 0) answers.append(buffer, static_cast<std::size_t>(got));
        os->fossilPeek(0);
        os->giveUpTimeSlice(got > 0 ? 0 : 0.001F);
    }
    // The opening offers, then one refusal for every request.
    ASSERT_EQ(answers.size(), 9 + static_cast<std::size_t>(pushed) / 3 * 3);
    EXPECT_EQ(answers.find_first_not_of("\xFF\xFC\xC8", 9), std::string::npos);
}

// The caller on the program's own standard input and output: nothing meant
// for the console reaches the caller, every byte of the line once.
TEST_F(LineTest, OnStandardInputAndOutputTheConsoleIsAbsent) {
    Descriptor ours;
    Descriptor theirs;
    socketPair(ours, theirs);
    const Descriptor savedStdout(::dup(1));
    setLine(0, "stdio");
    ::dup2(ours.get(), 0);
    ::dup2(ours.get(), 1);
    ours.reset();
    const int flagsBefore = ::fcntl(0, F_GETFL);
    std::uint16_t answer = 0;
    int flagsDuring = 0;
    int flagsAfter = 0;
    {
        auto os = platform({"port:1", "time:10"});
        os->writeStdout("console only\r\n");
        os->clearLocalScreen();
        // The door names its port before the console's first text goes out.
        os->reserveLine(0);
        answer = os->fossilInitialise(0);
        flagsDuring = ::fcntl(1, F_GETFL);
        os->writeStdout("console only\r\n");
        send(*os, 0, "to the caller\r\n");
        os->fossilDeinitialise(0);
        flagsAfter = ::fcntl(0, F_GETFL);
    }
    ::dup2(savedStdout.get(), 1);
    ::dup2(savedStdin_.get(), 0);

    EXPECT_EQ(answer, ready);
    EXPECT_NE(flagsDuring & O_NONBLOCK, 0);
    EXPECT_EQ(flagsAfter, flagsBefore);
    EXPECT_EQ(received(theirs.get()), "to the caller\r\n");
}

}  // namespace
}  // namespace zorva
