// The door's program on a full-text database: it carries no search engine
// of its own and loads the engine's module when a caller first opens such a
// database, so a door that serves classic databases only never maps it; a
// module that cannot be found is told to the caller as a database not
// available and to the sysop by name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/door_session.h"
#include "tools/tool_run.h"

namespace zorva::testing::e2e {
namespace {

// What the door has mapped of the full-text engine and of Xapian.
bool mapsTheEngine(pid_t door) {
    const std::string maps = readFile("/proc/" + std::to_string(door) + "/maps");
    return maps.find("libxapian") != std::string::npos || maps.find("zorva-full-text") != std::string::npos;
}

// An installation whose database 2, DB\TOOLS, is a full-text one, its index
// built by the sysop's tool.
SessionOptions fullTextTools() {
    SessionOptions options;
    options.changeInstallation = [](const fs::path& installation) {
        const tools::ToolRun run = tools::runTool(ZORVA_INDEX_BINARY, {"--full-text", "DB/TOOLS"}, installation);
        ASSERT_EQ(run.status, 0) << run.output << run.errors;
    };
    return options;
}

// Searches database 2 for a word of a text's body only.
void searchTheToolsForNail(Caller& caller) {
    caller.send("+\r");
    ASSERT_TRUE(caller.expect(menuPrompt));
    caller.send("2\r");
    ASSERT_TRUE(caller.expect(keywordPrompt));
    caller.send("nail\r");
}

TEST(E2eFullTextDoor, TheEngineIsLoadedWhenACallerOpensAFullTextDatabaseAndNotBefore) {
    DoorSession session(fullTextTools());
    Caller& caller = session.caller();
    ASSERT_TRUE(reachMainPrompt(caller));
    EXPECT_FALSE(mapsTheEngine(session.door().pid()));

    searchTheToolsForNail(caller);
    ASSERT_TRUE(caller.expect(" 1  The hammer\r\n"));
    ASSERT_TRUE(caller.expect(listPrompt(1)));
    EXPECT_TRUE(mapsTheEngine(session.door().pid()));
    caller.send("1\r");
    ASSERT_TRUE(caller.expect("Hit the *nail*."));
    caller.send("!\r");
    ASSERT_TRUE(caller.expect(goodbye));
    session.finish();
    EXPECT_EQ(session.errors(), "");
}

TEST(E2eFullTextDoor, AnEngineThatIsNotThereIsADatabaseNotAvailableAndTheSysopIsToldWhere) {
    TempDir elsewhere;
    SessionOptions options = fullTextTools();
    options.program = elsewhere.path() / "zorva";
    fs::copy_file(ZORVA_BINARY, options.program);
    DoorSession session(options);
    Caller& caller = session.caller();
    ASSERT_TRUE(reachMainPrompt(caller));
    caller.send("+\r");
    ASSERT_TRUE(caller.expect(menuPrompt));
    caller.send("2\r");
    if (!caller.expect("This database is not available.\r\n" + anyKey)) {
        if (caller.received().find(keywordPrompt) != std::string::npos) {
            GTEST_SKIP() << "a full-text engine is installed on this machine, where the door found it";
        }
        FAIL() << printable(caller.received());
    }
    caller.send(" ");
    ASSERT_TRUE(caller.expect(menuPrompt));
    caller.send("q\r");
    ASSERT_TRUE(caller.expect(mainPrompt));
    caller.send("!\r");
    ASSERT_TRUE(caller.expect(goodbye));
    session.finish();
    const std::string errors = session.errors();
    const std::string notThere =
        "the full-text engine is not installed (no " + (elsewhere.path() / "zorva-full-text.so").string();
    EXPECT_NE(errors.find(notThere), std::string::npos) << errors;
    EXPECT_NE(errors.find("ZORVA.FTX of DB\\TOOLS"), std::string::npos) << errors;
}

// A text of 70 lines whose caller's word (with an accent, CP437) stands in
// lines 30 and 65: on the viewer's second page (entries 19 to 40) and its
// fourth (63 to 84).
void writeSaw(const fs::path& installation) {
    std::vector<std::string> lines = {"SAW", "The saw"};
    for (int n = 1; n <= 70; ++n) {
        lines.push_back(n == 30 ? "The saw caf\x82 opens at nine." : n == 65 ? "A second caf\x82 stands by the mill."
                                                                      : "Line " + std::to_string(n) + " of the text.");
    }
    writeDosFile(installation / "DB/TOOLS/SAW.TXT", lines);
}

TEST(E2eFullTextDoor, TheViewerOpensWhereTheWordsStandMarksThemAndGoesToTheNextPageHoldingThem) {
    const std::string esc = "\x1b";
    for (const bool utf8 : {false, true}) {
        for (const bool colour : {false, true}) {
            SCOPED_TRACE(std::string(utf8 ? "CHARSET:UTF-8" : "CHARSET:CP437") + (colour ? " /ANSI" : ""));
            SessionOptions options;
            options.changeInstallation = [](const fs::path& installation) {
                writeSaw(installation);
                const tools::ToolRun run = tools::runTool(ZORVA_INDEX_BINARY, {"--full-text", "DB/TOOLS"}, installation);
                ASSERT_EQ(run.status, 0) << run.output << run.errors;
            };
            if (utf8) options.arguments.push_back("CHARSET:UTF-8");
            if (colour) options.arguments.push_back("/ANSI");
            DoorSession session(options);
            Caller& caller = session.caller();
            ASSERT_TRUE(reachMainPrompt(caller));
            caller.send("+\r");
            ASSERT_TRUE(caller.expect("1....2"));
            caller.send("2\r");
            ASSERT_TRUE(caller.expect("Bye? "));
            caller.send("CAFE\r");
            ASSERT_TRUE(caller.expect("The saw"));
            ASSERT_TRUE(caller.expect("Bye? "));
            caller.send("1\r");
            const std::string cafe = utf8 ? "caf\xC3\xA9" : "caf\x82";
            const std::string marked = colour ? esc + "[33;40m" + cafe + esc + "[0m" : "*" + cafe + "*";
            // The second page, where the word first stands, marked.
            ASSERT_TRUE(caller.expect("Line 20 of the text.\r\n"));
            ASSERT_TRUE(caller.expect("The saw " + marked + " opens at nine.\r\n"));
            ASSERT_TRUE(caller.expect("[M]atch"));
            ASSERT_TRUE(caller.expect("Bye? "));
            // M: the next page that holds it; again, the first again.
            caller.send("m\r");
            ASSERT_TRUE(caller.expect("Line 64 of the text.\r\nA second " + marked + " stands by the mill.\r\n"));
            ASSERT_TRUE(caller.expect("Bye? "));
            caller.send("m\r");
            ASSERT_TRUE(caller.expect("Line 20 of the text.\r\n"));
            ASSERT_TRUE(caller.expect("Bye? "));
            // P pages back to the start, where nothing is marked.
            caller.send("p\r");
            ASSERT_TRUE(caller.expect("==> The saw"));
            ASSERT_TRUE(caller.expect("Line 19 of the text.\r\n"));
            ASSERT_TRUE(caller.expect("Bye? "));
            caller.send("!\r");
            ASSERT_TRUE(caller.expect(goodbye));
            session.finish();
            EXPECT_EQ(session.errors(), "");
        }
    }
}

}  // namespace
}  // namespace zorva::testing::e2e
