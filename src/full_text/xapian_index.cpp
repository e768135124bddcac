#include "full_text/xapian_index.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <string_view>
#include <xapian.h>

#include "failure.h"
#include "full_text/answer_marks.h"
#include "full_text/answer_query.h"
#include "full_text/near_spelling.h"
#include "full_text/word_pairs.h"
#include "full_text/index_check.h"
#include "full_text/library_shards.h"
#include "full_text/xapian_glue.h"
#include "line/search_fold.h"
#include "line/utf8_text.h"

namespace zorva::full_text {

namespace {

// The most words of an answer for which a near spelling is looked up, the
// most words looked up in the index for them all (each a read of the index,
// and over the network for a remote shard), and the most of the index's
// words read in passes over those that begin alike.
constexpr int suggestedWords = 4;
constexpr int spellingLookups = 2000;
constexpr int spellingScan = 20000;
// A near spelling is offered when the index holds it in `farMore` times the
// texts of the word typed, and in at least `offeredTexts` texts or a title:
// no one-off of a body (a typo, a name) is offered.
constexpr Xapian::doccount offeredTexts = 2;
constexpr Xapian::doccount farMore = 20;
constexpr Xapian::doccount typoTexts = 5;
// The near words of a word whose texts of the caller's language are
// counted, and how far: of near words in that many texts or more, the one
// in the most texts of all is offered (counting the few thousand texts of
// a common word, for each near word, would cost an answer that finds
// nothing more than the search).
constexpr std::size_t countedNear = 8;
constexpr Xapian::doccount countedTexts = 200;

// Characters of the query language around a word.
constexpr std::string_view queryMarks = "\"-+()";

// The first `count` characters of a UTF-8 word (all of a shorter one).
std::string firstCharacters(const std::string& word, int count) {
    std::size_t at = 0;
    for (int n = 0; n < count && at < word.size(); ++n) line::nextCharacter(word, at);
    return word.substr(0, at);
}

class XapianIndex final : public FullTextIndex {
public:
    XapianIndex(const std::string& path, double countSeconds)
        : path_(path), library_(!stubOf(path).empty()), countSeconds_(countSeconds),
          database_(openLibrary(path, &commonList_)), enquire_(database_) {
        enquire_.set_time_limit(countSeconds);
        enquire_.set_sort_by_relevance_then_value(nameSlot, false);
        readFacts();
    }

    int search(std::string_view answer, const std::string& stemmer, int limit, FullTextAnswer& result,
               std::string& problem) noexcept override {
        return reading(problem, [&] {
            result = FullTextAnswer{};
            found_.clear();
            searchOnce(answer, stemmer, limit, result);
        });
    }

    int marks(std::string_view line, std::vector<TextMark>& found, std::string& problem) noexcept override {
        return engineCall(problem, [&] {
            marks_.marksOf(line, found);
            return 0;
        });
    }

    int match(int position, FullTextMatch& text, std::string& problem) noexcept override {
        return reading(problem, [&] {
            text = FullTextMatch{};
            if (position < 0 || static_cast<std::size_t>(position) >= found_.size()) return;
            const Xapian::docid id = found_[static_cast<std::size_t>(position)];
            std::string data;
            try {
                data = database_.get_document(id).get_data();
            } catch (const Xapian::DocNotFoundError&) {
                return;
            }
            // Every text of the index has its name; one without is a damaged index.
            if (data.empty()) throw Xapian::DatabaseCorruptError("the index is damaged: text " + std::to_string(id) + " has no name");
            const auto newline = data.find('\n');
            text.file = data.substr(0, newline);
            if (newline != std::string::npos) text.title = data.substr(newline + 1);
        });
    }

private:
    // Runs a reading of the index. An index that changed under the door
    // (one a sysop updates in place) makes it read the new revision, which
    // is whole.
    template <class Body>
    int reading(std::string& problem, Body&& body) noexcept {
        return engineCall(problem, [&] {
            for (int attempt = 1;; ++attempt) {
                try {
                    body();
                    return 0;
                } catch (const Xapian::DatabaseModifiedError&) {
                    if (attempt == 3) throw;
                    database_.reopen();
                    readFacts();
                } catch (const Xapian::NetworkError& error) {
                    // A remote shard went away: the sysop learns which.
                    const std::string which = unreachableShards(path_);
                    throw Xapian::NetworkError(wordsOf(error) + (which.empty() ? "" : "; " + which));
                }
            }
        });
    }

