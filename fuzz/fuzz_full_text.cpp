// A caller's answer of any bytes searched in a full-text index: the engine
// answers every one, without a failure, within the list's bound.
#include <cstdlib>
#include <memory>

#include "fuzz_support.h"
#include "full_text/xapian_index.h"
#include "support/full_text_corpus.h"

namespace {

zorva::FullTextIndex& harbour() {
    static zorva::testing::TempDir directory;
    static std::unique_ptr<zorva::FullTextIndex> index = [] {
        zorva::testing::buildFullText(directory.path(),
                                      {{"MAST.TXT", "Masts and rigging", "A sloop carries one mast and two sails.\r\n", ""},
                                       {"KNOTS.TXT", "Knots for the sailor", "The bowline makes a fixed loop.\r\n", ""},
                                       {"HAFEN.TXT", "H\x84user am Hafen", "Gro\xE1" "e Schiffe im Hafen.\r\n", "Boote"}});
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
    }
    return 0;
}
