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
//
// Ranking: BM25 over the words of the whole text (the title's and the
// description's weigh more there too), and beside it the title and the
// description as fields of their own (xapian_glue.h): a text whose title
// holds the caller's words comes before one whose body alone does, the
// more so the more of them it holds (as typed more than in another form),
// and the most where it holds them all; the description weighs half as
// much. A word* is expanded here, into the
// most frequent words that begin so across every shard of the index, so
// that each expanded word weighs alike in every shard (Xapian expands a
// wildcard in each database on its own). An answer of more than
// `longAnswerWords` words (a pasted paragraph) needs no word of its own:
// the texts that hold the most of its words come first, and a minus or an
// operator there is part of the text pasted, not an exclusion. An answer
// that finds nothing is tried again with its compounds (xapian-tool,
// dpkg::buildflag) as words of their own and each plural (wcscmps) or its
// singular.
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
// The most words of an answer that must all be found; a longer one is ranked
// by how many of its words a text holds, and looked for with at most
// `longAnswerTerms` of them.
inline constexpr int longAnswerWords = 8;
inline constexpr int longAnswerTerms = 64;
// The weights of the fields beside the text's BM25: of a title holding some
// of the caller's words (for each), and of one holding all; a
// description's are half of them.
inline constexpr double titleAnyWord = 0.2;
inline constexpr double titleEveryWord = 0.25;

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
    // The answer once more, for when `query` found nothing: its compounds as
    // words and its plurals or their singulars; an empty query when the
    // answer has neither.
    Xapian::Query retried();
    // The last answer as searched for (bounded, or as retried), in the query
    // language; and whether it was a long one, whose texts are weighed by
    // `longWeight`.
    const std::string& searched() const { return searched_; }
    // The last answer bounded, as typed (before any retry).
    const std::string& bounded() const { return bounded_; }
    bool longAnswer() const { return long_; }
    static Xapian::BM25Weight longWeight();

private:
    Xapian::Query parse(const std::string& words, Xapian::Query::op between);
    Xapian::Query parsed(const std::string& bounded);
    Xapian::Query withFields(const Xapian::Query& query, const std::string& bounded);
    Xapian::Query longQuery(const std::string& bounded);

    Xapian::Database database_;
    Xapian::QueryParser parser_;
    Xapian::SimpleStopper operatorWords_;
    Xapian::Stem stem_;
    bool stemming_ = false;
    std::string language_;
    std::string searched_;
    std::string bounded_;
    int wildcards_ = 0;
    Xapian::termcount expansion_ = 1;  // the terms each of the answer's wildcards expands to
    bool long_ = false;
    bool ready_ = false;
};

}  // namespace zorva::full_text
