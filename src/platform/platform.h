// The operating system as the door sees it.
//
// Principles of operation: everything the door asks of the machine goes
// through one Platform object: the FOSSIL functions for the caller's line,
// the console (standard output, the local keyboard and the local screen),
// the clock and the date, files named by DOS names, the multitasker and the
// transfer program. The door core never talks to the system itself, so a
// whole session can run against the in-memory fake of the tests as well as
// against the POSIX implementation beside this header.
//
// Failures come back as the door's failure codes (`code::fileNotFound`,
// `code::pathNotFound`, ... of failure.h); 0 means success. The door turns a
// code into a failure of its error trap; the platform never throws. One code
// stands for many errors of the system, so the platform keeps the system's
// error behind the last code it gave, for the sysop's notice.
//
// A platform is called from the door's one thread only; the File and
// FullTextIndex objects it hands out own what they hold and may live as
// long as their owner likes (the engine's module is never unloaded).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "failure.h"

#include "full_text/full_text.h"

namespace zorva {

// The date word of a directory entry: year minus 1980, month, day.
struct DosDate {
    int year = 0;
    int month = 0;
    int day = 0;
};

// The calendar date of the log's first line.
struct LocalDate {
    int year = 1980;
    int month = 1;
    int day = 1;
};

// An open file: read sequentially, or appended to.
class File {
public:
    virtual ~File() = default;
    // Reads up to `capacity` bytes into `buffer`; `count` is 0 at the end.
    // Returns 0 or a failure code.
    virtual int read(char* buffer, int capacity, int& count) = 0;
    // Appends the bytes in one write, so that two doors appending to the
    // same log never interleave inside a line. Returns 0 or a failure code.
    virtual int append(std::string_view bytes) = 0;
    // Size in bytes when the file was opened.
    virtual std::int32_t size() const = 0;
};

// The protocol driver's command line, split for a direct start: the program
// (a DOS name, or a bare name looked for in PATH), its arguments, and the
// index of the one argument that is a DOS path to be resolved to host form.
struct TransferCommand {
    std::string program;
    std::vector<std::string> arguments;
    int pathArgument = -1;
};

class Platform {
public:
    virtual ~Platform() = default;

    // --- the program --------------------------------------------------------
    // The command tail: the program's arguments joined by single blanks.
    virtual std::string commandTail() = 0;
    // True once the program has been told to end (SIGTERM, SIGINT, SIGHUP in
    // local mode, or a console that went away); the door then ends in order
    // at its next poll.
    virtual bool endRequested() = 0;

    // --- console and local screen -------------------------------------------
    virtual void writeStdout(std::string_view text) = 0;
    // A notice of the program itself for the sysop, on standard error; never
    // on the caller's line (when standard error is the line, the notice goes
    // to the system log).
    virtual void writeDiagnostic(std::string_view text) = 0;
    // The file (a DOS name, beside the activity logs) for the notices that
    // neither standard error nor a system log can take; the door names it
    // once it has read where the logs are.
    virtual void placeNotices(const std::string& dosName) { (void)dosName; }
    // One key of the local keyboard: empty when none, one byte, or the two
    // bytes 0 and a scan code for a cursor or function key. The call waits
    // up to `waitSeconds` for a key (0: it only looks), for the loops that do
    // not yield by themselves; whatever was sent is out before it waits.
    virtual std::string readLocalKey(float waitSeconds) = 0;
    virtual void clearLocalScreen() = 0;
    virtual void showLocalCursor() = 0;
    // Rows 23 and below are the foot of the PC screen, where the door parks
    // the cursor before a transfer and at its end; a console that is a
    // terminal of any height then gets a fresh line below the last output.
    virtual void moveLocalCursor(int row, int column) = 0;

    // --- clock ----------------------------------------------------------------
    // Local time of day in seconds since midnight, cut to hundredths: the
    // times of the log.
    virtual float timeOfDay() = 0;
    // Seconds, cut to hundredths, of a clock that runs on steadily: it does
    // not restart at midnight and does not move when the system's time is
    // set. The session's deadlines and every wait are values of it.
    virtual double steadySeconds() = 0;
    virtual LocalDate today() = 0;

