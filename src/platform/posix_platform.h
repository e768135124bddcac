// The platform on Linux: the console on descriptors 0 and 1, the caller's
// line on a serial device, a pseudo-terminal, an inherited descriptor or the
// program's own standard input and output, DOS names resolved to host paths.
//
// One at a time in a process, used by the door's one thread: it holds the
// one Waiter (and so the one SignalWatch), and the terminals it takes over
// are among the process's emergency slots (terminal_mode.h).
#pragma once

#include <memory>

#include "platform/platform.h"
#include "platform/transfer.h"

namespace zorva {

class PosixPlatform final : public Platform {
public:
    PosixPlatform(int argc, char** argv);
    ~PosixPlatform() override;
    PosixPlatform(const PosixPlatform&) = delete;
    PosixPlatform& operator=(const PosixPlatform&) = delete;

    std::string commandTail() override;
    bool endRequested() override;

    void writeStdout(std::string_view text) override;
    void writeDiagnostic(std::string_view text) override;
    void placeNotices(const std::string& dosName) override;
    std::string readLocalKey(float waitSeconds) override;
    void clearLocalScreen() override;
    void showLocalCursor() override;
    void moveLocalCursor(int row, int column) override;

    float timeOfDay() override;
    float endPause() override;
    double steadySeconds() override;
    LocalDate today() override;

    void reserveLine(int port) override;
    void chooseCharset(const std::string& name) override;
    std::uint16_t fossilInitialise(int port) override;
    bool callerAnswersAnsi(int port) override;
    std::string callerAddress(int port) override;
    void fossilDeinitialise(int port) override;
    std::uint16_t fossilReadStatus(int port) override;
    int fossilPeek(int port) override;
    int fossilReceive(int port) override;
    int fossilTransmitBlock(int port, std::string_view bytes, float waitSeconds) override;
    void fossilSetDtr(int port, int state) override;
    void fossilPurgeOutput(int port) override;
    void fossilPurgeInput(int port) override;

    std::uint16_t multiLinkVector() override;
    void multiLinkInterrupt(std::uint16_t& ax, std::uint16_t bx) override;
    void detectMultitasker() override;
    void giveUpTimeSlice(float waitSeconds) override;

    int holdNode(const std::string& dosName) override;

    int openForReading(const std::string& dosName, std::unique_ptr<File>& file) override;
    int openForAppending(const std::string& dosName, std::unique_ptr<File>& file) override;
    int findFile(const std::string& dosName, DosDate& date) override;
    int systemErrorOf(int failureCode) override;
    int openFullText(const std::string& dosDirectory, std::unique_ptr<FullTextIndex>& index,
                     std::string& problem) override;

    int runTransfer(int port, const TransferCommand& command, float secondsAllowed, int& exitStatus) override;
    std::string programSearch(const std::string& program) override;
    // The waits around a transfer (the tests shorten them).
    void setTransferWaits(const host::TransferWaits& waits);

private:
    // Tells the notice of the start that waited for the line to be named.
    void tellUntold();
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zorva
