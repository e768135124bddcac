/*
 * Feeds scripted keys to a door's line reader and its wait for a key, and compares the echo, the
 * line returned and the byte counts. Prompt holds a remote door on a fake platform; ask() queues
 * keys, puts the question in outputLine and calls readInput(). The answer comes back in inputLine
 * and the key that ended it in outputLine, where the next writeLine() picks it up.
 */
#include <gtest/gtest.h>

#include "support/installation.h"

namespace zorva::testing {
namespace {

// The door keeps to the fake it is built with, so the fake is declared first.
struct Prompt {
    FakePlatform fake;
    Door door{fake};
    Prompt() {
        door.localMode = false;
        door.idleTimeout = 600;
        // The fake's clock starts at 36000, so these limits stay out of reach and a key has to end
        // the wait.
        door.sessionDeadline = 80000;
    }
    // Asks "Name" and returns what the caller's screen got.
    std::string ask(const std::string& typed) {
        fake.type(typed);
        door.outputLine = "Name";
        door.readInput();
        return fake.line;
    }
};

// In the fourth case "ab", a backspace and "c" leave "ac"; of the four deletes two erase it and
// two find nothing and echo nothing. Control codes are dropped, and the byte E3 erases like a
// backspace.
TEST(TerminalInput, LineIsEchoedAsTypedAndComesBackInCapitals) {
    const struct {
        std::string typed, input, screen, ending;
    } cases[] = {
        {"abc\r", "ABC", "Name? abc", "\r"},
        {"abc\n", "ABC", "Name? abc", "\n"},
        {"\r", "", "Name? ", "\r"},
        {"ab\bc\x7f\x7f\x7f\x7f" "d\r", "D", "Name? ab\b \bc\b \b\b \bd", "\r"},
        {"a\x01\x1b\x02z\r", "AZ", "Name? az", "\r"},
        {"\xe9\xe3x\r", "X", "Name? \xe9\b \bx", "\r"},
        {"\x80\xff\r", "\x80\xff", "Name? \x80\xff", "\r"},
    };
    for (const auto& c : cases) {
        Prompt p;
        EXPECT_EQ(p.ask(c.typed), c.screen);
        EXPECT_EQ(p.door.inputLine, c.input);
        EXPECT_EQ(p.door.outputLine, c.ending);
        // Six bytes for "Name? " and one for each character kept. Erased ones do not count: the
        // case ending in "D" gives 7.
        EXPECT_EQ(p.door.promptLength, 6 + static_cast<int>(c.input.size()));
        EXPECT_TRUE(p.door.appendLineEnd);
    }
}

TEST(TerminalInput, WriteLineAfterTheAnswerSendsTheEndingKeyThenCrLf) {
    Prompt p;
    p.ask("abc\r");
    p.door.writeLine();
    EXPECT_EQ(p.fake.line, "Name? abc\r\r\n");
}

TEST(TerminalInput, LineStopsAtItsLimitWithoutEcho) {
    Prompt p;
    const std::string typed(300, 'k');
    EXPECT_EQ(p.ask(typed + "\r"), "Name? " + std::string(inputLimit, 'k'));
    EXPECT_EQ(p.door.inputLine, std::string(inputLimit, 'K'));
}

TEST(TerminalInput, ColourPromptCountsItsColourBytes) {
    Prompt p;
    p.door.toggleAnsi();
    p.ask("ok\r");
    // A colour code of eight bytes, "Name? " with six, a code of four and "ok" with two make 20.
    // Erasing sends a CR, 20 blanks and a CR: the 22 bytes compared below.
    EXPECT_EQ(p.door.promptLength, 8 + 6 + 4 + 2);
    p.door.erasePrompt();
    EXPECT_EQ(p.fake.line.substr(p.fake.line.size() - 22), "\r" + std::string(20, ' ') + "\r");
}

// After an ending LF one further LF is swallowed, so "a\n\n" leaves nothing over, while a third LF
// ends an empty line.
TEST(TerminalInput, TelnetLineEndsDoNotEndTheNextWait) {
    // CR LF and CR NUL end one line; a lone LF still ends one.
    const struct {
        std::string typed;
        std::string second;  // what the next question gets
    } cases[] = {
        {"a\r\n", "B"}, {std::string("a\r\0", 3), "B"}, {"a\r\r\n", ""}, {"a\n", "B"}, {"a\n\n", "B"}, {"a\n\n\n", ""},
    };
    for (const auto& c : cases) {
        Prompt p;
        p.ask(c.typed);
        p.fake.type("b\r");
        p.door.outputLine = "Again";
        p.door.readInput();
        EXPECT_EQ(p.door.inputLine, c.second) << c.typed.size();
    }
    Prompt p;
    p.ask("a\r\n");
    p.fake.type("x");
    p.door.waitForKey();
    EXPECT_TRUE(p.fake.ranOut == false);
    EXPECT_GT(p.fake.clock, 36000.05F);  // the wait waited for the caller's key
}

TEST(TerminalInput, WaitForKeyShowsAnyKeyAndErasesIt) {
    Prompt p;
    p.door.messages[ANYKEY] = "Press any key";
    p.fake.type("\x01");
    p.door.waitForKey();
    EXPECT_EQ(p.fake.line, "Press any key\r" + std::string(13, ' ') + "\r");
    EXPECT_EQ(p.door.promptLength, 0);
    EXPECT_TRUE(p.door.outputLine.empty());
}

TEST(TerminalInput, LocalExtendedKeysAreIgnoredInALineAndEndAWait) {
    Prompt p;
    p.door.localMode = true;
    // An extended key is a zero byte and a second byte; the explicit length keeps the zero in the
    // string.
    p.fake.typeLocal(std::string("\0H", 2) + "a\r");
    p.door.outputLine = "Name";
    p.door.readInput();
    EXPECT_EQ(p.door.inputLine, "A");
    p.fake.typeLocal(std::string("\0;", 2));
    p.door.waitForKey();
    EXPECT_FALSE(p.fake.ranOut);
}

}  // namespace
}  // namespace zorva::testing