    // What the index says of itself, and whether it can be trusted.
    void readFacts() {
        // A library's shards were each looked at as they were opened.
        if (const std::string why = library_ ? "" : untrustworthy(database_); !why.empty()) {
            throw Xapian::DatabaseCorruptError("the index is damaged: " + why);
        }
        languages_ = splitWords(database_.get_metadata(languagesKey));
        tagged_ = languages_.size() > 1 || database_.get_metadata(layoutKey) == "1";
        // The common words of the pairs, as the shards agreed on them when
        // the index was opened (a revision read since must list the same).
        if (database_.get_metadata(commonWordsKey) != commonList_) commonList_.clear();
        common_ = commonWords(splitWords(commonList_));
        parser_.reset();
    }

    AnswerParser& parserFor(const std::string& stemmer) {
        const std::string language = stemmerName(stemmer);
        if (!parser_.setUpFor(language)) parser_.setUp(database_, languages_, tagged_, language);
        return parser_;
    }

    void searchOnce(std::string_view answer, const std::string& stemmer, int limit, FullTextAnswer& result) {
        const std::string folded = line::searchFolded(answer);
        AnswerParser& parser = parserFor(stemmer);
        const Xapian::Query query = parser.query(folded);
        // A phrase is checked text by text at its words' positions: its
        // matches are not counted beyond those the list holds.
        const bool phrase = folded.find('"') != std::string::npos;
        bool cut = false;
        Xapian::MSet found = matchesOf(query, limit, cut, phrase ? 0 : exactCount, parser.longAnswer());
        // Nothing found: the compounds' parts and the plurals' singulars.
        if (found.empty()) {
            if (const Xapian::Query again = parser.retried(); !again.empty()) {
                found = matchesOf(again, limit, cut, phrase ? 0 : exactCount);
            }
        }
        // The words the viewer marks: those searched for, with the stems of
        // the caller's language where the index has them.
        const std::string language = stemmerName(stemmer);
        const bool stems = std::find(languages_.begin(), languages_.end(), language) != languages_.end();
        marks_.setAnswer(parser.searched(), stems ? language : "");
        found_.reserve(found.size());
        for (auto it = found.begin(); it != found.end(); ++it) found_.push_back(*it);
        result.found = static_cast<int>(found_.size());
        // Counted when the matcher met every matching text; otherwise
        // Xapian's estimate, never below the matches held.
        result.estimated = cut || found.get_matches_lower_bound() != found.get_matches_upper_bound();
        result.total = std::max<long>(static_cast<long>(result.estimated ? found.get_matches_estimated()
                                                                          : found.get_matches_lower_bound()),
                                      result.found);
        // A long answer (a pasted paragraph) is offered no spelling of its own.
        if (!splitWords(folded).empty() && !parser.longAnswer()) suggest(folded, stemmer, result);
    }

    // The best `limit` matches of `query`, at least `counted` of them
    // counted where they are there; `cut` is set when the counting ran into
    // the time limit.
    Xapian::MSet matchesOf(const Xapian::Query& query, int limit, bool& cut, int counted = 0, bool longAnswer = false) {
        cut = false;
        if (query.empty() || limit <= 0) return Xapian::MSet();
        if (longAnswer) {
            enquire_.set_weighting_scheme(AnswerParser::longWeight());
        } else {
            enquire_.set_weighting_scheme(Xapian::BM25Weight());
        }
        // Phrases through the pairs of their common words: the same texts,
        // fewer of them looked at.
        enquire_.set_query(withWordPairs(query, common_));
        const auto start = std::chrono::steady_clock::now();
        Xapian::MSet found = enquire_.get_mset(0, static_cast<Xapian::doccount>(limit),
                                               static_cast<Xapian::doccount>(counted));
        cut = std::chrono::steady_clock::now() - start >= std::chrono::duration<double>(searchSeconds);
        return found;
    }

