#include "full_text/answer_query.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>
#include <set>
#include <string_view>

#include "full_text/answer_marks.h"
#include "full_text/xapian_glue.h"
#include "line/utf8_text.h"

namespace zorva::full_text {

namespace {

const char* const operatorList[] = {"and", "or", "not", "xor", "near", "adj"};

// Characters of the query language around a word.
constexpr std::string_view queryMarks = "\"-+*()";

// The character at `at` is one that Xapian's parser takes into a word;
// `next` is set to where the one after it begins.
bool wordCharacterAt(const std::string& text, std::size_t at, std::size_t& next) {
    next = at;
    const std::optional<char32_t> character = line::nextCharacter(text, next);
    return character && Xapian::Unicode::is_wordchar(*character);
}

std::size_t characters(const std::string& word) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < word.size() && line::nextCharacter(word, at);) ++count;
    return count;
}

// Where the word that begins at `start` ends: it runs on over its
// characters, and over an apostrophe between two of them.
std::size_t wordEnd(const std::string& text, std::size_t start) {
    std::size_t at = start;
    std::size_t next = 0;
    while (at < text.size()) {
        if (wordCharacterAt(text, at, next)) {
            at = next;
            continue;
        }
        std::size_t after = 0;
        if (text[at] == '\'' && next < text.size() && wordCharacterAt(text, next, after)) {
            at = after;
            continue;
        }
        break;
    }
    return at;
}

