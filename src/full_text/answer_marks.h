// The caller's words as the viewer marks them in a text the search found.
//
// Principles of operation: the words of an answer are read as the query
// language reads them, without the engine's parser: the words that a text
// must or may hold are the ones marked (a word, the words of a "phrase",
// the parts of a compound such as xapian-tool, the beginning of a word*);
// the words of -word and NOT word, and the operators (OR, AND, ...), are
// not. A word of a text is marked when, folded as the index folds it
// (searchFolded), it is one of those words, has the stem of one of them in
// the caller's language, or begins as a word* does. A text's words are cut
// where the index cuts them: at every character that is no letter, digit
// or joining punctuation, an apostrophe between two letters joining them.
//
// The marks are stretches of the line as the viewer holds it (CP437), so
// they stay right whatever folding does to a word's length. Each distinct
// word of a text is stemmed once (a cache of bounded size), so a text of
// megabytes costs a stem for each of its different words, not for each
// word. Inside the engine only.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>
#include <xapian.h>

#include "full_text/full_text.h"

namespace zorva::full_text {

class AnswerMarks {
public:
    // The words of `folded` (an answer folded as the index folds its texts,
    // in the query language) and their stems in `language` (a name Xapian
    // knows; empty for none) are the ones to mark from now on.
    void setAnswer(const std::string& folded, const std::string& language);
    // No words to mark: before the first answer, or after one of none.
    void clear();
    bool empty() const { return words_.empty() && prefixes_.empty(); }

    // The stretches of `line` (CP437) that hold a word to mark, in order.
    void marksOf(std::string_view line, std::vector<TextMark>& marks);

    // The words and the beginnings of words the answer asks for, as set.
    const std::set<std::string>& words() const { return words_; }
    const std::vector<std::string>& prefixes() const { return prefixes_; }

private:
    bool marked(const std::string& folded);

    std::set<std::string> words_;
    std::set<std::string> stems_;
    std::vector<std::string> prefixes_;
    std::unique_ptr<Xapian::Stem> stem_;
    std::unordered_map<std::string, bool> seen_;  // a text's words marked or not
};

// The shortest beginning of a word that a word* of an answer marks: an
// answer's word* of fewer characters is taken as the word.
inline constexpr std::size_t markedPrefix = 2;

}  // namespace zorva::full_text
