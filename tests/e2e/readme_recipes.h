// The recipes of the README, read out of it as a sysop would copy them.
//
// Each recipe is marked with a comment `<!-- recipe: NAME line=KIND -->`
// followed by a fenced block; KIND is the line the recipe gives the door
// (`stdio` and `fd` for a board's line, `telnet` for a host that serves
// callers straight from the network, `websocket` and `ssh` for the web
// terminal's and the SSH callers' files). A menu entry that gives its command
// as `cmd` and `args` becomes the command line it stands for.
#pragma once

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

inline void replaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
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

}  // namespace zorva::testing
