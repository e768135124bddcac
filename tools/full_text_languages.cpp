/*
 * Loads the configuration, then each language it names, with the door's own routines, and builds
 * the stemmer list from those visits. One platform serves all the doors, but each language gets a
 * fresh Door, so settings from one file cannot carry into the next.
 */
#include "full_text_languages.h"

#include <memory>

#include "check_platform.h"
#include "door.h"
#include "full_text/xapian_index.h"

namespace zorva::tools {

void forEachLanguage(const std::function<void(const std::string& file, const Door& language, bool whole)>& visit) {
    CheckPlatform os;
    auto door = std::make_unique<Door>(os);
    try {
        door->loadConfiguration();
    } catch (const Failure&) {
    }
    for (int n = 1; n <= door->languageCount; ++n) {
        auto language = std::make_unique<Door>(os);
        language->languageFile = door->languages[static_cast<std::size_t>(n)] + ".CMD";
        bool whole = true;
        try {
            language->loadLanguage();
        } catch (const Failure&) {
            whole = false;
        }
        // The language's door ends with this turn of the loop, so a visitor must copy what it
        // keeps.
        visit(language->languageFile, *language, whole);
    }
}

std::vector<LanguageStemmer> installationStemmers() {
    std::vector<LanguageStemmer> stemmers;
    forEachLanguage([&](const std::string& file, const Door& language, bool) {
        stemmers.push_back({file, full_text::stemmerName(language.searchStemmer), language.searchStemmer});
    });
    return stemmers;
}

}  // namespace zorva::tools
