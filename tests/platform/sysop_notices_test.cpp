#include "platform/sysop_notices.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/fixtures.h"
#include "support/pty_caller.h"

namespace zorva::testing {
namespace {

// Whether standard error counts as the line, with descriptor 2 made `fd`
// for the moment of the question.
bool errorsOnLineWith(int fd, const host::LineEndpoint& line) {
    const Fd saved(::dup(STDERR_FILENO));
    ::dup2(fd, STDERR_FILENO);
    const bool onLine = host::errorOutputOnLine(line);
    ::dup2(saved.get(), STDERR_FILENO);
    return onLine;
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

}  // namespace
}  // namespace zorva::testing
