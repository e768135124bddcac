#include "full_text/xapian_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>
#include <string>

#include "support/fixtures.h"
#include "support/full_text_corpus.h"

namespace zorva::full_text {
namespace {

namespace fs = std::filesystem;
using testing::CorpusText;

// A small harbour of texts, CP437, two of them German.
const std::vector<CorpusText> harbour = {
    {"BOATS.TXT", "Sailing boats and their rigging",
     "A sloop carries one mast and two sails.\r\nThe jib sets forward of the mast.\r\n", ""},
    {"KNOTS.TXT", "Knots for the sailor",
     "The bowline makes a fixed loop at the end of a line.\r\nA clove hitch holds a line to a post.\r\n", ""},
    {"TIDES.TXT", "Reading the tide tables",
     "High tide comes twice a day. The tide tables give the times of high and low water.\r\n", ""},
    {"HARBOUR.TXT", "Harbour lights", "Boats come in at night by the lights near the quay; mind the tide at the entrance.\r\n", ""},
    {"DE\\HAFEN.TXT", "Die H\x84user am Hafen", "Gro\xE1" "e Schiffe liegen vor den H\x84usern.\r\n", ""},
    {"CAFE.TXT", "Caf\x82 on deck", "The galley serves caf\x82 and cr\x88pes.\r\n", "Morning drinks"},
};

class FullTextIndexTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testing::buildFullText(directory.path(), harbour));
        std::string problem;
        ASSERT_EQ(openFullTextIndex((directory.path() / fullTextIndexName).string(), index, problem), 0) << problem;
    }
    FullTextAnswer search(const std::string& answer, const std::string& stemmer = "english") {
        FullTextAnswer result;
        std::string problem;
        EXPECT_EQ(index->search(answer, stemmer, 1000, result, problem), 0) << answer << ": " << problem;
        return result;
    }
    // The matches of the last search, the best first.
    std::vector<FullTextMatch> matches() {
        std::vector<FullTextMatch> found;
        std::string problem;
        for (int n = 0;; ++n) {
            FullTextMatch text;
            EXPECT_EQ(index->match(n, text, problem), 0) << problem;
            if (text.file.empty()) return found;
            found.push_back(text);
        }
    }
    std::set<std::string> files(const std::string& answer, const std::string& stemmer = "english") {
        search(answer, stemmer);
        std::set<std::string> found;
        for (const auto& match : matches()) found.insert(match.file);
        return found;
    }
    testing::TempDir directory;
    std::unique_ptr<FullTextIndex> index;
};

