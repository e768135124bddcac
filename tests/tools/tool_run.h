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

inline ToolRun runTool(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       const std::filesystem::path& directory) {
    TempDir captured;
    Launch launch;
    launch.program = program;
    launch.arguments = arguments;
    launch.directory = directory;
    launch.standardOutput = captured.path() / "out";
    launch.standardError = captured.path() / "err";
    Process process(launch);
    ToolRun run;
    run.status = process.waitForExit(patience).value_or(-1);
    run.output = readFile(captured.path() / "out");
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

}  // namespace zorva::testing::tools
