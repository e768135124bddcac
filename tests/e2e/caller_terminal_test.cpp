// The caller's terminal, end to end: a UTF-8 caller through a telnet line,
// the character set found by the probe of CHARSET:AUTO, and the cursor and
// function keys of a terminal on every kind of line.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "e2e/door_session.h"

namespace zorva::testing::e2e {
namespace {

// A logo framed with box drawing, with an umlaut inside, as CP437 bytes.
const std::vector<std::string> framedLogo = {"\xC9\xCD\xCD\xBB", "\xBA K\x84se \xBA", "\xC8\xCD\xCD\xBC"};
// The same, as a UTF-8 terminal gets it: the frame from U+2554 (╔), U+2550
// (═), U+2557 (╗), U+2551 (║), U+255A (╚) and U+255D (╝); ä is U+00E4.
const std::string framedLogoUtf8 = "\xE2\x95\x94\xE2\x95\x90\xE2\x95\x90\xE2\x95\x97\r\n"
                                   "\xE2\x95\x91 K\xC3\xA4se \xE2\x95\x91\r\n"
                                   "\xE2\x95\x9A\xE2\x95\x90\xE2\x95\x90\xE2\x95\x9D\r\n";
const std::string framedLogoCp437 = "\xC9\xCD\xCD\xBB\r\n\xBA K\x84se \xBA\r\n\xC8\xCD\xCD\xBC\r\n";

// The cheese's keyword and title as each kind of terminal types and shows them.
const std::string cheeseKeywordUtf8 = "K\xC3\x84SE";                                // Ä is U+00C4
const std::string cheeseTitleUtf8 = "K\xC3\xA4se aus dem Allg\xC3\xA4u";
// Its text: ü (U+00FC), ß (U+00DF), and ─ (U+2500) three times.
const std::string cheeseLineUtf8 = "Gr\xC3\xBC\xC3\x9F" "e \xE2\x94\x80\xE2\x94\x80\xE2\x94\x80";

const std::string usedTools = " -- used Tools of the trade";

// Every byte from 0x80 up is part of a well-formed UTF-8 sequence.
bool wellFormedUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3 : 0;
        if (length == 0 || at + length > text.size()) return false;
        for (std::size_t n = 1; n < length; ++n) {
            if ((static_cast<unsigned char>(text[at + n]) & 0xC0) != 0x80) return false;
        }
        at += length;
    }
    return true;
}

// From the main prompt to the keyword prompt of the tools.
bool reachToolsKeyword(Caller& caller) {
    caller.send("+\r");
    if (!caller.expect(menuPrompt)) return false;
    caller.send("2\r");
    return caller.expect(keywordPrompt);
}

// The bye command from a prompt of the tools, the end of the door, and the
// log of a session that used the tools alone.
void byeFromTheTools(DoorSession& session) {
    Caller& caller = session.caller();
    caller.send("!\r");
    ASSERT_TRUE(caller.expect(goodbye));
    session.finish();
    EXPECT_EQ(session.logEvents(), (std::vector<std::string>{started, usedTools, loggedOff}));
}

TEST(E2eCallerTerminal, AUtf8CallerThroughATelnetLineSeesAndTypesCp437AsUtf8) {
    SessionOptions options;
    options.line = Line::telnetSocket;
    options.arguments = {"PORT:1", "TIME:30", "CHARSET:UTF-8"};
    options.installation.logo = framedLogo;
    DoorSession session(options);
    Caller& caller = session.caller();
    ASSERT_TRUE(caller.expectNext(framedLogoUtf8));
    ASSERT_TRUE(reachMainPrompt(caller));
    ASSERT_TRUE(reachToolsKeyword(caller));

    // A three-byte character with a CP437 form is one character: echoed in
    // UTF-8 and erased by one key. One without (€) is a question mark.
    caller.send("\xE2\x94\x80");
    ASSERT_TRUE(caller.expectNext("\xE2\x94\x80"));
    caller.send("\b");
    ASSERT_TRUE(caller.expectNext("\b \b"));
    caller.send("\xE2\x82\xAC");
    ASSERT_TRUE(caller.expectNext("?"));
    caller.send("\b");
    ASSERT_TRUE(caller.expectNext("\b \b"));

    // The keyword with its capital umlaut, the Ä cut across two sends,
    // finds the record whose keyword holds the CP437 byte.
    caller.send("K\xC3");
    ASSERT_TRUE(caller.expectNext("K"));
    caller.send("\x84SE");
    ASSERT_TRUE(caller.expectNext("\xC3\x84SE"));
    caller.send("\r");
    ASSERT_TRUE(caller.expect(" 1  " + cheeseTitleUtf8 + "\r\n"));
    ASSERT_TRUE(caller.expect(listPrompt(1)));
    caller.send("1\r");
    ASSERT_TRUE(caller.expect(cheeseLineUtf8 + "\r\n"));
    ASSERT_TRUE(caller.expect(itemPrompt));
    caller.send("!\r");
    ASSERT_TRUE(caller.expect(goodbye));
    session.finish();
    EXPECT_EQ(session.logEvents(), (std::vector<std::string>{started, usedTools, loggedOff}));
    // No CP437 byte reached the caller as it is stored.
    EXPECT_TRUE(wellFormedUtf8(caller.received())) << printable(caller.received());
}

