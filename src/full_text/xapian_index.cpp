#include "full_text/xapian_index.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <xapian.h>

#include "failure.h"
#include "full_text/xapian_glue.h"
#include "line/search_fold.h"
#include "line/utf8_text.h"

namespace zorva::full_text {

namespace {

const char* const operatorList[] = {"and", "or", "not", "xor", "near", "adj"};

// The character at `at` is one that Xapian's parser takes into a word;
// `next` is set to where the one after it begins.
bool wordCharacterAt(const std::string& text, std::size_t at, std::size_t& next) {
    next = at;
    const std::optional<char32_t> character = line::nextCharacter(text, next);
    return character && Xapian::Unicode::is_wordchar(*character);
}

// The answer without the parser's proximity operators (NEAR, ADJ, NEAR/n)
// outside a phrase. Xapian 1.4's parser loses memory on some answers that
// use them amiss (-a NEAR b c, OR NEAR/2), and a caller could repeat such
// an answer until the node runs out. They are no operators the door
// offers, and as words the stopper drops them anyway; a phrase keeps them,
// as the parser reads no operators there.
std::string withoutProximity(const std::string& answer) {
    std::string kept;
    kept.reserve(answer.size());
    bool inPhrase = false;
    std::size_t at = 0;
    while (at < answer.size()) {
        std::size_t next = 0;
        if (!wordCharacterAt(answer, at, next)) {
            if (answer[at] == '"') inPhrase = !inPhrase;
            kept.append(answer, at, next - at);
            at = next;
            continue;
        }
        // A word runs on over its characters, and over an apostrophe
        // between two of them.
        const std::size_t start = at;
        at = next;
        while (at < answer.size()) {
            if (wordCharacterAt(answer, at, next)) {
                at = next;
                continue;
            }
            std::size_t after = 0;
            if (answer[at] == '\'' && next < answer.size() && wordCharacterAt(answer, next, after)) {
                at = after;
                continue;
            }
            break;
        }
        std::string word = answer.substr(start, at - start);
        for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (inPhrase || (word != "near" && word != "adj")) {
            kept.append(answer, start, at - start);
            continue;
        }
        if (at < answer.size() && answer[at] == '/') {
            ++at;
            while (at < answer.size() && std::isdigit(static_cast<unsigned char>(answer[at]))) ++at;
        }
        kept += ' ';
    }
    return kept;
}

class XapianIndex final : public FullTextIndex {
public:
    explicit XapianIndex(const std::string& path) : database_(path) { readLanguages(); }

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
            try {
                const std::string data = database_.get_document(found_[static_cast<std::size_t>(position)]).get_data();
                const auto newline = data.find('\n');
                text.file = data.substr(0, newline);
                if (newline != std::string::npos) text.title = data.substr(newline + 1);
            } catch (const Xapian::DocNotFoundError&) {
            }
        });
    }

