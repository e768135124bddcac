// A full-text database of manual pages rendered as a Linux sysop renders
// them (man -P cat: LF line ends, UTF-8, pages over 32 KB), indexed by
// zorva-index --full-text and searched by a caller who reads the pages
// found: titles from their NAME lines, and every page shows its text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "e2e/door_session.h"
#include "tools/tool_run.h"

namespace zorva::testing::e2e {
namespace {

// Pages of Debian's manpages package.
const std::vector<std::string> pages = {"man7/signal.7.gz", "man7/pipe.7.gz", "man7/glob.7.gz",    "man7/regex.7.gz",
                                        "man7/hier.7.gz",   "man7/environ.7.gz", "man5/hosts.5.gz", "man7/utf-8.7.gz"};

// The page rendered as man shows it on an 80-column terminal of a UTF-8
// locale, with the pager's work left to cat.
std::string rendered(const fs::path& page) {
    const std::string command =
        "MANWIDTH=80 LC_ALL=C.UTF-8 MAN_KEEP_FORMATTING= man -P cat -l '" + page.string() + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    ::pclose(pipe);
    return text;
}

TEST(E2eManualPages, AFullTextSessionOnRenderedManualPagesShowsTheirText) {
    if (findInPath("man").empty()) GTEST_SKIP() << "no man: install man-db (apt-get install man-db)";
    for (const auto& page : pages) {
        if (!fs::exists("/usr/share/man" / fs::path(page))) {
            GTEST_SKIP() << "no /usr/share/man/" << page << ": install manpages (apt-get install manpages)";
        }
    }
    tools::ToolRun indexed;
    std::size_t largest = 0;
    SessionOptions options;
    options.changeInstallation = [&](const fs::path& root) {
        fs::remove_all(root / "DB/TOOLS");
        for (const auto& page : pages) {
            const std::string text = rendered("/usr/share/man" / fs::path(page));
            ASSERT_FALSE(text.empty()) << page;
            largest = std::max(largest, text.size());
            writeFile(root / "DB/TOOLS" / (fs::path(page).stem().string() + ".txt"), text);
        }
        indexed = tools::runTool(ZORVA_INDEX_BINARY, {"--full-text", "DB/TOOLS"}, root);
    };
    DoorSession session(options);
    ASSERT_EQ(indexed.status, 0) << indexed.output << indexed.errors;
    EXPECT_NE(indexed.output.find("8 texts are UTF-8 and 8 have LF line ends: callers see them right"),
              std::string::npos)
        << indexed.output;
    EXPECT_GT(largest, 32767U) << "a page longer than the longest line the door takes";

    Caller& caller = session.caller();
    ASSERT_TRUE(reachMainPrompt(caller));
    caller.send("+\r");
    ASSERT_TRUE(caller.expect(menuPrompt));
    caller.send("2\r");
    ASSERT_TRUE(caller.expect(keywordPrompt));
    // The titles are the pages' NAME lines.
    caller.send("hereinafter\r");
    ASSERT_TRUE(caller.expect(" 1  signal - overview of signals\r\n" + listPrompt(1)));
    caller.send("1\r");
    ASSERT_TRUE(caller.expect("==> signal.7.txt -"));
    ASSERT_TRUE(caller.expect("NAME\r\n       signal - overview of signals\r\n\r\nDESCRIPTION\r\n"));
    // A line the page breaks with a hyphen of its own (U+2010) shows it as
    // -; the caller's word is marked, the line (a full row with its marks)
    // wrapped by the terminal.
    ASSERT_TRUE(caller.expect("(*hereinafter* \"standard sig-       nals\")"));
    ASSERT_TRUE(caller.expect(markedItemPrompt));
    caller.send("n\r");
    ASSERT_TRUE(caller.expect("A process can change the disposition of a signal using sigaction(2)"));
    ASSERT_TRUE(caller.expect(markedItemPrompt));
    caller.send("q\r");
    ASSERT_TRUE(caller.expect(listPrompt(1)));
    caller.send("q\r");
    ASSERT_TRUE(caller.expect(keywordPrompt));
    caller.send("fifo pipe\r");
    ASSERT_TRUE(caller.expect(" 1  pipe - overview of pipes and FIFOs\r\n"));
    ASSERT_TRUE(caller.expect("[Q]uit, [!]Bye? "));
    caller.send("1\r");
    ASSERT_TRUE(caller.expect("==> pipe.7.txt -"));
    ASSERT_TRUE(caller.expect("NAME\r\n       *pipe* - overview of *pipes* and *FIFOs*\r\n"));
    ASSERT_TRUE(caller.expect(markedItemPrompt));
    caller.send("!\r");
    ASSERT_TRUE(caller.expect(goodbye));
    session.finish();
    EXPECT_EQ(session.errors().find("error"), std::string::npos) << session.errors();
}

}  // namespace
}  // namespace zorva::testing::e2e