TEST(E2eCallerTerminal, TheProbeOfAutoFindsTheTerminalsCharacterSet) {
    struct Case {
        const char* name;
        Line line;
        std::string answer;  // to the cursor request; empty: none
        std::string notice;  // for the sysop
        bool utf8;
    };
    const std::vector<Case> cases = {
        {"a UTF-8 terminal that shows the mark as one cell, on a telnet line", Line::telnetSocket, "\x1b[1;2R",
         "CHARSET:AUTO: the caller's terminal put the cursor at column 2: UTF-8", true},
        {"a UTF-8 terminal that shows the mark as nothing", Line::pseudoTerminal, "\x1b[1;1R",
         "CHARSET:AUTO: the caller's terminal put the cursor at column 1: UTF-8", true},
        {"a CP437 terminal", Line::pseudoTerminal, "\x1b[1;4R",
         "CHARSET:AUTO: the caller's terminal put the cursor at column 4: CP437", false},
        {"a terminal that does not answer", Line::inheritedSocket, "",
         "CHARSET:AUTO: the caller's terminal did not answer: CP437", false},
    };
    inParallel(cases, [](const Case& c) {
        SessionOptions options;
        options.line = c.line;
        options.arguments = {"PORT:1", "TIME:30", "CHARSET:AUTO"};
        options.installation.logo = framedLogo;
        DoorSession session(options);
        Caller& caller = session.caller();
        ASSERT_TRUE(caller.expectNext("\r\xEF\xBB\xBF\x1b[6n"));
        if (!c.answer.empty()) caller.send(c.answer);
        // The probe's traces are blanked, then the session begins.
        ASSERT_TRUE(caller.expectNext("\r       \r" + (c.utf8 ? framedLogoUtf8 : framedLogoCp437)));
        ASSERT_TRUE(caller.expect(anyKey));
        caller.send(" ");
        // A terminal that answered speaks ANSI: the main screen is in colour
        // (it clears); the caller turns it off with the colour command.
        if (!c.answer.empty()) {
            ASSERT_TRUE(caller.expect("\x1b[2J\x1b[H"));
            ASSERT_TRUE(caller.expect("[@]ANSI"));
            caller.send("@\r");
        }
        ASSERT_TRUE(caller.expect(mainPrompt));
        EXPECT_EQ(caller.received().find('\x1b', caller.received().find(anyKey)) != std::string::npos,
                  !c.answer.empty())
            << printable(caller.received());
        ASSERT_TRUE(reachToolsKeyword(caller));
        const std::string keyword = c.utf8 ? cheeseKeywordUtf8 : cheeseKeyword;
        caller.send(keyword + "\r");
        ASSERT_TRUE(caller.expectNext(keyword + "\r"));
        ASSERT_TRUE(caller.expect(" 1  " + (c.utf8 ? cheeseTitleUtf8 : cheeseTitle) + "\r\n"));
        ASSERT_TRUE(caller.expect(listPrompt(1)));
        caller.send("!\r");
        ASSERT_TRUE(caller.expect(goodbye));
        session.finish();
        EXPECT_NE(session.errors().find(c.notice), std::string::npos) << session.errors();
        // The activity log knows nothing of the probe.
        EXPECT_EQ(session.logEvents(), (std::vector<std::string>{started, usedTools, loggedOff}));
    });
}

// The keyword finds the cheese (KÄSE) whatever the case of its letters, as
// a CP437 and a UTF-8 terminal type it; the echo is the keys as typed.
TEST(E2eCallerTerminal, TheKeywordIsFoundInAnyCaseOfItsLetters) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::vector<std::string> typed;
        std::string title;
    };
    const std::vector<Case> cases = {
        {"a CP437 terminal", {"PORT:1", "TIME:30"}, {"k\x84se", "K\x84se", "K\x8eSE", "k\x8eSe"}, cheeseTitle},
        {"a UTF-8 terminal",
         {"PORT:1", "TIME:30", "CHARSET:UTF-8"},
         {"k\xC3\xA4se", "K\xC3\xA4se", "K\xC3\x84SE", "k\xC3\x84Se"},
         cheeseTitleUtf8},
    };
    inParallel(cases, [](const Case& c) {
        SessionOptions options;
        options.arguments = c.arguments;
        DoorSession session(options);
        Caller& caller = session.caller();
        ASSERT_TRUE(reachMainPrompt(caller));
        ASSERT_TRUE(reachToolsKeyword(caller));
        for (const std::string& keyword : c.typed) {
            SCOPED_TRACE(printable(keyword));
            caller.send(keyword + "\r");
            ASSERT_TRUE(caller.expectNext(keyword + "\r\r\n"));
            ASSERT_TRUE(caller.expect(" 1  " + c.title + "\r\n"));
            ASSERT_TRUE(caller.expect(listPrompt(1)));
            caller.send("q\r");
            ASSERT_TRUE(caller.expect(keywordPrompt));
        }
        byeFromTheTools(session);
    });
}