private:
    // Runs a reading of the index. An indexer that has moved on past the
    // revision this door holds makes it read the new one, which is whole.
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
                    readLanguages();
                }
            }
        });
    }

    void readLanguages() { languages_ = splitWords(database_.get_metadata(languagesKey)); }

    // The caller's words as a query. Xapian's parser takes back the
    // operators of an answer it cannot parse; should it still fail, the
    // answer is read with fewer operators, and at last as plain words.
    Xapian::Query parse(Xapian::QueryParser& parser, const std::string& folded, unsigned extra,
                        Xapian::Query::op between = Xapian::Query::OP_AND) {
        parser.set_default_op(between);
        using QP = Xapian::QueryParser;
        const unsigned tries[] = {
            QP::FLAG_PHRASE | QP::FLAG_LOVEHATE | QP::FLAG_BOOLEAN | QP::FLAG_BOOLEAN_ANY_CASE | QP::FLAG_WILDCARD |
                QP::FLAG_PURE_NOT,
            QP::FLAG_PHRASE | QP::FLAG_LOVEHATE | QP::FLAG_WILDCARD,
            0,
        };
        const std::string words = withoutProximity(folded);
        for (const unsigned flags : tries) {
            try {
                return parser.parse_query(words, flags | extra);
            } catch (const Xapian::QueryParserError&) {
            }
        }
        std::string plain = words;
        for (char& c : plain) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x80 && !std::isalnum(byte)) c = ' ';
        }
        try {
            return parser.parse_query(plain, extra);
        } catch (const Xapian::QueryParserError&) {
            return Xapian::Query::MatchNothing;
        }
    }

    void prepare(Xapian::QueryParser& parser, const std::string& stemmer) {
        parser.set_database(database_);
        // The operators' words, where the parser takes them for words (a
        // lone OR), are no words to search for.
        parser.set_stopper(&operatorWords_);
        parser.set_max_expansion(wildcardExpansions, Xapian::Query::WILDCARD_LIMIT_MOST_FREQUENT,
                                 Xapian::QueryParser::FLAG_WILDCARD);
        const std::string language = stemmerName(stemmer);
        for (const auto& known : languages_) {
            if (!language.empty() && known == language) {
                parser.set_stemmer(Xapian::Stem(new NamedStem(language)));
                parser.set_stemming_strategy(Xapian::QueryParser::STEM_SOME);
            }
        }
    }

    void searchOnce(std::string_view answer, const std::string& stemmer, int limit, FullTextAnswer& result) {
        const std::string folded = line::searchFolded(answer);
        Xapian::QueryParser parser;
        prepare(parser, stemmer);
        const std::vector<std::string> words = splitWords(folded);
        const bool blank = words.empty();
        Xapian::Query query = blank ? Xapian::Query(Xapian::Query::MatchAll) : parse(parser, folded, 0);
        // An answer of exclusions alone (-tide -mast) excludes them from
        // every text; the parser would take a lone -word as the word.
        if (!blank && std::all_of(words.begin(), words.end(), [](const std::string& w) { return w.size() > 1 && w[0] == '-'; })) {
            std::string excluded;
            for (const auto& word : words) excluded += word.substr(1) + " ";
            query = Xapian::Query(Xapian::Query::OP_AND_NOT, Xapian::Query::MatchAll,
                                  parse(parser, excluded, 0, Xapian::Query::OP_OR));
        }
        const Xapian::MSet found = matchesOf(query, limit);
        result.total = static_cast<long>(found.get_matches_estimated());
        found_.reserve(found.size());
        for (auto it = found.begin(); it != found.end(); ++it) found_.push_back(*it);
        result.found = static_cast<int>(found_.size());
        if (found_.empty() && !blank) suggest(folded, stemmer, result);
    }

    Xapian::MSet matchesOf(const Xapian::Query& query, int limit) {
        if (query.empty() || limit <= 0) return Xapian::MSet();
        Xapian::Enquire enquire(database_);
        enquire.set_query(query);
        return enquire.get_mset(0, static_cast<Xapian::doccount>(limit));
    }

    // A near spelling that the index knows, offered only when it finds
    // something.
    void suggest(const std::string& folded, const std::string& stemmer, FullTextAnswer& result) {
        Xapian::QueryParser parser;
        prepare(parser, stemmer);
        const std::string asked = withoutProximity(folded);
        parse(parser, asked, Xapian::QueryParser::FLAG_SPELLING_CORRECTION);
        // The parser corrects known words too, to more frequent ones; only
        // the words the index does not know are taken.
        std::vector<std::string> words = splitWords(parser.get_corrected_query_string());
        const std::vector<std::string> typed = splitWords(asked);
        if (words.size() != typed.size()) return;
        bool changed = false;
        for (std::size_t n = 0; n < words.size(); ++n) {
            if (words[n] == typed[n]) continue;
            std::string word;
            for (const char c : typed[n]) {
                if (std::string_view("\"-+*()").find(c) == std::string_view::npos) word += c;
            }
            if (database_.term_exists(word)) {
                words[n] = typed[n];
            } else {
                changed = true;
            }
        }
        if (!changed) return;
        const std::string corrected = joinWords(words);
        Xapian::QueryParser again;
        prepare(again, stemmer);
        if (matchesOf(parse(again, corrected, 0), 1).empty()) return;
        result.suggestion = line::utf8ToCp437(corrected).bytes;
    }

    Xapian::Database database_;
    std::vector<std::string> languages_;
    std::vector<Xapian::docid> found_;  // the matches of the last search, the best first
    Xapian::SimpleStopper operatorWords_{std::begin(operatorList), std::end(operatorList)};
};

}  // namespace

int openFullTextIndex(const std::string& hostPath, std::unique_ptr<FullTextIndex>& index, std::string& problem) noexcept {
    return engineCall(problem, [&] {
        index = std::make_unique<XapianIndex>(hostPath);
        return 0;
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
