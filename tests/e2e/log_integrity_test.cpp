// The activity log under a full disk and under kill -9: whole lines only.
#include <signal.h>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <random>
#include <thread>

#include "e2e/door_session.h"
#include "support/small_disk.h"

namespace zorva::testing::e2e {
namespace {

// A door of its own on `installation`, the caller on a loopback socket.
struct SocketDoor {
    // The door gets its end of the connection as descriptor 3, which ZORVA_COM1 names as its line;
    // the descriptor number and the "fd:3" must agree.
    SocketDoor(const fs::path& installation, const fs::path& output) {
        LoopbackConnection connection = connectLoopback();
        Launch launch;
        launch.program = ZORVA_BINARY;
        launch.arguments = {"PORT:1", "TIME:30"};
        launch.directory = installation;
        launch.standardOutput = output;
        launch.standardError = output;
        launch.environment.emplace_back("ZORVA_COM1", "fd:3");
        launch.descriptors = {{connection.door.get(), 3}};
        // Any ZORVA_ variable of the test's own environment is unset for the door by name, the
        // part before '=', so that the settings of whoever runs the tests do not change the
        // session.
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string variable = *entry;
            if (variable.rfind("ZORVA_", 0) == 0) launch.unset.push_back(variable.substr(0, variable.find('=')));
        }
        door = std::make_unique<Process>(launch);
        caller = Caller(std::move(connection.caller));
    }
    // Members are destroyed in reverse order, so the door's Process goes before the caller's end
    // of the line.
    Caller caller;
    std::unique_ptr<Process> door;
};

// Every line of the log is one a session writes, whole.
void expectWholeLines(const std::string& log) {
    // This looks at the raw text: a last line without CR LF fails here even if its beginning has a
    // good shape. An empty log passes, so a test that needs lines must count them itself.
    EXPECT_TRUE(log.empty() || log.ends_with("\r\n")) << "the log ends in a broken line";
    for (const auto& line : splitDosLines(log)) {
        const bool dated = fitsShape(line, "99-99-9999, 99:99:99 -- Zorva started on PORT:1");
        // Twelve spaces stand where a dated line has "99-99-9999, ", which is 10 + 2 characters.
        // The shape stops after the time although the lines go on, so it judges only how a line
        // begins.
        const bool timed = fitsShape(line, "            99:99:99 ");
        const bool error = line.starts_with(" +++ERROR");
        EXPECT_TRUE(dated || timed || error) << "a broken line: " << printable(line);
    }
}

// The caller's side of a session that goes from the main screen into the
// books and out again, over and over, until the door is gone.
void roundAndRound(int line) {
    // Each turn is a prompt to wait for and the answer to it. The menu prompt is there twice,
    // since the first time leads into the books and the second time back to the main screen.
    const std::pair<std::string, std::string> turns[] = {
        {anyKey, " "}, {mainPrompt, "+\r"}, {menuPrompt, "1\r"}, {keywordPrompt, "q\r"}, {menuPrompt, "q\r"}};
    std::string got;
    // The search starts behind the last prompt answered; otherwise the menu prompt of turn 2 would
    // be found again at turn 4 and answered too early.
    std::size_t from = 0;
    // The turns run 0, 1, 2, 3, 4, 1, 2 and so on: turn 0 answers the key prompt of the start,
    // which is not part of the round.
    for (std::size_t turn = 0;; turn = turn + 1 < std::size(turns) ? turn + 1 : 1) {
        while (got.find(turns[turn].first, from) == std::string::npos) {
            pollfd entry{line, POLLIN, 0};
            // Five seconds without a byte end the caller as a closed line does, so the thread can
            // be joined in any case.
            if (::poll(&entry, 1, 5000) <= 0) return;
            char buffer[4096];
            const ssize_t n = ::read(line, buffer, sizeof buffer);
            if (n <= 0) return;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        from = got.find(turns[turn].first, from) + turns[turn].first.size();
        // MSG_NOSIGNAL turns a send to a killed door into an error; a SIGPIPE would end the whole
        // test program.
        if (::send(line, turns[turn].second.data(), turns[turn].second.size(), MSG_NOSIGNAL) < 0) return;
    }
}

TEST(E2eLog, ADiskThatFillsUpDuringTheSessionLeavesWholeLines) {
    TempDir dir;
    const fs::path installation = dir.path() / "BBS";
    writeInstallation(installation, {});
    writeFakeDriver(installation / "DRIVERS/FAKEDSZ", dir.path(), "exit 0");
    std::string configuration = readFile(installation / "ZORVA.CFG");
    // "LOGFILE ZORVA" is the 13 characters replaced. If the configuration lacks it, find gives
    // npos and replace throws.
    configuration.replace(configuration.find("LOGFILE ZORVA"), 13, "LOGFILE LOGS\\ZORVA");
    writeFile(installation / "ZORVA.CFG", configuration);
    fs::create_directories(installation / "LOGS");
    std::string why;
    if (!mountSmallDisk((installation / "LOGS").string(), 4096, why)) GTEST_SKIP() << why;

    // Earlier sessions left the disk with room for the next first line, and
    // for no line after it.
    const std::string first = "12-23-2026, 20:00:00 -- Zorva started on PORT:1\r\n";
    const std::size_t room = 4096 - first.size() - 20;
    const std::string off = "            19:00:00 -- Logged off    \r\n";
    std::string earlier;
    while (earlier.size() + 2 * off.size() <= room) earlier += off;
    const std::string stamp = "            19:00:00 -- used ";
    // The loop stops at 99 lines of 40 bytes, 3960 in all, and this line fills the other 67: 29 of
    // stamp, 36 of 'x' and 2 of CR LF. Stopping two lines short leaves at least 40 bytes, so the
    // unsigned subtraction cannot wrap.
    earlier += stamp + std::string(room - earlier.size() - stamp.size() - 2, 'x') + "\r\n";
    writeFile(installation / "LOGS/ZORVA1.LOG", earlier);

    SocketDoor session(installation, dir.path() / "console");
    ASSERT_TRUE(reachMainPrompt(session.caller));
    session.caller.send("+\r");
    ASSERT_TRUE(session.caller.expect(menuPrompt));
    session.caller.send("1\r");  // the line of the database used does not fit
    // The caller sends nothing more, so the door must end by itself, and with status 0. Its output
    // is drained while the test waits.
    EXPECT_EQ(session.door->waitForExit(patience, [&] { session.caller.drain(); }), std::optional<int>(0));
    // The log is on the small disk, so it has to be read before the unmount.
    const std::string log = readFile(installation / "LOGS/ZORVA1.LOG");
    unmountSmallDisk((installation / "LOGS").string());
    ASSERT_TRUE(log.starts_with(earlier));
    const std::string added = log.substr(earlier.size());
    EXPECT_TRUE(fitsShape(added, "99-99-9999, 99:99:99 -- Zorva started on PORT:1\r\n")) << printable(added);
    // The shape alone would let further bytes pass; the equal size shows that nothing of the line
    // that did not fit was left behind.
    EXPECT_EQ(added.size(), first.size()) << printable(added);
    expectWholeLines(log);
}

TEST(E2eLog, SessionsKilledWhileAppendingToOneLogLeaveWholeLines) {
    TempDir dir;
    const fs::path installation = dir.path() / "BBS";
    writeInstallation(installation, {});
    writeFakeDriver(installation / "DRIVERS/FAKEDSZ", dir.path(), "exit 0");
    constexpr int sessions = 40;
    std::vector<std::unique_ptr<SocketDoor>> doors;
    for (int n = 0; n < sessions; ++n) {
        doors.push_back(std::make_unique<SocketDoor>(installation, dir.path() / ("console" + std::to_string(n))));
    }
    // Every caller goes in and out of the databases as fast as the door
    // answers, each line of the database used an append, until killed.
    std::vector<std::thread> callers;
    // The threads keep references to elements of `doors`, so the vector must not grow or shrink
    // until they are joined.
    for (auto& door : doors) callers.emplace_back([&door] { roundAndRound(door->caller.descriptor()); });
    std::mt19937 random(20261223);
    std::vector<int> moments;
    for (int n = 0; n < sessions; ++n) moments.push_back(std::uniform_int_distribution<int>(300, 1500)(random));
    // In order, the moments become waits between kills: 300 and 340 give sleeps of 300 ms and 40
    // ms. Unsorted, a difference could be negative and turn into a huge unsigned sleep.
    std::sort(moments.begin(), moments.end());
    int now = 0;
    for (int n = 0; n < sessions; ++n) {
        ::usleep(static_cast<useconds_t>((moments[static_cast<std::size_t>(n)] - now) * 1000));
        now = moments[static_cast<std::size_t>(n)];
        doors[static_cast<std::size_t>(n)]->door->signal(SIGKILL);
    }
    for (auto& caller : callers) caller.join();
    for (auto& door : doors) EXPECT_EQ(door->door->waitForExit(patience), std::optional<int>(128 + SIGKILL));
    const std::string log = readFile(installation / "ZORVA1.LOG");
    std::size_t used = 0;
    for (const auto& line : splitDosLines(log)) used += line.find(" -- used ") != std::string::npos ? 1 : 0;
    // An empty log would pass the check of whole lines, so the test first asks for more than one
    // "used" line per session on average.
    EXPECT_GT(used, static_cast<std::size_t>(sessions)) << "the sessions were killed before they wrote";
    expectWholeLines(log);
    std::printf("[ kill -9 ] %d sessions killed, %zu lines of databases used in the log\n", sessions, used);
}

}  // namespace
}  // namespace zorva::testing::e2e
