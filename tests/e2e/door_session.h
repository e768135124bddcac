// One session of the real binary for the end-to-end tests: a small
// installation of its own, the caller on one of the lines a BBS hands a door,
// and the texts of that installation's screens and log.
//
// The installation: ZORVA.CFG with the banner "The Test Archive", the log
// ZORVA<port>.LOG, the protocol driver DRIVERS\FAKEDSZ (a shell script that
// notes how it was started, then does what the test asks), the tests' English
// language file (ENGLISH.CMD) and two databases. DB\BOOKS holds 25 records,
// all with the keyword BOOK: 22 plain ones, a long item (SHELF\LONG.TXT,
// keyword LONG, 30 lines of text, dated 5 March 2001), a small file to
// download (SMALL.BIN, keyword SMALL, text and then every byte value), and an
// item whose file name is full of shell metacharacters (keyword ODD).
// DB\TOOLS holds the hammer (keyword HAMMER) and a cheese whose keyword
// and title have umlauts as CP437 bytes (keyword K\x8eSE, KÄSE).
#pragma once

#include <gtest/gtest.h>
#include <termios.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/english.h"
#include "support/pty_caller.h"
#include "support/pty_pair.h"
#include "support/telnet_client.h"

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
inline const std::string anyKey = english::anyKey;
inline const std::string goodbye = english::goodbye;
inline const std::string invalid = english::invalid;
inline const std::string mainPrompt = english::mainPrompt;
inline const std::string menuPrompt = "1....2, [Q]uit? ";
inline const std::string keywordPrompt = english::keywordPrompt;
inline const std::string itemPrompt = "\r\n[D]ownload, [P]revious, [N]ext, [Q]uit, [!]Bye? ";
// The viewer's prompt for a text a full-text search found, which holds the caller's words.
inline const std::string markedItemPrompt = "\r\n[D]ownload, [P]revious, [N]ext, [M]atch, [Q]uit, [!]Bye? ";
inline const std::string protocolPrompt = "[X]modem, [Y]modem, [B]atch-Ymodem, [Z]modem, [Q]uit? ";
inline const std::string endItem = english::endItem;
inline const std::string booksDescription = "Books and reading";

std::string listPrompt(int count);
std::string bookTitle(int record);

// The file of the record with shell metacharacters: a shell that ran the
// driver's command line would create the PWNED files.
inline const std::string oddFileName = "X;touch PWNED1;$(touch PWNED2)`touch PWNED3`|touch PWNED4&.TXT";

std::string longItemLine(int line);

// The bytes of SMALL.BIN: two header lines, some text, then every byte
// value (the ones Zmodem must escape among them) several times over.
std::string smallFileBytes();
// How the door announces the download of SMALL.BIN with a protocol.
inline std::string smallAnnouncement(const std::string& protocol) {
    return protocol + " Download: SMALL.BIN, " + std::to_string(smallFileBytes().size()) + " bytes\r\n\r\n";
}

struct InstallationOptions {
    std::string dszPath = "DRIVERS\\FAKEDSZ";  // empty: no DSZPATH line
    std::string handshake;                      // empty: no HANDSHAKE line
    std::vector<std::string> logo = {logoFirstLine, "A logo of two lines"};
};

// The cheese of DB\TOOLS, as stored: CP437 bytes.
inline const std::string cheeseKeyword = "K\x8eSE";
inline const std::string cheeseTitle = "K\x84se aus dem Allg\x84u";
inline const std::vector<std::string> cheeseText = {"K\x8eSE", "Der K\x84se", "Gr\x81\xe1" "e \xc4\xc4\xc4"};

void writeInstallation(const fs::path& root, const InstallationOptions& options);

// The stand-in for the protocol driver. It notes its arguments (one per
// line, in brackets), what its standard input and output are, and its
// process id, then runs `behaviour`.
void writeFakeDriver(const fs::path& script, const fs::path& records, const std::string& behaviour);

// --- the session ------------------------------------------------------------------