// The answer without the parser's proximity operators (NEAR, ADJ, NEAR/n)
// outside a phrase, and with the stars of wildcards past the bound taken
// off. Xapian 1.4's parser loses memory on some answers that use NEAR and
// ADJ amiss (-a NEAR b c, OR NEAR/2), and a caller could repeat such an
// answer until the node runs out. They are no operators the door offers,
// and as words the stopper drops them anyway; a phrase keeps them, as the
// parser reads no operators there.
std::string withoutProximity(const std::string& answer, int& wildcards) {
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
        const std::size_t start = at;
        at = wordEnd(answer, start);
        std::string word = answer.substr(start, at - start);
        for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (inPhrase || (word != "near" && word != "adj")) {
            kept.append(answer, start, at - start);
            if (!inPhrase && at < answer.size() && answer[at] == '*') {
                // A wildcard: kept while the answer has room for one more,
                // and when it begins with enough to look for (Xapian reads
                // every term that begins so to find the most frequent).
                if (wildcards < answerWildcards && characters(word) >= wildcardPrefix) {
                    ++wildcards;
                    kept += '*';
                }
                while (at < answer.size() && answer[at] == '*') ++at;
            }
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

bool isOperatorWord(std::string_view token) {
    return std::any_of(std::begin(operatorList), std::end(operatorList),
                       [&](const char* word) { return token == word; });
}

// The answer's pieces between blanks, a phrase one piece with its blanks.
std::vector<std::string> pieces(const std::string& answer) {
    std::vector<std::string> found;
    std::string piece;
    bool inPhrase = false;
    for (const char c : answer) {
        if (c == '"') inPhrase = !inPhrase;
        if (!inPhrase && std::isspace(static_cast<unsigned char>(c))) {
            if (!piece.empty()) found.push_back(std::move(piece));
            piece.clear();
            continue;
        }
        piece += c;
    }
    if (!piece.empty()) found.push_back(std::move(piece));
    return found;
}

// The field that stands for a word* in the answer the parser reads: its
// name is in capitals, which no folded answer has.
const std::string wildcardField = "ZW";

// A word* as the most frequent words of the index that begin so (with the
// words of every shard counted together), as one word.
class WildcardField final : public Xapian::FieldProcessor {
public:
    WildcardField(const Xapian::Database& database, const Xapian::termcount& most) : database_(database), most_(most) {}
    Xapian::Query operator()(const std::string& prefix) override {
        if (prefix.empty()) return Xapian::Query::MatchNothing;
        // The most frequent, kept in a heap whose top is the least of them.
        std::vector<std::pair<Xapian::doccount, std::string>> best;
        const auto least = [](const auto& a, const auto& b) { return a.first > b.first; };
        for (auto it = database_.allterms_begin(prefix); it != database_.allterms_end(prefix); ++it) {
            const Xapian::doccount texts = it.get_termfreq();
            if (best.size() < most_) {
                best.emplace_back(texts, *it);
                std::push_heap(best.begin(), best.end(), least);
            } else if (!best.empty() && texts > best.front().first) {
                std::pop_heap(best.begin(), best.end(), least);
                best.back() = {texts, *it};
                std::push_heap(best.begin(), best.end(), least);
            }
        }
        if (best.empty()) return Xapian::Query::MatchNothing;
        std::vector<Xapian::Query> words;
        for (const auto& entry : best) words.emplace_back(entry.second);
        return Xapian::Query(Xapian::Query::OP_SYNONYM, words.begin(), words.end());
    }

private:
    Xapian::Database database_;
    const Xapian::termcount& most_;  // the parser's share for each wildcard of the answer
};

// The answer with each word* outside a phrase given as the wildcard field.
std::string withWildcardFields(const std::string& answer) {
    std::string out;
    bool inPhrase = false;
    std::size_t at = 0;
    while (at < answer.size()) {
        std::size_t next = 0;
        if (!wordCharacterAt(answer, at, next)) {
            if (answer[at] == '"') inPhrase = !inPhrase;
            out.append(answer, at, next - at);
            at = next;
            continue;
        }
        const std::size_t start = at;
        at = wordEnd(answer, start);
        if (!inPhrase && at < answer.size() && answer[at] == '*') {
            out += wildcardField + ":" + answer.substr(start, at - start);
            ++at;
        } else {
            out.append(answer, start, at - start);
        }
    }
    return out;
}

// The words of an answer as a pasted text has them: runs of word
// characters, each once, without the operators' words.
std::vector<std::string> textWords(const std::string& answer) {
    std::vector<std::string> words;
    std::set<std::string> seen;
    std::size_t at = 0;
    while (at < answer.size()) {
        std::size_t next = 0;
        if (!wordCharacterAt(answer, at, next)) {
            at = next;
            continue;
        }
        const std::size_t start = at;
        at = wordEnd(answer, start);
        std::string word = answer.substr(start, at - start);
        if (!isOperatorWord(word) && seen.insert(word).second) words.push_back(std::move(word));
    }
    return words;
}

// How Xapian's BM25 weighs a word that `texts` of `all` texts hold (its
// inverse document frequency, kept positive as Xapian keeps it).
double inverseFrequency(Xapian::doccount texts, Xapian::doccount all) {
    double ratio = (static_cast<double>(all) - texts + 0.5) / (texts + 0.5);
    if (ratio < 2) ratio = ratio * 0.5 + 1;
    return std::log(ratio);
}

}  // namespace

std::string boundedAnswer(const std::string& folded, int& wildcards, const Xapian::Database* database) {
    // A word, word* or phrase written again adds nothing to what the answer
    // finds (in a plain answer) but its cost; it counts once, also in
    // parentheses (where its parentheses stay). An operator stays where it
    // can join two pieces: not at the start, nor after another (where the
    // parser would take it for a word).
    std::set<std::string> seen;
    std::vector<std::string> kept;
    bool joinable = false;
    for (const auto& piece : pieces(folded)) {
        if (isOperatorWord(piece)) {
            if (!joinable && piece != "not") continue;
            joinable = false;
            kept.push_back(piece);
            continue;
        }
        std::string core;
        std::string marks;
        for (const char c : piece) (c == '(' || c == ')' ? marks : core) += c;
        joinable = piece.back() != '(';
        if (!core.empty() && !seen.insert(core).second) {
            if (!marks.empty()) kept.push_back(marks);
            continue;
        }
        kept.push_back(piece);
    }
    // A word that more than half the texts hold finds almost every text and
    // costs the most: it is left out of an answer that has other words, and
    // of one of such words alone the rarest stands.
    if (database != nullptr && database->get_doccount() > 0) {
        const auto common = [&](const std::string& piece) {
            return !isOperatorWord(piece) && piece.find_first_of(queryMarks) == std::string::npos &&
                   database->get_termfreq(piece) > database->get_doccount() / 2;
        };
        std::size_t rarest = kept.size();
        bool other = false;
        for (std::size_t n = 0; n < kept.size(); ++n) {
            if (!common(kept[n])) {
                other = other || !isOperatorWord(kept[n]);
                continue;
            }
            if (rarest == kept.size() || database->get_termfreq(kept[n]) < database->get_termfreq(kept[rarest])) rarest = n;
        }
        std::vector<std::string> lean;
        for (std::size_t n = 0; n < kept.size(); ++n) {
            if (common(kept[n]) && (other || n != rarest)) continue;
            lean.push_back(kept[n]);
        }
        kept.swap(lean);
    }
    wildcards = 0;
    return withoutProximity(joinWords(kept), wildcards);
}

// The operators' words, where the parser takes them for words (a lone OR),
// are no words to search for.
AnswerParser::AnswerParser() : operatorWords_(std::begin(operatorList), std::end(operatorList)) {}

void AnswerParser::setUp(const Xapian::Database& database, const std::vector<std::string>& languages, bool tagged,
                         const std::string& language) {
    parser_ = Xapian::QueryParser();
    database_ = database;
    parser_.set_database(database);
    parser_.set_stopper(&operatorWords_);
    parser_.add_prefix(wildcardField, (new WildcardField(database_, expansion_))->release());
    stemming_ = !language.empty() && std::find(languages.begin(), languages.end(), language) != languages.end();
    stem_ = stemming_ ? indexStem(tagged, language) : Xapian::Stem();
    if (stemming_) {
        parser_.set_stemmer(stem_);
        parser_.set_stemming_strategy(Xapian::QueryParser::STEM_SOME);
    }
    language_ = language;
    ready_ = true;
}

Xapian::BM25Weight AnswerParser::longWeight() {
    // Every word a text holds weighs about 1 (its weight is divided by its
    // inverse document frequency, and a word found once weighs as one found
    // often): the texts that hold more of the words come first.
    return Xapian::BM25Weight(0.1, 0, 1, 0, 0.5);
}

Xapian::Query AnswerParser::parse(const std::string& words, Xapian::Query::op between) {
    parser_.set_default_op(between);
    using QP = Xapian::QueryParser;
    const unsigned tries[] = {
        QP::FLAG_PHRASE | QP::FLAG_LOVEHATE | QP::FLAG_BOOLEAN | QP::FLAG_BOOLEAN_ANY_CASE | QP::FLAG_WILDCARD |
            QP::FLAG_PURE_NOT,
        QP::FLAG_PHRASE | QP::FLAG_LOVEHATE | QP::FLAG_WILDCARD,
        0,
    };
    for (const unsigned flags : tries) {
        try {
            return parser_.parse_query(words, flags);
        } catch (const Xapian::QueryParserError&) {
        }
    }
    std::string plain = words;
    for (char& c : plain) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80 && !std::isalnum(byte)) c = ' ';
    }
    try {
        return parser_.parse_query(plain, 0);
    } catch (const Xapian::QueryParserError&) {
        return Xapian::Query::MatchNothing;
    }
}