TEST_F(FullTextIndexTest, QueryForms) {
    struct Case {
        const char* form;
        std::string answer;
        std::string stemmer;
        std::set<std::string> found;
    };
    const Case cases[] = {
        {"one word of the body", "MAST", "english", {"BOATS.TXT"}},
        {"a word of the title", "RIGGING", "english", {"BOATS.TXT"}},
        {"a word of the description", "DRINKS", "english", {"CAFE.TXT"}},
        {"every word must occur", "BOWLINE LOOP", "english", {"KNOTS.TXT"}},
        {"words of two texts find neither", "BOWLINE TIDE", "english", {}},
        {"a phrase", "\"FIXED LOOP\"", "english", {"KNOTS.TXT"}},
        {"the phrase's words in another order", "\"LOOP FIXED\"", "english", {}},
        {"a prefix", "BOWL*", "english", {"KNOTS.TXT"}},
        {"a word excluded", "BOATS -TIDE", "english", {"BOATS.TXT"}},
        {"OR", "MAST OR BOWLINE", "english", {"BOATS.TXT", "KNOTS.TXT"}},
        {"or in small letters", "mast or bowline", "english", {"BOATS.TXT", "KNOTS.TXT"}},
        {"English stems", "SAIL", "english", {"BOATS.TXT"}},
        {"English stems, plural", "KNOT", "english", {"KNOTS.TXT"}},
        {"no stemmer: the word as it stands", "SAIL", "none", {}},
        {"German stems", "HAUS", "german", {"DE\\HAFEN.TXT"}},
        {"German stems, another form", "SCHIFF", "german", {"DE\\HAFEN.TXT"}},
        {"not with English stems", "HAUS", "english", {}},
        {"German by its code", "HAUS", "de", {"DE\\HAFEN.TXT"}},
        {"a stemmer the index lacks: the words as they stand", "HAFEN", "french", {"DE\\HAFEN.TXT"}},
        {"sharp s", "GROSSE", "german", {"DE\\HAFEN.TXT"}},
        {"a capital with an accent", "CAF\x90", "english", {"CAFE.TXT"}},
        {"without the accent", "CAFE", "english", {"CAFE.TXT"}},
        {"in small letters with it", "caf\x82", "english", {"CAFE.TXT"}},
        {"an accent the text lacks", "CR\x88PES", "english", {"CAFE.TXT"}},
        {"an umlaut capital", "H\x8EUSER", "german", {"DE\\HAFEN.TXT"}},
        {"an unbalanced quote", "\"FIXED LOOP", "english", {"KNOTS.TXT"}},
        {"a lone OR before a word", "OR MAST", "english", {"BOATS.TXT"}},
        {"a word and a lone OR", "MAST OR", "english", {"BOATS.TXT"}},
        {"a lone minus", "-", "english", {}},
        {"NEAR is a word, not an operator", "BOWLINE NEAR LOOP", "english", {"KNOTS.TXT"}},
        {"ADJ is a word: the order does not count", "LOOP ADJ FIXED", "english", {"KNOTS.TXT"}},
        {"ADJ/n too", "LOOP ADJ/1 FIXED", "english", {"KNOTS.TXT"}},
        {"a word that begins like NEAR", "NEARBY", "english", {}},
        {"a phrase keeps NEAR", "\"LIGHTS NEAR THE QUAY\"", "english", {"HARBOUR.TXT"}},
        {"only words excluded: every other text", "-MAST -TIDE", "english", {"KNOTS.TXT", "CAFE.TXT", "DE\\HAFEN.TXT"}},
    };
    for (const auto& c : cases) EXPECT_EQ(files(c.answer, c.stemmer), c.found) << c.form << ": " << c.answer;
}

// Where the best answer for a form of answer is known: the first match.
TEST(FullTextRanking, TheBestAnswerOfEachFormComesFirst) {
    const std::vector<CorpusText> texts = {
        {"RIGGING.TXT", "Rigging a sloop", "How the stays and the shrouds hold the mast.\r\n", ""},
        {"MASTS.TXT", "Mast care", "Rigging, rigging and more rigging: the rigging of a mast, its stays and its sheets.\r\n", ""},
        {"TOOLS.TXT", "Tools for the index", "The xapian-tools package holds xapian-compact and xapian-check.\r\n", ""},
        {"WIDE.TXT", "Wide strings", "wcscmp compares two wide strings; see also wcsncmp.\r\n", ""},
        {"LS.TXT", "ls - list directory contents",
         "List information about the files; the options -cftuvSUX sort the entries, -l lists them long.\r\n", ""},
        {"CP.TXT", "cp - copy files", "Copy the files to the directory; -l links them instead.\r\n", ""},
        {"FUTURE.TXT", "std::shared_future", "A value that std::async gives; wait() waits for it.\r\n", ""},
    };
    testing::TempDir directory;
    ASSERT_TRUE(testing::buildFullText(directory.path(), texts));
    std::unique_ptr<FullTextIndex> index;
    std::string problem;
    ASSERT_EQ(openFullTextIndex((directory.path() / fullTextIndexName).string(), index, problem), 0) << problem;
    const struct {
        const char* form;
        std::string answer;
        std::string best;
    } cases[] = {
        // The title's word before a body that says it more often.
        {"a word of the title", "RIGGING", "RIGGING.TXT"},
        // xapian-tool is the phrase "xapian tool", which no text holds;
        // tried again as words it finds the text of xapian-tools.
        {"a compound", "XAPIAN-TOOL", "TOOLS.TXT"},
        {"a compound of colons", "XAPIAN::CHECK", "TOOLS.TXT"},
        // A plural the stemmer leaves alone, tried again as its singular.
        {"a plural", "WCSCMPS", "WIDE.TXT"},
        // A pasted paragraph: the text that holds the most of its words,
        // its minus no exclusion.
        {"a pasted paragraph", "ls: the options -cftuvSUX sort the entries of a directory listing, as the manual says",
         "LS.TXT"},
        // The parts of a name joined by underscores are words of their own.
        {"the parts of a name", "FUTURE SHARED", "FUTURE.TXT"},
        {"the name", "SHARED_FUTURE", "FUTURE.TXT"},
    };
    for (const auto& c : cases) {
        FullTextAnswer result;
        ASSERT_EQ(index->search(c.answer, "english", 1000, result, problem), 0) << problem;
        FullTextMatch first;
        ASSERT_EQ(index->match(0, first, problem), 0) << problem;
        EXPECT_EQ(first.file, c.best) << c.form << ": " << c.answer;
    }
}

