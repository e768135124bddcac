/*
 * Checks the small text and number routines that reading files and answers depends on: trimming,
 * cutting off a path, reading a number from the start of a text, and rounding into 16 bits. Each
 * test runs a table of inputs, with the edge cases beside the plain ones.
 */
#include <gtest/gtest.h>

#include "config/config.h"
#include "session/session.h"

namespace zorva {
namespace {

TEST(TextHelpers, TrimsOnlyBlanks) {
    struct Case { std::string text, left, right; };
    // Only the space counts as a blank; a tab or a zero byte stops the trimming. The length 3 is
    // given because the literal would otherwise end at its zero byte.
    const Case cases[] = {
        {"", "", ""},
        {"   ", "", ""},
        {"  a b  ", "a b  ", "  a b"},
        {"\ta ", "\ta ", "\ta"},
        {std::string("\0 x", 3), std::string("\0 x", 3), std::string("\0 x", 3)},
    };
    for (const auto& c : cases) {
        std::string left = c.text;
        std::string right = c.text;
        trimLeft(left);
        trimRight(right);
        EXPECT_EQ(left, c.left) << c.text;
        EXPECT_EQ(right, c.right) << c.text;
    }
}

TEST(TextHelpers, StripPathKeepsWhatFollowsTheLastBackslash) {
    // Only a backslash separates, so a drive letter or a forward slash stays in the name.
    const std::pair<std::string, std::string> cases[] = {
        {"C:\\DB\\PETS\\DOG.TXT", "DOG.TXT"}, {"DOG.TXT", "DOG.TXT"}, {"C:DOG.TXT", "C:DOG.TXT"},
        {"DB/DOG.TXT", "DB/DOG.TXT"},         {"C:\\DB\\", ""},        {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        std::string t = text;
        stripPath(t);
        EXPECT_EQ(t, expected) << text;
    }
}

TEST(TextHelpers, NumericValueReadsTheLeadingNumber) {
    // &H marks hexadecimal, and & with or without O octal. &HFFFF is -1 because the value is taken
    // as a signed 16-bit number.
    const std::pair<std::string, double> cases[] = {
        {"12abc", 12},  {"abc", 0},     {"", 0},        {"-4", -4},      {".5", 0.5},
        {"1E3", 1000},  {"1d2", 100},   {"1 2", 12},    {"&H1F", 31},    {"&h1f", 31},
        {"&O17", 15},   {"&17", 15},    {"&HFFFF", -1}, {"  \t+7", 7},   {"1.2.3", 1.2},
        {"2E", 2},      {"2E+", 2},     {"3X", 3},      {"- 5", -5},     {"1e-2", 0.01},
        {"+", 0},       {".", 0},       {"\r\n9", 9},   {"1,5", 1},      {"1E400x", -1},
    };
    for (const auto& [text, expected] : cases) {
        // The exponent overflows, so a `Failure` is expected and the -1 in the table is not
        // compared.
        if (text == "1E400x") {
            EXPECT_THROW(numericValue(text), Failure);
            continue;
        }
        EXPECT_DOUBLE_EQ(numericValue(text), expected) << text;
    }
}

TEST(TextHelpers, SixteenBitFieldsRoundHalfToEvenAndRejectOverflow) {
    EXPECT_EQ(toInt16(2.5), 2);
    EXPECT_EQ(toInt16(3.5), 4);
    EXPECT_EQ(toInt16(-2.5), -2);
    EXPECT_EQ(toInt16(32767.4), 32767);
    EXPECT_EQ(toInt16(-32768), -32768);
    // The range is tested after rounding: 32767.4 above still fits, but 32767.5 becomes 32768.
    for (const double bad : {32767.5, -32768.6, 1e10}) {
        try {
            toInt16(bad);
            ADD_FAILURE() << bad;
        } catch (const Failure& f) {
            EXPECT_EQ(f.code, 6);
        }
    }
}

}  // namespace
}  // namespace zorva
