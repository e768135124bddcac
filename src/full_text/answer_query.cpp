#include "full_text/answer_query.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <string_view>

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
    if (!language.empty() && std::find(languages.begin(), languages.end(), language) != languages.end()) {
        parser_.set_stemmer(indexStem(tagged, language));
        parser_.set_stemming_strategy(Xapian::QueryParser::STEM_SOME);
    }
    language_ = language;
    ready_ = true;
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
    int wildcards = 0;
    const std::string bounded = boundedAnswer(folded, wildcards, &database_);
    const std::vector<std::string> words = splitWords(bounded);
    if (words.empty()) return Xapian::Query(Xapian::Query::MatchAll);
    // Each wildcard's share of the answer's expansion, the most frequent
    // terms first.
    parser_.set_max_expansion(static_cast<Xapian::termcount>(answerExpansion / std::max(wildcards, 1)),
                              Xapian::Query::WILDCARD_LIMIT_MOST_FREQUENT, Xapian::QueryParser::FLAG_WILDCARD);
    // The parser would take a lone -word as the word.
    if (std::all_of(words.begin(), words.end(), [](const std::string& w) { return w.size() > 1 && w[0] == '-'; })) {
        std::string excluded;
        for (const auto& word : words) excluded += word.substr(1) + " ";
        return Xapian::Query(Xapian::Query::OP_AND_NOT, Xapian::Query::MatchAll,
                             parse(excluded, Xapian::Query::OP_OR));
    }
    return parse(bounded, Xapian::Query::OP_AND);
}

}  // namespace zorva::full_text
