#include "full_text/near_spelling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zorva::full_text {
namespace {

TEST(NearSpelling, WhatIsOneTypo) {
    const struct {
        const char* typed;
        const char* meant;
        bool typo;
    } cases[] = {
        {"enviroment", "environment", true},   // a letter left out
        {"threshhold", "threshold", true},     // a letter too many
        {"recieve", "receive", true},          // neighbours swapped
        {"seperate", "separate", true},        // a vowel for a vowel
        {"standart", "standard", true},        // a consonant for a consonant
        {"spiecher", "speicher", true},
        {"mutx", "mutex", true},
        {"verzeichnise", "verzeichnisse", true},
        {"thw", "the", false},                 // too short to offer anything
        {"tgis", "this", true},                // a neighbouring key
        {"brot", "boot", false},               // r for o: neither
        {"brot", "hot", false},                // two letters apart
        {"brot", "rot", false},                // the first letter stands
        {"hte", "the", false},                 // too short
        {"teh", "the", false},
        {"hcange", "change", true},            // but for a swap with the second
        {"fahrrad", "farad", false},
        {"descripter", "descriptor", true},
        {"mutex", "mutex", false},
        {"c++11", "c++12", false},             // no word of letters and digits
        {"ext4", "ext3", true},                // a digit for a digit
        {"ext4", "extr", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(oneTypoApart(c.typed, c.meant), c.typo) << c.typed << " " << c.meant;
        const std::vector<std::string> candidates = typoCandidates(c.typed);
        const bool among = std::find(candidates.begin(), candidates.end(), c.meant) != candidates.end();
        EXPECT_EQ(among, c.typo) << c.typed << " " << c.meant;
    }
    EXPECT_TRUE(typoCandidates("hot").empty());
    EXPECT_TRUE(doubledLetter("occured", "occurred"));
    EXPECT_TRUE(doubledLetter("verzeichnise", "verzeichnisse"));
    EXPECT_FALSE(doubledLetter("verzeichnise", "verzeichnis"));
    EXPECT_FALSE(doubledLetter("mutx", "mutex"));
    // Each candidate once, and every one of them one typo away.
    const std::vector<std::string> candidates = typoCandidates("k\xCE\xB1lo");  // a Greek alpha inside
    EXPECT_TRUE(std::is_sorted(candidates.begin(), candidates.end()));
    EXPECT_EQ(std::adjacent_find(candidates.begin(), candidates.end()), candidates.end());
    for (const auto& candidate : candidates) EXPECT_TRUE(oneTypoApart("k\xCE\xB1lo", candidate)) << candidate;
    // Those that change the first three characters: all of them, and only them.
    std::vector<std::string> changing = typoCandidates("descripter", 3);
    std::vector<std::string> expected;
    for (const auto& candidate : typoCandidates("descripter")) {
        if (candidate.compare(0, 3, "des") != 0) expected.push_back(candidate);
    }
    changing.erase(std::remove_if(changing.begin(), changing.end(), [](const std::string& c) { return c.compare(0, 3, "des") == 0; }),
                   changing.end());
    EXPECT_EQ(changing, expected);
}

TEST(NearSpelling, TheLanguageOfAText) {
    const std::vector<std::string> both = {"english", "german"};
    EXPECT_EQ(textLanguage("der befehl ls listet die dateien und verzeichnisse auf, die es in dem verzeichnis gibt", both), "german");
    EXPECT_EQ(textLanguage("the command ls lists the files and directories that are in the directory, one to a line", both), "english");
    EXPECT_EQ(textLanguage("The bowline makes a fixed loop at the end of a line.", both), "english");
    // Too few of either, or neither clearly ahead, or a language not asked for.
    EXPECT_EQ(textLanguage("ls -l /usr/share/doc", both), "");
    EXPECT_EQ(textLanguage("a line of text", both), "");
    EXPECT_EQ(textLanguage("the and of to is die der und das ist", both), "");
    EXPECT_EQ(textLanguage("der befehl ls listet die dateien und verzeichnisse auf, die es in dem verzeichnis gibt", {"english"}), "");
}

}  // namespace
}  // namespace zorva::full_text
