// The door's own readers run by the sysop tools: a platform that opens the
// installation's real files and keeps what the door says instead of showing
// it.
//
// Principles of operation: the tools run the door's routines (the
// configuration, a language file, an index) against this platform. Files
// are opened through the door's own host files, so names resolve exactly as
// the door resolves them, and handed to the door one line per read, so that
// whatever the door writes while it reads can be pinned to the file and the
// line it was reading. A tool may ask for chosen lines to be read as empty,
// to learn what the door makes of the rest of a file. The console, the line,
// the clock and the transfer program are inert: nothing reaches a caller.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "failure.h"
#include "platform/platform.h"

namespace zorva::tools {

// Something the door wrote, with the file and line it was reading then.
struct DoorSaid {
    std::string file;  // the DOS name as the door opened it; empty before any file
    int line = 0;
    std::string text;  // without its CR LF
};

class CheckPlatform final : public Platform {
public:
    // Lines (1, 2, ...) read as empty, by the DOS name the door opens.
    std::map<std::string, std::set<int>> emptied;
    // What the door wrote to its console, in order.
    std::vector<DoorSaid> said;
    // The file and line the door is reading now.
    std::string currentFile;
    int currentLine = 0;

    std::string commandTail() override { return ""; }
    bool endRequested() override { return false; }

    void writeStdout(std::string_view text) override;
    void writeDiagnostic(std::string_view text) override { writeStdout(text); }
    std::string readLocalKey(float) override { return ""; }
    void clearLocalScreen() override {}
    void showLocalCursor() override {}
    void moveLocalCursor(int, int) override {}

    float timeOfDay() override { return 0.0F; }
    double steadySeconds() override { return 0.0; }
    LocalDate today() override { return {}; }

    void reserveLine(int) override {}
    void chooseCharset(const std::string&) override {}
    std::uint16_t fossilInitialise(int) override { return 0; }
    bool callerAnswersAnsi(int) override { return false; }
    std::string callerAddress(int) override { return {}; }
    void fossilDeinitialise(int) override {}
    std::uint16_t fossilReadStatus(int) override { return 0; }
    int fossilPeek(int) override { return -1; }
    int fossilReceive(int) override { return -1; }
    int fossilTransmitBlock(int, std::string_view bytes, float) override { return static_cast<int>(bytes.size()); }
    void fossilSetDtr(int, int) override {}
    void fossilPurgeOutput(int) override {}
    void fossilPurgeInput(int) override {}

    std::uint16_t multiLinkVector() override { return 0; }
    void multiLinkInterrupt(std::uint16_t&, std::uint16_t) override {}
    void detectMultitasker() override {}
    void giveUpTimeSlice(float) override {}

    int holdNode(const std::string&) override { return 70; }
    int openForReading(const std::string& dosName, std::unique_ptr<File>& file) override;
    // The tools never write through the door.
    int openForAppending(const std::string&, std::unique_ptr<File>&) override { return code::permissionDenied; }
    int findFile(const std::string& dosName, DosDate& date) override;
    int systemErrorOf(int failureCode) override;

    int runTransfer(int, const TransferCommand&, float, int&) override { return code::badValue; }
};

}  // namespace zorva::tools
