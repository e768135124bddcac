// Running the sysop tools as a sysop does: the built program in a directory,
// its standard output and error kept.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/pty_caller.h"

namespace zorva::testing::tools {

struct ToolRun {
    int status = -1;
    std::string output;
    std::string errors;
};

// `standardOutput`, when given, takes the output in place of `output`.
inline ToolRun runTool(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       const std::filesystem::path& directory, const std::filesystem::path& standardOutput = {}) {
    TempDir captured;
    Launch launch;
    launch.program = program;
    launch.arguments = arguments;
    launch.directory = directory;
    launch.standardOutput = standardOutput.empty() ? captured.path() / "out" : standardOutput;
    launch.standardError = captured.path() / "err";
    Process process(launch);
    ToolRun run;
    run.status = process.waitForExit(patience).value_or(-1);
    if (standardOutput.empty()) run.output = readFile(captured.path() / "out");
    run.errors = readFile(captured.path() / "err");
    return run;
}

// The lines of a tool's output, without their LF.
inline std::vector<std::string> outputLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The files of a sound installation but its databases: ZORVA.CFG, one
// language with the given BASE lines, logo, help, the log directory and a
// transfer program, every line end CR LF.
inline void writeSoundInstallation(const std::filesystem::path& root, const std::vector<std::string>& bases) {
    namespace fs = std::filesystem;
    writeDosFile(root / "ZORVA.CFG", {"; The test installation", "BANNER The Test Archive", "LOGFILE LOGS\\ZORVA",
                                      "LOGO LOGO.TXT", "DSZPATH DRIVERS\\DSZ", "TIMEOUT 300", "LANGUAGE ENGLISH"});
    std::vector<std::string> english = {
        "; English", "HELP Help", "BYE Bye", "OTHER Other language", "SECTION Databases", "DOWNLOAD Download",
        "PREV Previous", "NEXT Next", "QUIT Quit", "AARRGGHH Something went wrong.", "ENDITEM End of item",
        "GAMEOVER Time is up.", "GOODBYE Goodbye.", "INVALID One word, please.", "NOTFOUND Nothing found.",
        "OOPS No such number.", "SLEEP Asleep?", "TIMELEFT minutes left", "WHAT Keyword", "WAIT Wait...",
        "ANYKEY Press any key", "NOTHERE Not available.", "HELPFILE HELP.TXT",
        "MONTH JanFebMarAprMayJunJulAugSepOctNovDec"};
    english.insert(english.end(), bases.begin(), bases.end());
    writeDosFile(root / "ENGLISH.CMD", english);
    writeDosFile(root / "LOGO.TXT", {"=== THE TEST ARCHIVE ==="});
    writeDosFile(root / "HELP.TXT", {"HELP", "How to use the archive", "Type + for the databases."});
    fs::create_directories(root / "LOGS");
    writeFile(root / "DRIVERS/DSZ", "#!/bin/sh\nexit 0\n");
    fs::permissions(root / "DRIVERS/DSZ", fs::perms::owner_all);
}

}  // namespace zorva::testing::tools
