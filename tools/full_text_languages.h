// The languages of an installation, read with the door's own routines: each
// language file that ZORVA.CFG names, and the stemmer its callers search
// with, as the full-text databases need it.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zorva {
class Door;
}

namespace zorva::tools {

// Reads ZORVA.CFG in the current directory with the door's
// loadConfiguration (one that fails part way names the languages read
// before the failure), then each language file it names with loadLanguage,
// and hands `visit` the file's name (ENGLISH.CMD), the door that read it,
// and whether it was read to its end without a failure.
void forEachLanguage(const std::function<void(const std::string& file, const Door& language, bool whole)>& visit);

struct LanguageStemmer {
    std::string file;     // ENGLISH.CMD
    std::string stemmer;  // the name Xapian knows (english), or empty: the words as they stand
    std::string named;    // as the file names it (STEMMER) or the language's own name
};

// Every language of the installation in the current directory with its
// stemmer, as far as its file could be read.
std::vector<LanguageStemmer> installationStemmers();

}  // namespace zorva::tools
