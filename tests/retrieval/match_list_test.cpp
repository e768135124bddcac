/*
 * Drives whole sessions through a fake platform with typed keys and checks which rows of the match
 * list the console showed. The transcript is parsed back into first and last entry numbers, so
 * paging is tested as the user sees it. Each key script has to walk back out of every screen it
 * enters, or the closing "!" would answer the wrong prompt.
 */
#include <gtest/gtest.h>

#include "retrieval/retrieval_fixture.h"

namespace zorva::testing {
namespace {

// The numbers of the entries shown on each page of the match list.
std::vector<std::pair<int, int>> pages(const std::string& screen) {
    std::vector<std::pair<int, int>> result;
    std::size_t at = 0;
    const std::string head = "Repository: Pets and their care\r\n\r\n";
    while ((at = screen.find(head, at)) != std::string::npos) {
        // Moving past the heading first lets the continue below go on to the next screen instead
        // of finding this one again.
        at += head.size();
        const std::size_t end = screen.find("\r\n\r\n1....", at);
        if (end == std::string::npos) break;
        // The search starts one character in because a one-digit number is padded: both " 1  Title
        // 1" and "21  Title 21" have their next blank at offset 2.
        if (screen.compare(screen.find(' ', at + 1), 8, "  Title ") != 0) continue;  // the keyword screen
        const std::string page = screen.substr(at, end - at);
        const int first = std::stoi(page.substr(0, page.find("  ")));
        // A page of a single row has no line break, so the row is read from its start and first
        // equals last.
        const int last = std::stoi(page.substr(page.rfind("\r\n") == std::string::npos ? 0 : page.rfind("\r\n") + 2));
        result.emplace_back(first, last);
    }
    return result;
}

// Needs a fresh fake, and answers that end on the match list: the keys added behind them leave
// from there.
std::string listSession(int count, std::initializer_list<std::string> answers, FakePlatform& fake) {
    install(fake);
    addDatabase(fake, "DB\\PETS", count);
    std::vector<std::string> all = {"+\r", "1\r", "all\r"};
    all.insert(all.end(), answers.begin(), answers.end());
    all.insert(all.end(), {"q\r", "q\r", "\r"});
    fake.typeLocal(" ");
    for (const auto& a : all) fake.typeLocal(a);
    fake.typeLocal("!\r");
    runSession(fake);
    return fake.console;
}

TEST(MatchList, PagesOfTwentyAndThePagingArithmetic) {
    using Pages = std::vector<std::pair<int, int>>;
    // Next adds 20 to the first entry and stops at the last match, so 41 goes to 45, not 61.
    // Previous subtracts 20 and stops at 1: 45, 25, 5, 1. With five matches, Enter, 0, -2 and x
    // all act as next.
    const struct {
        int count;
        std::initializer_list<std::string> answers;
        Pages shown;
    } cases[] = {
        {45, {"n\r", "n\r", "n\r", "p\r", "p\r", "p\r"},
         {{1, 20}, {21, 40}, {41, 45}, {45, 45}, {25, 44}, {5, 24}, {1, 20}}},
        {5, {"\r", "p\r", "0\r", "-2\r", "x\r"}, {{1, 5}, {5, 5}, {1, 5}, {5, 5}, {5, 5}, {5, 5}}},
        {1, {"p\r"}, {{1, 1}, {1, 1}}},
    };
    for (const auto& c : cases) {
        FakePlatform fake;
        const std::string screen = listSession(c.count, c.answers, fake);
        EXPECT_EQ(pages(screen), c.shown) << c.count;
        EXPECT_NE(screen.find("\r\n\r\n1...." + std::to_string(c.count) + ", [P]revious, [N]ext, [Q]uit, [!]Bye? "),
                  std::string::npos);
    }
}

TEST(MatchList, NumbersOpenTheirItemAndTheSamePageComesBack) {
    // Halves go to the even number, so 2.5 opens item 2 and 3.5 opens item 4. All three items lie
    // on the first page although the second is showing: any match can be opened from any page.
    const std::pair<const char*, const char*> cases[] = {{"3\r", "ITEM3.TXT"}, {"2.5\r", "ITEM2.TXT"}, {"3.5\r", "ITEM4.TXT"}};
    for (const auto& [answer, file] : cases) {
        FakePlatform fake;
        const std::string screen = listSession(25, {"n\r", answer, "q\r"}, fake);
        EXPECT_NE(screen.find(std::string("==> ") + file), std::string::npos) << answer;
        EXPECT_EQ(pages(screen), (std::vector<std::pair<int, int>>{{1, 20}, {21, 25}, {21, 25}})) << answer;
    }
}

TEST(MatchList, NumbersBeyondTheMatchesAreOops) {
    // 0.4 is refused although a plain 0 pages on, and 40000 lies beyond a signed 16-bit integer.
    for (const char* answer : {"6\r", "0.4\r", "40000\r"}) {
        FakePlatform fake;
        install(fake);
        addDatabase(fake, "DB\\PETS", 5);
        Door door(fake);
        door.matches.fill(1);  // an earlier search's entries must not open
        fake.typeLocal(" ");
        for (const char* a : {"+\r", "1\r", "all\r", answer, " ", "q\r", "q\r", "\r"}) fake.typeLocal(a);
        fake.typeLocal("!\r");
        endsSession([&] { door.startUp(); });
        EXPECT_NE(fake.console.find(std::string(answer) + "\r\nOops, no such number.\r\nPress any key"), std::string::npos)
            << answer;
        EXPECT_EQ(fake.console.find("==> "), std::string::npos) << answer;
        // Once before the refused answer and once after the key press.
        EXPECT_EQ(pages(fake.console).size(), 2U) << answer;
    }
}

TEST(MatchList, StopKeyCutsAPageShortOnEveryPage) {
    // The stop key typed right behind an answer waits in the line when the
    // listing begins.
    FakePlatform fake;
    install(fake);
    addDatabase(fake, "DB\\PETS", 30);
    fake.typeLocal(" ");
    // The second stop key follows the q that closes item 1, so the redrawn page is cut as well.
    // Next then shows 21, counted from the page's first entry and not from the last row printed.
    for (const char* a : {"+\r", "1\r", "all\r\x18", "1\r", "q\r\x18", "n\r", "q\r", "q\r", "\r", "!\r"}) {
        fake.typeLocal(a);
    }
    runSession(fake);
    EXPECT_EQ(pages(fake.console), (std::vector<std::pair<int, int>>{{1, 1}, {1, 1}, {21, 30}}));
}

}  // namespace
}  // namespace zorva::testing
