// The launch recipes of the README, run as a board would run them.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <regex>

#include "support/pty_caller.h"

namespace zorva::testing {
namespace {

namespace fs = std::filesystem;

struct Recipe {
    std::string name;
    std::string line;   // "stdio" or "fd"
    std::string command;
};

// Quotes a word for /bin/sh.
std::string quoted(const std::string& word) {
    std::string q = "'";
    for (const char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// The recipes: each marked with a comment, followed by a fenced block; a
// menu entry gives its command as cmd and args.
std::vector<Recipe> readmeRecipes() {
    const std::string text = readFile(fs::path(ZORVA_SOURCE_DIR) / "README.md");
    const std::regex marker(R"(<!-- recipe: (\S+) line=(\S+) -->\n```\S*\n([\s\S]*?)```)");
    std::vector<Recipe> recipes;
    for (std::sregex_iterator it(text.begin(), text.end(), marker), end; it != end; ++it) {
        std::string body = (*it)[3];
        std::smatch cmd;
        std::smatch args;
        if (std::regex_search(body, cmd, std::regex(R"(cmd: (\S+))")) &&
            std::regex_search(body, args, std::regex(R"(args: \[([^\]]*)\])"))) {
            std::string command = cmd[1];
            const std::string list = args[1];
            const std::regex word("\"([^\"]*)\"");
            for (std::sregex_iterator w(list.begin(), list.end(), word), e; w != e; ++w) command += " " + quoted((*w)[1]);
            body = command;
        }
        while (!body.empty() && body.back() == '\n') body.pop_back();
        recipes.push_back({(*it)[1], (*it)[2], body});
    }
    return recipes;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

TEST(E2eLaunchRecipes, EachBoardsLineStartsASessionOnItsLineWithItsTime) {
    const std::vector<Recipe> recipes = readmeRecipes();
    std::vector<std::string> names;
    for (const auto& r : recipes) names.push_back(r.name);
    ASSERT_EQ(names, (std::vector<std::string>{"synchronet-stdio", "synchronet-socket", "mystic", "enigma", "wwiv"}));

    for (const Recipe& recipe : recipes) {
        SCOPED_TRACE(recipe.name);
        TempDir dir;
        const fs::path home = dir.path() / "zorva";
        const fs::path node = dir.path() / "node1";
        fs::copy(fs::path(ZORVA_SOURCE_DIR) / "sample", home, fs::copy_options::recursive);
        fs::create_directory(node);
        writeDosFile(node / "door32.sys",
                     {"2", "3", "38400", "Board 1.0", "7", "Ann Caller", "ann", "20", "42", "1", "1"});

        // The board's placeholders, filled in as the board would.
        std::string command = recipe.command;
        replaceAll(command, "/srv/zorva", home.string());
        replaceAll(command, "/usr/local/bin/zorva", ZORVA_BINARY);
        replaceAll(command, "%Ndoor32.sys", node.string() + "/door32.sys");  // node directory
        replaceAll(command, "%Pdoor32.sys", node.string() + "/door32.sys");  // node's drop file path
        replaceAll(command, "{dropFilePath}", (node / "door32.sys").string());
        replaceAll(command, "%E", (node / "door32.sys").string());
        replaceAll(command, "%H", "3");
        replaceAll(command, "%T", "25");
        EXPECT_EQ(command.find('%'), std::string::npos) << command;

        Launch launch;
        launch.program = "/bin/sh";
        launch.arguments = {"-c", command};
        launch.directory = dir.path();
        launch.standardError = dir.path() / "stderr";
        PseudoTerminal terminal;
        LoopbackConnection connection;
        Fd slave;
        Caller caller;
        if (recipe.line == "stdio") {
            slave = terminal.openSlave();
            launch.descriptors = {{slave.get(), 0}, {slave.get(), 1}};
            caller = Caller(terminal.takeMaster());
        } else {
            connection = connectLoopback();
            launch.descriptors = {{connection.door.get(), 3}};
            launch.standardOutput = dir.path() / "console";
            caller = Caller(std::move(connection.caller));
        }
        Process door(launch);
        slave.reset();
        connection.door.reset();

        ASSERT_TRUE(caller.expect("\x1b[31;40m ZORVA v2.00"));  // colour from the drop file
        caller.send(" ");
        const bool wwiv = recipe.name == "wwiv";  // its TIME: wins over the drop file
        ASSERT_TRUE(caller.expectMatch(wwiv ? " 2[45] minutes left" : " 4[12] minutes left"));
        caller.send("!\r");
        EXPECT_TRUE(caller.expect("Goodbye"));
        EXPECT_EQ(door.waitForExit(Seconds(10)), std::optional<int>(0));
        const std::string log = readFile(home / "ZORVA1.LOG");
        EXPECT_NE(log.find(" -- Zorva started on PORT:1\r\n"), std::string::npos) << log;
        EXPECT_NE(log.find(" -- Logged off\r\n"), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace zorva::testing
