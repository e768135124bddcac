// The recipes of the README, read out of it as a sysop would copy them, and
// the sample installation they serve, with its texts as a caller sees them.
//
// Each recipe is marked with a comment `<!-- recipe: NAME line=KIND -->`
// followed by a fenced block; KIND is the line the recipe gives the door
// (`stdio` and `fd` for a board's line, `telnet` for a host that serves
// callers straight from the network, `websocket` and `ssh` for the web
// terminal's and the SSH callers' files). A menu entry that gives its command
// as `cmd` and `args` becomes the command line it stands for.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace zorva::testing {

struct ReadmeRecipe {
    std::string name;
    std::string line;
    std::string body;  // the block's text, without its last line end
};

// Quotes a word for /bin/sh.
inline std::string shellQuoted(const std::string& word) {
    std::string q = "'";
    for (const char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::vector<ReadmeRecipe> readmeRecipes() {
    const std::string text = readFile(std::filesystem::path(ZORVA_SOURCE_DIR) / "README.md");
    const std::regex marker(R"(<!-- recipe: (\S+) line=(\S+) -->\n```\S*\n([\s\S]*?)```)");
    std::vector<ReadmeRecipe> recipes;
    for (std::sregex_iterator it(text.begin(), text.end(), marker), end; it != end; ++it) {
        std::string body = (*it)[3];
        std::smatch cmd;
        std::smatch args;
        if (std::regex_search(body, cmd, std::regex(R"(cmd: (\S+))")) &&
            std::regex_search(body, args, std::regex(R"(args: \[([^\]]*)\])"))) {
            std::string command = cmd[1];
            const std::string list = args[1];
            const std::regex word("\"([^\"]*)\"");
            for (std::sregex_iterator w(list.begin(), list.end(), word), e; w != e; ++w) {
                command += " " + shellQuoted((*w)[1]);
            }
            body = command;
        }
        while (!body.empty() && body.back() == '\n') body.pop_back();
        recipes.push_back({(*it)[1], (*it)[2], body});
    }
    return recipes;
}

// The body of the recipe `name`, which gives the door the line `line`; a
// failure and an empty text when the README has no such recipe.
inline std::string readmeRecipe(const std::string& name, const std::string& line) {
    for (const ReadmeRecipe& r : readmeRecipes()) {
        if (r.name == name) {
            EXPECT_EQ(r.line, line) << name;
            return r.body;
        }
    }
    ADD_FAILURE() << "the README has no recipe " << name;
    return {};
}

// The README's installation paths made the test's: the board in `home`, the
// door `binary`.
inline std::string inInstallation(std::string text, const std::filesystem::path& home,
                                  const std::string& binary = ZORVA_BINARY) {
    replaceAll(text, "/srv/zorva", home.string());
    replaceAll(text, "/usr/local/bin/zorva", binary);
    return text;
}

// A copy of the sample installation at `home`, without a log that the
// README's demo left in it (a log is no part of the installation); the
// copy's canonical path.
inline std::filesystem::path copySample(const std::filesystem::path& home) {
    namespace fs = std::filesystem;
    fs::copy(fs::path(ZORVA_SOURCE_DIR) / "sample", home, fs::copy_options::recursive);
    for (const auto& entry : fs::directory_iterator(home)) {
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (extension == ".LOG") fs::remove(entry.path());
    }
    return fs::canonical(home);
}

// The sample's texts, in English.
namespace sample {

inline const std::string anyKey = "Press any key to continue...";
inline const std::string mainPrompt = "[?]Help, [!]Bye, [*]Other language, [+]Databases, [@]ANSI? ";
inline const std::string databasePrompt = "1....4, [Q]uit? ";
inline const std::string keywordPrompt = "Keyword to search for, [Q]uit, [!]Bye? ";
inline const std::string goodbye = "Thank you for calling ZORVA. Goodbye, and 73!";
// The top left corner of the logo's frame, CP437 0xC9, as UTF-8.
inline const std::string frameCorner = "\xe2\x95\x94";

}  // namespace sample

}  // namespace zorva::testing
