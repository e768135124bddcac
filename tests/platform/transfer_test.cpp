// The protocol driver started by the POSIX platform: directly, on the line,
// and waited for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix_platform.h"
#include "platform/system_calls.h"

namespace zorva {
namespace {

namespace fs = std::filesystem;
using host::Descriptor;

// A driver that records its arguments one per line, then the file status
// flags of its standard input, answers on its standard output and exits
// with RECORD_EXIT.
const char* const recorder =
    "#!/bin/sh\n"
    ": > \"$RECORD_FILE\"\n"
    "for argument in \"$@\"; do printf '%s\\n' \"$argument\" >> \"$RECORD_FILE\"; done\n"
    "while read -r key value; do\n"
    "  if [ \"$key\" = flags: ]; then echo \"$value\" > \"$RECORD_FILE.flags\"; fi\n"
    "done < /proc/$$/fdinfo/0\n"
    "printf 'sent'\n"
    "exit \"${RECORD_EXIT:-0}\"\n";

class TransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zorva-transfer-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root + "/bin");
        fs::create_directories(root + "/files");
        writeProgram("bin/record.sh", recorder);
        writeProgram("bin/linger.sh", "#!/bin/sh\nexec sleep 30\n");
        std::ofstream(root + "/files/Item.zip") << "zip";
        ::setenv("ZORVA_DRIVE_X", root.c_str(), 1);
        ::setenv("RECORD_FILE", (root + "/record").c_str(), 1);
        previous = fs::current_path();
        fs::current_path(root);

        savedStdin.reset(::dup(0));
        const Descriptor null(::open("/dev/null", O_RDONLY));
        ::dup2(null.get(), 0);
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        ours.reset(ends[0]);
        theirs.reset(ends[1]);
        ::setenv("ZORVA_COM1", ("fd:" + std::to_string(ours.get())).c_str(), 1);
        originalFlags = ::fcntl(ours.get(), F_GETFL);
        char name[] = "zorva";
        char port[] = "PORT:1";
        char* argv[] = {name, port, nullptr};
        os = std::make_unique<PosixPlatform>(2, argv);
        ASSERT_EQ(os->fossilInitialise(0), 0x1954);
    }
    void TearDown() override {
        os.reset();
        ::dup2(savedStdin.get(), 0);
        fs::current_path(previous);
        for (const char* name : {"ZORVA_DRIVE_X", "RECORD_FILE", "RECORD_EXIT", "ZORVA_COM1"}) ::unsetenv(name);
        fs::remove_all(root);
    }

    void writeProgram(const std::string& name, const std::string& text) {
        std::ofstream(root + "/" + name) << text;
        ::chmod((root + "/" + name).c_str(), 0755);
    }

    std::string contents(const std::string& path) {
        std::ifstream in(path);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // As the door does it: the line released for the driver, then taken up again.
    int transfer(const TransferCommand& command, int& exitStatus, float secondsAllowed = 600) {
        os->fossilDeinitialise(0);
        const int code = os->runTransfer(0, command, secondsAllowed, exitStatus);
        os->fossilInitialise(0);
        return code;
    }

    std::string root;
    fs::path previous;
    Descriptor savedStdin;
    Descriptor ours;
    Descriptor theirs;
    int originalFlags = 0;
    std::unique_ptr<PosixPlatform> os;
};

