// Hostile answers against an index large enough for wildcards to expand to
// hundreds of terms: each is bounded before Xapian parses it, answered
// without a failure, and counted exactly where it can be.
#include "full_text/answer_query.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "full_text/xapian_index.h"
#include "support/fixtures.h"
#include "support/full_text_corpus.h"

namespace zorva::full_text {
namespace {

std::string times(const std::string& piece, std::size_t count) {
    std::string all;
    for (std::size_t n = 0; n < count; ++n) all += piece;
    return all.substr(0, 255);  // no answer is longer than the input line takes
}

TEST(AnswerBounds, RepeatsCountOnceAndWildcardsAreFewAndLongEnough) {
    struct Case {
        std::string answer;
        std::string bounded;
        int wildcards;
    };
    const Case cases[] = {
        {times("a* ", 85), "a", 0},                      // one letter is too little to expand
        {times("sa* ", 85), "sa*", 1},                   // once, however often
        {times("s* -t* ", 36), "s -t", 0},
        {"sa* sb* sc* sd* se* sf* sg* sh*", "sa* sb* sc* sd* se* sf* sg sh", 6},
        {"mast mast \"fixed loop\" \"fixed loop\"", "mast \"fixed loop\"", 0},
        {"(mast) (mast) (mast)", "(mast) () ()", 0},
        {times("or ", 85), "", 0},                       // operators alone join nothing
        {"mast or or or tide", "mast or tide", 0},
        {"or mast", "mast", 0},
        {"not mast", "not mast", 0},
        {"mast near tide", "mast   tide", 0},
        {"\"mast near tide\"", "\"mast near tide\"", 0},
    };
    for (const auto& c : cases) {
        int wildcards = -1;
        EXPECT_EQ(boundedAnswer(c.answer, wildcards), c.bounded) << c.answer;
        EXPECT_EQ(wildcards, c.wildcards) << c.answer;
    }
}

class HostileAnswers : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        directory_ = new testing::TempDir;
        // 2,000 texts of words from 400 syllables: every two letters begin
        // hundreds of words; "the" and "and" are in every text.
        std::vector<testing::CorpusText> texts;
        unsigned state = 7;
        const auto next = [&] {
            state = state * 1103515245U + 12345U;
            return (state >> 8) & 0xFFFFU;
        };
        const std::string letters = "bcdfghklmnprstvz";
        const std::string vowels = "aeiou";
        const auto word = [&] {
            std::string made;
            for (unsigned n = 0, syllables = 2 + next() % 2; n < syllables; ++n) {
                made += letters[next() % letters.size()];
                made += vowels[next() % vowels.size()];
            }
            return made;
        };
        for (int n = 0; n < 2000; ++n) {
            std::string body = "the and ";
            for (int w = 0; w < 60; ++w) body += word() + (w % 12 == 11 ? "\r\n" : " ");
            texts.push_back({"T" + std::to_string(n) + ".TXT", "Text " + word(), body, ""});
        }
        ASSERT_TRUE(testing::buildFullText(directory_->path(), texts, {"english"}));
        std::string problem;
        // The counting is given all the time it needs, so that a loaded
        // machine does not turn a count into an estimate.
        ASSERT_EQ(openFullTextIndex((directory_->path() / fullTextIndexName).string(), index_, problem, 60.0), 0)
            << problem;
        database_ = std::make_unique<Xapian::Database>((directory_->path() / fullTextIndexName).string());
    }
    static void TearDownTestSuite() {
        index_.reset();
        database_.reset();
        delete directory_;
    }
    static testing::TempDir* directory_;
    static std::unique_ptr<FullTextIndex> index_;
    static std::unique_ptr<Xapian::Database> database_;
};

testing::TempDir* HostileAnswers::directory_ = nullptr;
std::unique_ptr<FullTextIndex> HostileAnswers::index_;
std::unique_ptr<Xapian::Database> HostileAnswers::database_;

TEST_F(HostileAnswers, EachIsAnsweredWithinTheListAndCountedTruly) {
    std::string operators;
    while (operators.size() < 250) operators += "ba OR ";
    const std::string answers[] = {
        times("a* ", 85), times("ba* ", 85), times("s* -t* ", 36), times("(ba*) ", 51),
        "ba* be* bi* bo* bu* ca* da* fa* ga* ha*", times("OR ", 85), operators, std::string(255, '('),
        std::string(255, ')'), times("\"the and\" ", 25), times("the ", 63), "the and", "-the -and", times("-ba* ", 50),
        times("ba be bi bo bu ", 17), "\"" + times("ba ", 84), times("+ba ", 63), times("xor ", 63),
    };
    for (const auto& answer : answers) {
        FullTextAnswer result;
        std::string problem;
        ASSERT_EQ(index_->search(answer, "english", 1000, result, problem), 0) << answer << ": " << problem;
        EXPECT_LE(result.found, 1000) << answer;
        EXPECT_GE(result.total, result.found) << answer;
    }
    // Where the matches are few enough to count, the total is the count.
    for (const std::string answer : {"the", "the and", "ba*", "ba* be*", "ba OR be OR bi", "ba -be"}) {
        FullTextAnswer result;
        std::string problem;
        ASSERT_EQ(index_->search(answer, "english", 20, result, problem), 0) << problem;
        EXPECT_FALSE(result.estimated) << answer;
        Xapian::QueryParser parser;
        parser.set_database(*database_);
        parser.set_default_op(Xapian::Query::OP_AND);
        parser.set_max_expansion(answerExpansion / 2 * (std::string(answer).find('*') == answer.rfind('*') ? 2 : 1),
                                 Xapian::Query::WILDCARD_LIMIT_MOST_FREQUENT, Xapian::QueryParser::FLAG_WILDCARD);
        Xapian::Enquire enquire(*database_);
        enquire.set_query(parser.parse_query(answer, Xapian::QueryParser::FLAG_WILDCARD | Xapian::QueryParser::FLAG_BOOLEAN |
                                                         Xapian::QueryParser::FLAG_LOVEHATE));
        const Xapian::MSet all = enquire.get_mset(0, 0, database_->get_doccount());
        EXPECT_EQ(result.total, static_cast<long>(all.get_matches_estimated())) << answer;
    }
    // "the" is in every text: beside another word it is left out, alone it stands.
    FullTextAnswer the;
    std::string problem;
    ASSERT_EQ(index_->search("the", "english", 20, the, problem), 0);
    EXPECT_EQ(the.total, 2000);
}

}  // namespace
}  // namespace zorva::full_text
