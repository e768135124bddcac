// Pairs of common words: the terms a text gets, the common words a sample
// tells, and phrases that find the same texts with the same weights with
// pairs as without, over an index where most phrases are of common words.
#include "full_text/word_pairs.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "full_text/xapian_index.h"
#include "support/fixtures.h"
#include "support/full_text_corpus.h"

namespace zorva::full_text {
namespace {

Xapian::Document indexed(const std::vector<std::string>& fields) {
    Xapian::Document document;
    Xapian::TermGenerator generator;
    generator.set_document(document);
    for (const auto& field : fields) {
        generator.index_text(field);
        // Leaves a gap in the positions between fields, 100 by default, so the last word of one
        // field and the first of the next are not side by side.
        generator.increase_termpos();
    }
    return document;
}

std::set<std::string> pairTerms(const Xapian::Document& document) {
    std::set<std::string> pairs;
    for (auto term = document.termlist_begin(); term != document.termlist_end(); ++term) {
        // Pair terms share the document's term list with plain words and are told apart by their
        // prefix alone.
        if ((*term).starts_with(pairPrefix)) pairs.insert(*term);
    }
    return pairs;
}

TEST(WordPairs, ATextGetsThePairsOfItsCommonWordsSideBySideAndNoWeight) {
    // Pair terms are made from the numbers of the words, not from their letters, so the test looks
    // the numbers up instead of assuming them.
    const CommonWords common = commonWords({"of", "the", "value"});
    const int of = common.at("of");
    const int the = common.at("the");
    const int value = common.at("value");
    Xapian::Document document = indexed({"The value of the file", "the value"});
    // The sum of the within-document frequencies is the length that weighting uses: five words and
    // two make 7 here.
    const Xapian::termcount length = [&] {
        Xapian::termcount words = 0;
        for (auto term = document.termlist_begin(); term != document.termlist_end(); ++term) words += term.get_wdf();
        return words;
    }();
    addWordPairs(document, common);
    // "of the" once though it could stand twice; no pair with "file" (not
    // common), none across the two fields ("file the").
    EXPECT_EQ(pairTerms(document), (std::set<std::string>{pairTerm(the, value), pairTerm(value, of), pairTerm(of, the)}));
    // Still 7 after pairing, so the pair terms have a frequency of 0. A longer document would
    // change the weight of every word in it.
    Xapian::termcount after = 0;
    for (auto term = document.termlist_begin(); term != document.termlist_end(); ++term) after += term.get_wdf();
    EXPECT_EQ(after, length);
    // The order within a pair counts, as it does in a phrase.
    EXPECT_NE(pairTerm(the, value), pairTerm(value, the));
    Xapian::Document none = indexed({"the value of"});
    addWordPairs(none, CommonWords{});
    EXPECT_TRUE(pairTerms(none).empty());
}

TEST(WordPairs, TheCommonWordsAreThoseOfAShareOfTheSample) {
    WordCount count;
    // "the" is in all 200 texts, "often" in 40, "seldom" in 20, and each numbered word in one.
    for (int n = 0; n < 200; ++n) {
        std::string text = "word" + std::to_string(n) + " the";
        if (n % 5 == 0) text += " often";   // 20 %: common
        if (n % 10 == 0) text += " seldom";  // 10 %: not
        count.add(indexed({text}));
    }
    EXPECT_EQ(count.common(), (std::vector<std::string>{"often", "the"}));
    WordCount few;
    // The word is in every one of these 50 texts, yet the list stays empty: the size of the sample
    // is judged before the shares.
    for (int n = 0; n < 50; ++n) few.add(indexed({"the"}));
    EXPECT_TRUE(few.common().empty());  // too few texts to tell
    // Adding a count merges texts as well as words: 50 and 200 make 250. "often" is now in 40 of
    // 250, or 16 %, and still common, while "seldom" falls to 8 %.
    few.add(count);
    EXPECT_EQ(few.texts(), 250U);
    EXPECT_EQ(few.common(), (std::vector<std::string>{"often", "the"}));
}

class PairedPhrases : public ::testing::Test {
protected:
    void SetUp() override {
        // 600 texts of 40 words: eight words in almost every text, the rest
        // rare; some texts hold "the value of" side by side.
        const std::vector<std::string> often = {"the", "value", "of", "a", "call", "this", "used", "file"};
        unsigned state = 11;
        const auto next = [&] {
            // Unsigned arithmetic wraps round, so the fixed seed gives the same texts on every
            // run. The lowest bits of such a generator repeat after few steps, and the shift drops
            // them.
            state = state * 1103515245U + 12345U;
            return (state >> 8) & 0xFFFFU;
        };
        Xapian::TermGenerator generator;
        WordCount count;
        std::vector<Xapian::Document> documents;
        for (int n = 0; n < 600; ++n) {
            std::string text;
            for (int w = 0; w < 40; ++w) {
                // About a third of the words are rare ones. That is some 13 draws from 300 in each
                // text, so one rare word is in roughly 4 % of the texts, well below a common
                // share.
                text += (next() % 3 == 0 ? "rare" + std::to_string(next() % 300) : often[next() % often.size()]) + " ";
            }
            // The phrase is put into 86 of the 600 texts, so that it has matches whatever the
            // draws bring.
            if (n % 7 == 0) text += "the value of ";
            documents.push_back(indexed({"Title" + std::to_string(n), text}));
            // The common words are known only when every text has been counted, so the documents
            // are kept and get their pairs in a second pass.
            count.add(documents.back());
        }
        const std::vector<std::string> list = count.common();
        common_ = commonWords(list);
        for (auto& document : documents) {
            addWordPairs(document, common_);
            database_.add_document(document);
        }
        parser_.set_database(database_);
        // Words and phrases side by side must all match; OR has to be written out.
        parser_.set_default_op(Xapian::Query::OP_AND);
    }

