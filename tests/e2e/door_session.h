// One session of the real binary for the end-to-end tests: a small
// installation of its own, the caller on one of the lines a BBS hands a door,
// and the texts of that installation's screens and log.
//
// The installation: ZORVA.CFG with the banner "The Test Archive", the log
// ZORVA<port>.LOG, the protocol driver DRIVERS\FAKEDSZ (a shell script that
// notes how it was started, then does what the test asks), one language
// (ENGLISH.CMD) and two databases. DB\BOOKS holds 25 records, all with the
// keyword BOOK: 22 plain ones, a long item (SHELF\LONG.TXT, keyword LONG, 30
// lines of text, dated 5 March 2001), a small file to download (SMALL.BIN,
// keyword SMALL, text and then every byte value), and an item whose file name
// is full of shell metacharacters (keyword ODD).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <string>
#include <thread>
#include <vector>

#include "support/pty_caller.h"

extern char** environ;

namespace zorva::testing {

namespace e2e {

namespace fs = std::filesystem;

// The grace that BBS software gives a door after SIGHUP or SIGTERM before it
// kills it: the door must be gone within it.
inline constexpr Seconds grace{5.0};

// --- the installation's texts as the caller sees them ------------------------------

inline const std::string logoFirstLine = "=== THE TEST ARCHIVE ===";
inline const std::string programBannerStart = " ZORVA v2.00 of 08/29/89";
inline const std::string banner = std::string(32, ' ') + "The Test Archive\r\n";
inline const std::string anyKey = "Press any key to continue...";
inline const std::string goodbye = "Goodbye from the test archive!";
inline const std::string invalid = "One word only, please.";
inline const std::string mainPrompt = "[?]Help, [!]Bye, [*]Other language, [+]Databases, [@]ANSI? ";
inline const std::string menuPrompt = "1....2, [Q]uit? ";
inline const std::string keywordPrompt = "Keyword to search for, [Q]uit, [!]Bye? ";
inline const std::string itemPrompt = "\r\n[D]ownload, [P]revious, [N]ext, [Q]uit, [!]Bye? ";
inline const std::string protocolPrompt = "[X]modem, [Y]modem, [B]atch-Ymodem, [Z]modem, [Q]uit? ";
inline const std::string endItem = "*** End of item ***";
inline const std::string booksDescription = "Books and reading";

inline std::string listPrompt(int count) {
    return "\r\n1...." + std::to_string(count) + ", [P]revious, [N]ext, [Q]uit, [!]Bye? ";
}

inline std::string bookTitle(int record) {
    const std::string number = (record < 10 ? "0" : "") + std::to_string(record);
    return "Book " + number + " on the shelf";
}

// The file of the record with shell metacharacters: a shell that ran the
// driver's command line would create the PWNED files.
inline const std::string oddFileName = "X;touch PWNED1;$(touch PWNED2)`touch PWNED3`|touch PWNED4&.TXT";

inline std::string longItemLine(int line) {
    return "Line " + std::string(line < 10 ? "0" : "") + std::to_string(line) + " of the long item";
}

// The bytes of SMALL.BIN: two header lines, some text, then every byte
// value (the ones Zmodem must escape among them) several times over.
inline std::string smallFileBytes() {
    std::string bytes = "SMALL\r\nA small file to download\r\n";
    for (int line = 1; line <= 20; ++line) bytes += "Text line " + std::to_string(line) + " of the small file\r\n";
    for (int round = 0; round < 8; ++round) {
        for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<char>(static_cast<unsigned char>(value)));
    }
    return bytes;
}

struct InstallationOptions {
    std::string dszPath = "DRIVERS\\FAKEDSZ";  // empty: no DSZPATH line
    std::string handshake;                      // empty: no HANDSHAKE line
};

inline void writeInstallation(const fs::path& root, const InstallationOptions& options) {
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
    writeDosFile(root / "ENGLISH.CMD",
                 {"HELP Help", "BYE Bye", "OTHER Other language", "SECTION Databases", "DOWNLOAD Download",
                  "PREV Previous", "NEXT Next", "QUIT Quit", "AARRGGHH Something went wrong.", "ENDITEM " + endItem,
                  "GAMEOVER Your time is up.", "GOODBYE " + goodbye, "INVALID " + invalid,
                  "NOTFOUND Nothing was found.", "OOPS There is no such number.", "SLEEP Too long without a key.",
                  "TIMELEFT minutes left", "WHAT Keyword to search for", "WAIT One moment...", "ANYKEY " + anyKey,
                  "NOTHERE This database cannot be opened.", "HELPFILE HELP.TXT",
                  "MONTH JanFebMarAprMayJunJulAugSepOctNovDec", "BASE DB\\BOOKS " + booksDescription,
                  "BASE DB\\TOOLS Tools of the trade"});
    writeDosFile(root / "LOGO.TXT", {logoFirstLine, "A logo of two lines"});
    writeDosFile(root / "HELP.TXT", {"HELP", "How to use the archive", "Type + for the databases."});

    std::vector<std::string> index;
    for (int record = 1; record <= 22; ++record) {
        const std::string file = "B" + std::to_string(100 + record).substr(1) + ".TXT";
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
    setLocalDate(root / "DB/BOOKS/SHELF/LONG.TXT", 2001, 3, 5);
    writeFile(root / "DB/BOOKS/SMALL.BIN", smallFileBytes());
    writeDosFile(root / "DB/BOOKS" / oddFileName, {"ODD", "An odd name", "Nothing else."});

    writeDosFile(root / "DB/TOOLS/ZORVA.IDX", {"HAMMER.TXT", "TOOL HAMMER", "The hammer"});
    writeDosFile(root / "DB/TOOLS/HAMMER.TXT", {"HAMMER", "The hammer", "Hit the nail."});
}

// The stand-in for the protocol driver. It notes its arguments (one per
// line, in brackets), what its standard input and output are, and its
// process id, then runs `behaviour`.
inline void writeFakeDriver(const fs::path& script, const fs::path& records, const std::string& behaviour) {
    const std::string dir = "'" + records.string() + "'";
    writeFile(script, "#!/bin/sh\n"
                      "records=" + dir + "\n"
                      "for argument in \"$@\"; do printf '[%s]\\n' \"$argument\"; done > \"$records/arguments\"\n"
                      "input=$(readlink /proc/$$/fd/0)\n"
                      "output=$(readlink /proc/$$/fd/1)\n"
                      "printf '%s\\n' \"$input\" > \"$records/input\"\n"
                      "printf '%s\\n' \"$output\" > \"$records/output\"\n"
                      "echo $$ > \"$records/pid.part\" && mv \"$records/pid.part\" \"$records/pid\"\n" +
                          behaviour + "\n");
    fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
                    fs::perm_options::replace);
}

// --- the session ------------------------------------------------------------------

// `text` begins with `shape`, where a 9 stands for any digit.
inline bool fitsShape(std::string_view text, std::string_view shape) {
    if (text.size() < shape.size()) return false;
    for (std::size_t n = 0; n < shape.size(); ++n) {
        const auto byte = static_cast<unsigned char>(text[n]);
        if (shape[n] == '9' ? (byte < '0' || byte > '9') : byte != static_cast<unsigned char>(shape[n])) return false;
    }
    return true;
}

// The line the caller is on.
enum class Line {
    pseudoTerminal,     // ZORVA_COM1 names the slave; the caller on the master
    stdio,              // ZORVA_COM1=stdio; standard input and output are the slave
    inheritedTerminal,  // ZORVA_COM1=fd:3; descriptor 3 is the slave
    inheritedSocket,    // ZORVA_COM1=fd:3; descriptor 3 is one end of a loopback TCP connection
    local,              // no line: standard input and output (the console) are the slave
};

inline const char* lineName(Line line) {
    switch (line) {
        case Line::pseudoTerminal: return "a pseudo-terminal by path";
        case Line::stdio: return "stdio on a pseudo-terminal";
        case Line::inheritedTerminal: return "fd:3, a pseudo-terminal";
        case Line::inheritedSocket: return "fd:3, a TCP socket";
        case Line::local: return "local console on a pseudo-terminal";
    }
    return "?";
}

inline bool onTerminal(Line line) { return line != Line::inheritedSocket; }

// TCP_NODELAY of a socket: 0 or 1, or -1 when it cannot be read.
inline int noDelay(int socket) {
    int value = -1;
    socklen_t length = sizeof value;
    if (::getsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &value, &length) != 0) return -1;
    return value;
}

