// Many callers at once on one installation: 100 doors, each with its caller
// on a loopback TCP socket of its own (ZORVA_COM1=fd:3), every caller taking
// the same road through the main screen, a search, the match list and an
// item, then goodbye. All sessions must complete and every line of the one
// shared log must be whole; the CPU and the peak memory per session are
// reported from the children's resource use and their VmHWM.
//
// Usage: zorva_bench_load [sessions] [path of zorva]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "support/english.h"
#include "support/fixtures.h"
#include "support/pty_caller.h"

namespace zorva::bench {
namespace {

using testing::Caller;
using testing::Fd;
using testing::TempDir;
using testing::dosLines;
using testing::writeFile;
namespace fs = std::filesystem;

// Each record has ITEM among its keywords, so the "item" typed on the road is meant to find all 40
// and leave item 3 to be chosen from the list.
constexpr int records = 40;

// The road: what the caller waits for, then what they type.
const std::pair<std::string, std::string> road[] = {
    {testing::english::anyKey, " "},
    {"[@]ANSI? ", "+\r"},
    {"1....1, [Q]uit? ", "1\r"},
    {"Keyword, [Q]uit", "item\r"},
    {"[N]ext, [Q]uit, [!]Bye? ", "3\r"},
    {"[D]ownload, [P]revious", "n\r"},
    {"[D]ownload, [P]revious", "q\r"},
    {"[N]ext, [Q]uit, [!]Bye? ", "q\r"},
    {"Keyword, [Q]uit", "!\r"},
    {testing::english::goodbye, ""},
};

void install(const fs::path& dir) {
    writeFile(dir / "ZORVA.CFG", dosLines({"BANNER ZORVA load benchmark", "LOGFILE LOAD", "LOGO LOGO.TXT",
                                           "TIMEOUT 300", "LANGUAGE ENGLISH"}));
    writeFile(dir / "ENGLISH.CMD", testing::englishLanguage({"DB\\LOAD The load database"}));
    writeFile(dir / "HELP.TXT", dosLines({"help", "Help", "Type a keyword."}));
    writeFile(dir / "LOGO.TXT", dosLines({"=== ZORVA under load ===", "One caller of many"}));
    // The index holds three CRLF lines for each record: file name, keywords, description. Record 3
    // gives "ITEM3.TXT", "ITEM N3" and "Item number 3"; the name must be that of the item file
    // written below.
    std::string index;
    for (int r = 1; r <= records; ++r) {
        const std::string name = "ITEM" + std::to_string(r) + ".TXT";
        index += name + "\r\nITEM N" + std::to_string(r) + "\r\nItem number " + std::to_string(r) + "\r\n";
        std::string item = "ITEM\r\nItem number " + std::to_string(r) + "\r\n";
        for (int line = 1; line <= 50; ++line) item += "Line " + std::to_string(line) + " of an item under load\r\n";
        writeFile(dir / "DB/LOAD" / name, item);
    }
    writeFile(dir / "DB/LOAD/ZORVA.IDX", index);
}

// A connected pair of loopback TCP sockets.
std::pair<int, int> loopbackPair(int listener, const sockaddr_in& address) {
    // One thread can connect and then accept, because the kernel completes the connection in the
    // listener's backlog first. As run makes one pair at a time, the two descriptors are the ends
    // of the same line.
    const int caller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (caller < 0 || ::connect(caller, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error(std::string("connect: ") + std::strerror(errno));
    }
    const int door = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (door < 0) throw std::runtime_error(std::string("accept: ") + std::strerror(errno));
    return {caller, door};
}

// Starts the door with `line` as its descriptor 3; nothing else is inherited.
pid_t startDoor(const std::string& zorva, const std::string& directory, int line, const std::string& errors) {
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    // The child leaves through exec or _exit, so it never runs on into the bench or flushes
    // buffers copied from the parent. Codes 126 and 127 make a door that could not be started
    // count as not clean in run.
    if (pid == 0) {
        ::setsid();
        const int null = ::open("/dev/null", O_RDWR);
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The line is first copied to a descriptor of 10 or higher, so that filling 0, 1 and 2
        // cannot overwrite it. dup2 then puts it on 3 without the close-on-exec flag that accept4
        // set, and close_range shuts everything from 4 up, this copy included.
        const int held = ::fcntl(line, F_DUPFD, 10);
        if (null < 0 || err < 0 || held < 0) ::_exit(126);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(err, 2);
        ::dup2(held, 3);
        ::close_range(4, ~0U, 0);
        ::setenv("ZORVA_COM1", "fd:3", 1);
        // The error file is opened before this change of directory but the program is started
        // after it, so a relative path in zorva is looked up from the installation.
        if (::chdir(directory.c_str()) != 0) ::_exit(126);
        ::execl(zorva.c_str(), zorva.c_str(), "PORT:1", "TIME:30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

struct Outcome {
    // Stays false when an awaited text does not come; run then leaves the session's memory figure,
    // still 0, out of the median.
    bool completed = false;
    long highWaterKilobytes = 0;  // VmHWM just before the goodbye
};

// The caller's side of one session.
void walk(int line, pid_t door, Outcome& outcome) {
    Caller caller{Fd(line)};
    // Nothing is typed until the awaited text has come, with up to 60 seconds for each. The last
    // entry types nothing and ends the loop.
    for (const auto& [awaited, typed] : road) {
        if (!caller.expect(awaited, testing::Seconds(60))) return;
        if (typed.empty()) break;
        caller.send(typed);
    }
    // The door holds the line three seconds after the goodbye: its peak so far.
    outcome.highWaterKilobytes = processUse(door).highWaterKilobytes;
    outcome.completed = true;
    caller.readUntilGone(testing::Seconds(10));
}

std::string figure(double value, const char* unit) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %s", value, unit);
    return text;
}

int run(int sessions, const std::string& zorva) {
    const TempDir scratch;
    const fs::path& dir = scratch.path();
    install(dir);

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed port lets the kernel pick a free one; getsockname writes it back into address,
    // which loopbackPair then connects to.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, sessions) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error(std::string("listen: ") + std::strerror(errno));
    }

    // Every door is started before any caller thread runs.
    std::vector<int> callers;
    std::vector<pid_t> doors;
    const auto started = Clock::now();
    for (int n = 0; n < sessions; ++n) {
        // The child has its own copy of door after the fork, so the parent closes this one. Left
        // open, it would keep the line up after the door has ended, and the caller would not see
        // it go.
        const auto [caller, door] = loopbackPair(listener, address);
        doors.push_back(startDoor(zorva, dir, door, dir / ("errors" + std::to_string(n))));
        ::close(door);
        callers.push_back(caller);
    }
    ::close(listener);

    // Like callers and doors, this vector has its full size before the first thread starts, so
    // each thread uses its own element without a lock. The threads come only now because a child
    // forked from a process with several threads may call very little before exec, and startDoor's
    // child calls setenv.
    std::vector<Outcome> outcomes(static_cast<std::size_t>(sessions));
    std::vector<std::thread> threads;
    for (int n = 0; n < sessions; ++n) {
        const auto i = static_cast<std::size_t>(n);
        threads.emplace_back([&, i] { walk(callers[i], doors[i], outcomes[i]); });
    }
    for (auto& thread : threads) thread.join();

    int clean = 0;
    std::vector<double> cpu;
    std::vector<double> maxResident;
    for (const pid_t door : doors) {
        int status = 0;
        rusage usage{};
        // A door killed by a signal fails WIFEXITED and is not counted as clean.
        if (::wait4(door, &status, 0, &usage) == door && WIFEXITED(status) && WEXITSTATUS(status) == 0) ++clean;
        // Seconds and microseconds are brought to milliseconds apart: 0 s and 15000 + 5000 us give
        // 20 ms.
        cpu.push_back(static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0);
        // On Linux ru_maxrss is in kilobytes and carries over an exec, so it can include the image
        // of the bench that the fork began with; VmHWM starts afresh at the exec.
        maxResident.push_back(static_cast<double>(usage.ru_maxrss));
    }
    const double wall = millisecondsBetween(started, Clock::now()) / 1000.0;

    const int completed = static_cast<int>(std::count_if(outcomes.begin(), outcomes.end(), [](const Outcome& o) { return o.completed; }));
    std::vector<double> highWater;
    for (const auto& o : outcomes) {
        if (o.completed) highWater.push_back(static_cast<double>(o.highWaterKilobytes));
    }

    // Every line of the shared log is one a session writes, whole.
    const std::string log = testing::readFile(dir / "LOAD1.LOG");
    int lines = 0;
    int broken = 0;
    // Steps through the log by its CRLF ends. A rest without one counts as a broken line and ends
    // the loop.
    for (std::size_t at = 0; at < log.size();) {
        const auto end = log.find("\r\n", at);
        const std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
        ++lines;
        // A dated line has ten characters, a comma and a space, eight more characters, then " -- "
        // at offset 20. A timed line has twelve spaces in place of the first twelve characters, so
        // its " -- " falls at offset 20 too.
        const bool dated = line.size() > 22 && line.compare(10, 2, ", ") == 0 && line.find(" -- Zorva started on PORT:1") == 20;
        const bool timed = line.rfind(std::string(12, ' '), 0) == 0 && line.size() > 24 && line.compare(20, 4, " -- ") == 0;
        if (end == std::string::npos || !(dated || timed)) ++broken;
        at = end == std::string::npos ? log.size() : end + 2;
    }
    // 100 sessions must leave 300 lines, so a lost line shows even when those present are whole.
    const int expectedLines = 3 * sessions;  // started, used, logged off

    Table table("ZORVA under load: " + std::to_string(sessions) + " sessions at once, each on its own loopback socket");
    table.add("Sessions that took the whole road", std::to_string(completed) + " of " + std::to_string(sessions),
              "all", completed == sessions);
    table.add("Doors that ended with exit code 0", std::to_string(clean) + " of " + std::to_string(sessions), "all",
              clean == sessions);
    table.add("Log lines, all whole", std::to_string(lines) + " lines, " + std::to_string(broken) + " broken",
              std::to_string(expectedLines) + " lines, 0 broken", lines == expectedLines && broken == 0);
    table.note("CPU per session (user + system), median", figure(median(cpu), "ms"));
    table.note("CPU per session, 95th percentile", figure(percentile(cpu, 95), "ms"));
    table.note("Peak memory per session (ru_maxrss), median", figure(median(maxResident) / 1024.0, "MiB"));
    table.note("Peak memory per session (VmHWM before the goodbye), median", figure(median(highWater) / 1024.0, "MiB"));
    // With no completed session max_element would return the end, which must not be read, so the
    // figure is then 0.
    table.note("Peak memory per session (VmHWM), largest",
               figure((highWater.empty() ? 0.0 : *std::max_element(highWater.begin(), highWater.end())) / 1024.0, "MiB"));
    table.note("Wall time for all sessions, with the end pause of 3 s", figure(wall, "s"));
    table.print();
    return table.allPassed() ? 0 : 1;
}

}  // namespace
}  // namespace zorva::bench

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, and 0 or less becomes 100 in the call of run.
    const int sessions = argc > 1 ? std::atoi(argv[1]) : 100;
    const std::string zorva = argc > 2 ? argv[2] : ZORVA_BINARY;
    try {
        return zorva::bench::run(sessions > 0 ? sessions : 100, zorva);
    } catch (const std::exception& error) {
        std::cerr << "zorva_bench_load: " << error.what() << "\n";
        return 1;
    }
}
