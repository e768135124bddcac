// The launch recipes of the README, run as a board would run them, side by
// side.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "e2e/door_session.h"
#include "e2e/readme_recipes.h"
#include "support/pty_caller.h"

namespace zorva::testing {
namespace {

namespace fs = std::filesystem;

TEST(E2eLaunchRecipes, EachBoardsLineStartsASessionOnItsLineWithItsTime) {
    std::vector<ReadmeRecipe> recipes;
    for (const auto& r : readmeRecipes()) {
        if (r.line == "stdio" || r.line == "fd" || r.line == "tcp") recipes.push_back(r);
    }
    std::vector<std::string> names;
    for (const auto& r : recipes) names.push_back(r.name);
    ASSERT_EQ(names, (std::vector<std::string>{"enigma", "enigma-socket", "envy", "synchronet-stdio",
                                               "synchronet-socket", "mystic", "wwiv"}));

    // Side by side, each board in a directory of its own.
    e2e::inParallel(recipes, [](const ReadmeRecipe& recipe) {
        TempDir dir;
        const fs::path home = copySample(dir.path() / "zorva");
        const fs::path node = dir.path() / "node1";
        fs::create_directory(node);
        // The board's node 3: the door takes it.
        writeDosFile(node / "door32.sys",
                     {"2", "3", "38400", "Board 1.0", "7", "Ann Caller", "ann", "20", "42", "1", "3"});
        LoopbackListener host;
        // Envy's script: the node as its argument, the drop file below
        // Envy's own directory, where the script starts.
        const bool envy = recipe.name == "envy";
        if (envy) {
            fs::create_directories(dir.path() / "tmp/3");
            fs::copy_file(node / "door32.sys", dir.path() / "tmp/3/door32.sys");
        }

        // The board's placeholders, filled in as the board would.
        std::string command = inInstallation(recipe.body, home);
        replaceAll(command, "%Ndoor32.sys", node.string() + "/door32.sys");  // node directory
        replaceAll(command, "%Pdoor32.sys", node.string() + "/door32.sys");  // node's drop file path
        replaceAll(command, "{dropFilePath}", (node / "door32.sys").string());
        replaceAll(command, "%E", (node / "door32.sys").string());
        replaceAll(command, "%H", "3");
        replaceAll(command, "%T", "25");
        replaceAll(command, "{srvPort}", std::to_string(host.port()));
        EXPECT_EQ(command.find('%'), std::string::npos) << command;

        Launch launch;
        launch.program = "/bin/sh";
        launch.arguments = {"-c", command};
        if (envy) launch.arguments = {"-c", command, "envy-door", "3"};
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
        } else if (recipe.line == "fd") {
            connection = connectLoopback();
            launch.descriptors = {{connection.door.get(), 3}};
            launch.standardOutput = dir.path() / "console";
            caller = Caller(std::move(connection.caller));
        }
        if (recipe.line == "tcp") launch.standardOutput = dir.path() / "console";
        Process door(launch);
        slave.reset();
        connection.door.reset();
        // The host waits for its door to connect back.
        if (recipe.line == "tcp") caller = Caller(host.accept(patience));
        ASSERT_TRUE(caller.connected());

        ASSERT_TRUE(caller.expect("\x1b[31;40m ZORVA v2.00"));  // colour from the drop file
        caller.send(" ");
        // A TIME: of the recipe wins over the drop file.
        const bool wwiv = recipe.name == "wwiv";
        const bool enigma = recipe.name.starts_with("enigma");
        ASSERT_TRUE(caller.expectMatch(wwiv ? " 2[45] minutes left" : enigma ? " (59|60) minutes left" : " 4[12] minutes left"));
        caller.send("!\r");
        EXPECT_TRUE(caller.expect("Goodbye"));
        EXPECT_EQ(door.waitForExit(Seconds(10)), std::optional<int>(0));
        const std::string log = readFile(home / "ZORVA3.LOG");
        EXPECT_NE(log.find(" -- Zorva started on PORT:3\r\n"), std::string::npos) << log;
        EXPECT_NE(log.find(" -- Logged off\r\n"), std::string::npos) << log;
    });
}

}  // namespace
}  // namespace zorva::testing
