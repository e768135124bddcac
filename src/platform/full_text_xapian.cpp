#include "platform/full_text_xapian.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <new>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <xapian.h>

#include "failure.h"
#include "line/search_fold.h"
#include "line/utf8_text.h"

namespace zorva::host {

namespace fs = std::filesystem;

namespace {

// The layout of the index; an index of another layout gets every text anew.
const std::string layout = "1";
const std::string layoutKey = "zorva:layout";
const std::string languagesKey = "zorva:languages";
constexpr Xapian::valueno stampSlot = 0;
// How much more a word of the title and of the description weighs than a
// word of the body.
constexpr Xapian::termcount titleWeight = 4;
constexpr Xapian::termcount descriptionWeight = 2;

// A language's stemmer whose stems carry the language's name, so that the
// stems of several languages live side by side in one index.
class NamedStem final : public Xapian::StemImplementation {
public:
    explicit NamedStem(const std::string& language) : stem_(language), tag_(language + ":") {}
    std::string operator()(const std::string& word) override {
        if (cache_.size() > 100000) cache_.clear();
        auto [entry, added] = cache_.try_emplace(word);
        if (added) entry->second = tag_ + stem_(word);
        return entry->second;
    }
    std::string get_description() const override { return "zorva " + tag_; }

private:
    Xapian::Stem stem_;
    std::string tag_;
    std::unordered_map<std::string, std::string> cache_;
};

std::vector<std::string> splitWords(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

std::string joinWords(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) text += (text.empty() ? "" : " ") + word;
    return text;
}

// The failure code of what Xapian threw.
int codeOf(const Xapian::Error& error) {
    const std::string type = error.get_type();
    if (type == "DatabaseLockError") return code::fileAlreadyOpen;
    if (type == "DatabaseOpeningError" || type == "DatabaseVersionError") return code::accessError;
    if (error.get_error_string() != nullptr && std::string(error.get_error_string()).find("No space") != std::string::npos) {
        return code::diskFull;
    }
    return code::deviceError;
}

std::string wordsOf(const Xapian::Error& error) {
    std::string words = error.get_msg();
    if (const char* system = error.get_error_string(); system != nullptr && *system != '\0') {
        words += std::string(words.empty() ? "" : " (") + system + (words.empty() ? "" : ")");
    }
    return (words.empty() ? error.get_type() : words);
}

// Runs a call into Xapian: 0, or the failure code of what it threw and
// what went wrong in words.
template <class Body>
int engineCall(std::string& problem, Body&& body) {
    try {
        return body();
    } catch (const Xapian::Error& error) {
        problem = wordsOf(error);
        return codeOf(error);
    } catch (const std::bad_alloc&) {
        return code::outOfMemory;
    } catch (const std::exception& error) {
        // Nothing Xapian or the runtime throws leaves the engine: a door
        // that loads it as a module could not catch it.
        problem = error.what();
        return code::deviceError;
    }
}

// A word that has stems: it begins with a letter.
bool stemmable(const std::string& term) {
    const auto first = static_cast<unsigned char>(term[0]);
    return (first >= 'a' && first <= 'z') || first >= 0x80;
}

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
               std::string& problem) override {
        return reading(problem, [&] {
            result = FullTextAnswer{};
            found_.clear();
            searchOnce(answer, stemmer, limit, result);
        });
    }

