// The road of one search, walked by a caller with colour on over a
// pseudo-terminal line: the database menu, a keyword, the match list 20 to a
// page, an item page by page to its closing line, and back out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/door_session.h"

namespace zorva::testing::e2e {
namespace {

const std::string reset = "\x1b[0m";
const std::string red = "\x1b[31;40m";
const std::string green = "\x1b[32;40m";
const std::string cyan = "\x1b[36;40m";
// A clear reaches the caller homed, for terminals that do not home on it.
const std::string clear = "\x1b[2J\x1b[H";

std::string coloured(const std::string& prompt) { return cyan + prompt + reset; }

std::string matchPage(int first, int last) {
    std::string page = clear + green + "Repository: " + red + booksDescription + reset + "\r\n\r\n";
    for (int position = first; position <= last; ++position) {
        const std::string title = position <= 22   ? bookTitle(position)
                                  : position == 23 ? "A long item to page through"
                                  : position == 24 ? "A small file to download"
                                                   : "A file with an odd name";
        page += " " + std::to_string(position) + "  " + title + "\r\n";
    }
    return page + coloured(listPrompt(25));
}

TEST(E2eRetrieval, TheRoadOfOneSearchWithColourOn) {
    SessionOptions options;
    options.arguments = {"PORT:1", "TIME:30", "/ANSI"};
    DoorSession session(options);
    Caller& caller = session.caller();

    ASSERT_TRUE(caller.expect(red + programBannerStart));
    ASSERT_TRUE(caller.expect(green + anyKey + reset));
    caller.send(" ");
    ASSERT_TRUE(caller.expect(coloured(mainPrompt)));

    caller.send("+\r");
    ASSERT_TRUE(caller.expectNext("+\r\r\n" + clear + "\r\n" + banner + "\r\n" +  //
                                  red + " 1  " + green + booksDescription + "\r\n" +  //
                                  red + " 2  " + green + "Tools of the trade\r\n" +   //
                                  "\r\n" + coloured(menuPrompt)));

    caller.send("2");
    ASSERT_TRUE(caller.expectNext("2"));
    caller.send("\r");
    ASSERT_TRUE(caller.expect(green + "Repository: " + red + "Tools of the trade" + reset + "\r\n"));
    ASSERT_TRUE(caller.expect(coloured(keywordPrompt)));
    caller.send("q\r");
    ASSERT_TRUE(caller.expect(coloured(menuPrompt)));

    caller.send("1\r");
    ASSERT_TRUE(caller.expect(green + "Repository: " + red + booksDescription + reset + "\r\n"));
    ASSERT_TRUE(caller.expectMatch("\x1b\\[33;40m (29|30) minutes left\x1b\\[0m\r\n\r\n"));
    ASSERT_TRUE(caller.expectNext(coloured(keywordPrompt)));

    // Every record has the keyword: 25 matches, 20 on the first page.
    caller.send("book\r");
    ASSERT_TRUE(caller.expectNext("book\r\r\n"));
    ASSERT_TRUE(caller.expect(matchPage(1, 20)));
    caller.send("n\r");
    ASSERT_TRUE(caller.expectNext("n\r\r\n" + matchPage(21, 25)));

    // The long item: its header with the name after the last backslash and
    // the file's date, the heading, then 19 lines of text.
    caller.send("23\r");
    std::string firstPage = "\r\n" + clear + green + "==> LONG.TXT - 5 Mar 2001" + reset + "\r\n" +  //
                            red + "==> The long item\r\n" + reset + "\r\n";
    for (int line = 1; line <= 19; ++line) firstPage += longItemLine(line) + "\r\n";
    ASSERT_TRUE(caller.expect(firstPage + coloured(itemPrompt)));

    // The next page: the rest of the text and the centred closing line.
    caller.send("\r");
    std::string lastPage = clear;
    for (int line = 20; line <= 30; ++line) lastPage += longItemLine(line) + "\r\n";
    // 40 less half the closing line's 11 characters, 34.5, rounds to 34.
    lastPage += "\r\n" + std::string(34, ' ') + endItem + "\r\n\r\n";
    ASSERT_TRUE(caller.expect(lastPage + coloured(itemPrompt)));

    // At the end an empty answer leaves the item: the same page of matches.
    caller.send("\r");
    ASSERT_TRUE(caller.expect(matchPage(21, 25)));
    caller.send("q\r");
    ASSERT_TRUE(caller.expect(coloured(keywordPrompt)));
    caller.send("q\r");
    ASSERT_TRUE(caller.expect(coloured(menuPrompt)));
    caller.send("q\r");
    ASSERT_TRUE(caller.expect(coloured(mainPrompt)));
    caller.send("!\r");
    ASSERT_TRUE(caller.expect("\r\n\r\n" + goodbye + "\r\n"));
    session.finish();

    EXPECT_EQ(session.logEvents(), (std::vector<std::string>{started, " -- used Tools of the trade", used, loggedOff}));
}

}  // namespace
}  // namespace zorva::testing::e2e
