/*
 * Checks the filter that adds a cursor home after each full erase of the screen in the door's
 * output. It recognises the erase even when two writes split it, yet passes every byte on at once,
 * so it must remember how far a match has come.
 */
#include "line/home_after_clear.h"

#include <gtest/gtest.h>

#include <string>

namespace zorva::line {
namespace {

TEST(HomeAfterClearFilter, EveryEraseOfTheScreenIsFollowedByHome) {
    const struct {
        std::string door;
        std::string sent;
    } cases[] = {
        {"\x1b[2J", "\x1b[2J\x1b[H"},
        {"\x1b[0m\x1b[2J\r\n ZORVA", "\x1b[0m\x1b[2J\x1b[H\r\n ZORVA"},
        {"\x1b[2J\x1b[2J", "\x1b[2J\x1b[H\x1b[2J\x1b[H"},
        {"\x1b\x1b[2J", "\x1b\x1b[2J\x1b[H"},
        {"\x1b[\x1b[2J", "\x1b[\x1b[2J\x1b[H"},
        // Other sequences and text are left alone.
        {"\x1b[2K\x1b[J\x1b[22J\x1b[2;1H 2J", "\x1b[2K\x1b[J\x1b[22J\x1b[2;1H 2J"},
        {"", ""},
    };
    for (const auto& c : cases) {
        HomeAfterClearFilter filter;
        EXPECT_EQ(filter.feed(c.door), c.sent) << testing::PrintToString(c.door);
    }
}

TEST(HomeAfterClearFilter, AnEraseCutAcrossWritesIsSeenAndNothingIsHeldBack) {
    // The door's text has no home of its own, so each one found in the output was added by the
    // filter.
    const std::string door = "a\x1b[2Jb\x1b[31m\x1b[2J";
    const std::string sent = "a\x1b[2J\x1b[Hb\x1b[31m\x1b[2J\x1b[H";
    for (std::size_t cut = 0; cut <= door.size(); ++cut) {
        HomeAfterClearFilter filter;
        const std::string first = filter.feed(door.substr(0, cut));
        // Every byte of a write goes out with it.
        std::string withoutHome = first;
        // With the cut at 4, the first write ends in ESC [ 2 and must go out as it is; the J in
        // the second write then brings the home.
        for (std::size_t at; (at = withoutHome.find("\x1b[H")) != std::string::npos;) withoutHome.erase(at, 3);
        EXPECT_EQ(withoutHome, door.substr(0, cut)) << cut;
        EXPECT_EQ(first + filter.feed(door.substr(cut)), sent) << cut;
    }
}

}  // namespace
}  // namespace zorva::line
