// A caller's answer as the query that the full-text index runs: the one
// place where the parsed query is built, for the search and for the check
// of a near spelling alike.
//
// Principles of operation: the answer, folded as the index folds its texts
// (searchFolded), is first bounded and then handed to Xapian's parser,
// which knows the query language (words, "phrases", word*, -word, OR, AND,
// NOT, parentheses) and ranks by BM25. What costs in a query is the number
// of terms its wildcards expand to, so an answer is bounded before it is
// parsed: a word or phrase written twice counts once, and so do operators
// in a row, at most `answerWildcards` words of an answer are expanded as
// word*, each of at least `wildcardPrefix` characters (the stars of the
// rest are taken off, so they stand as words), and all of an answer's
// wildcards together expand to at most `answerExpansion` terms, the most
// frequent first. A word that more than half of the texts hold (the, and)
// finds almost every text and costs the most: it is left out of an answer
// with other words. A phrase keeps all of its words. The parser's proximity operators (NEAR, ADJ), which no
// help text offers, are taken out. An answer the parser cannot read is read
// with fewer operators, and at last as plain words; no answer fails.
//
// One parser and one stemmer serve every answer of an open database: they
// are set up once, for the stemmer of the caller's language.
#pragma once

#include <string>
#include <vector>
#include <xapian.h>

namespace zorva::full_text {

// The most words of one answer expanded as word*, the most terms all of
// them together expand to, and the fewest characters a word* begins with.
inline constexpr int answerWildcards = 6;
inline constexpr int answerExpansion = 30;
inline constexpr std::size_t wildcardPrefix = 2;

// The answer bounded as above, still in the query language: repeated
// words and phrases once, stars beyond the bound taken off, no proximity
// operators outside a phrase, and with a `database`, the words that more
// than half of its texts hold left out where the answer has others.
// `wildcards` is set to the stars kept.
std::string boundedAnswer(const std::string& folded, int& wildcards, const Xapian::Database* database = nullptr);

class AnswerParser {
public:
    AnswerParser();
    // Sets the parser up for `database`, whose stems are those of
    // `languages` (as the index's metadata names them), `tagged` with the
    // language's name or not (xapian_glue.h), for a caller stemming with
    // `language` (a name Xapian knows, or empty for none).
    void setUp(const Xapian::Database& database, const std::vector<std::string>& languages, bool tagged,
               const std::string& language);
    bool setUpFor(const std::string& language) const { return ready_ && language_ == language; }
    // The database changed (reopened): set up anew at the next answer.
    void reset() { ready_ = false; }

    // The query of a folded answer; MatchAll for an answer of no words. An
    // answer of exclusions alone (-tide -mast) excludes them from every text.
    Xapian::Query query(const std::string& folded);

private:
    Xapian::Query parse(const std::string& words, Xapian::Query::op between);

    Xapian::Database database_;
    Xapian::QueryParser parser_;
    Xapian::SimpleStopper operatorWords_;
    std::string language_;
    bool ready_ = false;
};

}  // namespace zorva::full_text