struct SessionOptions {
    Line line = Line::pseudoTerminal;
    std::vector<std::string> arguments = {"PORT:1", "TIME:30"};
    InstallationOptions installation;
    std::string driverBehaviour = "exit 0";
    // Set in the door's environment as ZORVA_COM1 instead of what the line gives.
    std::optional<std::string> lineValue;
};

class DoorSession {
public:
    explicit DoorSession(SessionOptions options = {}) : options_(std::move(options)) {
        installation_ = dir_.path() / "BBS";
        records_ = dir_.path() / "records";
        fs::create_directories(records_);
        writeInstallation(installation_, options_.installation);
        writeFakeDriver(installation_ / "DRIVERS/FAKEDSZ", records_, options_.driverBehaviour);

        Launch launch;
        launch.program = ZORVA_BINARY;
        launch.arguments = options_.arguments;
        launch.directory = installation_;
        launch.standardOutput = dir_.path() / "console.out";
        launch.standardError = dir_.path() / "console.err";
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string variable = *entry;
            if (variable.rfind("ZORVA_", 0) == 0) launch.unset.push_back(variable.substr(0, variable.find('=')));
        }
        std::string lineValue;
        switch (options_.line) {
            case Line::pseudoTerminal: {
                PseudoTerminal pty;
                linePath_ = pty.slavePath();
                lineValue = linePath_;
                caller_ = Caller(pty.takeMaster());
                break;
            }
            case Line::stdio:
            case Line::local:
            case Line::inheritedTerminal: {
                PseudoTerminal pty;
                linePath_ = pty.slavePath();
                lineCopy_ = pty.openSlave();
                caller_ = Caller(pty.takeMaster());
                if (options_.line == Line::inheritedTerminal) {
                    launch.descriptors = {{lineCopy_.get(), 3}};
                    lineValue = "fd:3";
                } else {
                    launch.descriptors = {{lineCopy_.get(), 0}, {lineCopy_.get(), 1}};
                    launch.controllingTerminal = 0;
                    lineValue = "stdio";
                }
                break;
            }
            case Line::inheritedSocket: {
                LoopbackConnection connection = connectLoopback();
                lineCopy_ = std::move(connection.door);
                caller_ = Caller(std::move(connection.caller));
                launch.descriptors = {{lineCopy_.get(), 3}};
                lineValue = "fd:3";
                break;
            }
        }
        if (options_.lineValue) lineValue = *options_.lineValue;
        if (options_.line != Line::local) launch.environment.emplace_back("ZORVA_COM1", lineValue);
        if (lineCopy_.open()) {
            foundFlags_ = ::fcntl(lineCopy_.get(), F_GETFL);
            if (onTerminal(options_.line)) foundSettings_ = terminalSettings(lineCopy_.get());
            else foundNoDelay_ = noDelay(lineCopy_.get());
        }
        door_ = std::make_unique<Process>(launch);
    }

    Caller& caller() { return caller_; }
    Process& door() { return *door_; }
    const fs::path& installation() const { return installation_; }
    const fs::path& records() const { return records_; }
    const fs::path& root() const { return dir_.path(); }
    // The test's own descriptor of the door's line (the same open file), or -1.
    int lineCopy() const { return lineCopy_.get(); }
    int foundFlags() const { return foundFlags_; }
    const std::optional<termios>& foundSettings() const { return foundSettings_; }
    int foundNoDelay() const { return foundNoDelay_; }

    // What the driver's standard input must be: the caller's line.
    std::string lineIdentity() const {
        return lineCopy_.open() ? descriptorIdentity(lineCopy_.get()) : linePath_;
    }

    std::string console() const { return readFile(dir_.path() / "console.out"); }
    std::string errors() const { return readFile(dir_.path() / "console.err"); }
    fs::path logFile() const { return installation_ / (options_.line == Line::local ? "ZORVA0.LOG" : "ZORVA1.LOG"); }

    // The log, each line reduced to what follows its date and time (" -- Logged
    // off"); a line of any other form comes whole, marked "malformed: ".
    std::vector<std::string> logEvents() const {
        const std::string text = readFile(logFile());
        EXPECT_TRUE(text.empty() || text.ends_with("\r\n")) << "the log does not end with CR LF: " << printable(text);
        std::vector<std::string> events;
        for (const auto& line : dosLines(text)) {
            // Every session begins with the dated line; the rest are indented.
            const std::string_view shape = events.empty() ? "99-99-9999, 99:99:99 " : "            99:99:99 ";
            if (fitsShape(line, shape)) events.push_back(line.substr(shape.size() - 1));
            else events.push_back("malformed: " + line);
        }
        return events;
    }

    // Waits for the door's end for at most `bound`, reading what the caller
    // gets meanwhile; every end of the door has the exit code 0.
    std::optional<int> finish(Seconds bound = patience) {
        const auto code = door_->waitForExit(bound, [this] { caller_.drain(); });
        caller_.drain();
        EXPECT_EQ(code, std::optional<int>(0)) << "standard error: " << errors();
        return code;
    }