TEST_F(TransferTest, TheDriverRunsWithoutAShellOnTheBlockingLine) {
    TransferCommand command;
    command.program = "X:\\BIN\\RECORD.SH";
    command.arguments = {"port", "1", "a;b", "$(touch PWNED)", "`touch PWNED`", "it's \"quoted\"",
                         "two  words", "X:\\FILES\\ITEM.ZIP"};
    command.pathArgument = 7;
    // Handed over non-blocking: the driver gets it blocking all the same.
    os->fossilDeinitialise(0);
    ::fcntl(ours.get(), F_SETFL, ::fcntl(ours.get(), F_GETFL) | O_NONBLOCK);
    originalFlags = ::fcntl(ours.get(), F_GETFL);
    os->fossilInitialise(0);
    int exitStatus = -1;
    ASSERT_EQ(transfer(command, exitStatus), 0);
    EXPECT_EQ(exitStatus, 0);

    EXPECT_EQ(contents(root + "/record"),
              "port\n1\na;b\n$(touch PWNED)\n`touch PWNED`\nit's \"quoted\"\ntwo  words\n" + root + "/files/Item.zip\n");
    EXPECT_FALSE(fs::exists(root + "/PWNED"));
    const long childFlags = std::strtol(contents(root + "/record.flags").c_str(), nullptr, 8);
    EXPECT_EQ(childFlags & O_NONBLOCK, 0);
    // Handed back as found once released again.
    os->fossilDeinitialise(0);
    EXPECT_EQ(::fcntl(ours.get(), F_GETFL), originalFlags);
    char answer[8];
    EXPECT_EQ(host::readSome(theirs.get(), answer, sizeof answer), 4);
    EXPECT_EQ(std::string(answer, 4), "sent");
}

TEST_F(TransferTest, TheExitStatusOfTheDriverComesBack) {
    TransferCommand command;
    command.program = "x:/bin/record.sh";
    for (const int status : {0, 1, 3}) {
        ::setenv("RECORD_EXIT", std::to_string(status).c_str(), 1);
        int exitStatus = -1;
        EXPECT_EQ(transfer(command, exitStatus), 0);
        EXPECT_EQ(exitStatus, status);
    }
}

TEST_F(TransferTest, ABareNameIsLookedForInPath) {
    const char* saved = std::getenv("PATH");
    const std::string savedPath = saved != nullptr ? saved : "";
    ::setenv("PATH", ("/nonexistent:" + root + "/bin:/usr/bin:/bin").c_str(), 1);
    TransferCommand command;
    command.program = "RECORD.SH";
    command.arguments = {"sz"};
    int exitStatus = -1;
    EXPECT_EQ(transfer(command, exitStatus), 0);
    ::setenv("PATH", savedPath.c_str(), 1);
    EXPECT_EQ(exitStatus, 0);
    EXPECT_EQ(contents(root + "/record"), "sz\n");
}

TEST_F(TransferTest, ADriverThatCannotBeRunIsAFailedTransferNotAFailure) {
    writeProgram("files/notes.txt", "plain text, not a program");
    ::chmod((root + "/files/notes.txt").c_str(), 0644);
    for (const std::string program : {"X:\\BIN\\NOSUCH", "NOSUCHDRIVER", "X:\\NONE\\RECORD.SH", "X:\\FILES\\NOTES.TXT",
                                      ""}) {
        TransferCommand command;
        command.program = program;
        int exitStatus = 0;
        EXPECT_EQ(transfer(command, exitStatus), 0) << program;
        EXPECT_NE(exitStatus, 0) << program;
    }
}

TEST_F(TransferTest, ARequestToEndStopsTheDriverAndReapsIt) {
    TransferCommand command;
    command.program = "X:\\BIN\\LINGER.SH";
    std::thread signaller([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ::kill(::getpid(), SIGTERM);
    });
    int exitStatus = -1;
    EXPECT_EQ(transfer(command, exitStatus), 0);
    signaller.join();
    EXPECT_EQ(exitStatus, 128 + SIGTERM);
    EXPECT_TRUE(os->endRequested());
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(TransferTest, ADriverStillRunningWhenItsTimeIsUpIsEndedAndReaped) {
    TransferCommand command;
    command.program = "X:\\BIN\\LINGER.SH";
    int exitStatus = -1;
    EXPECT_EQ(transfer(command, exitStatus, 0.3F), 0);
    EXPECT_EQ(exitStatus, 128 + SIGTERM);
    EXPECT_FALSE(os->endRequested());
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

}  // namespace
}  // namespace zorva
