#include <gtest/gtest.h>

#include "support/installation.h"

namespace zorva::testing {
namespace {

TEST(Shutdown, HangUpIsLoggedDtrLoweredAndTheLineReleased) {
    FakePlatform fake;
    install(fake);
    fake.tail = "PORT:1";
    fake.type(" ");
    fake.hangUp(5);
    runSession(fake);
    // 17 is the 15 characters of "Carrier Dropped" and the CR LF before them.
    EXPECT_EQ(fake.console.substr(fake.console.size() - 17), "\r\nCarrier Dropped");
    EXPECT_EQ(fake.line.find("Carrier"), std::string::npos);
    const std::string& log = fake.fileText("1.LOG");
    // Cuts off the start line; the rest has to be this one line, so no "Logged off" follows a
    // dropped carrier. The time is the start at 10:00:00 plus the 5 given to hangUp.
    EXPECT_EQ(log.substr(log.find("\r\n") + 2), "            10:00:05 -- Carrier dropped...\r\n");
    const std::vector<std::string> tail(fake.calls.end() - 5, fake.calls.end());
    // DTR is lowered while the port is still held; deinitialise comes after it and after both
    // purges.
    EXPECT_EQ(tail, (std::vector<std::string>{"dtr 0 0", "purge output 0", "purge input 0", "deinitialise 0", "cursor 23 1"}));
}

TEST(Shutdown, HangUpWhileSendingCutsTheCallersCopyOnly) {
    FakePlatform fake;
    Door door(fake);
    door.localMode = false;
    door.outputLine = "a long line";
    // One refused transmission with the carrier gone makes emitOutput find the hang-up in the
    // middle of sending. The console still gets the whole line, the caller's side nothing.
    fake.transmitRefusals = 1;
    fake.carrier = false;
    EXPECT_TRUE(endsSession([&] { door.emitOutput(); }));
    EXPECT_EQ(fake.console, "a long line\r\nCarrier Dropped");
    EXPECT_TRUE(fake.line.empty());
}

// A request to end (SIGTERM, SIGINT, SIGHUP on a local session) ends the
// session in order, with its line in the log.
TEST(Shutdown, RequestToEndEndsInOrderWithItsLogLine) {
    for (const char* tail : {"", "PORT:1"}) {
        FakePlatform fake;
        install(fake);
        fake.tail = tail;
        if (fake.tail.empty()) fake.typeLocal(" ");
        else fake.type(" ");
        fake.terminate(2);
        runSession(fake);
        EXPECT_FALSE(fake.ranOut);
        const std::string log = fake.fileText(std::string(tail).empty() ? "0.LOG" : "1.LOG");
        EXPECT_EQ(log.substr(log.find("\r\n") + 2), "            10:00:02 -- Ended by the system\r\n") << tail;
        EXPECT_EQ(fake.calls.back(), "cursor 23 1");
    }
}

TEST(Shutdown, FailureWithoutACourseIsLoggedAndEndsWithNothingShown) {
    FakePlatform fake;
    install(fake);
    fake.typeLocal(" ");
    fake.typeLocal("*\r");
    fake.typeLocal("1E400\r");
    runSession(fake);
    const std::string& log = fake.fileText("0.LOG");
    // No bye command was typed, and none is needed: the failure itself ends the session, and the
    // log has no "Logged off" after it.
    EXPECT_EQ(log.substr(log.find("\r\n") + 2), " +++ERROR 6 IN LINE  1100\r\n");
    // These 8 bytes are the echo of the answer and its line end. That the console stops there
    // shows that the caller is told nothing.
    EXPECT_EQ(fake.console.substr(fake.console.size() - 8), "1E400\r\r\n");
}

TEST(Shutdown, FailingLogWriteDoesNotComeBackIntoTheTrap) {
    FakePlatform fake;
    install(fake);
    fake.typeLocal(" ");
    fake.typeLocal("!\r");
    fake.appendError = 0;
    Door door(fake);
    fake.files["0.LOG"].content = "";
    // The start line is written; then the disk fills.
    fake.typeLocal("");
    door.logFile.reset();
    std::unique_ptr<File> log;
    fake.openForAppending("0.LOG", log);
    door.logFile = std::move(log);
    // Set only after the log has been opened, so that the opening succeeds and the append is what
    // fails.
    fake.appendError = 61;
    door.outputLine = "a line";
    // The trap answers a failure by writing to the log, and here the log is what fails. The
    // session has to end at once instead of failing again inside the trap.
    EXPECT_TRUE(endsSession([&] { door.trapped([&] { door.logLine(); }); }));
    EXPECT_EQ(fake.fileText("0.LOG"), "");
}

TEST(Shutdown, LanguageFailureFromTheMenuIsLoggedAndTheOldTextsStay) {
    FakePlatform fake;
    install(fake);
    fake.files.erase("DUTCH.CMD");
    fake.typeLocal(" ");
    fake.typeLocal("*\r");
    fake.typeLocal("2\r");
    fake.typeLocal("!\r");
    runSession(fake);
    const std::string& log = fake.fileText("0.LOG");
    // The choice is logged before the file is read, so "Language: DUTCH" stands above the error
    // although the language never took effect.
    EXPECT_EQ(log.substr(log.find("\r\n") + 2),
              "            10:00:00 -- Language: DUTCH\r\n"
              " +++ERROR 53 IN LINE  21000\r\n"
              " +++Error reading Language file DUTCH.CMD\r\n"
              "            10:00:00 -- Logged off\r\n");
    EXPECT_NE(fake.console.find(" +++Error reading Language file DUTCH.CMD\r\nAarrgghh!\r\n"), std::string::npos);
    EXPECT_NE(fake.console.find("Goodbye, and thanks for calling."), std::string::npos);
}

// An exception that is none of the door's own (a fault of the program or a
// library) ends the session in order instead of the program: the sysop is
// told, the line is released and the files are closed.
TEST(Shutdown, AnExceptionOfNoFailureEndsTheSessionInOrder) {
    for (const auto thrown : {FakePlatform::Throw::standardException, FakePlatform::Throw::otherException}) {
        FakePlatform fake;
        install(fake);
        fake.tail = "PORT:1";
        fake.type(" ");
        fake.faultCall = FakePlatform::Call::status;
        fake.faultAt = 3;
        fake.faultThrows = thrown;
        EXPECT_EQ(runSession(fake), 0);
        // Makes sure that the fault was really met; without it the test could pass on a session
        // that ended in some other way.
        EXPECT_TRUE(fake.faulted);
        const std::string told = thrown == FakePlatform::Throw::standardException
                                     ? "an unexpected failure (the fake's fault) at "
                                     : "an unexpected failure (an exception of no known kind) at ";
        // The text stops at "at ", so the place that the door names after it is left open.
        EXPECT_NE(fake.diagnostics.find(told), std::string::npos) << fake.diagnostics;
        EXPECT_TRUE(endsWith(fake.diagnostics, "; the session ends\n")) << fake.diagnostics;
        const std::vector<std::string> tail(fake.calls.end() - 4, fake.calls.end());
        EXPECT_EQ(tail, (std::vector<std::string>{"purge output 0", "purge input 0", "deinitialise 0", "cursor 23 1"}));
    }
}

// A failure the trap cannot take (here the log line of the trap itself
// throws) is told to the sysop, and the session still ends in order.
TEST(Shutdown, AFailureInTheTrapItselfIsToldAndTheSessionStillEnds) {
    FakePlatform fake;
    install(fake);
    fake.tail = "PORT:1";
    fake.type(" ");
    fake.type("*\r");
    fake.type("1E400\r");
    // The first append is the start line, the second the trap's error line.
    fake.faultCall = FakePlatform::Call::append;
    fake.faultAt = 2;
    fake.faultThrows = FakePlatform::Throw::standardException;
    EXPECT_EQ(runSession(fake), 0);
    EXPECT_TRUE(fake.faulted);
    EXPECT_NE(fake.diagnostics.find("(error 6 at 1100)"), std::string::npos) << fake.diagnostics;
    EXPECT_NE(fake.diagnostics.find("an unexpected failure (the fake's fault) at "), std::string::npos)
        << fake.diagnostics;
    const std::vector<std::string> tail(fake.calls.end() - 4, fake.calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"purge output 0", "purge input 0", "deinitialise 0", "cursor 23 1"}));
}

}  // namespace
}  // namespace zorva::testing
