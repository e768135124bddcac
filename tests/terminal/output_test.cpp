/*
 * Calls a door's output routines on a fake platform and compares what reaches the console and the
 * caller's line. Terminal builds a local door unless a remote one is asked for. The listing tests
 * queue a control key, move the fake's time on by one tick and then call displayLine(), which
 * looks for keys as it writes. Where a session may end, the call is wrapped in endsSession, which
 * tells whether it did.
 */
#include <gtest/gtest.h>

#include "support/installation.h"

namespace zorva::testing {
namespace {

struct Terminal {
    FakePlatform fake;
    Door door{fake};
    explicit Terminal(bool remote = false) {
        door.localMode = !remote;
        door.idleTimeout = 600;
        door.sessionDeadline = 80000;
        door.idleDeadline = 80000;
    }
};

TEST(TerminalOutput, WriteLineWriteTextAndEraseCountTheirBytes) {
    Terminal t(true);
    Door& d = t.door;
    d.writeText();
    EXPECT_EQ(d.promptLength, 0);
    EXPECT_EQ(t.fake.console, "");
    d.writeLine();
    EXPECT_EQ(d.promptLength, 2);
    d.erasePrompt();
    d.erasePrompt();
    // The empty line sends CR LF and counts 2. The first erase sends a CR, two blanks and a CR;
    // the second has nothing to blank and sends two CRs.
    EXPECT_EQ(t.fake.console, "\r\n\r  \r\r\r");
    EXPECT_EQ(t.fake.line, t.fake.console);
    EXPECT_EQ(d.promptLength, 0);
    EXPECT_TRUE(d.outputLine.empty());
}

TEST(TerminalOutput, ToggleAnsiTwiceLeavesEverythingEmpty) {
    Terminal t;
    Door& d = t.door;
    d.toggleAnsi();
    EXPECT_EQ(d.colours[0], "\x1b[0m");
    EXPECT_EQ(d.colours[7], "\x1b[37;40m");
    EXPECT_EQ(d.clearScreen, "\x1b[2J");
    d.toggleAnsi();
    for (const auto& c : d.colours) EXPECT_TRUE(c.empty());
    EXPECT_TRUE(d.clearScreen.empty());
    // Switching colours changes the stored strings and writes nothing.
    EXPECT_TRUE(t.fake.console.empty());
}

TEST(TerminalOutput, RefusedBytesAreOfferedAgainWithACarrierCheckEach) {
    Terminal t(true);
    // More refusals than bytes: a byte is offered until it is taken, so neither is lost or sent
    // twice.
    t.fake.transmitRefusals = 5;
    t.door.outputLine = "ab";
    t.door.emitOutput();
    EXPECT_EQ(t.fake.line, "ab");
}

TEST(TerminalOutput, CtrlXStopsAListingOnlyWhileOneRuns) {
    for (const bool remote : {false, true}) {
        for (const bool enabled : {false, true}) {
            Terminal t(remote);
            if (remote) t.fake.type("\x18");
            else t.fake.typeLocal("\x18");
            t.fake.wait(t.fake.tick);
            t.door.abortEnabled = enabled;
            t.door.sessionDeadline = 0;  // passed: only a line without Ctrl-X would end the session
            t.door.outputLine = "line";
            const bool ended = endsSession([&] { t.door.displayLine(); });
            EXPECT_FALSE(ended);
            // With aborting off, the key still keeps the session going here but requests nothing.
            // The purge needs a remote line as well.
            EXPECT_EQ(t.door.abortRequested, enabled);
            const bool purged = std::find(t.fake.calls.begin(), t.fake.calls.end(), "purge output 0") != t.fake.calls.end();
            EXPECT_EQ(purged, remote && enabled);
        }
    }
}

// In the first case "a" and "b" do not end the pause; Ctrl-Q does. In the second a key at the
// local keyboard releases a remote caller's listing.
TEST(TerminalOutput, CtrlSPausesUntilCtrlQOrALocalKey) {
    struct Case {
        bool remote;
        std::string lineKeys;   // after the pause began
        std::string localKeys;
        std::string expectLine; // what the caller got beyond the listed line
    };
    const Case cases[] = {
        {true, "ab\x11", "", "line\r\nnext\r\n"},
        {true, "", " ", "line\r\nnext\r\n"},
        {false, "", "x", ""},
    };
    for (const auto& c : cases) {
        Terminal t(c.remote);
        if (c.remote) t.fake.type("\x13");
        else t.fake.typeLocal("\x13");
        t.fake.wait(t.fake.tick);
        if (!c.lineKeys.empty()) t.fake.type(c.lineKeys, 1.0F);
        if (!c.localKeys.empty()) t.fake.typeLocal(c.localKeys, 1.0F);
        t.door.outputLine = "line";
        t.door.displayLine();
        t.door.outputLine = "next";
        t.door.displayLine();
        EXPECT_EQ(t.fake.line, c.expectLine);
        EXPECT_EQ(t.fake.console, "line\r\nnext\r\n");
        // The releasing keys arrive one second later, so output that ignored the pause would
        // finish before 36001.
        EXPECT_GE(t.fake.clock, 36001.0F);
    }
}

TEST(TerminalOutput, PausedListingStillTimesOutAndNoticesHangUp) {
    {
        Terminal t(true);
        // The idle deadline was set to 80000, yet the session ends after five seconds: the pause
        // counts its own idle time from this setting.
        t.door.idleTimeout = 5;
        t.fake.type("\x13");
        t.fake.wait(t.fake.tick);
        t.door.outputLine = "line";
        EXPECT_TRUE(endsSession([&] { t.door.displayLine(); }));
        EXPECT_NEAR(t.fake.clock, 36008.0F, 0.2F);  // five seconds idle and the three-second end
    }
    {
        Terminal t(true);
        t.fake.type("\x13");
        t.fake.wait(t.fake.tick);
        t.fake.hangUp(2);
        t.door.outputLine = "line";
        EXPECT_TRUE(endsSession([&] { t.door.displayLine(); }));
        // The listed line was already out when the pause began; the notice of the hang-up follows
        // it on the console.
        EXPECT_EQ(t.fake.console, "line\r\n\r\nCarrier Dropped");
    }
}

}  // namespace
}  // namespace zorva::testing