    // --- FOSSIL driver --------------------------------------------------------
    // The door has read the port of its line from the command line (-1: a
    // local session, which has none). It is said before anything of the
    // console goes out, because a line on the console's own descriptors
    // leaves no console: nothing meant for the console may reach the
    // caller. From then on what the console holds goes out before a notice
    // for the sysop, so a notice stands below the screen it belongs to.
    virtual void reserveLine(int port) = 0;
    // The caller's character set as the command line names it (CHARSET:x);
    // the line translates the door's CP437 bytes for it.
    virtual void chooseCharset(const std::string& name) = 0;
    virtual std::uint16_t fossilInitialise(int port) = 0;  // 0x1954 when ready
    // The caller's terminal answered the cursor report that the line's
    // probe (CHARSET:AUTO) asked for when the line was started: it speaks
    // ANSI. False without a probe and when no answer came.
    virtual bool callerAnswersAnsi(int port) = 0;
    // Where the caller of the line's port comes from, as the sysop's notice
    // says it after "a caller": "from 192.0.2.7 port 40312" for the peer of
    // a network connection, or for the address that the host that started
    // the door puts into its environment (sshd, websocketd), with the
    // variable named; for a line the door connected to, the host's end.
    // Empty for a terminal, a pipe or a local socket of no known caller.
    virtual std::string callerAddress(int port) = 0;
    virtual void fossilDeinitialise(int port) = 0;
    virtual std::uint16_t fossilReadStatus(int port) = 0;  // bit 0x80: carrier
    virtual int fossilPeek(int port) = 0;                  // next byte or -1
    virtual int fossilReceive(int port) = 0;
    // Puts as much of the bytes into the transmit buffer as it takes, as
    // the FOSSIL block write does; returns how many it took. While the
    // buffer is full it first waits for room, for at most `waitSeconds`
    // (the door passes the next deadline of its session); a signal or a
    // hang-up ends the wait at once. What the console holds is shown
    // before the wait.
    virtual int fossilTransmitBlock(int port, std::string_view bytes, float waitSeconds) = 0;
    virtual void fossilSetDtr(int port, int state) = 0;
    virtual void fossilPurgeOutput(int port) = 0;
    virtual void fossilPurgeInput(int port) = 0;

    // --- multitaskers -----------------------------------------------------------
    // The word at 0000:01FE, the segment of the interrupt 7Fh vector.
    virtual std::uint16_t multiLinkVector() = 0;
    // Interrupt 7Fh with AX and BX; AL comes back in `ax`.
    virtual void multiLinkInterrupt(std::uint16_t& ax, std::uint16_t bx) = 0;
    virtual void detectMultitasker() = 0;
    // Waits until input arrives on the console or the line, a signal comes,
    // or `waitSeconds` pass: the door passes the next moment at which it has
    // something to do. What the console and the line's transmit buffer hold
    // goes out first. Input that has come and not been read does not end
    // the wait.
    virtual void giveUpTimeSlice(float waitSeconds) = 0;

    // --- the nodes of a board --------------------------------------------------
    // Takes the node whose lock file is `dosName` (made when missing) for as
    // long as the program runs; the system drops it when the program ends,
    // however it ends. 0 when this program holds the node now, `nodeTaken`
    // when another program holds it, else a failure code.
    static constexpr int nodeTaken = -1;
    virtual int holdNode(const std::string& dosName) = 0;

    // --- files by DOS name -----------------------------------------------------
    virtual int openForReading(const std::string& dosName, std::unique_ptr<File>& file) = 0;
    virtual int openForAppending(const std::string& dosName, std::unique_ptr<File>& file) = 0;
    // 0 and the file's date when a file of that name exists, else a code.
    virtual int findFile(const std::string& dosName, DosDate& date) = 0;

    // The system's error number (errno) behind the failure code that the
    // platform, or one of its files, gave last, when that code is
    // `failureCode`; 0 when it is another code or did not come from the
    // system (a FIFO where a file should be).
    virtual int systemErrorOf(int failureCode) = 0;
    // --- the end of a session -----------------------------------------------------
    // How long the door waits before it releases a remote caller's line at
    // the end of a session, in seconds, so that the last screen reaches the
    // caller before the line goes: 3, unless the sysop set another.
    virtual float endPause() { return 3.0F; }

    // --- full-text indexes -------------------------------------------------------
    // The full-text index of a database directory (a DOS name ending in a
    // backslash): 0 and the open index when the directory holds one, 53
    // when it holds none (a classic database; a platform without full-text
    // search says so for every directory), another code with `problem` in
    // words when one is there and cannot be opened.
    virtual int openFullText(const std::string& dosDirectory, std::unique_ptr<FullTextIndex>& index,
                             std::string& problem) {
        (void)dosDirectory;
        (void)index;
        (void)problem;
        return code::fileNotFound;
    }

    // --- the protocol driver -----------------------------------------------------
    // Runs the program on the caller's line and waits for its end, for at
    // most `secondsAllowed` (then the program is ended). Returns 0 when a
    // process was created (its `exitStatus` then tells how the transfer went:
    // 0 only for a clean exit; 127 when the program was not found or could
    // not be executed), or the failure code `code::outOfMemory` or
    // `code::badValue` when no process could be created at all.
    virtual int runTransfer(int port, const TransferCommand& command, float secondsAllowed, int& exitStatus) = 0;
    // Where the program of a transfer (`program` of TransferCommand) is
    // looked for and what is found there, in words for the sysop's notice
    // of a transfer program that did not run; empty when not known.
    virtual std::string programSearch(const std::string& program) {
        (void)program;
        return {};
    }
};

}  // namespace zorva