TEST_F(FullTextIndexTest, NoAnswerFailsHoweverBroken) {
    const std::string broken[] = {
        "OR", "AND", "NOT", "XOR", "NEAR", "*", "\"", "\"\"", "(", ")", "((MAST", "MAST)", "+", "--MAST", "MAST*(",
        "\"MAST", "MAST OR OR", "AND AND AND", "a*b*c*", "-*", "\xFF\xFE\x80", "NEAR MAST", "MAST NEAR", "ADJ",
        std::string(255, 'A'), std::string(255, '"'), std::string(255, '*'), std::string(255, '-'),
        // Answers on which Xapian's parser loses memory when it reads NEAR
        // or ADJ as operators: a leak the sanitizers' run reports.
        "-ST ADJ X S", "-A NEAR B C", "OR NEAR/2", "MAST AND NEAR/2 (", "NOT NEAR/2 -MAST", "\"MAST\" OR ADJ/3",
    };
    for (const auto& answer : broken) search(answer);
    std::string wildcards;
    while (wildcards.size() < 250) wildcards += "A* ";
    search(wildcards);
    std::string operators;
    while (operators.size() < 250) operators += "MAST OR \"";
    search(operators);
}

TEST_F(FullTextIndexTest, AnEmptyAnswerFindsEveryText) {
    EXPECT_EQ(search("").found, static_cast<int>(harbour.size()));
    EXPECT_EQ(search("   ").found, static_cast<int>(harbour.size()));
}

TEST_F(FullTextIndexTest, TheBestMatchComesFirst) {
    // The tide tables speak of tides in the title and three times in the
    // text; the harbour lights once.
    const FullTextAnswer answer = search("TIDE");
    ASSERT_EQ(answer.found, 2);
    EXPECT_EQ(answer.total, 2);
    const std::vector<FullTextMatch> tide = matches();
    ASSERT_EQ(tide.size(), 2U);
    EXPECT_EQ(tide[0].file, "TIDES.TXT");
    EXPECT_EQ(tide[0].title, "Reading the tide tables");
    EXPECT_EQ(tide[1].file, "HARBOUR.TXT");
    // A word of a title outweighs the same word in a body.
    search("LIGHTS");
    EXPECT_EQ(matches()[0].file, "HARBOUR.TXT");
    search("BOATS");
    EXPECT_EQ(matches()[0].file, "BOATS.TXT");
}

TEST_F(FullTextIndexTest, TheLimitBoundsTheMatchesNotTheTotal) {
    FullTextAnswer answer;
    std::string problem;
    ASSERT_EQ(index->search("", "english", 2, answer, problem), 0);
    EXPECT_EQ(answer.found, 2);
    FullTextMatch beyond;
    EXPECT_EQ(index->match(2, beyond, problem), 0);
    EXPECT_TRUE(beyond.file.empty());
    EXPECT_EQ(answer.total, static_cast<long>(harbour.size()));
}

