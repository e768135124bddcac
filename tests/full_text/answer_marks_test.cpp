/*
 * Checks which words of a line an answer marks, and where they stand in it. A helper folds the
 * answer, hands it with a language to an AnswerMarks, asks for the marks of one line and cuts the
 * marked stretches out of that line. One table runs answers of many forms through the helper; a
 * second test compares the offsets and lengths themselves, where folding changes the length of a
 * word.
 */
#include "full_text/answer_marks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line/search_fold.h"

namespace zorva::full_text {
namespace {

// The words of `line` that the answer marks, as they stand in the line.
std::vector<std::string> marked(const std::string& answer, const std::string& language, const std::string& line) {
    AnswerMarks marks;
    // The answer goes in folded, but the line goes to marksOf as stored: the case of cafe against
    // Caf\x82 passes only if the two still meet.
    marks.setAnswer(line::searchFolded(answer), language);
    std::vector<TextMark> found;
    marks.marksOf(line, found);
    std::vector<std::string> words;
    // start and length count bytes of the line as given, so each word comes out with its own case
    // and accents.
    for (const TextMark& mark : found) words.push_back(line.substr(mark.start, mark.length));
    return words;
}

using Words = std::vector<std::string>;

TEST(AnswerMarks, TheWordsOfEveryFormOfAnswer) {
    const struct {
        const char* form;
        std::string answer;
        std::string language;
        std::string line;
        Words marked;
    } cases[] = {
        {"a word, whatever its case", "BREAD", "english", "Bread, bread and BREAD; breadth is not.", {"Bread", "bread", "BREAD"}},
        {"and its stems", "bake", "english", "She bakes; baking baked a baker's cake.", {"bakes", "baking", "baked"}},
        {"no stems without a stemmer", "bake", "", "She bakes and will bake.", {"bake"}},
        {"German stems of folded words", "H\x84user", "german", "Ein Haus, zwei H\x84user, den H\x84usern.",
         {"Haus", "H\x84user", "H\x84usern"}},
        {"accents folded", "cafe", "english", "Caf\x82 and CAF\x90 and cafe.", {"Caf\x82", "CAF\x90", "cafe"}},
        {"the words of a phrase", "\"fixed loop\"", "english", "A fixed loop; loops fixed.", {"fixed", "loop", "loops", "fixed"}},
        {"a word*", "knead*", "english", "Knead, kneaded, kneading; knee.", {"Knead", "kneaded", "kneading"}},
        {"a word* too short is the word", "k*", "english", "k kneads", {"k"}},
        {"-word is not marked", "bread -rye", "english", "Rye bread.", {"bread"}},
        {"NOT word is not marked", "bread NOT rye", "english", "Rye bread.", {"bread"}},
        {"operators are not marked", "scones OR muffins AND tea", "english", "Scones or muffins and tea.",
         {"Scones", "muffins", "tea"}},
        {"a compound's parts", "xapian-tool", "english", "The xapian-tools package; a tool.", {"xapian", "tools", "tool"}},
        {"words are whole, the parts of names words", "mem", "english", "memory mem_size mem-size", {"mem", "mem"}},
        {"an apostrophe between letters joins", "don't", "english", "Don't; don 't.", {"Don't"}},
        {"an answer of exclusions alone marks nothing", "-tide -mast", "english", "tide mast", {}},
        {"an empty answer marks nothing", "", "english", "anything at all", {}},
    };
    // Order and repeats count: a word marked twice must be listed twice.
    for (const auto& c : cases) EXPECT_EQ(marked(c.answer, c.language, c.line), c.marked) << c.form;
}

TEST(AnswerMarks, MarksAreStretchesOfTheLineAsStored) {
    AnswerMarks marks;
    // The literal is split because a hex escape takes in every hex digit after it, and e is one.
    marks.setAnswer(line::searchFolded("stra\xE1" "e"), "german");
    std::vector<TextMark> found;
    // ß folds to ss: the mark still covers the stored bytes.
    marks.marksOf("Die Stra\xE1" "e, die Strasse.", found);
    // The first word fills bytes 4 to 9, six stored bytes though its folded form has seven
    // letters. The comma, the spaces and "die" take 10 to 15, so the second starts at 16.
    EXPECT_EQ(found, (std::vector<TextMark>{{4, 6}, {16, 7}}));
}

}  // namespace
}  // namespace zorva::full_text
