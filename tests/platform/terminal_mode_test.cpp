// The settings of a terminal taken over and handed back, on a
// pseudo-terminal: raw mode as applied, the settings found put back exactly,
// and nothing done by a second restore or on what is no terminal.
#include "platform/terminal_mode.h"

#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <vector>

#include "support/pty_caller.h"

namespace zorva::testing {
namespace {

using host::RawKind;
using host::SavedTerminal;

// A fresh pseudo-terminal, its slave held by the test, and its settings as
// found.
class TerminalMode : public ::testing::Test {
protected:
    void SetUp() override {
        slave = terminal.openSlave();
        const auto settings = terminalSettings(slave.get());
        ASSERT_TRUE(settings.has_value());
        found = *settings;
        ASSERT_NE(found.c_lflag & ICANON, 0U) << "a fresh pseudo-terminal edits lines";
    }

    void expectSettings(const termios& wanted) const {
        const auto now = terminalSettings(slave.get());
        ASSERT_TRUE(now.has_value());
        EXPECT_TRUE(sameSettings(*now, wanted))
            << "wanted: " << describeSettings(wanted) << "\nnow:    " << describeSettings(*now);
    }

    PseudoTerminal terminal;
    Fd slave;
    termios found{};
};

struct Kind {
    const char* name;
    RawKind kind;
    bool outputProcessed;  // OPOST stays on
};

TEST_F(TerminalMode, RawModeIsAppliedAsAskedAndTheFoundSettingsComeBackExactly) {
    const std::vector<Kind> kinds = {{"keyboard", RawKind::keyboard, true}, {"line", RawKind::line, false}};
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        SavedTerminal saved;
        ASSERT_TRUE(saved.takeRaw(slave.get(), kind.kind));
        EXPECT_TRUE(saved.held());
        const auto raw = terminalSettings(slave.get());
        ASSERT_TRUE(raw.has_value());
        EXPECT_EQ(raw->c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0U) << describeSettings(*raw);
        EXPECT_EQ(raw->c_iflag & (IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY), 0U)
            << describeSettings(*raw);
        EXPECT_EQ(raw->c_cflag & (CSIZE | PARENB), static_cast<tcflag_t>(CS8)) << describeSettings(*raw);
        EXPECT_NE(raw->c_cflag & CREAD, 0U);
        EXPECT_EQ((raw->c_oflag & OPOST) != 0, kind.outputProcessed) << describeSettings(*raw);
        EXPECT_EQ(raw->c_oflag & ~static_cast<tcflag_t>(OPOST), found.c_oflag & ~static_cast<tcflag_t>(OPOST))
            << "no other output setting changes";
        EXPECT_EQ(raw->c_cc[VMIN], 1);
        EXPECT_EQ(raw->c_cc[VTIME], 0);

        saved.restore();
        EXPECT_FALSE(saved.held());
        expectSettings(found);
    }
}

TEST_F(TerminalMode, ASecondRestoreAndTheOwnersEndLeaveTheTerminalAlone) {
    // Someone else (a transfer program, the sysop's shell) sets the terminal
    // after it was handed back: neither a second restore nor the owner's end
    // undoes that.
    termios changed = found;
    changed.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    {
        SavedTerminal saved;
        ASSERT_TRUE(saved.takeRaw(slave.get(), RawKind::line));
        saved.restore();
        ASSERT_EQ(::tcsetattr(slave.get(), TCSANOW, &changed), 0);
        saved.restore();
        expectSettings(changed);
    }
    expectSettings(changed);
}

TEST_F(TerminalMode, TheOwnersEndHandsBackWhatItStillHolds) {
    {
        SavedTerminal saved;
        ASSERT_TRUE(saved.takeRaw(slave.get(), RawKind::keyboard));
    }
    expectSettings(found);
}

TEST(TerminalModeOfAPipe, WhatIsNoTerminalIsNotTakenAndNothingIsHeld) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    const Fd reader(ends[0]);
    const Fd writer(ends[1]);
    SavedTerminal saved;
    EXPECT_FALSE(saved.takeRaw(reader.get(), RawKind::keyboard));
    EXPECT_FALSE(saved.held());
    saved.restore();
    EXPECT_FALSE(saved.held());
}

}  // namespace
}  // namespace zorva::testing