private:
    SessionOptions options_;
    TempDir dir_;
    fs::path installation_;
    fs::path records_;
    std::string linePath_;
    Fd lineCopy_;
    int foundFlags_ = -1;
    std::optional<termios> foundSettings_;
    int foundNoDelay_ = -1;
    Caller caller_;
    std::unique_ptr<Process> door_;
};

inline const std::string started = " -- Zorva started on PORT:1";
inline const std::string used = " -- used " + booksDescription;
inline const std::string loggedOff = " -- Logged off";
inline const std::string carrierDropped = " -- Carrier dropped...";

inline std::string downloaded(const std::string& file) { return " - Download: DB\\BOOKS\\" + file; }

// --- the road through the screens --------------------------------------------------

// From the logo to the main prompt.
inline bool reachMainPrompt(Caller& caller) {
    if (!caller.expect(anyKey)) return false;
    caller.send(" ");
    return caller.expect(mainPrompt);
}

// From the main prompt to the first page of the item number `choice` of the
// matches of `keyword` in the books.
inline bool openItem(Caller& caller, const std::string& keyword, int matchCount, int choice) {
    caller.send("+\r");
    if (!caller.expect(menuPrompt)) return false;
    caller.send("1\r");
    if (!caller.expect(keywordPrompt)) return false;
    caller.send(keyword + "\r");
    if (!caller.expect(listPrompt(matchCount))) return false;
    caller.send(std::to_string(choice) + "\r");
    return caller.expect(itemPrompt);
}