// `text` begins with `shape`, where a 9 stands for any digit.
bool fitsShape(std::string_view text, std::string_view shape);

// How often `piece` stands in `text`, the pieces not overlapping.
std::size_t occurrences(const std::string& text, const std::string& piece);

// Replaces the first `from` in the file with `to`; a failure when there is none.
void replaceInFile(const fs::path& file, const std::string& from, const std::string& to);

// The line the caller is on.
enum class Line {
    pseudoTerminal,     // ZORVA_COM1 names the slave; the caller on the master
    stdio,              // ZORVA_COM1=stdio; standard input and output are the slave
    inheritedTerminal,  // ZORVA_COM1=fd:3; descriptor 3 is the slave
    inheritedSocket,    // ZORVA_COM1=fd:3; descriptor 3 is one end of a loopback TCP connection
    telnetSocket,       // ZORVA_COM1=telnet:fd:3, the same connection; the caller behind a telnet client
    local,              // no line: standard input and output (the console) are the slave
    // ZORVA_COM1=tcp:127.0.0.1:PORT: the test listens, as a host that waits
    // for its door to connect back, and is the caller on what it accepts;
    // the door's standard input, output and error are a pseudo-terminal of
    // its own that nobody reads, as such a host leaves them.
    hostConnection,
};

const char* lineName(Line line);

inline bool onTerminal(Line line) {
    return line != Line::inheritedSocket && line != Line::telnetSocket && line != Line::hostConnection;
}

// TCP_NODELAY of a socket: 0 or 1, or -1 when it cannot be read.
int noDelay(int socket);

struct SessionOptions {
    // The door's program: the one built, or a copy of it elsewhere.
    fs::path program = ZORVA_BINARY;
    Line line = Line::pseudoTerminal;
    std::vector<std::string> arguments = {"PORT:1", "TIME:30"};
    InstallationOptions installation;
    std::string driverBehaviour = "exit 0";
    // Set in the door's environment as ZORVA_COM1 instead of what the line gives.
    std::optional<std::string> lineValue;
    // The n of the ZORVA_COMn that names the line: the port the arguments give.
    int linePort = 1;
    // With a line by path: the console is a pseudo-terminal of its own, the
    // door's controlling terminal, as for a sysop who starts a remote
    // session from a shell; else standard output goes to a file.
    bool consoleOnTerminal = false;
    // With the stdio line: standard error is the caller's line too, as a
    // host that starts the door on a pseudo-terminal often leaves it.
    bool errorsOnLine = false;
    // The number in the log's name (ZORVA<n>.LOG) when it is not the PORT:
    // value: the node the door takes.
    std::string logNumber;
    // Set in the door's environment besides the line.
    std::vector<std::pair<std::string, std::string>> environment;
    // Changes the installation once it is written, before the door starts.
    std::function<void(const fs::path& installation)> changeInstallation;
    // How the caller's telnet client on a telnet line takes the door's negotiation.
    TelnetClient::Manner telnetClient = TelnetClient::Manner::answering;
    // With a socket: the kernel's buffers of the connection (the caller's
    // receive buffer, the door's send buffer) in bytes, so that a caller who
    // stops reading stops the door's output soon; 0 leaves the system's.
    int socketBuffers = 0;
    // With a line by path or the stdio line: the caller is on a terminal of
    // its own, a second pseudo-terminal joined to the door's as two serial
    // ports are by a cable, instead of on the door's master.
    bool callerOnTerminal = false;
};

class DoorSession {
public:
    explicit DoorSession(SessionOptions options = {});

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
    // The caller is on a terminal of its own (SessionOptions::callerOnTerminal).
    bool callerOnTerminal() const { return pair_ != nullptr; }
    // The caller's telnet client on a telnet line; none on other lines.
    const TelnetClient* telnetClient() const { return telnet_.get(); }
    // The console's pseudo-terminal of a session with the console on one:
    // the test's descriptor of its slave, and its settings before the start.
    int consoleCopy() const { return consoleCopy_.get(); }
    const std::optional<termios>& foundConsoleSettings() const { return foundConsoleSettings_; }