// An item written in UTF-8 reaches the caller in its characters on either
// terminal, with stand-ins for what CP437 lacks; the file stays as it is,
// and the sysop hears of it once. (Its download, sent as it is with its size
// on the disk announced, is a test of the viewer.)
TEST(E2eCallerTerminal, AUtf8ItemReachesEveryCallerInItsCharacters) {
    // dünne „Bauch“ – wärmt, as a Linux editor writes it.
    const std::string soup = "SOUP\r\nD\xC3\xBCnne Suppe\r\n\xE2\x80\x9E" "Bauch\xE2\x80\x9C \xE2\x80\x93 w\xC3\xA4rmt\r\n";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string heading;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"a CP437 terminal", {"PORT:1", "TIME:30"}, "D\x81nne Suppe", "\"Bauch\" - w\x84rmt"},
        {"a UTF-8 terminal", {"PORT:1", "TIME:30", "CHARSET:UTF-8"}, "D\xC3\xBCnne Suppe", "\"Bauch\" - w\xC3\xA4rmt"},
    };
    inParallel(cases, [&](const Case& c) {
        SessionOptions options;
        options.arguments = c.arguments;
        options.changeInstallation = [&](const fs::path& root) {
            writeFile(root / "DB/TOOLS/ZORVA.IDX", readFile(root / "DB/TOOLS/ZORVA.IDX") + "SOUP.TXT\r\nSOUP\r\nSoup\r\n");
            writeFile(root / "DB/TOOLS/SOUP.TXT", soup);
        };
        DoorSession session(options);
        Caller& caller = session.caller();
        ASSERT_TRUE(reachMainPrompt(caller));
        ASSERT_TRUE(reachToolsKeyword(caller));
        for (int view = 1; view <= 2; ++view) {
            caller.send("soup\r");
            ASSERT_TRUE(caller.expect(listPrompt(1)));
            caller.send("1\r");
            ASSERT_TRUE(caller.expect("==> " + c.heading + "\r\n\r\n" + c.line + "\r\n"));
            ASSERT_TRUE(caller.expect(itemPrompt));
            if (view == 1) {
                caller.send("q\r");
                ASSERT_TRUE(caller.expect(listPrompt(1)));
                caller.send("q\r");
                ASSERT_TRUE(caller.expect(keywordPrompt));
            }
        }
        byeFromTheTools(session);
        EXPECT_EQ(session.errors(),
                  "zorva: DB\\TOOLS\\SOUP.TXT: a UTF-8 text; the door shows it in CP437 (3 characters CP437 lacks as "
                  "stand-ins, 0 as ?) and sends it as it is when downloaded (run zorva-check --fix to store it in "
                  "CP437)\n");
        EXPECT_EQ(readFile(session.installation() / "DB/TOOLS/SOUP.TXT"), soup);
    });
}

TEST(E2eCallerTerminal, CursorAndFunctionKeysAreNeitherEchoedNorTyped) {
    struct Case {
        const char* name;
        Line line;
    };
    const std::vector<Case> cases = {{"a pseudo-terminal by path", Line::pseudoTerminal},
                                     {"a raw socket", Line::inheritedSocket},
                                     {"a telnet line", Line::telnetSocket}};
    inParallel(cases, [](const Case& c) {
        SessionOptions options;
        options.line = c.line;
        DoorSession session(options);
        Caller& caller = session.caller();
        // A lone ESC is the Escape key once its short wait is over: a key
        // for the key wait.
        ASSERT_TRUE(caller.expect(anyKey));
        caller.send("\x1b");
        ASSERT_TRUE(caller.expect(mainPrompt));
        caller.send("+\r");
        ASSERT_TRUE(caller.expect(menuPrompt));
        caller.send("1\r");
        ASSERT_TRUE(caller.expect(keywordPrompt));

        // Up, F1 and F2 among the letters, F2 cut across two sends.
        caller.send("sm\x1b[A");
        ASSERT_TRUE(caller.expectNext("sm"));
        caller.send("a\x1bOPl");
        ASSERT_TRUE(caller.expectNext("al"));
        caller.send("l\x1b[1");
        ASSERT_TRUE(caller.expectNext("l"));
        caller.send("1~\r");
        ASSERT_TRUE(caller.expectNext("\r\r\n"));
        ASSERT_TRUE(caller.expect(listPrompt(1)));
        caller.send("!\r");
        ASSERT_TRUE(caller.expect(goodbye));
        session.finish();
        EXPECT_EQ(session.logEvents(), (std::vector<std::string>{started, used, loggedOff}));
    });
}

}  // namespace
}  // namespace zorva::testing::e2e
