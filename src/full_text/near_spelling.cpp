#include "full_text/near_spelling.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <optional>
#include <string_view>

#include "line/utf8_text.h"

namespace zorva::full_text {

namespace {

// The longest word looked at: a longer one is no typo of anything.
constexpr std::size_t longestWord = 32;

std::u32string decoded(const std::string& word) {
    std::u32string characters;
    for (std::size_t at = 0; at < word.size();) {
        const std::optional<char32_t> character = line::nextCharacter(word, at);
        if (!character) return {};
        characters += *character;
    }
    return characters;
}

std::string encoded(const std::u32string& characters) {
    std::string word;
    for (const char32_t c : characters) {
        if (c < 0x80) {
            word += static_cast<char>(c);
        } else if (c < 0x800) {
            word += static_cast<char>(0xC0 | (c >> 6));
            word += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            word += static_cast<char>(0xE0 | (c >> 12));
            word += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            word += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            word += static_cast<char>(0xF0 | (c >> 18));
            word += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            word += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            word += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return word;
}

bool asciiLetter(char32_t c) { return c >= 'a' && c <= 'z'; }
bool digit(char32_t c) { return c >= '0' && c <= '9'; }
// Letters beyond a to z that folding leaves (Greek, Cyrillic, ...).
bool otherLetter(char32_t c) { return c >= 0xC0; }
bool vowel(char32_t c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'y'; }
bool consonant(char32_t c) { return asciiLetter(c) && (c == 'y' || !vowel(c)); }

// The keys next to each letter on a QWERTY keyboard; QWERTZ has y and z
// the other way round.
const std::map<char32_t, std::u32string_view>& qwertyNeighbours() {
    static const std::map<char32_t, std::u32string_view> table = {
        {'q', U"was"},    {'w', U"qeasd"},  {'e', U"wrsdf"},   {'r', U"etdfg"},  {'t', U"ryfgh"},
        {'y', U"tughj"},  {'u', U"yihjk"},  {'i', U"uojkl"},   {'o', U"ipkl"},   {'p', U"ol"},
        {'a', U"qwszx"},  {'s', U"qweadzxc"}, {'d', U"wersfxcv"}, {'f', U"ertdgcvb"}, {'g', U"rtyfhvbn"},
        {'h', U"tyugjbnm"}, {'j', U"yuihknm"}, {'k', U"uiojlm"}, {'l', U"iopk"},  {'z', U"asx"},
        {'x', U"zsdc"},   {'c', U"xdfv"},   {'v', U"cfgb"},    {'b', U"vghn"},   {'n', U"bhjm"},
        {'m', U"njk"},
    };
    return table;
}

bool qwertyNeighbour(char32_t a, char32_t b) {
    const auto& table = qwertyNeighbours();
    const auto found = table.find(a);
    return found != table.end() && found->second.find(b) != std::u32string_view::npos;
}

char32_t qwertz(char32_t c) { return c == 'y' ? 'z' : c == 'z' ? 'y' : c; }

// `typed` is a typo for `meant` at its place: a character of its own kind
// (vowel, consonant, digit, another script's letter) or a neighbouring key.
bool substitutable(char32_t meant, char32_t typed) {
    if (meant == typed) return false;
    if ((vowel(meant) && vowel(typed)) || (consonant(meant) && consonant(typed))) return true;
    if (digit(meant) && digit(typed)) return true;
    if (otherLetter(meant) && otherLetter(typed)) return true;
    return qwertyNeighbour(meant, typed) || qwertyNeighbour(qwertz(meant), qwertz(typed));
}

// The character of a byte of ASCII, or a character.
char32_t characterOf(char c) { return static_cast<unsigned char>(c); }
char32_t characterOf(char32_t c) { return c; }

// A word one may be offered something for: long enough, short enough, of
// letters and digits, with at least one letter.
template <class Characters>
bool offerableOf(const Characters& word) {
    if (word.size() < typoLetters || word.size() > longestWord) return false;
    bool letter = false;
    for (const auto each : word) {
        const char32_t c = characterOf(each);
        if (!asciiLetter(c) && !digit(c) && !otherLetter(c)) return false;
        letter = letter || !digit(c);
    }
    return letter;
}

// The commonest short words of the languages whose texts are told apart,
// folded as the index folds them.
const std::map<std::string_view, std::vector<std::string_view>>& commonWords() {
    static const std::map<std::string_view, std::vector<std::string_view>> table = {
        {"english", {"the", "and", "of", "to", "is", "in", "that", "it", "for", "with", "are", "this", "be"}},
        {"german", {"der", "die", "und", "das", "ist", "nicht", "mit", "den", "sie", "ein", "eine", "auf", "fur", "dem", "von", "wird"}},
        {"french", {"le", "la", "les", "et", "des", "est", "une", "pour", "dans", "que", "qui", "pas", "sur", "du"}},
        {"spanish", {"el", "la", "los", "las", "que", "del", "por", "para", "con", "una", "es", "se"}},
        {"italian", {"il", "la", "le", "di", "che", "per", "con", "una", "sono", "non", "gli", "della"}},
        {"dutch", {"de", "het", "een", "van", "en", "is", "niet", "op", "met", "voor", "zijn", "dat"}},
        {"portuguese", {"os", "as", "que", "do", "da", "em", "para", "com", "uma", "nao", "dos", "se"}},
        {"swedish", {"och", "att", "det", "som", "en", "pa", "ar", "med", "for", "av", "den", "inte"}},
        {"danish", {"og", "at", "det", "er", "en", "af", "til", "den", "ikke", "med", "som", "for"}},
        {"norwegian", {"og", "det", "som", "er", "pa", "til", "av", "ikke", "med", "en", "for", "jeg"}},
    };
    return table;
}

// The words of a text looked at for its language.
constexpr int languageWords = 3000;

}  // namespace

std::vector<std::string> typoCandidates(const std::string& word, std::size_t changing) {
    const std::u32string letters = decoded(word);
    if (!offerableOf(letters)) return {};
    // An edit at `at` or after keeps the characters before it.
    const std::size_t last = changing == 0 ? letters.size() + 1 : changing;
    std::u32string alphabet = U"abcdefghijklmnopqrstuvwxyz";
    for (const char32_t c : letters) {
        if (alphabet.find(c) == std::u32string::npos && !digit(c)) alphabet += c;
    }
    std::vector<std::u32string> found;
    const std::size_t n = letters.size();
    for (std::size_t at = 0; at < n && at < last; ++at) {
        std::u32string changed = letters;
        if (at + 1 < n && letters[at] != letters[at + 1]) {
            std::swap(changed[at], changed[at + 1]);
            found.push_back(changed);
        }
        // The first letter is as typed, but for a swap with the second.
        if (at == 0) continue;
        changed = letters;
        changed.erase(at, 1);  // the caller typed a letter too many
        found.push_back(changed);
        const std::u32string substitutes = digit(letters[at]) ? std::u32string(U"0123456789") : alphabet;
        for (const char32_t c : substitutes) {
            if (!substitutable(c, letters[at])) continue;
            changed = letters;
            changed[at] = c;
            found.push_back(changed);
        }
    }
    for (std::size_t at = 1; at <= n && at < last; ++at) {
        for (const char32_t c : alphabet) {  // the caller left a letter out
            std::u32string changed = letters;
            changed.insert(at, 1, c);
            found.push_back(changed);
        }
    }
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    std::vector<std::string> words;
    words.reserve(found.size());
    for (const auto& candidate : found) {
        if (candidate != letters) words.push_back(encoded(candidate));
    }
    return words;
}

namespace {

// One typo apart, the characters of both words at hand (see oneTypoApart).
template <class Char>
bool typoApart(std::basic_string_view<Char> typed, std::basic_string_view<Char> meant) {
    if (!offerableOf(typed) || typed == meant || meant.empty()) return false;
    const std::size_t a = typed.size();
    const std::size_t b = meant.size();
    std::size_t at = 0;
    while (at < std::min(a, b) && typed[at] == meant[at]) ++at;
    const bool swapped = at + 1 < a && a == b && typed[at] == meant[at + 1] && typed[at + 1] == meant[at] &&
                         typed.substr(at + 2) == meant.substr(at + 2);
    if (swapped) return true;
    // The first letter is as typed, but for a swap with the second.
    if (at == 0) return false;
    if (a == b) return typed.substr(at + 1) == meant.substr(at + 1) && substitutable(characterOf(meant[at]), characterOf(typed[at]));
    if (a + 1 == b) return typed.substr(at) == meant.substr(at + 1);
    if (b + 1 == a) return typed.substr(at + 1) == meant.substr(at);
    return false;
}

}  // namespace

bool oneTypoApart(const std::string& word, const std::string& candidate) {
    // Words of lengths far apart, at once (a character is four bytes at most).
    if (candidate.size() > word.size() + 4 || word.size() > candidate.size() + 4) return false;
    // Words of ASCII, as most are, byte by byte: the index's words are
    // looked at by the thousand for one near spelling.
    if (line::isAscii(word) && line::isAscii(candidate)) return typoApart<char>(word, candidate);
    const std::u32string typed = decoded(word);
    const std::u32string meant = decoded(candidate);
    return typoApart<char32_t>(typed, meant);
}

bool doubledLetter(const std::string& word, const std::string& candidate) {
    const std::u32string typed = decoded(word);
    const std::u32string meant = decoded(candidate);
    if (meant.size() != typed.size() + 1) return false;
    std::size_t at = 0;
    while (at < typed.size() && typed[at] == meant[at]) ++at;
    // meant[at] is the letter left out; it doubles a neighbour.
    return typed.compare(at, std::u32string::npos, meant, at + 1) == 0 && at > 0 && meant[at] == meant[at - 1];
}

const std::vector<std::string>& toldLanguages() {
    static const std::vector<std::string> languages = [] {
        std::vector<std::string> names;
        for (const auto& entry : commonWords()) names.emplace_back(entry.first);
        return names;
    }();
    return languages;
}

std::string textLanguage(const std::string& folded, const std::vector<std::string>& languages) {
    // Each common word once, with the languages whose list holds it (one bit
    // for each, in the order of the table), so that a text's words, read for
    // every text an index takes, are each looked up once.
    struct Lists {
        std::unordered_map<std::string_view, std::uint32_t> languagesOf;
        std::vector<std::string_view> names;
        std::size_t longest = 0;
    };
    static const Lists lists = [] {
        Lists made;
        for (const auto& [language, words] : commonWords()) {
            for (const auto word : words) {
                made.languagesOf[word] |= std::uint32_t{1} << made.names.size();
                made.longest = std::max(made.longest, word.size());
            }
            made.names.push_back(language);
        }
        return made;
    }();
    // How often each language is asked for (a language asked twice counts
    // its words twice).
    std::vector<int> asked(lists.names.size());
    for (const auto& language : languages) {
        const auto found = std::find(lists.names.begin(), lists.names.end(), language);
        if (found != lists.names.end()) ++asked[static_cast<std::size_t>(found - lists.names.begin())];
    }
    std::map<std::string_view, int> hits;
    int words = 0;
    std::size_t at = 0;
    while (at < folded.size() && words < languageWords) {
        while (at < folded.size() && !(folded[at] >= 'a' && folded[at] <= 'z')) ++at;
        const std::size_t start = at;
        while (at < folded.size() && folded[at] >= 'a' && folded[at] <= 'z') ++at;
        if (at == start) break;
        ++words;
        if (at - start > lists.longest) continue;
        const auto found = lists.languagesOf.find(std::string_view(folded.data() + start, at - start));
        if (found == lists.languagesOf.end()) continue;
        for (std::size_t language = 0; language < lists.names.size(); ++language) {
            if ((found->second >> language & 1U) != 0 && asked[language] > 0) hits[lists.names[language]] += asked[language];
        }
    }
    std::string_view best;
    int first = 0;
    int second = 0;
    for (const auto& [language, count] : hits) {
        if (count > first) {
            second = first;
            first = count;
            best = language;
        } else if (count > second) {
            second = count;
        }
    }
    // Clearly: two of its words at least, and twice those of any other.
    if (first < 2 || first < 2 * second) return "";
    return std::string(best);
}

}  // namespace zorva::full_text
