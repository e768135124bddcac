#include "full_text/xapian_glue.h"

#include <sstream>
#include <string_view>

namespace zorva::full_text {

Xapian::Stem indexStem(bool tagged, const std::string& language) {
    if (!tagged) return Xapian::Stem(language);
    return Xapian::Stem(new NamedStem(language));
}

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

int codeOf(const Xapian::Error& error) noexcept {
    const std::string_view type = error.get_type();
    if (type == "DatabaseLockError") return code::fileAlreadyOpen;
    if (type == "DatabaseOpeningError" || type == "DatabaseVersionError") return code::accessError;
    // A remote shard of a library that cannot be reached.
    if (type == "NetworkError" || type == "NetworkTimeoutError") return code::diskNotReady;
    try {
        const char* system = error.get_error_string();
        if (system != nullptr && std::string_view(system).find("No space") != std::string_view::npos) return code::diskFull;
    } catch (...) {
        // The system's words could not be had (they are made on demand):
        // the code stays the general one, and wordsOf tells what it can.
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

}  // namespace zorva::full_text