// From the item prompt to the announcement of the transfer.
inline bool startDownload(Caller& caller, const std::string& protocol, const std::string& announcement) {
    caller.send("d\r");
    if (!caller.expect(protocolPrompt)) return false;
    caller.send(protocol + "\r");
    return caller.expect(announcement);
}

// Runs `body` for every case at once, each in a thread of its own, so that
// the sessions' end pauses overlap.
template <class Case, class Body>
void inParallel(const std::vector<Case>& cases, Body body) {
    std::vector<std::thread> threads;
    threads.reserve(cases.size());
    for (const auto& entry : cases) {
        threads.emplace_back([&entry, &body] {
            SCOPED_TRACE(entry.name);
            body(entry);
        });
    }
    for (auto& thread : threads) thread.join();
}

// The driver's arguments as it noted them; a line of any other form comes
// whole, marked "malformed: ".
inline std::vector<std::string> recordedArguments(const DoorSession& session) {
    std::vector<std::string> arguments;
    const std::string all = readFile(session.records() / "arguments");
    std::string_view text = all;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string line(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const bool bracketed = line.size() >= 2 && line.front() == '[' && line.back() == ']';
        arguments.push_back(bracketed ? line.substr(1, line.size() - 2) : "malformed: " + line);
    }
    return arguments;
}

inline std::string recorded(const DoorSession& session, const std::string& name) {
    std::string text = readFile(session.records() / name);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

}  // namespace e2e

}  // namespace zorva::testing
