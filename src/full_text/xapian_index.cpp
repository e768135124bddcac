#include "full_text/xapian_index.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string_view>
#include <xapian.h>

#include "failure.h"
#include "full_text/answer_query.h"
#include "full_text/index_check.h"
#include "full_text/xapian_glue.h"
#include "line/search_fold.h"
#include "line/utf8_text.h"

namespace zorva::full_text {

namespace {

// The most words of an answer for which a near spelling is looked up, and
// the longest such word: each look-up reads the spelling table.
constexpr int suggestedWords = 4;
constexpr std::size_t suggestedWordBytes = 32;

// Characters of the query language around a word.
constexpr std::string_view queryMarks = "\"-+*()";

class XapianIndex final : public FullTextIndex {
public:
    explicit XapianIndex(const std::string& path) : database_(path), enquire_(database_) {
        enquire_.set_time_limit(searchSeconds);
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
                }
            }
        });
    }

    // What the index says of itself, and whether it can be trusted.
    void readFacts() {
        if (const std::string why = untrustworthy(database_); !why.empty()) {
            throw Xapian::DatabaseCorruptError("the index is damaged: " + why);
        }
        languages_ = splitWords(database_.get_metadata(languagesKey));
        tagged_ = languages_.size() > 1 || database_.get_metadata(layoutKey) == "1";
        parser_.reset();
    }

    AnswerParser& parserFor(const std::string& stemmer) {
        const std::string language = stemmerName(stemmer);
        if (!parser_.setUpFor(language)) parser_.setUp(database_, languages_, tagged_, language);
        return parser_;
    }

    void searchOnce(std::string_view answer, const std::string& stemmer, int limit, FullTextAnswer& result) {
        const std::string folded = line::searchFolded(answer);
        const Xapian::Query query = parserFor(stemmer).query(folded);
        // A phrase is checked text by text at its words' positions: its
        // matches are not counted beyond those the list holds.
        const bool phrase = folded.find('"') != std::string::npos;
        bool cut = false;
        const Xapian::MSet found = matchesOf(query, limit, cut, phrase ? 0 : exactCount);
        found_.reserve(found.size());
        for (auto it = found.begin(); it != found.end(); ++it) found_.push_back(*it);
        result.found = static_cast<int>(found_.size());
        // Counted when the matcher met every matching text; otherwise
        // Xapian's estimate, never below the matches held.
        result.estimated = cut || found.get_matches_lower_bound() != found.get_matches_upper_bound();
        result.total = std::max<long>(static_cast<long>(result.estimated ? found.get_matches_estimated()
                                                                          : found.get_matches_lower_bound()),
                                      result.found);
        if (found_.empty() && !splitWords(folded).empty()) suggest(folded, stemmer, result);
    }

    // The best `limit` matches of `query`, at least `counted` of them
    // counted where they are there; `cut` is set when the counting ran into
    // the time limit.
    Xapian::MSet matchesOf(const Xapian::Query& query, int limit, bool& cut, int counted = 0) {
        cut = false;
        if (query.empty() || limit <= 0) return Xapian::MSet();
        enquire_.set_query(query);
        const auto start = std::chrono::steady_clock::now();
        Xapian::MSet found = enquire_.get_mset(0, static_cast<Xapian::doccount>(limit),
                                               static_cast<Xapian::doccount>(counted));
        cut = std::chrono::steady_clock::now() - start >= std::chrono::duration<double>(searchSeconds);
        return found;
    }

    // A near spelling that the index knows for the words it does not,
    // offered only when it finds something.
    void suggest(const std::string& folded, const std::string& stemmer, FullTextAnswer& result) {
        std::vector<std::string> words = splitWords(folded);
        bool changed = false;
        int asked = 0;
        for (std::string& piece : words) {
            std::string word;
            for (const char c : piece) {
                if (queryMarks.find(c) == std::string_view::npos) word += c;
            }
            if (word.empty() || word.size() > suggestedWordBytes || database_.term_exists(word)) continue;
            const auto at = piece.find(word);
            if (at == std::string::npos || ++asked > suggestedWords) continue;
            const std::string near = database_.get_spelling_suggestion(word);
            if (near.empty() || near == word) continue;
            piece.replace(at, word.size(), near);
            changed = true;
        }
        if (!changed) return;
        const std::string corrected = joinWords(words);
        bool cut = false;
        if (matchesOf(parserFor(stemmer).query(corrected), 1, cut).empty()) return;
        result.suggestion = line::utf8ToCp437(corrected).bytes;
    }

    Xapian::Database database_;
    Xapian::Enquire enquire_;
    std::vector<std::string> languages_;
    bool tagged_ = false;
    AnswerParser parser_;               // one for the database, set up for the caller's stemmer
    std::vector<Xapian::docid> found_;  // the matches of the last search, the best first
};

}  // namespace

int openFullTextIndex(const std::string& hostPath, std::unique_ptr<FullTextIndex>& index, std::string& problem) noexcept {
    return engineCall(problem, [&] {
        // An indexer that puts the next index in place as the door opens
        // this one takes away what the door was about to read: it opens the
        // new one.
        for (int attempt = 1;; ++attempt) {
            try {
                index = std::make_unique<XapianIndex>(hostPath);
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
