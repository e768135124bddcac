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
#include <string>
#include <vector>

#include "platform/system_calls.h"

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
        while (waitReadable(master.get(), 200)) {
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

// Keys come at once; each read waits up to a tick, a few reads are enough.
std::string nextKey(Console& console) {
    for (int attempt = 0; attempt < 40; ++attempt) {
        std::string key = console.readKey(55, -1);
        if (!key.empty()) return key;
    }
    return {};
}

TEST(Console, ATerminalKeyboardIsRawForTheRunAndRestoredAfter) {
    const Pty pty;
    ASSERT_TRUE(pty.slave);
    const termios before = settingsOf(pty.slave.get());
    {
        const Console console(pty.slave.get(), pty.slave.get(), true);
        ASSERT_TRUE(console.keyboardIsTerminal());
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
        const Console console(pty.slave.get(), pty.slave.get(), true);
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
    Console console(pty.slave.get(), pty.slave.get(), true);
    // Ctrl-S, Ctrl-C and Ctrl-Z are bytes, not terminal functions.
    pty.type(std::string("\x1b[A") + "q\x13\x03\x1a" + "\x1b[24~" + "\x1bOP" + "\x1b[6~" + "\x1b");
    const std::vector<std::string> expected = {
        std::string{'\0', 72}, "q", "\x13", "\x03", "\x1a", std::string{'\0', 59}, std::string{'\0', 81}, "\x1b",
    };
    for (const auto& key : expected) EXPECT_EQ(nextKey(console), key);
    EXPECT_EQ(console.readKey(0, -1), "");
}

TEST(Console, AKeyboardTerminalThatHangsUpIsAClosedConsole) {
    Pty pty;
    ASSERT_TRUE(pty.slave);
    Console console(pty.slave.get(), pty.slave.get(), true);
    pty.master.reset();
    EXPECT_EQ(nextKey(console), "");
    EXPECT_TRUE(console.closed());
    EXPECT_EQ(console.pollDescriptor(), -1);
}

TEST(Console, AnyOtherInputGivesItsBytesAsTheyAreUntilItsEnd) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    Descriptor reader(ends[0]);
    Descriptor writer(ends[1]);
    Console console(reader.get(), writer.get(), true);
    EXPECT_FALSE(console.keyboardIsTerminal());
    ASSERT_EQ(writeAll(writer.get(), "\x1b[A"), 0);
    writer.reset();
    for (const std::string key : {"\x1b", "[", "A"}) EXPECT_EQ(nextKey(console), key);
    EXPECT_EQ(console.readKey(55, -1), "");
    // After the end nothing is polled, so no wait wakes on it.
    EXPECT_EQ(console.pollDescriptor(), -1);
    EXPECT_FALSE(console.closed());
}

TEST(Console, ScreenServicesReachOnlyATerminal) {
    const Pty pty;
    ASSERT_TRUE(pty.slave);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    Descriptor reader(ends[0]);
    Descriptor writer(ends[1]);
    {
        Console onTerminal(reader.get(), pty.slave.get(), true);
        onTerminal.writeScreenControl("\x1b[2J");
        onTerminal.write("text");
    }
    EXPECT_EQ(pty.readMaster(), "\x1b[2Jtext");

    int screen[2];
    ASSERT_EQ(::pipe(screen), 0);
    Descriptor screenReader(screen[0]);
    {
        Console onPipe(reader.get(), screen[1], true);
        onPipe.writeScreenControl("\x1b[2J");
        onPipe.write("text");
        Console absent(reader.get(), screen[1], false);
        absent.write("dropped");
        EXPECT_EQ(absent.readKey(0, -1), "");
        EXPECT_EQ(absent.pollDescriptor(), -1);
    }
    ::close(screen[1]);
    char buffer[64];
    const long got = readSome(screenReader.get(), buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0U), "text");
}

}  // namespace
}  // namespace zorva::host