    // The caller's line as /proc names it ("/dev/pts/3", "socket:[123]").
    std::string lineIdentity() const;

    // What the door wrote to its console (as the console's terminal shows
    // it, when it has one).
    std::string console() const;
    std::string errors() const;
    fs::path logFile() const;

    // The log, each line reduced to what follows its date and time (" -- Logged
    // off"); a line of any other form comes whole, marked "malformed: ".
    std::vector<std::string> logEvents() const;

    // Waits for the door's end for at most `bound`, reading what the caller
    // gets meanwhile; every end of the door has the exit code 0.
    std::optional<int> finish(Seconds bound = patience);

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
    Fd consoleCopy_;
    std::optional<termios> foundConsoleSettings_;
    std::unique_ptr<PseudoTerminalPair> pair_;
    Caller caller_;
    Caller sysop_;
    std::unique_ptr<Process> door_;
    std::unique_ptr<TelnetClient> telnet_;
    std::unique_ptr<LoopbackListener> host_;
    std::unique_ptr<PseudoTerminal> hostsTerminal_;  // the door's console on a host connection
};

inline const std::string started = " -- Zorva started on PORT:1";
inline const std::string used = " -- used " + booksDescription;
inline const std::string loggedOff = " -- Logged off";
inline const std::string carrierDropped = " -- Carrier dropped...";
inline const std::string endedBySystem = " -- Ended by the system";

inline std::string downloaded(const std::string& file) { return " - Download: DB\\BOOKS\\" + file; }

// --- the road through the screens --------------------------------------------------

// From the logo to the main prompt.
bool reachMainPrompt(Caller& caller);

// From the main prompt to the first page of the item number `choice` of the
// matches of `keyword` in the books.
bool openItem(Caller& caller, const std::string& keyword, int matchCount, int choice);

// From the item prompt to the announcement of the transfer.
bool startDownload(Caller& caller, const std::string& protocol, const std::string& announcement);

// From the logo to a Zmodem download of SMALL.BIN, until the driver has
// noted its process id; that id, or -1 (and a failure).
pid_t startSmallDownload(DoorSession& session);

// After a download: the closing prompt comes and nothing after it (no byte
// of the caller's receiver answered the key wait); a key brings the match
// list back, and the caller leaves. False when the prompt did not come.
bool answerKeyWaitAndLeave(Caller& caller, Seconds bound = patience);

// The doors running in `home`: processes of the door's `binary` with that
// working directory (other tests run doors of their own meanwhile).
std::vector<pid_t> doorsIn(const fs::path& home, const fs::path& binary = ZORVA_BINARY);
// Waits until no door runs in `home`, for at most `bound`.
bool noDoorsWithin(const fs::path& home, const fs::path& binary = ZORVA_BINARY, Seconds bound = patience);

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
std::vector<std::string> recordedArguments(const DoorSession& session);

// A file the driver wrote into the records, without its last line end.
std::string recorded(const DoorSession& session, const std::string& name);

// The caller's terminal program starts lrzsz's receiver when the sender's
// first frame (a ZRQINIT) arrives, as terminals with auto-download do, and
// passes the bytes between the line and the receiver until it ends. (The
// receiver must not sit on a master itself: terminal settings made on a
// master are the slave's, and it would fight the sender over them.) A
// caller on a terminal of its own (`callerOnTerminal`) hands that terminal
// to the receiver instead, as minicom and picocom do with a serial port,
// and reads it again when the receiver has ended. Returns the files
// received, in a directory of the session's own.
std::vector<fs::path> receiveWithRz(DoorSession& session);
// The same for a caller of the test's own, in a directory `root`.
std::vector<fs::path> receiveWithRz(Caller& caller, const fs::path& root, bool callerOnTerminal = false);

}  // namespace e2e

}  // namespace zorva::testing
