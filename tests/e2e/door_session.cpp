/*
 * Runs the door binary in a throwaway installation and plays its caller. Constructing a
 * DoorSession writes the files, joins a caller to the chosen kind of line and launches the door.
 * The screen helpers then take that caller from prompt to prompt, sending a key only once the
 * expected text has come, so they must be called in screen order. A shell script in place of the
 * protocol driver leaves notes in the records directory, which the download helpers read back.
 * finish() waits for the exit while it drains the caller, after which the log and the console hold
 * the whole session.
 */
#include "e2e/door_session.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

// POSIX leaves the declaration of this variable to the program; the constructor walks it to find
// what to unset for the door.
extern char** environ;

namespace zorva::testing::e2e {

// The count is the last number that can be chosen, so three matches give "1....3, ". Callers wait
// for this exact text and must know how many matches their keyword has.
std::string listPrompt(int count) {
    return "\r\n1...." + std::to_string(count) + ", [P]revious, [N]ext, [Q]uit, [!]Bye? ";
}

// One-digit numbers get a leading zero: 3 gives "Book 03 on the shelf", 22 stays as it is.
std::string bookTitle(int record) {
    const std::string number = (record < 10 ? "0" : "") + std::to_string(record);
    return "Book " + number + " on the shelf";
}

std::string longItemLine(int line) {
    return "Line " + std::string(line < 10 ? "0" : "") + std::to_string(line) + " of the long item";
}

// The result is the same on each call, which lets smallAnnouncement take the size from here: 33
// bytes of header, 631 of text lines and 8 * 256 = 2048 of byte values make 2712.
std::string smallFileBytes() {
    std::string bytes = "SMALL\r\nA small file to download\r\n";
    for (int line = 1; line <= 20; ++line) bytes += "Text line " + std::to_string(line) + " of the small file\r\n";
    for (int round = 0; round < 8; ++round) {
        // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop
        // would not end.
        for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(static_cast<unsigned char>(value)));
    }
    return bytes;
}

// Paths the door reads from its files are in DOS form with backslashes, while the files themselves
// are created with the host's slashes. The two spellings of a path have to be kept in step.
void writeInstallation(const fs::path& root, const InstallationOptions& options) {
    std::vector<std::string> configuration = {
        "; The installation of the end-to-end tests",
        "BANNER The Test Archive",
        "LOGFILE ZORVA",
        "LOGO LOGO.TXT",
        "TIMEOUT 300",
        "LANGUAGE ENGLISH",
    };
    if (!options.dszPath.empty()) configuration.push_back("DSZPATH " + options.dszPath);
    if (!options.handshake.empty()) configuration.push_back("HANDSHAKE " + options.handshake);
    writeDosFile(root / "ZORVA.CFG", configuration);
    writeFile(root / "ENGLISH.CMD", englishLanguage({"DB\\BOOKS " + booksDescription, "DB\\TOOLS Tools of the trade"}));
    writeDosFile(root / "LOGO.TXT", options.logo);
    writeDosFile(root / "HELP.TXT", {"HELP", "How to use the archive", "Type + for the databases."});

    std::vector<std::string> index;
    for (int record = 1; record <= 22; ++record) {
        // Adding 100 and dropping the first digit pads to two places: record 7 becomes "107", then
        // "07", and the file is B07.TXT.
        const std::string file = "B" + std::to_string(100 + record).substr(1) + ".TXT";
        // The index takes three lines for each record: file, keywords, title. A line too few or
        // too many would shift all the records after it.
        index.insert(index.end(), {file, "BOOK N" + std::to_string(record), bookTitle(record)});
        writeDosFile(root / "DB/BOOKS" / file, {"B", bookTitle(record), "A plain book."});
    }
    index.insert(index.end(), {"SHELF\\LONG.TXT", "BOOK LONG", "A long item to page through"});
    index.insert(index.end(), {"SMALL.BIN", "BOOK SMALL", "A small file to download"});
    index.insert(index.end(), {oddFileName, "BOOK ODD", "A file with an odd name"});
    writeDosFile(root / "DB/BOOKS/ZORVA.IDX", index);

    std::vector<std::string> longItem = {"LONG", "The long item"};
    for (int line = 1; line <= 30; ++line) longItem.push_back(longItemLine(line));
    writeDosFile(root / "DB/BOOKS/SHELF/LONG.TXT", longItem);
    // The date is set after the file is written, since writing gives it the current time.
    setLocalDate(root / "DB/BOOKS/SHELF/LONG.TXT", 2001, 3, 5);
    writeFile(root / "DB/BOOKS/SMALL.BIN", smallFileBytes());
    writeDosFile(root / "DB/BOOKS" / oddFileName, {"ODD", "An odd name", "Nothing else."});

    writeDosFile(root / "DB/TOOLS/ZORVA.IDX",
                 {"HAMMER.TXT", "TOOL HAMMER", "The hammer", "CHEESE.TXT", cheeseKeyword, cheeseTitle});
    writeDosFile(root / "DB/TOOLS/CHEESE.TXT", cheeseText);
    writeDosFile(root / "DB/TOOLS/HAMMER.TXT", {"HAMMER", "The hammer", "Hit the nail."});
}

