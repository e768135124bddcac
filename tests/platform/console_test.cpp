#include "platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/system_calls.h"
#include "support/pty_caller.h"

namespace zorva::host {
namespace {

// A pseudo-terminal: the test types on the master side, the console reads
// the slave side as it would read a terminal keyboard.
struct Pty {
    Pty() {
        master.reset(::posix_openpt(O_RDWR | O_NOCTTY));
        if (!master || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) return;
        slave.reset(::open(::ptsname(master.get()), O_RDWR | O_NOCTTY));
    }
    void type(const std::string& bytes) const { ASSERT_EQ(writeAll(master.get(), bytes), 0); }
    std::string readMaster() const {
        std::string text;
        char buffer[256];
        while (testing::readableWithin(master.get(), 200)) {
            const long got = readSome(master.get(), buffer, sizeof buffer);
            if (got <= 0) break;
            text.append(buffer, static_cast<std::size_t>(got));
        }
        return text;
    }
    Descriptor master;
    Descriptor slave;
};

termios settingsOf(int fd) {
    termios mode{};
    ::tcgetattr(fd, &mode);
    return mode;
}

Moment soon() { return Clock::now() + std::chrono::milliseconds(55); }

// Keys come at once; each read waits up to a tick, a few reads are enough.
std::string nextKey(Console& console) {
    for (int attempt = 0; attempt < 40; ++attempt) {
        std::string key = console.readKey(soon());
        if (!key.empty()) return key;
    }
    return {};
}

// The console takes its keyboard over when it is first used for keys.
bool keyboardTaken(Console& console) { return console.keyboardDescriptor() >= 0; }

TEST(Console, ATerminalKeyboardIsRawForTheRunAndRestoredAfter) {
    const Pty pty;
    ASSERT_TRUE(pty.slave);
    const termios before = settingsOf(pty.slave.get());
    {
        Waiter waiter;
        Console console(pty.slave.get(), pty.slave.get(), waiter);
        ASSERT_TRUE(keyboardTaken(console));
        const termios raw = settingsOf(pty.slave.get());
        EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0U);
        EXPECT_EQ(raw.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0U);
        EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(raw.c_oflag & OPOST, before.c_oflag & OPOST);
    }
    const termios after = settingsOf(pty.slave.get());
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
}

TEST(Console, AProgramThatCrashesStillHandsBackItsTerminal) {
    const Pty pty;
    ASSERT_TRUE(pty.slave);
    const termios before = settingsOf(pty.slave.get());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        Waiter waiter;
        Console console(pty.slave.get(), pty.slave.get(), waiter);
        console.flush();
        std::abort();
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0);  // it died, in whatever way
    const termios after = settingsOf(pty.slave.get());
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
}

TEST(Console, EscapeSequencesOfTheKeyboardBecomeExtendedKeys) {
    const Pty pty;
    ASSERT_TRUE(pty.slave);
    Waiter waiter;
    Console console(pty.slave.get(), pty.slave.get(), waiter);
    ASSERT_TRUE(keyboardTaken(console));
    // Ctrl-S, Ctrl-C and Ctrl-Z are bytes, not terminal functions.
    pty.type(std::string("\x1b[A") + "q\x13\x03\x1a" + "\x1b[24~" + "\x1bOP" + "\x1b[6~" + "\x1b");
    const std::vector<std::string> expected = {
        std::string{'\0', 72}, "q", "\x13", "\x03", "\x1a", std::string{'\0', 59}, std::string{'\0', 81}, "\x1b",
    };
    for (const auto& key : expected) EXPECT_EQ(nextKey(console), key);
    EXPECT_EQ(console.readKey(Moment{}), "");
}

TEST(Console, AKeyboardTerminalThatHangsUpIsAClosedConsole) {
    Pty pty;
    ASSERT_TRUE(pty.slave);
    Waiter waiter;
    Console console(pty.slave.get(), pty.slave.get(), waiter);
    ASSERT_TRUE(keyboardTaken(console));
    pty.master.reset();
    EXPECT_EQ(nextKey(console), "");
    EXPECT_TRUE(console.closed());
    EXPECT_EQ(console.keyboardDescriptor(), -1);
}

