// An in-memory platform for whole sessions in the test process.
//
// Keys are scripted as steps: each step's bytes arrive on the console or the
// line only once the door waits (yields its time slice or waits for a local
// key) with nothing left unread, and `delay` seconds of the clock after the
// previous step was taken; so a step is what a caller types after seeing the
// next prompt. When the door waits, the clock moves one tick, or straight on
// to the moment the door waits for or the next step is due, whichever comes
// first, so a wait of minutes costs nothing. Everything sent to the console
// and the line is captured; files live in a map keyed by their DOS name in
// capitals.
#pragma once

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "full_text/xapian_index.h"
#include "platform/platform.h"

namespace zorva::testing {

struct FakeFile {
    std::string content;
    DosDate date{9, 8, 29};
    int openError = 0;  // failure code for opening, 0 when it opens
    int readError = 0;  // failure code for reading, 0 when it reads
    int systemError = 0;  // the system's error behind openError and readError
};

class FakePlatform : public Platform {
public:
    enum class Source { console, line, hangUp, terminate };
    struct Step {
        Source source;
        std::string bytes;
        float delay;
    };

    // --- the script ---
    std::string tail;
    void type(const std::string& bytes, float delay = 0);         // the caller, on the line
    void typeLocal(const std::string& bytes, float delay = 0);    // the sysop, on the console
    void hangUp(float delay = 0);
    void terminate(float delay = 0);
    // Called with a step's bytes as the door is about to read them: what the
    // world does just as the caller types (a server stops).
    std::function<void(const std::string& bytes)> whenTyped;
    // After this many waits with nothing left to type, the fake asks the door
    // to end, so a test whose script runs short ends instead of hanging.
    int patience = 20000;
    bool ranOut = false;

    // --- captured output ---
    std::string console;
    std::string line;
    std::string diagnostics;         // standard error
    std::vector<std::string> calls;  // FOSSIL, screen and transfer calls in order

    // --- the machine ---
    float clock = 36000.0F;  // 10:00:00
    int days = 0;            // the midnights the clock has passed
    float tick = 0.05F;
    LocalDate date{2026, 12, 22};
    bool fossilPresent = true;
    int initialiseFailuresAfter = -1;  // the n-th initialisation after this many fails
    bool carrier = true;
    int transmitRefusals = 0;          // offers refused before the driver takes bytes again
    std::size_t transmitBlockSize = 64;  // the most one block offer takes
    // How many more bytes the caller reads; after them the line takes
    // nothing, and every wait for room runs to its end (the clock moves on).
    std::size_t lineTakes = std::string::npos;
    float transmitWaited = 0;  // the seconds the door waited for room
    std::uint16_t multiLink = 0;
    int transferExit = 0;
    int transferError = 0;
    bool hangUpDuringTransfer = false;
    // How long the transfer program runs on the clock; one that would run
    // longer than it is allowed is ended then (exit status 128 + SIGTERM).
    float transferSeconds = 0;
    std::vector<TransferCommand> transfers;
    std::map<std::string, FakeFile> files;
    // The caller: whether the terminal answered the probe's cursor report,
    // and where it comes from (empty: a terminal or a pipe).
    bool answersAnsi = false;
    std::string address;
    // The lock files of nodes that doors hold (keys of their DOS names); a
    // node the door takes joins them. A lock file with an `openError` in
    // `files` cannot be made.
    std::set<std::string> nodesHeld;
    // Full-text indexes on the disk, by the DOS name of their database
    // directory in capitals (DB\\BOATS\\): the real engine opens them.
    std::map<std::string, std::string> fullTextIndexes;
    // How long an index opened here counts an answer's matches one by one:
    // the door's bound, or longer for a test of the count on a loaded machine.
    double fullTextCountSeconds = full_text::searchSeconds;
    int appendError = 0;
    // How many more bytes the appends may add (-1: no end). A line that does
    // not fit adds nothing and fails with 61, as the host's file takes back a
    // line that a full disk cut short.
    long diskRoom = -1;

