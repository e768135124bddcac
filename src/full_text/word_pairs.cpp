/*
 * Lets a search for common words side by side be answered by a term lookup instead of a look at
 * positions. For indexing, WordCount tallies in how many texts each word stands and picks the
 * common ones, commonWords numbers them, and addWordPairs gives a document one term for each
 * ordered pair of neighbours. For searching, withWordPairs requires those same terms beside the
 * phrases they cover. Both sides meet only in pairTerm, which holds list numbers and not words, so
 * both need the same list in the same order.
 */
#include "full_text/word_pairs.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace zorva::full_text {

namespace {

// A phrase whose words must stand next to each other, as the parser makes
// it from "the value of" (Xapian's window is the number of its words);
// ADJ/n would make a wider one.
bool exactPhrase(const Xapian::Query& phrase) {
    // The window is read from the query's description. A phrase of two words with window 2 passes;
    // one with window 5 does not. Without the mark the answer is false, which leaves the query as
    // it was.
    const std::string description = phrase.get_description();
    const std::string mark = " PHRASE ";
    const auto at = description.find(mark);
    if (at == std::string::npos) return false;
    const unsigned long window = std::strtoul(description.c_str() + at + mark.size(), nullptr, 10);
    return window == phrase.get_num_subqueries();
}

// The one term of a query of one term, or empty.
std::string termOf(const Xapian::Query& query) {
    if (query.get_type() != Xapian::Query::LEAF_TERM) return "";
    const auto term = query.get_terms_begin();
    return term == query.get_terms_end() ? "" : *term;
}

// The pair terms of the common words side by side in an exact phrase.
std::vector<std::string> pairsOf(const Xapian::Query& phrase, const CommonWords& common) {
    std::vector<std::string> pairs;
    // -1 stands for a neighbour that is not common, since 0 is a word's valid number. An uncommon
    // word thus breaks the chain: with only "of" and "the" common, "out of the" gives one pair and
    // "of value the" none.
    int before = -1;
    for (std::size_t n = 0; n < phrase.get_num_subqueries(); ++n) {
        const auto found = common.find(termOf(phrase.get_subquery(n)));
        const int word = found == common.end() ? -1 : found->second;
        if (before >= 0 && word >= 0) pairs.push_back(pairTerm(before, word));
        before = word;
    }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    return pairs;
}

// Walks down through the operators listed and rebuilds each with its parts in the same order,
// which AND_NOT depends on. A phrase beneath any other operator stays as it is.
Xapian::Query rewritten(const Xapian::Query& query, const CommonWords& common) {
    const Xapian::Query::op type = query.get_type();
    const std::size_t parts = query.get_num_subqueries();
    switch (type) {
        case Xapian::Query::OP_PHRASE: {
            if (!exactPhrase(query)) return query;
            const std::vector<std::string> pairs = pairsOf(query, common);
            if (pairs.empty()) return query;
            const Xapian::Query filter(Xapian::Query::OP_AND, pairs.begin(), pairs.end());
            // Two common words: the texts that hold their pair hold the
            // phrase, and no position needs a look.
            if (parts == 2) {
                // OP_FILTER takes weights from its left side only, so the two words rank the text
                // and the pair term merely selects.
                return Xapian::Query(Xapian::Query::OP_FILTER,
                                     Xapian::Query(Xapian::Query::OP_AND, query.get_subquery(0), query.get_subquery(1)),
                                     filter);
            }
            // With three words or more the pairs may stand in different places of a text, so the
            // filter only narrows the candidates and the phrase still checks positions.
            return Xapian::Query(Xapian::Query::OP_FILTER, query, filter);
        }
        case Xapian::Query::OP_AND:
        case Xapian::Query::OP_OR:
        case Xapian::Query::OP_AND_NOT:
        case Xapian::Query::OP_XOR:
        case Xapian::Query::OP_AND_MAYBE:
        case Xapian::Query::OP_FILTER: {
            std::vector<Xapian::Query> rewrittenParts;
            for (std::size_t n = 0; n < parts; ++n) rewrittenParts.push_back(rewritten(query.get_subquery(n), common));
            return Xapian::Query(type, rewrittenParts.begin(), rewrittenParts.end());
        }
        default:
            return query;
    }
}

}  // namespace

// A word's number is its place among the distinct words: a, b, a, c become 0, 1 and 2, as a
// repeated word keeps its first number and leaves no gap.
CommonWords commonWords(const std::vector<std::string>& list) {
    CommonWords numbered;
    for (const auto& word : list) {
        if (numbered.size() == commonLimit) break;
        numbered.emplace(word, static_cast<int>(numbered.size()));
    }
    return numbered;
}

std::string pairTerm(int first, int second) {
    // Two bytes for each number, none of them zero.
    std::string term = pairPrefix;
    // In base 255 with 1 added to each digit, 254 becomes the bytes 1, 255 and 300 becomes 2, 46.
    // Numbers below 65025 fit. The order of the two counts: "of the" and "the of" are different
    // terms.
    for (const int number : {first, second}) {
        term += static_cast<char>(1 + number / 255);
        term += static_cast<char>(1 + number % 255);
    }
    return term;
}

// The document must already hold its words with their positions, as the pairs are worked out from
// these.
void addWordPairs(Xapian::Document& document, const CommonWords& common) {
    if (common.empty()) return;
    std::vector<std::pair<Xapian::termpos, int>> positions;
    for (auto term = document.termlist_begin(); term != document.termlist_end(); ++term) {
        const auto found = common.find(*term);
        if (found == common.end()) continue;
        for (auto at = term.positionlist_begin(); at != term.positionlist_end(); ++at) {
            positions.emplace_back(*at, found->second);
        }
    }
    // The term list runs word by word; sorting by position restores the order of the text. "of" at
    // 7 and "the" at 8 then make a pair, at 7 and 9 they don't.
    std::sort(positions.begin(), positions.end());
    // Each pair once, however often it stands in the text.
    std::vector<std::pair<int, int>> pairs;
    for (std::size_t n = 1; n < positions.size(); ++n) {
        if (positions[n].first == positions[n - 1].first + 1) pairs.emplace_back(positions[n - 1].second, positions[n].second);
    }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    for (const auto& [first, second] : pairs) document.add_boolean_term(pairTerm(first, second));
}

void WordCount::add(const Xapian::Document& document) {
    ++texts_;
    for (auto term = document.termlist_begin(); term != document.termlist_end(); ++term) {
        // Counts texts, not occurrences, and passes over terms without positions, such as the pair
        // terms themselves.
        if (term.positionlist_count() > 0) ++held_[*term];
    }
}

void WordCount::add(const WordCount& other) {
    texts_ += other.texts_;
    for (const auto& [word, texts] : other.held_) held_[word] += texts;
}

std::vector<std::string> WordCount::common() const {
    std::vector<std::string> words;
    if (texts_ < commonSampleLeast) return words;
    for (const auto& [word, texts] : held_) {
        if (static_cast<double>(texts) >= commonShare * static_cast<double>(texts_)) words.push_back(word);
    }
    // Sorted before the cut, so that the same counts give the same list; beyond the limit, the
    // first in byte order stay, whatever their counts.
    std::sort(words.begin(), words.end());
    if (words.size() > commonLimit) words.resize(commonLimit);
    return words;
}

// Every text searched must have had its pairs added from this same list: the filter drops a text
// that lacks the pair term, even if it holds the phrase.
Xapian::Query withWordPairs(const Xapian::Query& query, const CommonWords& common) {
    if (common.empty()) return query;
    return rewritten(query, common);
}

}  // namespace zorva::full_text
