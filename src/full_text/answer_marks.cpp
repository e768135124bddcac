#include "full_text/answer_marks.h"

#include <algorithm>

#include "line/charset_filter.h"
#include "line/search_fold.h"
#include "line/utf8_text.h"

namespace zorva::full_text {

namespace {

// The most words of a text whose verdict is kept before the cache starts
// anew.
constexpr std::size_t seenLimit = 50000;

const char* const operatorWords[] = {"and", "or", "not", "xor", "near", "adj"};

bool isOperator(const std::string& word) {
    return std::find_if(std::begin(operatorWords), std::end(operatorWords),
                        [&](const char* known) { return word == known; }) != std::end(operatorWords);
}

// The character at `at` of a UTF-8 text is one that the index takes into a
// word; `next` is set to where the one after it begins.
bool wordCharacterAt(const std::string& text, std::size_t at, std::size_t& next) {
    next = at;
    const std::optional<char32_t> character = line::nextCharacter(text, next);
    if (next == at) next = at + 1;
    return character && Xapian::Unicode::is_wordchar(static_cast<unsigned>(*character));
}

// The end of the word that begins at `start`: its characters, and an
// apostrophe between two of them.
std::size_t wordEnd(const std::string& text, std::size_t start) {
    std::size_t at = start;
    std::size_t next = 0;
    while (at < text.size()) {
        if (wordCharacterAt(text, at, next)) {
            at = next;
            continue;
        }
        std::size_t after = 0;
        if (text[at] == '\'' && at + 1 < text.size() && wordCharacterAt(text, at + 1, after)) {
            at = after;
            continue;
        }
        break;
    }
    return at;
}

// An underscore joins the parts of a name, which the index keeps as words
// of their own (searchFolded).
bool cp437WordByte(unsigned char byte) {
    return byte != '_' && Xapian::Unicode::is_wordchar(static_cast<unsigned>(line::cp437Character(byte)));
}

}  // namespace

void AnswerMarks::clear() {
    words_.clear();
    stems_.clear();
    prefixes_.clear();
    stem_.reset();
    seen_.clear();
}

void AnswerMarks::setAnswer(const std::string& folded, const std::string& language) {
    clear();
    if (!language.empty()) stem_ = std::make_unique<Xapian::Stem>(language);
    bool inPhrase = false;
    bool negated = false;  // NOT stands before the next word
    std::size_t at = 0;
    while (at < folded.size()) {
        std::size_t next = 0;
        if (!wordCharacterAt(folded, at, next)) {
            if (folded[at] == '"') inPhrase = !inPhrase;
            at = next;
            continue;
        }
        const std::size_t start = at;
        at = wordEnd(folded, start);
        const std::string word = folded.substr(start, at - start);
        // -word excludes where the minus begins a word of the answer; inside
        // a word (xapian-tool) it joins the parts of a compound.
        const bool minus = !inPhrase && start > 0 && folded[start - 1] == '-' &&
                           (start == 1 || folded[start - 2] == ' ' || folded[start - 2] == '(');
        if (!inPhrase && isOperator(word)) {
            if (word == "not") negated = true;
            continue;
        }
        // What the answer excludes is not in the texts found: nothing to mark.
        const bool out = minus || negated;
        negated = false;
        if (out) continue;
        if (!inPhrase && at < folded.size() && folded[at] == '*' && word.size() >= markedPrefix) {
            prefixes_.push_back(word);
        } else {
            words_.insert(word);
        }
    }
    std::sort(prefixes_.begin(), prefixes_.end());
    prefixes_.erase(std::unique(prefixes_.begin(), prefixes_.end()), prefixes_.end());
    if (stem_) {
        for (const auto& word : words_) stems_.insert((*stem_)(word));
    }
}

bool AnswerMarks::marked(const std::string& folded) {
    if (const auto known = seen_.find(folded); known != seen_.end()) return known->second;
    bool yes = words_.count(folded) > 0;
    for (std::size_t n = 0; !yes && n < prefixes_.size(); ++n) yes = folded.compare(0, prefixes_[n].size(), prefixes_[n]) == 0;
    if (!yes && stem_) yes = stems_.count((*stem_)(folded)) > 0;
    if (seen_.size() >= seenLimit) seen_.clear();
    seen_.emplace(folded, yes);
    return yes;
}

void AnswerMarks::marksOf(std::string_view line, std::vector<TextMark>& marks) {
    marks.clear();
    if (empty()) return;
    std::size_t at = 0;
    while (at < line.size()) {
        if (!cp437WordByte(static_cast<unsigned char>(line[at]))) {
            ++at;
            continue;
        }
        const std::size_t start = at;
        while (at < line.size()) {
            if (cp437WordByte(static_cast<unsigned char>(line[at]))) {
                ++at;
            } else if (line[at] == '\'' && at + 1 < line.size() && cp437WordByte(static_cast<unsigned char>(line[at + 1]))) {
                at += 2;
            } else {
                break;
            }
        }
        if (marked(line::searchFolded(line.substr(start, at - start)))) marks.push_back({start, at - start});
    }
}

}  // namespace zorva::full_text
