// A caller's answer of any bytes searched in a full-text index: the engine
// answers every one, without a failure, within the list's bound, and marks
// its words in a line within the line. The index
// holds enough texts and words (3,000 texts of words made of 400
// syllables, beside a few of a harbour) that a wildcard expands to
// hundreds of terms and an answer that escapes the engine's bounds costs
// the fuzzer time that shows.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "full_text/xapian_index.h"
#include "support/full_text_corpus.h"

namespace {

zorva::FullTextIndex& harbour() {
    static zorva::testing::TempDir directory;
    static std::unique_ptr<zorva::FullTextIndex> index = [] {
        std::vector<zorva::testing::CorpusText> texts = {
            {"MAST.TXT", "Masts and rigging", "A sloop carries one mast and two sails.\r\n", ""},
            {"KNOTS.TXT", "Knots for the sailor", "The bowline makes a fixed loop.\r\n", ""},
            {"HAFEN.TXT", "H\x84user am Hafen", "Gro\xE1" "e Schiffe im Hafen.\r\n", "Boote"}};
        unsigned state = 11;
        const auto next = [&] {
            state = state * 1103515245U + 12345U;
            return (state >> 8) & 0xFFFFU;
        };
        const auto word = [&] {
            std::string made;
            for (unsigned n = 0, syllables = 1 + next() % 3; n < syllables; ++n) {
                made += "bcdfghklmnprstvz"[next() % 16];
                made += "aeiou"[next() % 5];
            }
            return made;
        };
        for (int n = 0; n < 3000; ++n) {
            std::string body = "the ";
            for (int w = 0; w < 40; ++w) body += word() + (w % 10 == 9 ? "\r\n" : " ");
            texts.push_back({"T" + std::to_string(n) + ".TXT", "Text " + word(), body, ""});
        }
        zorva::testing::buildFullText(directory.path(), texts, {"english", "german"}, false);
        std::unique_ptr<zorva::FullTextIndex> opened;
        std::string problem;
        zorva::full_text::openFullTextIndex((directory.path() / zorva::fullTextIndexName).string(), opened, problem);
        return opened;
    }();
    if (!index) std::abort();
    return *index;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // No answer is longer than the input line takes.
    const std::string answer = zorva::fuzz::bytes(data, std::min<std::size_t>(size, zorva::inputLimit));
    for (const char* stemmer : {"english", "german", "none"}) {
        zorva::FullTextAnswer result;
        std::string problem;
        if (harbour().search(answer, stemmer, 20, result, problem) != 0) std::abort();
        if (result.found > 20) std::abort();
        zorva::FullTextMatch text;
        for (int n = 0; n < result.found; ++n) {
            if (harbour().match(n, text, problem) != 0 || text.file.empty()) std::abort();
        }
        // The viewer's marks of the answer's words, in the answer itself
        // and in a line of a text: in order, inside the line.
        std::vector<zorva::TextMark> marks;
        for (const std::string& line : {answer, std::string("The bowline makes a fixed loop; the sloop's mast.")}) {
            if (harbour().marks(line, marks, problem) != 0) std::abort();
            std::size_t from = 0;
            for (const auto& mark : marks) {
                if (mark.length == 0 || mark.start < from || mark.start + mark.length > line.size()) std::abort();
                from = mark.start + mark.length;
            }
        }
    }
    return 0;
}
