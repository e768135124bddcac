// The keywords line of each item: its described words first, then the
// words of its text that are most its own within the database.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "cp437.h"
#include "zorva_index.h"

namespace zorva::tools {

namespace {

// The commonest words of English and German texts, which tell nothing
// about an item.
const std::set<std::string>& stopWords() {
    static const std::set<std::string> words = {
        "ABOUT", "ABOVE", "AFTER", "AGAIN", "AGAINST", "ALL", "ALSO", "ALWAYS", "AND", "ANY", "ARE", "AROUND",
        "BECAUSE", "BEEN", "BEFORE", "BEING", "BELOW", "BETWEEN", "BOTH", "BUT", "CAN", "CANNOT", "COULD", "DID",
        "DOES", "DOING", "DON", "DOWN", "DURING", "EACH", "EITHER", "ELSE", "EVEN", "EVER", "EVERY", "FEW", "FOR",
        "FROM", "FURTHER", "GET", "GETS", "GOT", "HAD", "HAS", "HAVE", "HAVING", "HER", "HERE", "HERS", "HIM",
        "HIS", "HOW", "INTO", "ITS", "ITSELF", "JUST", "KEEP", "LESS", "LET", "LIKE", "MADE", "MAKE", "MAKES",
        "MANY", "MAY", "MORE", "MOST", "MUCH", "MUST", "NEED", "NEVER", "NEW", "NOR", "NOT", "NOW", "OFF", "OFTEN",
        "ONCE", "ONE", "ONLY", "ONTO", "OTHER", "OUR", "OURS", "OUT", "OVER", "OWN", "PER", "PUT", "RATHER",
        "SAME", "SEE", "SHE", "SHOULD", "SINCE", "SOME", "STILL", "SUCH", "TAKE", "THAN", "THAT", "THE", "THEIR",
        "THEM", "THEN", "THERE", "THESE", "THEY", "THIS", "THOSE", "THROUGH", "TOO", "TWO", "UNDER", "UNTIL",
        "UPON", "USE", "USED", "USING", "VERY", "WAS", "WAY", "WELL", "WERE", "WHAT", "WHEN", "WHERE", "WHETHER",
        "WHICH", "WHILE", "WHO", "WHOM", "WHOSE", "WHY", "WILL", "WITH", "WITHIN", "WITHOUT", "WOULD", "YET",
        "YOU", "YOUR", "YOURS",
        // German
        "ABER", "ALLE", "ALS", "AUCH", "AUF", "AUS", "BEI", "BIS", "DAS", "DASS", "DEM", "DEN", "DER", "DES",
        "DIE", "DIES", "DOCH", "EIN", "EINE", "EINEM", "EINEN", "EINER", "EINES", "FUER", "HAT", "IST", "MIT",
        "NACH", "NICHT", "NOCH", "ODER", "SEHR", "SICH", "SIE", "SIND", "UND", "UNS", "VOM", "VON", "WAR", "WENN",
        "WIE", "WIR", "WIRD", "ZUM", "ZUR",
        "F\x9AR", "\x9A" "BER",  // FÜR, ÜBER in the capitals of the code page
    };
    return words;
}

// The letters of the code page: a to z, the accented Latin letters
// (0x80-0x9A, 0xA0-0xA5) and ß; its box drawing, symbols and signs part words.
bool isLetter(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= 0x80 && byte <= 0x9A) ||
           (byte >= 0xA0 && byte <= 0xA5) || byte == 0xE1;
}

bool isWordByte(unsigned char byte) { return isLetter(byte) || (byte >= '0' && byte <= '9'); }

bool hasLetter(const std::string& word) {
    return std::any_of(word.begin(), word.end(), [](char c) { return isLetter(static_cast<unsigned char>(c)); });
}

// Adds the word unless the line holds it already (a keyword is found
// anywhere in the line, so a word inside another is there too) or the line
// would grow too long.
void addKeyword(std::string& line, const std::string& word) {
    if (line.find(word) != std::string::npos) return;
    const std::size_t grown = line.size() + (line.empty() ? 0 : 1) + word.size();
    if (grown > keywordLineLimit) return;
    if (!line.empty()) line += ' ';
    line += word;
}

}  // namespace

std::vector<std::string> wordsOf(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    auto finish = [&] {
        // The capitals of the code page, in which the caller's keyword is matched.
        cp437UpcaseLetters(word);
        if (word.size() >= 3 && hasLetter(word) && stopWords().count(word) == 0) words.push_back(word);
        word.clear();
    };
    for (const char c : text) {
        if (isWordByte(static_cast<unsigned char>(c))) word.push_back(c);
        else finish();
    }
    finish();
    return words;
}

std::vector<std::string> keywordLines(const std::vector<Item>& items) {
    constexpr std::size_t distinctive = 8;
    std::map<std::string, int> itemsWith;
    for (std::size_t i = 0; i < items.size(); ++i) {
        for (const auto& [word, count] : items[i].words) ++itemsWith[word];
    }
    const double total = static_cast<double>(items.size());
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < items.size(); ++i) {
        std::string line;
        for (const auto& word : wordsOf(items[i].described)) addKeyword(line, word);
        int length = 0;
        for (const auto& [word, count] : items[i].words) length += count;
        std::vector<std::pair<double, std::string>> ranked;
        for (const auto& [word, count] : items[i].words) {
            // A word of every item says nothing about this one.
            const double rarity = std::log((1.0 + total) / static_cast<double>(itemsWith[word])) + 1.0 / (1.0 + total);
            ranked.emplace_back(static_cast<double>(count) / static_cast<double>(length) * rarity, word);
        }
        std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
            // Among words of the same weight the longer says more.
            if (a.first != b.first) return a.first > b.first;
            if (a.second.size() != b.second.size()) return a.second.size() > b.second.size();
            return a.second < b.second;
        });
        std::size_t taken = 0;
        for (const auto& [score, word] : ranked) {
            if (taken == distinctive) break;
            const std::size_t before = line.size();
            addKeyword(line, word);
            if (line.size() != before) ++taken;
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace zorva::tools