    int match(int position, FullTextMatch& text, std::string& problem) override {
        text = FullTextMatch{};
        if (position < 0 || static_cast<std::size_t>(position) >= found_.size()) return 0;
        return reading(problem, [&] {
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
    int reading(std::string& problem, Body&& body) {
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

int openFullTextIndex(const std::string& hostPath, std::unique_ptr<FullTextIndex>& index, std::string& problem) {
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

// ---- the writer ---------------------------------------------------------

struct FullTextWriter::State {
    Xapian::WritableDatabase database;
    Xapian::TermGenerator generator;
    std::vector<std::string> languages;
    std::vector<std::unique_ptr<Xapian::Stem>> stems;
    std::string finalPath;
    std::string buildPath;  // a new index is built here and renamed into place
    bool inTransaction = false;
};

FullTextWriter::FullTextWriter() = default;

FullTextWriter::~FullTextWriter() {
    if (state_ && !state_->buildPath.empty()) {
        // A new index that was never committed leaves nothing behind.
        try {
            state_->database.close();
        } catch (const Xapian::Error&) {
        }
        std::error_code ignored;
        fs::remove_all(state_->buildPath, ignored);
    }
}

int FullTextWriter::open(const std::string& hostDirectory, const std::vector<std::string>& languages,
                         std::string& problem) {
    // Xapian holds the changes of this many texts in memory before it
    // writes them out (not commits them): 10,000 by default, a quarter of a
    // gigabyte for ordinary texts, and slower than batches of 2,000.
    ::setenv("XAPIAN_FLUSH_THRESHOLD", "2000", 0);
    return engineCall(problem, [&] {
        auto state = std::make_unique<State>();
        state->finalPath = (fs::path(hostDirectory) / fullTextIndexName).string();
        state->languages = languages;
        std::error_code error;
        if (fs::exists(state->finalPath, error)) {
            state->database = Xapian::WritableDatabase(state->finalPath, Xapian::DB_OPEN);
            everyText_ = state->database.get_metadata(layoutKey) != layout ||
                         splitWords(state->database.get_metadata(languagesKey)) != languages;
            for (auto it = state->database.postlist_begin(""); it != state->database.postlist_end(""); ++it) {
                const Xapian::Document document = state->database.get_document(*it);
                const std::string data = document.get_data();
                stamps_[data.substr(0, data.find('\n'))] = document.get_value(stampSlot);
            }
            state->database.begin_transaction();
            state->inTransaction = true;
        } else {
            isNew_ = true;
            everyText_ = true;
            state->buildPath = state->finalPath + ".new-" + std::to_string(::getpid());
            fs::remove_all(state->buildPath, error);
            state->database = Xapian::WritableDatabase(state->buildPath, Xapian::DB_CREATE_OR_OVERWRITE | Xapian::DB_BACKEND_GLASS);
        }
        for (const auto& language : languages) state->stems.push_back(std::make_unique<Xapian::Stem>(new NamedStem(language)));
        state->generator.set_database(state->database);
        state->generator.set_flags(Xapian::TermGenerator::FLAG_SPELLING);
        state->generator.set_stemming_strategy(Xapian::TermGenerator::STEM_NONE);
        state_ = std::move(state);
        return 0;
    });
}

int FullTextWriter::put(const FullTextText& text, std::string& problem) {
    return engineCall(problem, [&] {
        putText(text);
        return 0;
    });
}

int FullTextWriter::drop(const std::string& file, std::string& problem) {
    return engineCall(problem, [&] {
        state_->database.delete_document("Q" + file);
        return 0;
    });
}

void FullTextWriter::putText(const FullTextText& text) {
    Xapian::Document document;
    Xapian::TermGenerator& generator = state_->generator;
    generator.set_document(document);
    generator.index_text(line::searchFolded(text.title), titleWeight);
    generator.increase_termpos();
    generator.index_text(line::searchFolded(text.description), descriptionWeight);
    generator.increase_termpos();
    generator.index_text(line::searchFolded(text.body));
    // The stems of every word, weighed as the word, in each language.
    std::vector<std::pair<std::string, Xapian::termcount>> words;
    for (auto it = document.termlist_begin(); it != document.termlist_end(); ++it) {
        if (stemmable(*it)) words.emplace_back(*it, it.get_wdf());
    }
    for (const auto& stem : state_->stems) {
        for (const auto& [word, wdf] : words) document.add_term("Z" + (*stem)(word), wdf);
    }
    const std::string unique = "Q" + text.file;
    document.add_boolean_term(unique);
    document.set_data(text.file + "\n" + text.title);
    document.add_value(stampSlot, text.stamp);
    state_->database.replace_document(unique, document);
}

int FullTextWriter::commit(std::string& problem) {
    return engineCall(problem, [&] {
        Xapian::WritableDatabase& database = state_->database;
        database.set_metadata(layoutKey, layout);
        database.set_metadata(languagesKey, joinWords(state_->languages));
        if (state_->inTransaction) {
            database.commit_transaction();
            state_->inTransaction = false;
            return 0;
        }
        database.commit();
        database.close();
        if (::rename(state_->buildPath.c_str(), state_->finalPath.c_str()) != 0) {
            problem = "cannot put the new index in place: " + std::string(std::strerror(errno));
            return errno == EEXIST || errno == ENOTEMPTY ? code::fileAlreadyOpen : code::accessError;
        }
        state_->buildPath.clear();
        state_->database = Xapian::WritableDatabase();
        return 0;
    });
}

long FullTextWriter::textCount() const {
    try {
        if (state_->buildPath.empty() && !state_->inTransaction) return static_cast<long>(Xapian::Database(state_->finalPath).get_doccount());
        return static_cast<long>(state_->database.get_doccount());
    } catch (const Xapian::Error&) {
        return -1;
    }
}

}  // namespace zorva::host