    // Near spellings a caller can trust (near_spelling.h): for each word of
    // the caller's answer (not a word*), the words one typo away that the
    // index holds in `farMore` times the texts of the word typed, and in
    // `offeredTexts` texts of the caller's language or in a title (where the
    // index tells no text of the caller's language, in its texts); of them,
    // one that doubles a letter the caller wrote once, else the one in the
    // most texts of the caller's language (counted to `countedTexts`; among
    // those beyond, the one in the most texts). The answer with them is
    // offered when it finds something.
    void suggest(const std::string& folded, const std::string& stemmer, FullTextAnswer& result) {
        const Xapian::doccount all = database_.get_doccount();
        const std::string language = stemmerName(stemmer);
        const std::string languageTerm = languagePrefix + language;
        const bool told = !language.empty() && database_.term_exists(languageTerm);
        std::vector<std::string> words = splitWords(folded);
        bool changed = false;
        int asked = 0;
        int lookups = 0;
        int scanned = 0;
        for (std::string& piece : words) {
            // The word inside its marks ("tablez", -word, (word)).
            const std::size_t start = piece.find_first_not_of(queryMarks);
            const std::size_t end = piece.find_last_not_of(queryMarks);
            if (start == std::string::npos || piece[end] == '*') continue;
            const std::string word = piece.substr(start, end + 1 - start);
            const Xapian::doccount typed = database_.get_termfreq(word);
            // A word that many texts hold is no typo, and has no word far
            // more frequent: one text in a thousand (and five) is many.
            if (typed > std::max<Xapian::doccount>(typoTexts, all / 1000) || typed * farMore > all) continue;
            if (typoCandidates(word, 1).empty() || ++asked > suggestedWords) continue;
            struct Near {
                bool doubled;           // it doubles a letter the caller wrote once
                Xapian::doccount ours;  // its texts
                std::string word;
            };
            // The near words that keep the word's first three characters are
            // read in one pass over the index's words that begin so (one
            // exchange with a remote shard); the others, a few, one by one.
            const std::string head = firstCharacters(word, 3);
            std::vector<std::pair<std::string, Xapian::doccount>> found;
            for (auto term = database_.allterms_begin(head); term != database_.allterms_end(head); ++term) {
                if (++scanned > spellingScan) break;
                if (oneTypoApart(word, *term)) found.emplace_back(*term, term.get_termfreq());
            }
            for (const auto& candidate : typoCandidates(word, 3)) {
                if (candidate.compare(0, head.size(), head) == 0 || ++lookups > spellingLookups) continue;
                if (const Xapian::doccount texts = database_.get_termfreq(candidate); texts > 0) found.emplace_back(candidate, texts);
            }
            // The likeliest first: a doubled letter, then the most texts. Of
            // the likeliest few, the texts of the caller's language are
            // counted (a query each); where none of them stands in two such
            // texts or a title, the texts of no language told count too (a
            // short text, a list of names).
            std::vector<Near> near;
            for (const auto& [candidate, texts] : found) {
                if (texts >= typed * farMore) near.push_back({doubledLetter(word, candidate), texts, candidate});
            }
            std::sort(near.begin(), near.end(), [](const Near& a, const Near& b) {
                return a.doubled != b.doubled ? a.doubled : a.ours > b.ours;
            });
            if (near.size() > countedNear) near.resize(countedNear);
            const auto choose = [&](const std::function<Xapian::doccount(const Near&)>& count) -> const Near* {
                const Near* chosen = nullptr;
                Xapian::doccount most = 0;
                for (const Near& candidate : near) {
                    const Xapian::doccount ours = count(candidate);
                    // No word of a single such text, unless a title has it.
                    if (ours == 0 || (ours < offeredTexts && database_.get_termfreq(titlePrefix + candidate.word) == 0)) continue;
                    if (chosen != nullptr && (chosen->doubled != candidate.doubled || most >= ours)) continue;
                    chosen = &candidate;
                    most = ours;
                }
                return chosen;
            };
            const Near* best = nullptr;
            if (!told) {
                best = choose([](const Near& candidate) { return candidate.ours; });
            } else {
                std::vector<Xapian::doccount> ours(near.size());
                for (std::size_t n = 0; n < near.size(); ++n) {
                    ours[n] = textsOf(Xapian::Query(Xapian::Query::OP_FILTER, Xapian::Query(near[n].word), Xapian::Query(languageTerm)),
                                      std::min(near[n].ours, countedTexts));
                }
                best = choose([&](const Near& candidate) { return ours[static_cast<std::size_t>(&candidate - near.data())]; });
                if (best == nullptr) {
                    const Xapian::Query tagged = anyLanguage();
                    best = choose([&](const Near& candidate) {
                        const auto n = static_cast<std::size_t>(&candidate - near.data());
                        return ours[n] + textsOf(Xapian::Query(Xapian::Query::OP_AND_NOT, Xapian::Query(candidate.word), tagged),
                                                 std::min(candidate.ours, countedTexts));
                    });
                }
            }
            if (best == nullptr) continue;
            piece.replace(start, word.size(), best->word);
            changed = true;
        }
        if (!changed) return;
        const std::string corrected = joinWords(words);
        // Whether it finds anything: one text is enough, unweighed, so the
        // matcher stops at the first.
        if (textsOf(withWordPairs(parserFor(stemmer).query(corrected), common_), 1) == 0) return;
        result.suggestion = line::utf8ToCp437(corrected).bytes;
    }