TEST_F(FullTextIndexTest, ANearSpellingIsSuggestedOnlyWhenItFindsSomething) {
    // The near spellings are the words of the titles, and those that more
    // than one text holds; not a word that one body holds once.
    FullTextAnswer answer = search("KNOTZ");
    EXPECT_EQ(answer.found, 0);
    EXPECT_EQ(answer.suggestion, "knots");
    EXPECT_EQ(search("\"TIDE TABLEZ\"").suggestion, "\"tide tables\"");
    EXPECT_EQ(search("LIGTS").suggestion, "lights");
    EXPECT_EQ(search("BOWLIME").suggestion, "");
    EXPECT_EQ(search("QWXZQWXZ").suggestion, "");
    EXPECT_EQ(search("MAST").suggestion, "");
    // Both words are known, each alone: no spelling would find them together.
    EXPECT_EQ(search("BOWLINE TIDE").suggestion, "");
}

TEST(FullTextIndexOpening, AMissingOrDamagedIndexIsACodeWithWords) {
    testing::TempDir directory;
    std::unique_ptr<FullTextIndex> index;
    std::string problem;
    EXPECT_NE(openFullTextIndex((directory.path() / "NOWHERE").string(), index, problem), 0);
    EXPECT_FALSE(problem.empty());
    fs::create_directories(directory.path() / "BROKEN");
    testing::writeFile(directory.path() / "BROKEN" / "iamglass", "not a database");
    problem.clear();
    EXPECT_NE(openFullTextIndex((directory.path() / "BROKEN").string(), index, problem), 0);
    EXPECT_FALSE(problem.empty());
}

TEST(FullTextStemmers, NamesXapianKnows) {
    EXPECT_EQ(stemmerName("english"), "english");
    EXPECT_EQ(stemmerName("EN"), "english");
    EXPECT_EQ(stemmerName("German"), "german");
    EXPECT_EQ(stemmerName("none"), "");
    EXPECT_EQ(stemmerName("klingon"), "");
    EXPECT_EQ(stemmerName(""), "");
}

// Near spellings over texts of two languages: English texts that say
// address, German ones that say Adresse, and a typo in one text.
TEST(FullTextNearSpellings, OfferedWhereTheNearWordFindsFarMoreTheCallersLanguageFirst) {
    std::vector<CorpusText> texts;
    for (int n = 1; n <= 25; ++n) {
        texts.push_back({"E" + std::to_string(n) + ".TXT", "Mail " + std::to_string(n),
                         "The address of the sender is in the header, and it is kept with the message.\r\n", ""});
    }
    for (int n = 1; n <= 3; ++n) {
        texts.push_back({"D" + std::to_string(n) + ".TXT", "Post " + std::to_string(n),
                         "Die Adresse der Absenderin steht im Kopf, und sie ist mit der Nachricht gespeichert.\r\n", ""});
    }
    texts.push_back({"TYPO.TXT", "A slip", "The adress is wrong in this one, and that is all.\r\n", ""});
    testing::TempDir directory;
    ASSERT_TRUE(testing::buildFullText(directory.path(), texts));
    std::unique_ptr<FullTextIndex> index;
    std::string problem;
    ASSERT_EQ(openFullTextIndex((directory.path() / fullTextIndexName).string(), index, problem), 0) << problem;
    const auto offer = [&](const std::string& answer, const std::string& stemmer) {
        FullTextAnswer result;
        EXPECT_EQ(index->search(answer, stemmer, 1000, result, problem), 0) << problem;
        return result.suggestion;
    };
    const struct {
        const char* typed;
        const char* stemmer;
        const char* offered;
    } cases[] = {
        {"ADRESS", "english", "address"},          // rare: one text holds it, 25 the near word
        {"ADDRES", "english", "address"},          // absent
        {"ADDRESSE", "german", "adresse"},         // the German texts' word for a German caller
        {"ADDRESSE", "english", "address"},        // and the English for an English one
        {"ADDRESS", "english", ""},                // common: nothing is offered for it
        {"SENDER ADRESS", "english", "sender address"},
        {"BROT", "german", ""},                    // no near word one typo away
        {"ADRESSE", "german", ""},                 // a word of its texts
    };
    for (const auto& c : cases) EXPECT_EQ(offer(c.typed, c.stemmer), c.offered) << c.typed << " " << c.stemmer;
}

}  // namespace
}  // namespace zorva::full_text