    Xapian::MSet matches(const Xapian::Query& query) {
        Xapian::Enquire enquire(database_);
        enquire.set_query(query);
        // The limit lies above the 600 texts, so no match is cut off and the two sizes can be
        // compared.
        return enquire.get_mset(0, 1000);
    }

    Xapian::Query parsed(const std::string& answer) {
        return parser_.parse_query(answer, Xapian::QueryParser::FLAG_PHRASE | Xapian::QueryParser::FLAG_BOOLEAN |
                                               Xapian::QueryParser::FLAG_LOVEHATE);
    }

    Xapian::WritableDatabase database_{std::string(), Xapian::DB_BACKEND_INMEMORY};
    Xapian::QueryParser parser_;
    CommonWords common_;
};

TEST_F(PairedPhrases, FindTheSameTextsWithTheSameWeights) {
    // The eight frequent words and no others: a rare word or a title number in the list would
    // upset which cases below are paired.
    ASSERT_EQ(common_.size(), 8U);
    // A phrase gets pair terms where two common words stand next to each other in it, even one
    // word twice. In "the rare7 of" none do, and ADJ/3 allows other words between, which a pair
    // cannot express.
    const struct {
        const char* answer;
        bool paired;  // the query has pair terms
    } cases[] = {
        {"\"the value\"", true},       {"\"value value\"", true},    {"\"the value of\"", true},
        {"\"of the value of a\"", true}, {"\"the rare7\"", false},      {"\"the rare7 of\"", false},
        {"\"used this\" file", true},  {"\"call this\" OR rare3", true}, {"rare3 -\"this file\"", true},
        {"+\"a call\" rare5", true},   {"\"the value\" AND \"of a\"", true}, {"the ADJ/3 value", false},
        {"value", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        const Xapian::Query plain = parsed(c.answer);
        const Xapian::Query paired = withWordPairs(plain, common_);
        // The description of a query spells out its terms, so the prefix shows up in it exactly
        // when pairs were put in.
        EXPECT_EQ(paired.get_description().find(pairPrefix) != std::string::npos, c.paired) << paired.get_description();
        const Xapian::MSet expected = matches(plain);
        const Xapian::MSet found = matches(paired);
        // The loop below reads both lists by the same number, so a difference in size has to stop
        // here.
        ASSERT_EQ(found.size(), expected.size());
        for (Xapian::doccount n = 0; n < found.size(); ++n) {
            EXPECT_EQ(*found[n], *expected[n]);
            // The weights must agree and not just the order, since a phrase may be joined with
            // other words whose weights are added to its own.
            EXPECT_DOUBLE_EQ(found[n].get_weight(), expected[n].get_weight());
        }
    }
    // Of two common words the pair is the phrase: no positions are read.
    EXPECT_EQ(withWordPairs(parsed("\"the value\""), common_).get_description().find("PHRASE"), std::string::npos);
    // With no common words the query comes back unchanged, which is what an index without a list
    // needs.
    EXPECT_EQ(withWordPairs(parsed("\"the value\""), CommonWords{}).get_description(), parsed("\"the value\"").get_description());
}

// Through the door's interface: an index built with pairs lists its common
// words and answers every phrase as one built without them does.
TEST(PairedIndex, AnswersEveryPhraseAsAnUnpairedIndexDoes) {
    const std::vector<std::string> often = {"the", "value", "of", "a", "call", "this", "used", "file", "returns"};
    std::vector<testing::CorpusText> texts;
    unsigned state = 5;
    const auto next = [&] {
        state = state * 1103515245U + 12345U;
        return (state >> 8) & 0xFFFFU;
    };
    for (int n = 0; n < 300; ++n) {
        std::string body;
        for (int w = 0; w < 50; ++w) {
            body += (next() % 3 == 0 ? "rare" + std::to_string(next() % 200) : often[next() % often.size()]) +
                    (w % 10 == 9 ? "\r\n" : " ");
        }
        // Puts the phrase into 34 of the 300 texts, so "value of a call" is sure to be found.
        if (n % 9 == 0) body += "The value of a call.\r\n";
        texts.push_back({"T" + std::to_string(n) + ".TXT", "Text number " + std::to_string(n), body, ""});
    }
    testing::TempDir paired;
    testing::TempDir unpaired;
    ASSERT_TRUE(testing::buildFullText(paired.path(), texts, {"english"}));
    ASSERT_TRUE(testing::buildFullText(unpaired.path(), texts, {"english"}, true, false, false));
    // The list is there in one index and empty in the other. If both had pairs, or neither, the
    // comparisons below would show nothing.
    EXPECT_NE(Xapian::Database((paired.path() / fullTextIndexName).string()).get_metadata(commonWordsKey), "");
    EXPECT_EQ(Xapian::Database((unpaired.path() / fullTextIndexName).string()).get_metadata(commonWordsKey), "");
    std::unique_ptr<FullTextIndex> withPairs;
    std::unique_ptr<FullTextIndex> without;
    std::string problem;
    ASSERT_EQ(openFullTextIndex((paired.path() / fullTextIndexName).string(), withPairs, problem), 0) << problem;
    ASSERT_EQ(openFullTextIndex((unpaired.path() / fullTextIndexName).string(), without, problem), 0) << problem;
    // Returns the files in order of rank, so equal lists mean the same texts in the same order.
    const auto files = [&](FullTextIndex& index, const std::string& answer) {
        FullTextAnswer result;
        EXPECT_EQ(index.search(answer, "english", 1000, result, problem), 0) << problem;
        std::vector<std::string> found;
        for (int n = 0; n < result.found; ++n) {
            FullTextMatch text;
            EXPECT_EQ(index.match(n, text, problem), 0) << problem;
            found.push_back(text.file);
        }
        return found;
    };
    // The answers mix phrases of common words alone, phrases with a rare word, phrases beside
    // other words or excluded, and one found in the titles.
    for (const char* answer : {"\"the value\"", "\"value of a call\"", "\"this file\" rare7", "\"used this\" OR rare3",
                               "rare5 -\"a call\"", "\"returns the\" \"the value\"", "\"file rare9\"", "\"text number\""}) {
        SCOPED_TRACE(answer);
        const std::vector<std::string> expected = files(*without, answer);
        EXPECT_EQ(files(*withPairs, answer), expected);
        EXPECT_FALSE(expected.empty());
    }
}

}  // namespace
}  // namespace zorva::full_text