// The records path stands in single quotes in the script, so it may hold spaces but no single
// quote. The text of `behaviour` goes in unquoted, as shell code, and runs last.
void writeFakeDriver(const fs::path& script, const fs::path& records, const std::string& behaviour) {
    const std::string dir = "'" + records.string() + "'";
    // The links are read through $$, which stays the script's own process id inside $(...);
    // /proc/self would name readlink, whose output is the substitution's pipe. The process id is
    // written last and renamed into place, so whoever sees the file "pid" finds it complete and
    // the other notes already there.
    writeFile(script, "#!/bin/sh\n"
                      "records=" + dir + "\n"
                      "for argument in \"$@\"; do printf '[%s]\\n' \"$argument\"; done > \"$records/arguments\"\n"
                      "input=$(readlink /proc/$$/fd/0)\n"
                      "output=$(readlink /proc/$$/fd/1)\n"
                      "printf '%s\\n' \"$input\" > \"$records/input\"\n"
                      "printf '%s\\n' \"$output\" > \"$records/output\"\n"
                      "echo $$ > \"$records/pid.part\" && mv \"$records/pid.part\" \"$records/pid\"\n" +
                          behaviour + "\n");
    // Without the execute bits the script could not be started as a program; `replace` sets the
    // mode to exactly 0750, whatever the umask left.
    fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                    fs::perm_options::replace);
}

// A 9 in the shape cannot ask for a literal 9. The length check comes first, so the loop does not
// read past the end of a short text, and anything after the shape is ignored.
bool fitsShape(std::string_view text, std::string_view shape) {
    if (text.size() < shape.size()) return false;
    for (std::size_t n = 0; n < shape.size(); ++n) {
        const auto byte = static_cast<unsigned char>(text[n]);
        if (shape[n] == '9' ? (byte < '0' || byte > '9') : byte != static_cast<unsigned char>(shape[n])) return false;
    }
    return true;
}

// The switch has no default, so a compiler that checks enumerations can point out a new Line
// without a name; "?" is left for values outside the enumeration.
const char* lineName(Line line) {
    switch (line) {
        case Line::pseudoTerminal: return "a pseudo-terminal by path";
        case Line::stdio: return "stdio on a pseudo-terminal";
        case Line::inheritedTerminal: return "fd:3, a pseudo-terminal";
        case Line::inheritedSocket: return "fd:3, a TCP socket";
        case Line::telnetSocket: return "telnet:fd:3, a TCP socket";
        case Line::local: return "local console on a pseudo-terminal";
        case Line::hostConnection: return "tcp:, a connection to the host's listener";
    }
    return "?";
}

int noDelay(int socket) {
    int value = -1;
    socklen_t length = sizeof value;
    if (::getsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &value, &length) != 0) return -1;
    return value;
}

