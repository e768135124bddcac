// A caller who hangs up after any number of bytes of a whole session, a
// download among them: the door must end in order every time.
#include <poll.h>

#include <cerrno>
#include <dirent.h>

#include "e2e/door_session.h"

namespace zorva::testing::e2e {
namespace {

// A driver that sends on the line as a real one does, then ends cleanly.
const std::string sendingDriver =
    "i=0\nwhile [ $i -lt 40 ]; do printf 'ZMODEM data frame %02d\\r\\n' $i; i=$((i+1)); done\nexit 0";

// The caller's road through a whole session: what to wait for, then what to type.
struct Turn {
    std::string awaited;
    std::string typed;
};

std::vector<Turn> wholeSession() {
    return {{anyKey, " "},
            {mainPrompt, "+\r"},
            {menuPrompt, "1\r"},
            {keywordPrompt, "small\r"},
            {listPrompt(1), "1\r"},
            {itemPrompt, "d\r"},
            {protocolPrompt, "z\r"},
            {"ZMODEM data frame 39", ""},
            {anyKey, " "},
            {listPrompt(1), "q\r"},
            {keywordPrompt, "!\r"},
            {goodbye, ""}};
}

// Walks the road reading the line itself, never more than `limit` bytes in
// all, and hangs up the moment the limit is reached. Returns what came.
std::string walk(Caller& caller, std::size_t limit) {
    std::string got;
    auto readUpTo = [&](const std::string& text, std::size_t from) {
        const auto give = std::chrono::steady_clock::now() + patience;
        while (got.size() < limit && got.find(text, from) == std::string::npos &&
               std::chrono::steady_clock::now() < give) {
            pollfd entry{caller.descriptor(), POLLIN, 0};
            if (::poll(&entry, 1, 50) <= 0) continue;
            char buffer[512];
            const std::size_t room = std::min(sizeof buffer, limit - got.size());
            const ssize_t n = ::read(caller.descriptor(), buffer, room);
            // A master reads EIO while the door has let go of the line for the transfer.
            if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
            else if (n == 0) break;
            else if (errno == EIO) ::usleep(10000);
        }
        return got.find(text, from);
    };
    std::size_t from = 0;
    for (const Turn& turn : wholeSession()) {
        const auto at = readUpTo(turn.awaited, from);
        if (got.size() >= limit) break;
        EXPECT_NE(at, std::string::npos) << "waiting for " << printable(turn.awaited) << " got " << printable(got);
        if (at == std::string::npos) break;
        from = at + turn.awaited.size();
        if (!turn.typed.empty()) caller.send(turn.typed);
    }
    caller.hangUp();
    return got;
}

// Processes still in the process group that the door led.
std::vector<pid_t> groupMembers(pid_t group) {
    std::vector<pid_t> members;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return members;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = readFile("/proc/" + name + "/stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos) continue;
        // After the name: state, parent, group.
        char state = 0;
        int parent = 0;
        int pgrp = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %c %d %d", &state, &parent, &pgrp) == 3 && pgrp == group) {
            members.push_back(std::stoi(name));
        }
    }
    ::closedir(proc);
    return members;
}

struct Case {
    std::string name;
    Line line;
    std::size_t limit;
};

TEST(E2eHangUpSweep, ACallerWhoHangsUpAfterAnyByteEndsTheSessionInOrder) {
    // A whole session first, to know its bytes up to the goodbye.
    std::size_t total = 0;
    {
        SessionOptions options;
        options.line = Line::inheritedSocket;
        options.driverBehaviour = sendingDriver;
        DoorSession session(options);
        const std::string got = walk(session.caller(), std::string::npos);
        session.finish();
        total = got.find(goodbye);
        ASSERT_NE(total, std::string::npos);
        ASSERT_EQ(session.logEvents(), (std::vector<std::string>{started, used, downloaded("SMALL.BIN"), loggedOff}));
    }
    constexpr std::size_t points = 40;
    std::vector<Case> cases;
    for (const Line line : {Line::inheritedTerminal, Line::inheritedSocket}) {
        for (std::size_t p = 0; p < points; ++p) {
            const std::size_t limit = total * p / points;
            cases.push_back({std::string(lineName(line)) + ", after " + std::to_string(limit) + " bytes", line, limit});
        }
    }
    inParallel(cases, [](const Case& c) {
        SessionOptions options;
        options.line = c.line;
        options.driverBehaviour = sendingDriver;
        DoorSession session(options);
        walk(session.caller(), c.limit);
        session.finish(grace);
        const std::vector<std::string> events = session.logEvents();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back(), carrierDropped) << ::testing::PrintToString(events);
        EXPECT_TRUE(groupMembers(session.door().pid()).empty()) << "a process of the door's group is left";
    });
    std::printf("[ hang-up sweep ] %zu runs over a session of %zu bytes\n", cases.size(), total);
}

}  // namespace
}  // namespace zorva::testing::e2e
