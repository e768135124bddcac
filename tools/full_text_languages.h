// The languages of an installation as its full-text databases need them:
// each language file and the stemmer its callers search with.
#pragma once

#include <string>
#include <vector>

namespace zorva::tools {

struct LanguageStemmer {
    std::string file;     // ENGLISH.CMD
    std::string stemmer;  // the name Xapian knows (english), or empty: the words as they stand
    std::string named;    // as the file names it (STEMMER) or the language's own name
};

// Reads ZORVA.CFG and every language file in the current directory with
// the door's own routines.
std::vector<LanguageStemmer> installationStemmers();

}  // namespace zorva::tools
