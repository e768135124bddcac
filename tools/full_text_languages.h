// The languages of an installation as its full-text databases need them:
// each language file and the stemmer its callers search with.
#pragma once

#include <string>
#include <vector>

namespace zorva::tools {

struct LanguageStemmer {
    std::string file;     // ENGLISH.CMD
    std::string stemmer;  // the name Xapian knows (english), or empty: the words as they stand
};

// Reads ZORVA.CFG and every language file in the current directory with
// the door's own routines.
std::vector<LanguageStemmer> installationStemmers();

}  // namespace zorva::tools