Xapian::Query AnswerParser::query(const std::string& folded) {
    searched_ = boundedAnswer(folded, wildcards_, &database_);
    bounded_ = searched_;
    long_ = false;
    const std::vector<std::string> words = splitWords(searched_);
    if (words.empty()) return Xapian::Query(Xapian::Query::MatchAll);
    if (static_cast<int>(words.size()) > longAnswerWords) {
        long_ = true;
        return longQuery(searched_);
    }
    return withFields(parsed(searched_), searched_);
}

// The answer as the parser reads it: its word* expanded, each with its
// share of the answer's expansion.
Xapian::Query AnswerParser::parsed(const std::string& bounded) {
    expansion_ = static_cast<Xapian::termcount>(std::max(answerExpansion / std::max(wildcards_, 1), 1));
    const std::string answer = withWildcardFields(bounded);
    const std::vector<std::string> words = splitWords(answer);
    // The parser would take a lone -word as the word.
    if (std::all_of(words.begin(), words.end(), [](const std::string& w) { return w.size() > 1 && w[0] == '-'; })) {
        std::string excluded;
        for (const auto& word : words) excluded += word.substr(1) + " ";
        return Xapian::Query(Xapian::Query::OP_AND_NOT, Xapian::Query::MatchAll,
                             parse(excluded, Xapian::Query::OP_OR));
    }
    return parse(answer, Xapian::Query::OP_AND);
}