// A pipe's bytes are keys as they are, one for each wait for a key: a look
// without a wait (a listing's, for the stop key) takes none, and a wait that
// asks for one has it at once. After the end, the next wait finds the keys
// ended.
TEST(Console, AnyOtherInputGivesItsBytesAsTheyAreOneForEachWaitUntilItsEnd) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    Descriptor reader(ends[0]);
    Descriptor writer(ends[1]);
    Waiter waiter;
    Console console(reader.get(), writer.get(), waiter);
    ASSERT_EQ(writeAll(writer.get(), "\x1b[A"), 0);
    writer.reset();
    for (const std::string key : {"\x1b", "[", "A"}) {
        for (int look = 0; look < 3; ++look) {
            EXPECT_EQ(console.readKey(Moment{}), "");
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_FALSE(console.keyWaiting());
        // The door asked and found none: its wait ends at once.
        const Moment next = console.nextLook();
        EXPECT_LE(next, Clock::now());
        EXPECT_EQ(console.readKey(Clock::now() + std::chrono::seconds(20)), key);
    }
    EXPECT_FALSE(console.keysEnded());
    EXPECT_EQ(console.readKey(Clock::now() + std::chrono::seconds(20)), "");
    EXPECT_TRUE(console.keysEnded());
    EXPECT_TRUE(console.closedUntold());
    console.toldClosed();
    EXPECT_FALSE(console.closedUntold());
    // After the end nothing is polled, so no wait wakes on it.
    EXPECT_EQ(console.keyboardDescriptor(), -1);
    EXPECT_EQ(console.nextLook(), never);
    EXPECT_FALSE(console.closed());
}

TEST(Console, ScreenServicesReachOnlyATerminal) {
    const Pty pty;
    ASSERT_TRUE(pty.slave);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    Descriptor reader(ends[0]);
    Descriptor writer(ends[1]);
    Waiter waiter;
    {
        Console onTerminal(reader.get(), pty.slave.get(), waiter);
        onTerminal.writeScreenControl("\x1b[2J");
        onTerminal.write("text");
    }
    EXPECT_EQ(pty.readMaster(), "\x1b[2Jtext");

    int screen[2];
    ASSERT_EQ(::pipe(screen), 0);
    Descriptor screenReader(screen[0]);
    {
        Console onPipe(reader.get(), screen[1], waiter);
        onPipe.writeScreenControl("\x1b[2J");
        onPipe.write("text");
        Console absent(reader.get(), screen[1], waiter);
        absent.detach();
        absent.write("dropped");
        EXPECT_EQ(absent.readKey(Moment{}), "");
        EXPECT_EQ(absent.keyboardDescriptor(), -1);
    }
    ::close(screen[1]);
    char buffer[64];
    const long got = readSome(screenReader.get(), buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0U), "text");
}

TEST(Console, OnATerminalAClearAlsoHomesAndTheEndLeavesAFreshLine) {
    const Pty pty;
    ASSERT_TRUE(pty.slave);
    termios plain = settingsOf(pty.slave.get());
    plain.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // the bytes as written
    ASSERT_EQ(::tcsetattr(pty.slave.get(), TCSANOW, &plain), 0);
    Waiter waiter;
    {
        Console console(pty.slave.get(), pty.slave.get(), waiter);
        // A clear cut across two texts is homed all the same.
        console.write("A\x1b[2");
        console.write("J B\x1b[2J\x1b[2JC\r\n");
        console.parkCursor();  // the last text ended its line: nothing to add
        console.write("Carrier Dropped");
        console.parkCursor();
    }
    EXPECT_EQ(pty.readMaster(), "A\x1b[2J\x1b[H B\x1b[2J\x1b[H\x1b[2J\x1b[HC\r\nCarrier Dropped\r\n");
}

TEST(Console, ATerminalInAUtf8LocaleSpeaksUtf8BothWays) {
    struct Case {
        const char* locale;
        std::string shown;  // what "\x84 \xc9" becomes on the screen
        std::string typed;  // what the keyboard sends
        std::string keys;   // what the door gets
    };
    const Case cases[] = {
        {"C.UTF-8", "\xc3\xa4 \xe2\x95\x94", "\xc3\xa4\xe2\x95\x94", "\x84\xc9"},
        {"C", "\x84 \xc9", "\xc3\xa4", "\xc3\xa4"},
    };
    const char* saved = std::getenv("LC_ALL");
    const std::string before = saved != nullptr ? saved : "";
    for (const auto& c : cases) {
        ::setenv("LC_ALL", c.locale, 1);
        const Pty pty;
        ASSERT_TRUE(pty.slave);
        termios plain = settingsOf(pty.slave.get());
        plain.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        ASSERT_EQ(::tcsetattr(pty.slave.get(), TCSANOW, &plain), 0);
        Waiter waiter;
        Console console(pty.slave.get(), pty.slave.get(), waiter);
        ASSERT_TRUE(keyboardTaken(console));
        console.write("\x84 \xc9");
        console.flush();
        EXPECT_EQ(pty.readMaster(), c.shown) << c.locale;
        pty.type(c.typed);
        std::string keys;
        for (std::size_t n = 0; n < c.keys.size(); ++n) keys += nextKey(console);
        EXPECT_EQ(keys, c.keys) << c.locale;
    }
    if (saved != nullptr) ::setenv("LC_ALL", before.c_str(), 1);
    else ::unsetenv("LC_ALL");
}

}  // namespace
}  // namespace zorva::host
