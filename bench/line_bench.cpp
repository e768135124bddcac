// The door on a line: CPU while it waits at a prompt, the echo of a typed
// key, the speed of a long logo against cat, the time to the first prompt
// and the memory it holds. Each figure is taken from the real program with
// the caller (or the sysop) on the master side of a pseudo-terminal.
//
// Usage: zorva_bench_line [--only idle|echo|logo|start] [path of zorva]
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"

namespace zorva::bench {
namespace {

namespace fs = std::filesystem;

// The least time the idle sessions are watched. At the target of one wake-up per second, a door
// may wake about ten times in it.
constexpr double idleSeconds = 10.0;
constexpr int echoPairs = 2000;
constexpr int pacedEchoes = 60;
constexpr int logoLines = 5000;
constexpr int logoRuns = 7;
constexpr int startRuns = 20;

const std::string anyKeyText = testing::english::anyKey;
// Only the tail of the prompt: once it has arrived, everything the door wrote before it has
// arrived too.
const std::string mainPromptEnd = "[@]ANSI? ";
const std::string logoEnd = "=== end of the logo ===";
// Has to match the start of the first line logoText() makes, where "%04d" turns 1 into 0001. Both
// stream timings start from it.
const std::string logoFirstBytes = "0001  ZORVA";

std::string zorvaBinary;
std::string only;  // one part of the benchmark, or empty for all

bool part(const char* name) { return only.empty() || only == name; }

// Makes 4999 numbered lines and the closing one, 5000 in all. A numbered line is 71 characters and
// CR LF, so it fits the buffer of 96 and a screen of 80 columns; the whole is 4999 * 73 + 25 =
// 364,952 bytes. The numbers make each line different, so a lost or swapped line shows when the
// text is compared.
std::string logoText() {
    std::string logo;
    for (int n = 1; n < logoLines; ++n) {
        char line[96];
        std::snprintf(line, sizeof line, "%04d  ZORVA  *  the archive of the Sample BBS  *  line %04d of the logo\r\n",
                      n, n);
        logo += line;
    }
    logo += logoEnd + "\r\n";
    return logo;
}

// An installation with the given logo and nothing else that the main
// screen does not need.
class Installation {
public:
    // Keeps the logo's text beside the file, since catRun and doorRun look for exactly these bytes
    // in what the caller received. An installation has to outlive its sessions, whose doors run in
    // its directory.
    explicit Installation(const std::string& logo) : logo_(logo) {
        testing::writeDosFile(path() / "ZORVA.CFG", {
                                                       "BANNER ZORVA line benchmark",
                                                       "LOGFILE BENCH",
                                                       "LOGO LOGO.TXT",
                                                       "TIMEOUT 300",
                                                       "LANGUAGE ENGLISH",
                                                   });
        testing::writeFile(path() / "ENGLISH.CMD", testing::englishLanguage({"DB\\BENCH Benchmark"}));
        testing::writeDosFile(path() / "HELP.TXT", {"help", "Help", "Type a keyword."});
        // The text brings its own CR LF, so it is written as one string and not as a list of lines
        // like the files above.
        testing::writeFile(path() / "LOGO.TXT", logo);
    }
    const fs::path& path() const { return dir_.path(); }
    const std::string& logo() const { return logo_; }

private:
    testing::TempDir dir_;
    std::string logo_;
};

// A pseudo-terminal as a board gives a door, 80 by 25.
PseudoTerminal boardTerminal() {
    PseudoTerminal terminal;
    terminal.setWindowSize(25, 80);
    return terminal;
}

// How the door is connected: which pseudo-terminals it gets, on which descriptors, and what
// ZORVA_COM1 names. The Session constructor turns each mode into a launch.
enum class Mode { local, remote, remoteWithConsole, standardIo };

const char* modeName(Mode mode) {
    switch (mode) {
        case Mode::local: return "local (console on a pty)";
        case Mode::remote: return "remote (line pty, console /dev/null)";
        case Mode::remoteWithConsole: return "remote (line pty, console pty)";
        case Mode::standardIo: return "remote (ZORVA_COM1=stdio, pty)";
    }
    return "?";
}

// One door running for one caller. `caller` reads the side where the
// caller's screen is (the console in local mode); `console` drains the
// console pty of a remote session that has one.
class Session {
public:
    // Opens the slave before the door starts and starts the door last, when its descriptors,
    // environment and readers are all in place.
    Session(const Installation& installation, Mode mode) : mode_(mode) {
        PseudoTerminal line = boardTerminal();
        heldLine_ = line.openSlave();
        Launch launch;
        launch.program = zorvaBinary;
        launch.directory = installation.path();
        launch.standardError = installation.path() / ("stderr-" + std::to_string(::getpid()) + ".txt");
        launch.arguments = {"PORT:1", "TIME:30"};
        switch (mode) {
            case Mode::local:
                // The one terminal is the door's input, output and controlling terminal, and
                // PORT:0 replaces the PORT:1 set above, so the caller's side reads the console.
                launch.descriptors = {{heldLine_.get(), 0}, {heldLine_.get(), 1}};
                launch.controllingTerminal = 0;
                launch.arguments = {"PORT:0", "TIME:30"};
                break;
            case Mode::remote:
                // The door is given only the path and opens the line itself. The other remote
                // modes keep PORT:1 as well and differ in their descriptors.
                launch.environment = {{"ZORVA_COM1", line.slavePath()}};
                break;
            // Two pseudo-terminals: the line goes by path, the console by descriptors 0 and 1. The
            // console's master gets a reader of its own, so `caller_` sees the line alone.
            case Mode::remoteWithConsole: {
                PseudoTerminal console = boardTerminal();
                heldConsole_ = console.openSlave();
                console_ = Caller(console.takeMaster());
                launch.descriptors = {{heldConsole_.get(), 0}, {heldConsole_.get(), 1}};
                launch.controllingTerminal = 0;
                launch.environment = {{"ZORVA_COM1", line.slavePath()}};
                break;
            }
            case Mode::standardIo:
                // The same descriptors as in local mode, but with PORT:1 and without a controlling
                // terminal: here they carry the caller's line.
                launch.descriptors = {{heldLine_.get(), 0}, {heldLine_.get(), 1}};
                launch.environment = {{"ZORVA_COM1", "stdio"}};
                break;
        }
        caller_ = Caller(line.takeMaster());
        door_ = std::make_unique<Process>(launch);
    }

