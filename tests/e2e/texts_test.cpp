// Texts as a Linux disk holds them, from the sysop's tools to the caller's
// screen: a database of texts with every kind of line end, a paragraph on
// one line, a line of exactly 80 characters, a file named in UTF-8 and a
// CP437 text with a line in UTF-8, indexed by zorva-index, checked by
// zorva-check, and read by a caller on a CP437 terminal and on a UTF-8 one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "e2e/door_session.h"
#include "line/charset_filter.h"
#include "tools/tool_run.h"

namespace zorva::testing::e2e {
namespace {

struct Text {
    const char* name;
    std::string file;   // its host name in DB/TOOLS
    std::string bytes;  // as the disk holds it
    std::string shownName;  // CP437: the header's name
    std::string title;      // CP437: as the match list shows it
    std::string page;       // CP437: the first page after the header's name, up to the prompt
};

std::string words(int count, const std::string& word) {
    std::string text;
    for (int n = 0; n < count; ++n) text += (n == 0 ? "" : " ") + word;
    return text;
}

std::vector<Text> texts() {
    const std::string paragraph = words(864, "para");  // 4319 characters, 54 screen lines
    std::string paragraphPage = "==> One paragraph\r\n\r\n";
    for (int n = 0; n < 19; ++n) paragraphPage += words(16, "para") + "\r\n";
    const std::string eighty = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcdefgh";
    // The closing lines: the ENDITEM message centred, halves to the even blank.
    const auto blanks = static_cast<std::size_t>(std::nearbyint(40.0 - static_cast<double>(endItem.size()) / 2.0));
    const std::string closing = "\r\n" + std::string(blanks, ' ') + endItem + "\r\n\r\n";
    return {
        {"CR LF", "CRLF.TXT", "CRLF\r\nWritten on DOS\r\none\r\ntwo\r\n", "CRLF.TXT", "Written on DOS",
         "==> Written on DOS\r\n\r\none\r\ntwo\r\n" + closing},
        {"LF", "LF.TXT", "LF\nWritten on Linux\none\ntwo\n", "LF.TXT", "Written on Linux",
         "==> Written on Linux\r\n\r\none\r\ntwo\r\n" + closing},
        {"CR", "CR.TXT", "CR\rWritten on an old Mac\rone\rtwo\r", "CR.TXT", "Written on an old Mac",
         "==> Written on an old Mac\r\n\r\none\r\ntwo\r\n" + closing},
        {"every line end at once", "ENDS.TXT", "ENDS\r\nEvery line end\none\rtwo\r\nthree\n", "ENDS.TXT",
         "Every line end", "==> Every line end\r\n\r\none\r\ntwo\r\nthree\r\n" + closing},
        {"a paragraph of 4319 characters on one line", "PARA.TXT", "PARA\nOne paragraph\n" + paragraph + "\n",
         "PARA.TXT", "One paragraph", paragraphPage},
        // The full row goes without its line end: no blank line on any terminal.
        {"a line of exactly 80 characters", "EIGHTY.TXT", "EIGHTY\r\nExactly eighty\r\n" + eighty + "\r\nnext\r\n",
         "EIGHTY.TXT", "Exactly eighty", "==> Exactly eighty\r\n\r\n" + eighty + "next\r\n" + closing},
        {"a file named in UTF-8, written in UTF-8", "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln.txt",
         "\nGr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln\nDer Dom \xE2\x80\x93 gro\xC3\x9F\n", "Gr\x81\xE1" "e aus K\x94ln.txt",
         "Gr\x81\xE1" "e aus K\x94ln", "==> Gr\x81\xE1" "e aus K\x94ln\r\n\r\nDer Dom - gro\xE1\r\n" + closing},
        {"a CP437 text with a line appended in UTF-8", "KUECHE.TXT",
         "KUECHE\r\nK\x81" "che\r\nCP437: K\x81" "che\r\nUTF-8: K\xC3\xBC" "che\n", "KUECHE.TXT", "K\x81" "che",
         "==> K\x81" "che\r\n\r\nCP437: K\x81" "che\r\nUTF-8: K\x81" "che\r\n" + closing},
    };
}

std::string forCaller(const std::string& cp437, bool utf8) {
    return utf8 ? line::CharsetEncoder(line::Charset::utf8).feed(cp437) : cp437;
}

TEST(E2eTexts, EveryTextReachesTheCallersScreenOnBothCharacterSets) {
    const std::vector<Text> table = texts();
    for (const bool utf8 : {false, true}) {
        SCOPED_TRACE(utf8 ? "CHARSET:UTF-8" : "CHARSET:CP437");
        tools::ToolRun indexed;
        tools::ToolRun checked;
        std::vector<std::string> order;  // the items in the index's order
        SessionOptions options;
        if (utf8) options.arguments.push_back("CHARSET:UTF-8");
        options.changeInstallation = [&](const fs::path& root) {
            fs::remove_all(root / "DB/TOOLS");
            for (const Text& text : table) writeFile(root / "DB/TOOLS" / text.file, text.bytes);
            indexed = tools::runTool(ZORVA_INDEX_BINARY, {"DB/TOOLS"}, root);
            checked = tools::runTool(ZORVA_CHECK_BINARY, {}, root);
            const auto lines = splitDosLines(readFile(root / "DB/TOOLS/ZORVA.IDX"));
            for (std::size_t n = 0; n < lines.size(); n += 3) order.push_back(lines[n]);
        };
        DoorSession session(options);
        ASSERT_EQ(indexed.status, 0) << indexed.output << indexed.errors;
        EXPECT_EQ(tools::outputLines(indexed.output),
                  (std::vector<std::string>{"1 text is UTF-8, 6 have line ends other than CR LF and 1 is CP437 with "
                                            "lines in UTF-8: callers see them right; downloads send them as they are",
                                            "(zorva-index --verbose names every file)",
                                            "DB/TOOLS/ZORVA.IDX: 8 records (0 kept, 0 renewed, 8 new, 0 dropped)"}));
        EXPECT_EQ(checked.status, 0) << checked.output;
        EXPECT_EQ(tools::outputLines(checked.output),
                  (std::vector<std::string>{
                      "DB\\TOOLS\\Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln.txt:2: warning: a UTF-8 text: the door shows it "
                      "in CP437, but a download sends it in UTF-8 \u2014 run zorva-check --fix to convert it to CP437, or "
                      "save it as CP437",
                      "DB\\TOOLS\\KUECHE.TXT:4: warning: a line in UTF-8 in a CP437 text: the door shows it in CP437, "
                      "but a download sends it in UTF-8 \u2014 run zorva-check --fix to convert the lines in UTF-8 to "
                      "CP437",
                      "DB\\TOOLS: note: 6 texts have line ends other than CR LF (CR.TXT, ENDS.TXT and 4 more): callers "
                      "see them right; downloads send them as they are \u2014 for DOS callers, unix2dos makes them CR LF",
                      "0 errors, 2 warnings, 1 note"}));
        ASSERT_EQ(order.size(), table.size());

        Caller& caller = session.caller();
        ASSERT_TRUE(reachMainPrompt(caller));
        caller.send("+\r");
        ASSERT_TRUE(caller.expect(menuPrompt));
        caller.send("2\r");
        ASSERT_TRUE(caller.expect(keywordPrompt));
        caller.send("\r");  // every record
        std::string list;
        for (std::size_t n = 0; n < order.size(); ++n) {
            const auto text = std::find_if(table.begin(), table.end(), [&](const Text& t) { return t.file == order[n]; });
            ASSERT_NE(text, table.end()) << order[n];
            list += " " + std::to_string(n + 1) + "  " + text->title + "\r\n";
        }
        ASSERT_TRUE(caller.expect(forCaller(list, utf8) + listPrompt(8))) << printable(caller.received());
        for (std::size_t n = 0; n < order.size(); ++n) {
            const auto text = std::find_if(table.begin(), table.end(), [&](const Text& t) { return t.file == order[n]; });
            SCOPED_TRACE(text->name);
            caller.send(std::to_string(n + 1) + "\r");
            ASSERT_TRUE(caller.expect(forCaller("==> " + text->shownName + " -", utf8)));
            ASSERT_TRUE(caller.expect("\r\n" + forCaller(text->page, utf8) + itemPrompt))
                << printable(caller.received().substr(caller.received().size() > 3000 ? caller.received().size() - 3000 : 0));
            caller.send("q\r");
            ASSERT_TRUE(caller.expect(listPrompt(8)));
        }
        caller.send("!\r");
        ASSERT_TRUE(caller.expect(goodbye));
        session.finish();
        // The sysop hears once of the UTF-8 text and of the line in UTF-8.
        const std::string errors = session.errors();
        EXPECT_NE(errors.find("K\xC3\xB6ln.txt: a UTF-8 text; the door shows it in CP437"), std::string::npos) << errors;
        EXPECT_NE(errors.find("DB\\TOOLS\\KUECHE.TXT line 4: a line in UTF-8 in a CP437 text; the door shows it in "
                              "CP437"),
                  std::string::npos)
            << errors;
    }
}

}  // namespace
}  // namespace zorva::testing::e2e