    // Any text whose language is told.
    Xapian::Query anyLanguage() {
        std::vector<Xapian::Query> languages;
        for (auto term = database_.allterms_begin(languagePrefix); term != database_.allterms_end(languagePrefix); ++term) {
            languages.emplace_back(*term);
        }
        return Xapian::Query(Xapian::Query::OP_OR, languages.begin(), languages.end());
    }

    // The texts that match `query`, counted up to `most`, within the time
    // an answer's count has (fewer where that ran out).
    Xapian::doccount textsOf(const Xapian::Query& query, Xapian::doccount most) {
        Xapian::Enquire counting(database_);
        counting.set_time_limit(countSeconds_);
        counting.set_weighting_scheme(Xapian::BoolWeight());
        counting.set_query(query);
        return counting.get_mset(0, 0, most).get_matches_lower_bound();
    }

    std::string path_;
    bool library_ = false;    // a stub of shards
    double countSeconds_;     // the time limit of a search and of a count
    std::string commonList_;  // the common words of the index's pairs (word_pairs.h), set as it opens
    Xapian::Database database_;
    Xapian::Enquire enquire_;
    std::vector<std::string> languages_;
    CommonWords common_;
    bool tagged_ = false;
    AnswerParser parser_;               // one for the database, set up for the caller's stemmer
    AnswerMarks marks_;                 // the words of the last answer, to mark in its texts
    std::vector<Xapian::docid> found_;  // the matches of the last search, the best first
};

}  // namespace

int openFullTextIndex(const std::string& hostPath, std::unique_ptr<FullTextIndex>& index, std::string& problem,
                      double countSeconds) noexcept {
    return engineCall(problem, [&] {
        // An indexer that puts the next index in place as the door opens
        // this one takes away what the door was about to read: it opens the
        // new one.
        for (int attempt = 1;; ++attempt) {
            try {
                index = std::make_unique<XapianIndex>(hostPath, countSeconds);
                return 0;
            } catch (const Xapian::DatabaseOpeningError&) {
                if (attempt == 3) throw;
            }
        }
    });
}

std::string stemmerName(const std::string& language) {
    std::string name = language;
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name.empty() || name == "none") return "";
    try {
        // Xapian::Stem(english) for "english" and "en" alike.
        std::string description = Xapian::Stem(name).get_description();
        const auto open = description.find('(');
        const auto close = description.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close <= open) return "";
        description = description.substr(open + 1, close - open - 1);
        return description == "none" ? "" : description;
    } catch (const Xapian::InvalidArgumentError&) {
        return "";
    }
}

}  // namespace zorva::full_text