    // `at` is written whether or not the prompt came, so it means something only when the result
    // is true.
    bool toAnyKey(Clock::time_point* at = nullptr) {
        const bool reached = caller_.expect(anyKeyText, Seconds(5.0));
        if (at != nullptr) *at = caller_.arrivedAt();
        return reached;
    }
    // The space answers the any-key wait; without it the door would not go on to the main prompt.
    bool toMainPrompt() {
        if (!toAnyKey()) return false;
        type(" ");
        return caller_.expect(mainPromptEnd, Seconds(5.0));
    }
    void type(std::string_view bytes) { caller_.send(bytes); }
    // Reads the console too where there is one. Left unread, its pseudo-terminal could fill up and
    // block the door in a write, which would spoil the figures of the line.
    void drain(double seconds) {
        caller_.drain(Seconds(seconds));
        if (console_.connected()) console_.drain();
    }
    Caller& caller() { return caller_; }
    Process& door() { return *door_; }
    Mode mode() const { return mode_; }

private:
    Mode mode_;
    // The slaves are held for the whole run (see harness.h).
    Fd heldLine_;
    Fd heldConsole_;
    Caller caller_;
    Caller console_;
    // Declared last, so it is destroyed first, while the held slaves and both readers still exist.
    std::unique_ptr<Process> door_;
};

// --- waiting at a prompt ------------------------------------------------------------

struct IdleFigure {
    Mode mode;
    bool atMainPrompt;
    bool reached = false;
    double cpuPercent = 0;
    // Stays -1 when the kernel gives no scheduler figure; run() then leaves the "ran" part out of
    // the row.
    double scheduledMilliseconds = -1;
    double wakeupsPerSecond = 0;
    long highWaterKilobytes = 0;
    std::size_t bytesWhileIdle = 0;
};

// Starts eight doors, four modes at each of two prompts, then takes the use of each process before
// and after one common wait. `sessions`, `figures`, `before` and `sizes` share one index, so a
// session whose prompt did not come still keeps its place in all four.
std::vector<IdleFigure> measureIdle(const Installation& installation) {
    const Mode modes[] = {Mode::local, Mode::remote, Mode::remoteWithConsole, Mode::standardIo};
    std::vector<std::unique_ptr<Session>> sessions;
    std::vector<IdleFigure> figures;
    for (const bool atMain : {true, false}) {
        for (const Mode mode : modes) {
            sessions.push_back(std::make_unique<Session>(installation, mode));
            IdleFigure figure{mode, atMain};
            figure.reached = atMain ? sessions.back()->toMainPrompt() : sessions.back()->toAnyKey();
            figures.push_back(figure);
        }
    }
    // All sessions wait at once; each has a core of its own to spare.
    for (auto& session : sessions) session->drain(0.05);
    // Taken only after every prompt has been waited for and drained, so the differences below
    // leave out start-up and screen output.
    std::vector<ProcessUse> before;
    for (auto& session : sessions) before.push_back(processUse(session->door().pid()));
    const auto start = Clock::now();
    std::vector<std::size_t> sizes;
    for (auto& session : sessions) sizes.push_back(session->caller().received().size());
    // Reading ten times a second keeps the terminals empty and lets output sent during the wait
    // show up as growth of the received text.
    while (millisecondsBetween(start, Clock::now()) < idleSeconds * 1000.0) {
        for (auto& session : sessions) session->drain(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Measured rather than taken as 10 s, because the last sleep and the drains run past the end
    // of the window.
    const double wall = millisecondsBetween(start, Clock::now()) / 1000.0;
    for (std::size_t n = 0; n < sessions.size(); ++n) {
        const ProcessUse after = processUse(sessions[n]->door().pid());
        IdleFigure& figure = figures[n];
        // Without both readings there is no difference to take, for instance when the door has
        // ended during the wait. Clearing `reached` makes run() report the row as failed.
        if (!after.valid || !before[n].valid) {
            figure.reached = false;
            continue;
        }
        // For example, 0.03 s of processor time in a wait of 10.0 s is 0.30 %, under the limit of
        // 1 %.
        figure.cpuPercent = (after.cpuSeconds - before[n].cpuSeconds) / wall * 100.0;
        if (after.scheduledSeconds >= 0) {
            figure.scheduledMilliseconds = (after.scheduledSeconds - before[n].scheduledSeconds) * 1000.0;
        }
        // A process that blocks gives up the processor voluntarily, so each return to a wait
        // counts once: 10 switches in 10.0 s are 1.00 per second, which just passes.
        figure.wakeupsPerSecond =
            static_cast<double>(after.voluntarySwitches - before[n].voluntarySwitches) / wall;
        figure.highWaterKilobytes = after.highWaterKilobytes;
        figure.bytesWhileIdle = sessions[n]->caller().received().size() - sizes[n];
    }
    // All doors get the signal before the first is waited for, so they end side by side and the
    // waits overlap.
    for (auto& session : sessions) session->door().signal(SIGTERM);
    for (auto& session : sessions) session->door().waitForExit(Seconds(6.0));
    return figures;
}

// --- echo -----------------------------------------------------------------------------

struct EchoFigures {
    // Set only at the end of measureEcho, so a return on a missing echo leaves it false and run()
    // does not use the partial figures.
    bool ok = false;
    std::vector<double> letters;     // microseconds
    std::vector<double> rubouts;
    std::vector<double> afterPause;
};

// The clock is read before the key is written, so the figure covers the way to the door and back.
// The echo has to be the next thing received; if it does not come, no figure is added.
bool echoOnce(Session& session, std::string_view key, std::string_view echo, std::vector<double>& into) {
    Caller& caller = session.caller();
    const auto sent = Clock::now();
    session.type(key);
    if (!caller.expectNext(echo, Seconds(2.0))) return false;
    into.push_back(microsecondsBetween(sent, caller.arrivedAt()));
    return true;
}

EchoFigures measureEcho(const Installation& installation, Mode mode) {
    EchoFigures figures;
    Session session(installation, mode);
    if (!session.toMainPrompt()) return figures;
    session.drain(0.1);
    // Passes over the screens already received, so that a letter in their text cannot be taken for
    // the first echo.
    session.caller().skipReceived();
    const std::string rubout = "\b \b";
    // Each letter is rubbed out before the next, so the input line never grows beyond one
    // character in all 2000 pairs.
    for (int n = 0; n < echoPairs; ++n) {
        if (!echoOnce(session, "a", "a", figures.letters)) return figures;
        if (!echoOnce(session, "\b", rubout, figures.rubouts)) return figures;
        ::usleep(100);
    }
    // Keys typed at a human pace: the door has gone back to its wait, and
    // some of its waits have run out their tick in between.
    std::mt19937 random(7);
    // Pauses of 0 to 60,000 microseconds, drawn from a generator with a fixed seed so that each
    // run asks for the same ones.
    std::uniform_int_distribution<int> pause(0, 60000);
    for (int n = 0; n < pacedEchoes; ++n) {
        ::usleep(static_cast<useconds_t>(pause(random)));
        if (!echoOnce(session, "z", "z", figures.afterPause)) return figures;
        // This rubout follows its letter without a pause, so its time does not belong to the paced
        // figures and is dropped.
        std::vector<double> ignored;
        if (!echoOnce(session, "\b", rubout, ignored)) return figures;
    }
    figures.ok = true;
    session.door().kill();
    return figures;
}

// --- logo against cat ----------------------------------------------------------------------

struct StreamRun {
    bool ok = false;
    double totalMilliseconds = 0;   // from the start of the process to the last line read
    double streamMilliseconds = 0;  // from the first byte to the last line read
};

// Raw 8-bit mode on a terminal, as a door sets its line.
void makeRaw(int fd) {
    // Matters for cat, which sets no mode itself: with the terminal's usual output processing each
    // LF would become CR LF, and the received text would no longer equal the logo.
    termios mode{};
    if (::tcgetattr(fd, &mode) != 0) return;
    ::cfmakeraw(&mode);
    ::tcsetattr(fd, TCSANOW, &mode);
}

// The yardstick for the door: the same file, read by the same kind of caller from the same kind of
// terminal, with no work in between but copying.
StreamRun catRun(const Installation& installation) {
    StreamRun run;
    PseudoTerminal line = boardTerminal();
    const Fd slave = line.openSlave();
    makeRaw(slave.get());
    Caller reader(line.takeMaster());
    Launch launch;
    launch.program = "cat";
    launch.arguments = {(installation.path() / "LOGO.TXT").string()};
    launch.descriptors = {{slave.get(), 1}};
    Process cat(launch);
    if (!reader.expect(logoFirstBytes, Seconds(5.0))) return run;
    // Kept before the next expect, which moves the arrival time on to the logo's end.
    const Clock::time_point first = reader.arrivedAt();
    if (!reader.expect(logoEnd, Seconds(20.0))) return run;
    const Clock::time_point last = reader.arrivedAt();
    cat.waitForExit(Seconds(5.0));
    // Finding the last line is not enough: the whole logo has to be there in one piece, or the
    // time does not count.
    run.ok = reader.received().find(installation.logo()) != std::string::npos;
    run.totalMilliseconds = millisecondsBetween(cat.startedAt(), last);
    run.streamMilliseconds = millisecondsBetween(first, last);
    return run;
}

// Times the door in plain remote mode from the start of its process, as catRun does with cat, so
// start-up is part of the total on both sides.
StreamRun doorRun(const Installation& installation) {
    StreamRun run;
    Session session(installation, Mode::remote);
    Caller& reader = session.caller();
    // The logo's first line marks the first byte of the logo itself.
    if (!reader.expect(logoFirstBytes, Seconds(5.0))) return run;
    const Clock::time_point first = reader.arrivedAt();
    if (!reader.expect(logoEnd, Seconds(20.0))) return run;
    const Clock::time_point last = reader.arrivedAt();
    // Every line arrived, in order and whole.
    run.ok = reader.received().find(installation.logo()) != std::string::npos;
    run.totalMilliseconds = millisecondsBetween(session.door().startedAt(), last);
    run.streamMilliseconds = millisecondsBetween(first, last);
    // The door would now wait at its prompt for a key that nobody types, so it is ended here; the
    // times have been taken.
    session.door().kill();
    return run;
}

// --- start-up --------------------------------------------------------------------------------

double startUpMilliseconds(const Installation& installation, Mode mode) {
    // A new door for each figure, timed until the prompt has reached the caller. The result is -1
    // when it does not come.
    Session session(installation, mode);
    Clock::time_point at{};
    if (!session.toAnyKey(&at)) return -1;
    const double figure = millisecondsBetween(session.door().startedAt(), at);
    session.door().kill();
    return figure;
}

std::string micro(double value) { return fixed(value, 0) + " us"; }

// Runs the chosen parts and prints one table. Missed targets show in the table and in the closing
// line, not in the exit status, which is 0 once the table is out.
int run() {
    std::cout << "zorva_bench_line: " << zorvaBinary << "\n(about 25 seconds)" << std::endl;
    Table table("ZORVA on a line: waiting, echo, output, start-up, memory");

    // Waiting at a prompt, and the memory the door holds while it waits.
    if (part("idle")) {
        const Installation installation("");
        const auto figures = measureIdle(installation);
        long highWater = 0;
        for (const auto& figure : figures) {
            const std::string where = std::string(figure.atMainPrompt ? "main prompt" : "any-key wait") + ", " +
                                      modeName(figure.mode);
            // One failing row stands for the whole session, since neither its processor time nor
            // its wake-ups mean anything.
            if (!figure.reached) {
                table.add("Idle CPU, " + where, "prompt not reached", "< 1 %", false);
                continue;
            }
            std::string measured = fixed(figure.cpuPercent, 2) + " %";
            if (figure.scheduledMilliseconds >= 0) measured += " (ran " + fixed(figure.scheduledMilliseconds, 1) + " ms)";
            if (figure.bytesWhileIdle != 0) measured += ", " + std::to_string(figure.bytesWhileIdle) + " bytes sent";
            table.add("Idle CPU over " + fixed(idleSeconds, 0) + " s, " + where, measured, "< 1 %",
                      figure.cpuPercent < 1.0);
            table.add("Idle wake-ups, " + where, fixed(figure.wakeupsPerSecond, 2) + " per second", "<= 1 per second",
                      figure.wakeupsPerSecond <= 1.0);
            highWater = std::max(highWater, figure.highWaterKilobytes);
        }
        // A loop of its own puts the memory rows after all idle rows, and takes only the doors
        // that went on to the main prompt. The verdict uses kilobytes, not the rounded text: 8191
        // KB prints as 8.00 MB and still passes.
        for (const auto& figure : figures) {
            if (!figure.reached || !figure.atMainPrompt) continue;
            table.add(std::string("Resident memory (VmHWM), ") + modeName(figure.mode),
                      fixed(static_cast<double>(figure.highWaterKilobytes) / 1024.0, 2) + " MB", "< 8 MB",
                      figure.highWaterKilobytes < 8 * 1024);
        }
    }

    // The echo of a typed key.
    if (part("echo")) {
        const Installation installation("");
        for (const Mode mode : {Mode::remote, Mode::local}) {
            const EchoFigures echo = measureEcho(installation, mode);
            const std::string where = modeName(mode);
            if (!echo.ok) {
                table.add("Echo, " + where, "no echo within 2 s", "median < 1000 us", false);
                continue;
            }
            const double letter = median(echo.letters);
            const double rubout = median(echo.rubouts);
            const double paced = median(echo.afterPause);
            table.add("Echo of a letter, median of " + std::to_string(echo.letters.size()) + ", " + where,
                      micro(letter) + " (p99 " + micro(percentile(echo.letters, 99)) + ")", "< 1000 us",
                      letter < 1000);
            table.add("Echo of BS (rubout), median of " + std::to_string(echo.rubouts.size()) + ", " + where,
                      micro(rubout) + " (p99 " + micro(percentile(echo.rubouts, 99)) + ")", "< 1000 us",
                      rubout < 1000);
            // Shows the largest value rather than p99: by the nearest rank, the 99th percentile of
            // 60 figures is already the 60th.
            table.add("Echo after 0-60 ms pauses, median of " + std::to_string(echo.afterPause.size()) + ", " + where,
                      micro(paced) + " (max " + micro(percentile(echo.afterPause, 100)) + ")", "< 1000 us",
                      paced < 1000);
        }
    }

    // A long logo against cat on the same kind of line.
    if (part("logo")) {
        const std::string logo = logoText();
        const Installation installation(logo);
        std::vector<double> catTotal, catStream, doorTotal, doorStream;
        bool ok = true;
        // cat and the door take turns, so a change in the machine's load during the runs touches
        // both. The first run that fails ends the loop, and its times are not used.
        for (int n = 0; n < logoRuns && ok; ++n) {
            const StreamRun c = catRun(installation);
            const StreamRun d = doorRun(installation);
            ok = c.ok && d.ok;
            catTotal.push_back(c.totalMilliseconds);
            catStream.push_back(c.streamMilliseconds);
            doorTotal.push_back(d.totalMilliseconds);
            doorStream.push_back(d.streamMilliseconds);
        }
        if (!ok) {
            table.add("Logo of 5,000 lines vs cat", "the logo did not arrive whole", ">= 0.90 x", false);
        } else {
            const double megabytes = static_cast<double>(logo.size()) / 1e6;
            const double c = median(catTotal);
            const double d = median(doorTotal);
            table.note("cat, " + std::to_string(logo.size()) + " bytes to a pty, start to last line (median of " +
                           std::to_string(logoRuns) + ")",
                       fixed(c, 2) + " ms, " + fixed(megabytes / (c / 1000.0), 1) + " MB/s");
            table.note("door logo, remote, start to last line (median of " + std::to_string(logoRuns) + ")",
                       fixed(d, 2) + " ms, " + fixed(megabytes / (d / 1000.0), 1) + " MB/s");
            table.note("  first to last byte: cat / door",
                       fixed(median(catStream), 2) + " ms / " + fixed(median(doorStream), 2) + " ms");
            // Times are divided the other way round to compare speeds: 9.5 ms for cat and 10 ms
            // for the door give 0.95, which passes.
            table.add("Logo speed relative to cat (cat time / door time)", fixed(c / d, 2) + " x", ">= 0.90 x",
                      c / d >= 0.9);
        }
    }

    // Start-up to the first prompt with an empty logo.
    if (part("start")) {
        const Installation installation("");
        for (const Mode mode : {Mode::local, Mode::remote}) {
            std::vector<double> times;
            for (int n = 0; n < startRuns; ++n) {
                const double t = startUpMilliseconds(installation, mode);
                // One missing prompt ends the series. The count then falls short of startRuns, and
                // the mode gets a failing row instead of a median of fewer figures.
                if (t < 0) break;
                times.push_back(t);
            }
            const std::string where = modeName(mode);
            if (times.size() != static_cast<std::size_t>(startRuns)) {
                table.add("Start-up to the any-key prompt, " + where, "prompt not reached", "< 20 ms", false);
                continue;
            }
            const double m = median(times);
            table.add("Start-up to the any-key prompt, median of " + std::to_string(startRuns) + ", " + where,
                      fixed(m, 2) + " ms (max " + fixed(percentile(times, 100), 2) + " ms)", "< 20 ms", m < 20.0);
        }
    }

    table.print();
    std::cout << (table.allPassed() ? "All line targets met." : "Some line targets missed.") << std::endl;
    return 0;
}

}  // namespace
}  // namespace zorva::bench

int main(int argc, char** argv) {
    zorva::bench::zorvaBinary = ZORVA_BINARY;
    for (int n = 1; n < argc; ++n) {
        const std::string word = argv[n];
        // When --only is the last word it has no value to take, so it falls through to the usage
        // message and exit status 2. Of several paths the last one counts.
        if (word == "--only" && n + 1 < argc) {
            zorva::bench::only = argv[++n];
        } else if (word.rfind("--", 0) == 0) {
            std::cerr << "usage: zorva_bench_line [--only idle|echo|logo|start] [path of zorva]\n";
            return 2;
        } else {
            zorva::bench::zorvaBinary = word;
        }
    }
    // The door runs in its installation directory.
    zorva::bench::zorvaBinary = std::filesystem::absolute(zorva::bench::zorvaBinary).string();
    // Checked once before any door is started, so a wrong path gives one plain message instead of
    // a failure in each part.
    if (::access(zorva::bench::zorvaBinary.c_str(), X_OK) != 0) {
        std::cerr << "zorva_bench_line: cannot run " << zorva::bench::zorvaBinary << '\n';
        return 1;
    }
    try {
        return zorva::bench::run();
    } catch (const std::exception& problem) {
        std::cerr << "zorva_bench_line: " << problem.what() << '\n';
        return 1;
    }
}
