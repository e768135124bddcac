// The answers of the side-by-side search benchmark: drawn from the
// corpus's own words with fixed seeds, and read from the files of answers
// judged by hand and of real typos beside this benchmark.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "search_corpus.h"

namespace zorva::bench {

// Answers to time, `count` of each kind, in small letters as a caller
// types them.
struct TimedAnswers {
    std::vector<std::string> oneWord;       // a word of a text
    std::vector<std::string> severalWords;  // two to four words standing near each other in a text
    std::vector<std::string> phrases;       // "two words" or "three words" side by side in a text
    std::vector<std::string> prefixes;      // the first four or five letters of a word, and *
    std::vector<std::string> nothing;       // candidates that find nothing: a word of the corpus misspelt
                                            // so that no text holds it, alone or after a real word
};
TimedAnswers drawTimedAnswers(const Corpus& corpus, const CorpusWords& words, int count);

// A known-item answer: the words a person who has read a text would type
// to find it again, and the text.
struct KnownItem {
    std::string answer;
    std::string name;
};
// `count` texts drawn at random, each with 2 or 3 words in small letters:
// one or more of its title's (of a manual page's title, mostly what the
// page is about rather than the names it documents: the subject a person
// remembers), the rest from the ten words that stand out in its body by
// tf-idf, among words the text comes back to (twice or more) that at
// least five texts and at most one in eight hold. Only ordinary words of
// letters that at least three texts hold, so no rare token is copied
// verbatim.
std::vector<KnownItem> drawKnownItems(const Corpus& corpus, const CorpusWords& words, int count);

// A topical answer judged by hand: the texts found relevant and those
// found not, by name.
struct JudgedAnswer {
    std::string answer;
    std::vector<std::string> relevant;
    std::vector<std::string> notRelevant;
};
struct JudgedSet {
    std::vector<JudgedAnswer> answers;
    double baseline = -1;  // ZORVA's precision of the first 10 before any change of its ranking
};
bool readJudged(const std::filesystem::path& file, JudgedSet& set, std::string& problem);

// A real typo, what was meant ("-": nothing; no offer is the right one) and
// the caller's language.
struct Typo {
    std::string typed;
    std::string meant;
    std::string language;
};
bool readTypos(const std::filesystem::path& file, std::vector<Typo>& typos, std::string& problem);

}  // namespace zorva::bench
