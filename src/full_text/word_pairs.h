// Pairs of common words that stand side by side in a text, kept in the
// full-text index as terms of their own, so that a phrase of common words
// is found in about the time of a phrase of rare ones.
//
// Principles of operation: Xapian finds a phrase among the texts that hold
// all of its words, checking each of them at its words' positions; for
// words that most texts hold ("the value of", "used this") that is most
// texts, thousands of checks for a handful of matches. So the writer learns
// from a sample of the texts, before it indexes any, which words are
// common (held by at least `commonShare` of the sample), lists them in the
// index's metadata, and gives every text a term for each two common words
// at neighbouring positions ("XPthe value", "XPvalue of"), of no weight
// (the texts' lengths and ranks stay as they were). Every text that holds
// a phrase holds the pair terms of its neighbouring common words, and few
// others do: the reader adds them to each phrase as a filter, so Xapian
// checks positions in those texts alone and finds the same texts as
// without them; for a phrase of two common words the pair is the phrase,
// and no position needs a look. An index whose metadata lists no common
// words (an older one, or one of fewer texts than the sample needs) is
// searched as it is.
//
// Pure functions of Xapian's documents and queries: no system call.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>
#include <xapian.h>

namespace zorva::full_text {

inline const std::string pairPrefix = "XP";
inline const std::string commonWordsKey = "zorva:common";

// The share of a sample's texts that a common word stands in, the texts
// sampled, and the fewest a sample needs: a smaller library has no phrase
// slow enough to need pairs.
inline constexpr double commonShare = 0.15;
inline constexpr std::size_t commonSample = 1000;
inline constexpr std::size_t commonSampleLeast = 100;
// The most common words an index lists (pairTerm numbers them in two bytes).
inline constexpr std::size_t commonLimit = 255 * 255;

// The common words, each with its number: its place in the index's list.
using CommonWords = std::unordered_map<std::string, int>;
CommonWords commonWords(const std::vector<std::string>& list);

// The term of two common words side by side, by their numbers: short, as
// Xapian compares terms over and over while it indexes.
std::string pairTerm(int first, int second);

// Adds to `document` (whose words have their positions) the pair term of
// each two common words at neighbouring positions.
void addWordPairs(Xapian::Document& document, const CommonWords& common);

// Texts' words counted, one for each text that holds a word, to tell the
// common ones.
class WordCount {
public:
    void add(const Xapian::Document& document);
    void add(const WordCount& other);
    std::size_t texts() const { return texts_; }
    // The common words, sorted; none for a sample of fewer than
    // `commonSampleLeast` texts.
    std::vector<std::string> common() const;

private:
    std::unordered_map<std::string, std::size_t> held_;  // the texts that hold each word
    std::size_t texts_ = 0;
};

// The query with each exact phrase of `query` that has common words side
// by side filtered by their pair terms, and a phrase of two common words
// the AND of its words filtered by their pair: the same texts, weighed
// alike, with fewer of them looked at. The query as it is for an index
// that lists no common words.
Xapian::Query withWordPairs(const Xapian::Query& query, const CommonWords& common);

}  // namespace zorva::full_text
