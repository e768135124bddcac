#include "platform/sysop_notices.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <string>

#include "platform/posix_platform.h"
#include "support/fixtures.h"
#include "support/pty_caller.h"

namespace zorva::testing {
namespace {

std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const long got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) return text;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

// Whether standard error counts as the line, with descriptor 2 made `fd`
// for the moment of the question.
bool errorsOnLineWith(int fd, const host::LineEndpoint& line) {
    const Fd saved(::dup(STDERR_FILENO));
    ::dup2(fd, STDERR_FILENO);
    const bool onLine = host::errorOutputOnLine(line);
    ::dup2(saved.get(), STDERR_FILENO);
    return onLine;
}

// "12-22-2026 10:00:00 " at the start.
bool fitsDateAndTime(const std::string& text) {
    const std::string shape = "99-99-9999 99:99:99 ";
    if (text.size() < shape.size()) return false;
    for (std::size_t n = 0; n < shape.size(); ++n) {
        if (shape[n] == '9' ? !std::isdigit(static_cast<unsigned char>(text[n])) : text[n] != shape[n]) return false;
    }
    return true;
}

// Standard error is the line when it is the same terminal or socket, whether
// the line is open yet or only named.
TEST(SysopNotices, StandardErrorIsTheLineWhenItIsTheSameOpenFile) {
    PseudoTerminal caller;
    PseudoTerminal other;
    const Fd callerSlave = caller.openSlave();
    const Fd otherSlave = other.openSlave();
    const LoopbackConnection connection = connectLoopback();
    const std::string socketName = "fd:" + std::to_string(connection.door.get());
    const struct {
        const char* name;
        std::string line;  // the line's name; empty: none named
        bool opened;
        int errors;        // what descriptor 2 is
        bool onLine;
    } cases[] = {
        {"no line yet", "", false, callerSlave.get(), false},
        {"the terminal by path, not open yet", caller.slavePath(), false, callerSlave.get(), true},
        {"the terminal by path, open", caller.slavePath(), true, callerSlave.get(), true},
        {"another terminal than the line's", caller.slavePath(), true, otherSlave.get(), false},
        {"the socket handed over, not taken up yet", socketName, false, connection.door.get(), true},
        {"the socket handed over, taken up", socketName, true, connection.door.get(), true},
        {"a terminal beside the socket", socketName, true, callerSlave.get(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host::LineEndpoint line = c.line.empty() ? host::LineEndpoint() : host::LineEndpoint::parse(c.line);
        if (c.opened) {
            ASSERT_TRUE(line.open());
        }
        EXPECT_EQ(errorsOnLineWith(c.errors, line), c.onLine);
    }
}

// A notice that standard error does not take (a full disk here) goes to the
// system log rather than nowhere, or, on a machine without one, to the file
// beside the logs.
TEST(SysopNotices, ANoticeStandardErrorFailsToTakeGoesToTheSystemLog) {
    Fd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(full.open());
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    Fd reader(ends[0]);
    Fd writer(ends[1]);
    const Fd saved(::dup(STDERR_FILENO));
    ::dup2(writer.get(), STDERR_FILENO);
    const host::NoticeChannel taken = host::writeNotice("a test notice", host::LineEndpoint());
    ::dup2(full.get(), STDERR_FILENO);
    const host::NoticeChannel refused = host::writeNotice("a test notice on a full disk", host::LineEndpoint());
    ::dup2(saved.get(), STDERR_FILENO);
    writer.reset();
    EXPECT_EQ(taken, host::NoticeChannel::standardError);
    EXPECT_EQ(readAll(reader.get()), "zorva: a test notice\n");
    if (host::systemLogPresent()) {
        EXPECT_EQ(refused, host::NoticeChannel::systemLog);
        return;
    }
    // Held until the door names the file, then written there with the time
    // and the process.
    EXPECT_EQ(refused, host::NoticeChannel::noticeFile);
    TempDir dir;
    const std::string file = (dir.path() / "ZORVA.ERR").string();
    host::placeNoticeFile(file);
    const std::string written = readFile(file);
    EXPECT_TRUE(written.ends_with(" zorva[" + std::to_string(::getpid()) + "]: a test notice on a full disk\n"))
        << written;
    EXPECT_TRUE(fitsDateAndTime(written)) << written;
}

// A pipe for the signals that cannot be made (no descriptor left) is told on
// standard error, not passed over: signals then end waits only late.
TEST(SysopNotices, ASignalPipeThatCannotBeMadeIsTold) {
    if (sanitizedBuild) GTEST_SKIP() << "the sanitizers' runtime fails without descriptors of its own";
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    Fd reader(ends[0]);
    Fd writer(ends[1]);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        ::dup2(writer.get(), STDERR_FILENO);
        // One number left below the limit: a file can be opened (the zone's
        // rules; a sanitizer's own), a pipe of two cannot.
        const int free = ::dup(STDIN_FILENO);
        ::close(free);
        const rlimit one{static_cast<rlim_t>(free + 1), static_cast<rlim_t>(free + 1)};
        ::setrlimit(RLIMIT_NOFILE, &one);
        {
            char name[] = "zorva";
            char* argv[] = {name, nullptr};
            PosixPlatform platform(1, argv);
        }
        ::_exit(0);
    }
    writer.reset();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string told = readAll(reader.get());
    EXPECT_NE(told.find("zorva: no pipe for the signals could be made (Too many open files)"), std::string::npos)
        << told;
}

}  // namespace
}  // namespace zorva::testing