// The order matters: the files come first, then the line, then a note of the line's state as the
// test found it, and only then the start. The descriptors in `launch` are plain numbers, so the Fd
// members behind them must stay open until the process has been created.
DoorSession::DoorSession(SessionOptions options) : options_(std::move(options)) {
    installation_ = dir_.path() / "BBS";
    records_ = dir_.path() / "records";
    fs::create_directories(records_);
    writeInstallation(installation_, options_.installation);
    writeFakeDriver(installation_ / "DRIVERS/FAKEDSZ", records_, options_.driverBehaviour);
    // The driver is already in place here, so the hook can change or replace it as well as the
    // installation's files.
    if (options_.changeInstallation) options_.changeInstallation(installation_);

    Launch launch;
    launch.program = options_.program;
    launch.arguments = options_.arguments;
    launch.directory = installation_;
    launch.standardOutput = dir_.path() / "console.out";
    launch.standardError = dir_.path() / "console.err";
    // The door sees none of the test's own settings but its end pause.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        // The '=' belongs to the second comparison: without it a longer name that merely begins
        // with ZORVA_END_PAUSE would also be left in the environment.
        if (variable.rfind("ZORVA_", 0) == 0 && variable.rfind("ZORVA_END_PAUSE=", 0) != 0) {
            launch.unset.push_back(variable.substr(0, variable.find('=')));
        }
    }
    // Nor where a host of the test's own says its caller is (a developer
    // who runs the tests over SSH).
    for (const char* variable : {"SSH_CONNECTION", "SSH_CLIENT", "SSH_TTY", "REMOTE_ADDR", "REMOTE_PORT"}) {
        launch.unset.emplace_back(variable);
    }
    launch.environment = options_.environment;
    std::string lineValue;
    switch (options_.line) {
        case Line::pseudoTerminal: {
            // On a line by path the test keeps no descriptor of the door's end. lineCopy_ stays
            // closed, so the found flags and settings keep their initial values and lineIdentity()
            // answers with the path.
            if (options_.callerOnTerminal) {
                pair_ = std::make_unique<PseudoTerminalPair>();
                linePath_ = pair_->doorPath();
                lineValue = linePath_;
                caller_ = Caller(pair_->openCallerEnd());
                break;
            }
            PseudoTerminal pty;
            linePath_ = pty.slavePath();
            lineValue = linePath_;
            // The master moves into the caller, which outlives the local `pty`; the door opens the
            // other end itself, by its path.
            caller_ = Caller(pty.takeMaster());
            break;
        }
        // These three lines differ only in the descriptor numbers the door finds the terminal on,
        // and in what it is told about them.
        case Line::stdio:
        case Line::local:
        case Line::inheritedTerminal: {
            if (options_.callerOnTerminal) {
                pair_ = std::make_unique<PseudoTerminalPair>();
                linePath_ = pair_->doorPath();
                lineCopy_ = pair_->openDoorEnd();
                caller_ = Caller(pair_->openCallerEnd());
            } else {
                PseudoTerminal pty;
                linePath_ = pty.slavePath();
                lineCopy_ = pty.openSlave();
                caller_ = Caller(pty.takeMaster());
            }
            if (options_.line == Line::inheritedTerminal) {
                launch.descriptors = {{lineCopy_.get(), 3}};
                lineValue = "fd:3";
            } else {
                // Input and output are the same open file, so status flags set through one of them
                // show on the other and on the test's own copy.
                launch.descriptors = {{lineCopy_.get(), 0}, {lineCopy_.get(), 1}};
                if (options_.errorsOnLine) launch.descriptors.emplace_back(lineCopy_.get(), 2);
                launch.controllingTerminal = 0;
                // The local line takes this value too, but the variable that would carry it is
                // left out for that line below.
                lineValue = "stdio";
            }
            break;
        }
        case Line::inheritedSocket: {
            LoopbackConnection connection = connectLoopback();
            // The sizes are set before the door starts, so they hold from its first byte.
            if (options_.socketBuffers > 0) {
                const int bytes = options_.socketBuffers;
                ::setsockopt(connection.caller.get(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
                ::setsockopt(connection.door.get(), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
            }
            lineCopy_ = std::move(connection.door);
            caller_ = Caller(std::move(connection.caller));
            launch.descriptors = {{lineCopy_.get(), 3}};
            lineValue = "fd:3";
            break;
        }
        case Line::hostConnection: {
            // The listener has to exist before the launch: its port goes into the door's
            // environment, and the door may connect at once.
            host_ = std::make_unique<LoopbackListener>();
            hostsTerminal_ = std::make_unique<PseudoTerminal>();
            lineCopy_ = hostsTerminal_->openSlave();
            launch.descriptors = {{lineCopy_.get(), 0}, {lineCopy_.get(), 1}, {lineCopy_.get(), 2}};
            launch.controllingTerminal = 0;
            lineValue = "tcp:127.0.0.1:" + std::to_string(host_->port());
            break;
        }
        case Line::telnetSocket: {
            LoopbackConnection connection = connectLoopback();
            lineCopy_ = std::move(connection.door);
            // The telnet client holds the network end of the connection and the caller talks to
            // the client, so the caller's end must be taken from it after it is built.
            telnet_ = std::make_unique<TelnetClient>(std::move(connection.caller), options_.telnetClient);
            caller_ = Caller(telnet_->takeCallerEnd());
            launch.descriptors = {{lineCopy_.get(), 3}};
            lineValue = "telnet:fd:3";
            break;
        }
    }
    // The other kinds of line ignore consoleOnTerminal.
    if (options_.consoleOnTerminal && options_.line == Line::pseudoTerminal) {
        PseudoTerminal console;
        consoleCopy_ = console.openSlave();
        // The settings are read before the door runs, so a test can compare them with what the
        // door leaves behind.
        foundConsoleSettings_ = terminalSettings(consoleCopy_.get());
        sysop_ = Caller(console.takeMaster());
        launch.descriptors = {{consoleCopy_.get(), 0}, {consoleCopy_.get(), 1}};
        launch.controllingTerminal = 0;
    }
    // The test's own value replaces whatever the line gave, though it is still not passed on for
    // Line::local.
    if (options_.lineValue) lineValue = *options_.lineValue;
    if (options_.line != Line::local) {
        // The number comes from linePort alone: with 2 the door gets ZORVA_COM2. It is not derived
        // from the PORT: argument, so a test that changes one has to change the other.
        launch.environment.emplace_back("ZORVA_COM" + std::to_string(options_.linePort), lineValue);
    }
    // This must come before the start, because the door shares this open file and can change its
    // flags and modes. On a terminal the settings are noted, on a socket TCP_NODELAY.
    if (lineCopy_.open()) {
        foundFlags_ = ::fcntl(lineCopy_.get(), F_GETFL);
        if (onTerminal(options_.line)) foundSettings_ = terminalSettings(lineCopy_.get());
        else foundNoDelay_ = noDelay(lineCopy_.get());
    }
    door_ = std::make_unique<Process>(launch);
    if (host_) {
        // The host's terminal is the door's console, not the line: what
        // the door shows there is the console's copy, and the caller is on
        // the connection.
        lineCopy_.reset();
        sysop_ = Caller(hostsTerminal_->takeMaster());
        // The wait ends after `patience`; if no door has connected by then, caller_ stays as it
        // was default-constructed.
        if (Fd connection = host_->accept(patience); connection.open()) caller_ = Caller(std::move(connection));
    }
}

// On a host connection both the copy and the path are empty by now, so the answer is an empty
// string.
std::string DoorSession::lineIdentity() const {
    return lineCopy_.open() ? descriptorIdentity(lineCopy_.get()) : linePath_;
}

// With a terminal for the console this gives only what has been read from it so far; finish()
// drains it to the end.
std::string DoorSession::console() const {
    return sysop_.connected() ? sysop_.received() : readFile(dir_.path() / "console.out");
}

std::string DoorSession::errors() const { return readFile(dir_.path() / "console.err"); }

fs::path DoorSession::logFile() const {
    // The log is named by the PORT: value as the door reads it, in capitals.
    std::string port = "0";
    // A node number given by the test wins over any PORT: argument.
    if (!options_.logNumber.empty()) return installation_ / ("ZORVA" + options_.logNumber + ".LOG");
    for (std::string argument : options_.arguments) {
        for (char& c : argument) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // The search goes on through all arguments, so the last PORT: counts: "PORT:1" gives
        // ZORVA1.LOG, and with none the name is ZORVA0.LOG.
        if (const auto at = argument.find("PORT:"); at != std::string::npos) port = argument.substr(at + 5);
    }
    return installation_ / ("ZORVA" + port + ".LOG");
}

// An empty log passes the line-end check and gives no events. A failed check is noted but does not
// stop the reading.
std::vector<std::string> DoorSession::logEvents() const {
    const std::string text = readFile(logFile());
    EXPECT_TRUE(text.empty() || text.ends_with("\r\n")) << "the log does not end with CR LF: " << printable(text);
    std::vector<std::string> events;
    for (const auto& line : splitDosLines(text)) {
        // Every session begins with the dated line; the rest are indented.
        const std::string_view shape = events.empty() ? "99-99-9999, 99:99:99 " : "            99:99:99 ";
        // Both shapes are 21 characters long, and the cut at 20 keeps the space before the text,
        // as in " -- Logged off". A malformed first line also counts as an event, so the second is
        // still held to the indented shape.
        if (fitsShape(line, shape)) events.push_back(line.substr(shape.size() - 1));
        else events.push_back("malformed: " + line);
    }
    return events;
}

// Reading during the wait is needed because a door whose output nobody takes would block on a full
// line and not reach its end. The second drain fetches what was written just before the exit. Any
// result but 0, a missing one included, fails the test and is still returned.
std::optional<int> DoorSession::finish(Seconds bound) {
    const auto drain = [this] {
        caller_.drain();
        if (sysop_.connected()) sysop_.drain();
    };
    const auto code = door_->waitForExit(bound, drain);
    drain();
    EXPECT_EQ(code, std::optional<int>(0)) << "standard error: " << errors();
    return code;
}

// The search resumes behind each find, so "aa" stands twice in "aaaa". The piece must not be
// empty, or the position would not advance.
std::size_t occurrences(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (auto at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++count;
    return count;
}

// A failed ASSERT leaves only this function, with the file unchanged; the calling test runs on
// unless it checks for the failure itself.
void replaceInFile(const fs::path& file, const std::string& from, const std::string& to) {
    std::string text = readFile(file);
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from << " in " << file;
    text.replace(at, from.size(), to);
    writeFile(file, text);
}

bool reachMainPrompt(Caller& caller) {
    if (!caller.expect(anyKey)) return false;
    caller.send(" ");
    return caller.expect(mainPrompt);
}

// Replies end in a carriage return, and the first missed prompt stops the road with the later keys
// unsent. The menu's "1" is DB\BOOKS, the first database in the language file. matchCount must be
// exact, since it is part of the prompt waited for.
bool openItem(Caller& caller, const std::string& keyword, int matchCount, int choice) {
    caller.send("+\r");
    if (!caller.expect(menuPrompt)) return false;
    caller.send("1\r");
    if (!caller.expect(keywordPrompt)) return false;
    caller.send(keyword + "\r");
    if (!caller.expect(listPrompt(matchCount))) return false;
    caller.send(std::to_string(choice) + "\r");
    return caller.expect(itemPrompt);
}

bool startDownload(Caller& caller, const std::string& protocol, const std::string& announcement) {
    caller.send("d\r");
    if (!caller.expect(protocolPrompt)) return false;
    caller.send(protocol + "\r");
    return caller.expect(announcement);
}

// The wait for "pid" comes last: once that file is there the driver is running, and the number in
// it is complete enough for std::stoi.
pid_t startSmallDownload(DoorSession& session) {
    Caller& caller = session.caller();
    if (!reachMainPrompt(caller) || !openItem(caller, "small", 1, 1) ||
        !startDownload(caller, "z", smallAnnouncement("Zmodem")) || !waitForFile(session.records() / "pid")) {
        ADD_FAILURE() << "the download did not start";
        return -1;
    }
    return std::stoi(recorded(session, "pid"));
}

bool answerKeyWaitAndLeave(Caller& caller, Seconds bound) {
    // The caller's waits report what they missed.
    if (!caller.expect("\r\n\r\n" + anyKey, bound)) return false;
    // Half a second gives stray bytes of the transfer time to show what they did; sending the key
    // earlier would hide whether they had already answered the wait.
    caller.drain(Seconds(0.5));
    EXPECT_EQ(printable(caller.unexpected()), "") << "the caller's bytes answered the key wait";
    caller.send(" ");
    // The list has one match because the download was opened with a keyword that fits one record.
    // Failures from here on do not change the result, which speaks only of the closing prompt.
    if (caller.expect(listPrompt(1))) {
        caller.send("!\r");
        caller.expect(goodbye);
    }
    return true;
}

std::vector<pid_t> doorsIn(const fs::path& home, const fs::path& binary) {
    std::error_code error;
    // The links in /proc name the resolved file, so the binary's path is resolved too. `home` is
    // compared as given and must hold no symbolic links.
    const fs::path program = fs::canonical(binary, error);
    std::vector<pid_t> doors;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        // Only entries made of digits are processes; /proc also holds names such as "self" and
        // "meminfo".
        if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        std::error_code ignored;
        // A process that ends during the scan, or whose links may not be read, yields an empty
        // path instead of an exception and so does not match `home`.
        if (fs::read_symlink(entry.path() / "exe", ignored) == program &&
            fs::read_symlink(entry.path() / "cwd", ignored) == home) {
            doors.push_back(static_cast<pid_t>(std::stoi(name)));
        }
    }
    return doors;
}

// It looks before it checks the time, so even a bound of zero gets one full scan.
bool noDoorsWithin(const fs::path& home, const fs::path& binary, Seconds bound) {
    const auto until = Clock::now() + bound;
    while (!doorsIn(home, binary).empty()) {
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

std::vector<std::string> recordedArguments(const DoorSession& session) {
    std::vector<std::string> arguments;
    const std::string all = readFile(session.records() / "arguments");
    std::string_view text = all;
    // The view points into `all`, which has to live as long as the loop. The brackets keep an
    // empty argument visible: "[]" comes back as an empty string, while an argument with a line
    // feed in it arrives as two malformed lines.
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string line(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const bool bracketed = line.size() >= 2 && line.front() == '[' && line.back() == ']';
        arguments.push_back(bracketed ? line.substr(1, line.size() - 2) : "malformed: " + line);
    }
    return arguments;
}

std::string recorded(const DoorSession& session, const std::string& name) {
    std::string text = readFile(session.records() / name);
    // Exactly one line feed goes, the one the script's printf or echo added; any before it belong
    // to the value.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

std::vector<fs::path> receiveWithRz(DoorSession& session) {
    return receiveWithRz(session.caller(), session.root(), session.callerOnTerminal());
}

std::vector<fs::path> receiveWithRz(Caller& caller, const fs::path& root, bool callerOnTerminal) {
    std::vector<fs::path> files;
    // The literal is split after \x18 because a hex escape takes every hex digit that follows, and
    // "B00" would be read as part of it.
    if (!caller.expect("rz\r**\x18" "B00")) return files;
    const fs::path received = root / "received";
    // The directory is not emptied, so a second transfer with the same root also returns the files
    // of the first.
    fs::create_directories(received);
    Launch launch;
    launch.program = "/usr/bin/rz";
    launch.directory = received;
    launch.standardError = root / "rz.err";
    if (callerOnTerminal) {
        // The terminal program hands its line to the receiver and reads it
        // again once the receiver has ended: what comes then is the screen.
        launch.descriptors = {{caller.descriptor(), 0}, {caller.descriptor(), 1}};
        Process receiver(launch);
        EXPECT_EQ(receiver.waitForExit(Seconds(60)), std::optional<int>(0)) << readFile(root / "rz.err");
        caller.skipReceived();
    } else {
        int toReceiver[2];
        int fromReceiver[2];
        // O_CLOEXEC keeps these ends out of other children, among them doors that parallel tests
        // start at the same moment. A stray copy of a write end would keep the reader from seeing
        // the end of the data.
        if (::pipe2(toReceiver, O_CLOEXEC) != 0 || ::pipe2(fromReceiver, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipes for the receiver";
            return files;
        }
        Fd toReceiverRead(toReceiver[0]), toReceiverWrite(toReceiver[1]);
        Fd fromReceiverRead(fromReceiver[0]), fromReceiverWrite(fromReceiver[1]);
        launch.descriptors = {{toReceiverRead.get(), 0}, {fromReceiverWrite.get(), 1}};
        Process receiver(launch);
        // The test gives up its copies of the receiver's ends once the receiver has its own;
        // otherwise the read from it would not come to an end when it exits.
        toReceiverRead.reset();
        fromReceiverWrite.reset();
        EXPECT_TRUE(caller.relay(receiver, toReceiverWrite.get(), fromReceiverRead.get(), Seconds(60)));
        EXPECT_EQ(receiver.waitForExit(patience), std::optional<int>(0)) << readFile(root / "rz.err");
    }
    // The files come in no particular order, and they are returned even when a check above has
    // failed.
    for (const auto& entry : fs::directory_iterator(received)) files.push_back(entry.path());
    return files;
}

}  // namespace zorva::testing::e2e