    // --- faults: the n-th call of one kind fails ---
    // An open, read or append gives `faultCode` (the append adds nothing), a
    // transmit takes nothing, a status shows no carrier, a transfer creates
    // no process and gives `faultCode`; `faultError` is the system's error
    // behind it (systemErrorOf), 0 for none.
    enum class Call { open, read, append, transmit, status, spawn, kinds };
    Call faultCall = Call::open;
    int faultAt = 0;  // the call that fails, counted from 1; 0: none
    int faultCode = 57;
    int faultError = 0;
    // What the failing call does instead: what is said above, or it throws
    // an exception that is none of the door's own.
    enum class Throw { nothing, standardException, otherException };
    Throw faultThrows = Throw::nothing;
    bool faulted = false;
    std::array<int, static_cast<std::size_t>(Call::kinds)> callCounts{};
    // Counts a call of the kind; true when it is the one that fails.
    bool fails(Call kind);

    void addFile(const std::string& dosName, const std::string& content, DosDate fileDate = {9, 8, 29});
    std::string& fileText(const std::string& dosName);
    static std::string key(const std::string& dosName);

    // --- Platform ---
    std::string commandTail() override { return tail; }
    bool endRequested() override { return endRequested_; }
    void writeStdout(std::string_view text) override { console.append(text); }
    void writeDiagnostic(std::string_view text) override { diagnostics.append(text).append("\n"); }
    std::string readLocalKey(float waitSeconds) override;
    void clearLocalScreen() override { calls.push_back("clear screen"); }
    void showLocalCursor() override { calls.push_back("show cursor"); }
    void moveLocalCursor(int row, int column) override;
    float timeOfDay() override { return clock; }
    // The clock of the time of day, counted on past midnight.
    double steadySeconds() override { return days * 86400.0 + static_cast<double>(clock); }
    LocalDate today() override { return date; }
    void reserveLine(int port) override {
        if (port >= 0) calls.push_back("reserve " + std::to_string(port));  // a local session names no line
    }
    void chooseCharset(const std::string& name) override { calls.push_back("charset " + name); }
    std::uint16_t fossilInitialise(int port) override;
    bool callerAnswersAnsi(int) override { return answersAnsi; }
    std::string callerAddress(int) override { return address.empty() ? address : "from " + address; }
    void fossilDeinitialise(int port) override;
    std::uint16_t fossilReadStatus(int port) override;
    int fossilPeek(int port) override;
    int fossilReceive(int port) override;
    int fossilTransmitBlock(int port, std::string_view bytes, float waitSeconds) override;
    void fossilSetDtr(int port, int state) override;
    void fossilPurgeOutput(int port) override;
    void fossilPurgeInput(int port) override;
    std::uint16_t multiLinkVector() override { return multiLink; }
    void multiLinkInterrupt(std::uint16_t& ax, std::uint16_t bx) override;
    void detectMultitasker() override { calls.push_back("detect multitasker"); }
    void giveUpTimeSlice(float waitSeconds) override { wait(waitSeconds); }
    int holdNode(const std::string& dosName) override;
    int openForReading(const std::string& dosName, std::unique_ptr<File>& file) override;
    int openForAppending(const std::string& dosName, std::unique_ptr<File>& file) override;
    int findFile(const std::string& dosName, DosDate& fileDate) override;
    int systemErrorOf(int failureCode) override;
    int openFullText(const std::string& dosDirectory, std::unique_ptr<FullTextIndex>& index,
                     std::string& problem) override;
    int runTransfer(int port, const TransferCommand& command, float secondsAllowed, int& exitStatus) override;

    // The door waits for at most `seconds`: the clock moves on (see above),
    // wrapping at midnight (a day more in `days`), and the next step of the script arrives when its
    // time has come.
    void wait(float seconds);
    std::vector<float> transferAllowances;  // the seconds each transfer was given
    int waits = 0;

    // Gives a failure code, and the system's error behind it.
    int give(int failureCode, int systemError = 0);

private:
    void release();
    int lastCode_ = 0;
    int lastSystemError_ = 0;
    std::deque<Step> script_;
    std::string consoleKeys_;
    std::string lineKeys_;
    float takenAt_ = -1;
    int idleWaits_ = 0;
    bool endRequested_ = false;
    int initialisations_ = 0;
};

}  // namespace zorva::testing