// The texts found, the ones whose title (or description) holds the words
// first: each word that the field holds adds its weight there, and a field
// holding every word adds more.
Xapian::Query AnswerParser::withFields(const Xapian::Query& query, const std::string& bounded) {
    AnswerMarks words;
    words.setAnswer(bounded, "");
    if (words.words().empty() || query.empty()) return query;
    const auto field = [&](const std::string& prefix, double any, double every) {
        std::vector<Xapian::Query> terms;
        for (const auto& word : words.words()) {
            const auto first = static_cast<unsigned char>(word[0]);
            // The word as typed, and its stem: a field holding the very word
            // weighs more than one holding another form of it.
            if (stemming_ && ((first >= 'a' && first <= 'z') || first >= 0x80)) {
                terms.emplace_back(Xapian::Query::OP_OR, Xapian::Query(prefix + word), Xapian::Query("Z" + prefix + stem_(word)));
            } else {
                terms.emplace_back(prefix + word);
            }
        }
        const Xapian::Query some(Xapian::Query::OP_OR, terms.begin(), terms.end());
        const Xapian::Query all(Xapian::Query::OP_AND, terms.begin(), terms.end());
        return Xapian::Query(Xapian::Query::OP_OR, Xapian::Query(Xapian::Query::OP_SCALE_WEIGHT, some, any),
                             Xapian::Query(Xapian::Query::OP_SCALE_WEIGHT, all, every));
    };
    const Xapian::Query fields(Xapian::Query::OP_OR, field(titlePrefix, titleAnyWord, titleEveryWord),
                               field(descriptionPrefix, titleAnyWord / 2, titleEveryWord / 2));
    return Xapian::Query(Xapian::Query::OP_AND_MAYBE, query, fields);
}

// A long answer: any of its words, each weighing about as much as another
// under longWeight, so that a text holding more of them comes first.
Xapian::Query AnswerParser::longQuery(const std::string& bounded) {
    const Xapian::doccount all = database_.get_doccount();
    std::vector<Xapian::Query> terms;
    for (const auto& word : textWords(bounded)) {
        if (static_cast<int>(terms.size()) == longAnswerTerms) break;
        const auto first = static_cast<unsigned char>(word[0]);
        const std::string term = stemming_ && ((first >= 'a' && first <= 'z') || first >= 0x80) ? "Z" + stem_(word) : word;
        const Xapian::doccount texts = database_.get_termfreq(term);
        // A word no text holds adds nothing; one that more than half of
        // them hold finds almost all.
        if (texts == 0 || texts > all / 2) continue;
        terms.emplace_back(Xapian::Query::OP_SCALE_WEIGHT, Xapian::Query(term), 1 / inverseFrequency(texts, all));
    }
    if (terms.empty()) return Xapian::Query::MatchNothing;
    return Xapian::Query(Xapian::Query::OP_OR, terms.begin(), terms.end());
}

Xapian::Query AnswerParser::retried() {
    if (long_) return Xapian::Query();
    // Compounds: words joined by - . / or :: become words of their own; a
    // minus that begins a word stays an exclusion.
    const auto wordByte = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || static_cast<unsigned char>(c) >= 0x80; };
    const auto joiner = [](char c) { return c == '-' || c == '.' || c == '/' || c == ':'; };
    std::string relaxed;
    bool inPhrase = false;
    for (std::size_t at = 0; at < searched_.size();) {
        const char c = searched_[at];
        if (c == '"') inPhrase = !inPhrase;
        std::size_t end = at;
        while (end < searched_.size() && joiner(searched_[end])) ++end;
        if (!inPhrase && end > at && at > 0 && end < searched_.size() && wordByte(searched_[at - 1]) && wordByte(searched_[end])) {
            relaxed += ' ';
            at = end;
            continue;
        }
        relaxed += c;
        ++at;
    }
    // Plurals: a word of four letters or more that ends in one s, or its
    // singular.
    std::vector<std::string> pieces = splitWords(relaxed);
    bool plural = false;
    for (auto& piece : pieces) {
        const bool plain = std::all_of(piece.begin(), piece.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) != 0 || static_cast<unsigned char>(c) >= 0x80;
        });
        if (!plain || piece.size() < 4 || piece.back() != 's' || piece[piece.size() - 2] == 's' || isOperatorWord(piece)) continue;
        piece = "(" + piece + " OR " + piece.substr(0, piece.size() - 1) + ")";
        plural = true;
    }
    if (!plural && relaxed == searched_) return Xapian::Query();
    searched_ = joinWords(pieces);
    return withFields(parsed(searched_), relaxed);
}

}  // namespace zorva::full_text
