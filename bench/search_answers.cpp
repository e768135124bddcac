/*
 * Makes the search answers the benchmark asks, by pseudo-random draws from the corpus and by
 * parsing two line-based files. Both drawing functions pick a text, read its item file again,
 * split it into words and keep what passes contentWord and further filters; a text that does not
 * qualify costs one attempt of a bounded number. The seeds are fixed, so the order of calls to
 * Draw is part of the result: adding, dropping or moving one changes the answers drawn after it.
 * The readers append to the caller's object and stop at the first malformed line, naming it in
 * `problem`.
 */
#include "search_answers.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace zorva::bench {

namespace {

// A word a caller would type: small letters, not a stop word, not a
// letter or two.
bool contentWord(const std::string& word) { return word.size() >= 3 && plainWord(word) && !stopWord(word); }

// The reference returned is to `cache` itself, so it holds only until the next call with the same
// cache.
const std::string& textOf(const Corpus& corpus, std::size_t n, std::string& cache) {
    cache = readItem(corpus.database / corpus.texts[n].name).text;
    return cache;
}

std::vector<std::string> blankSeparated(const std::string& text) {
    std::vector<std::string> tokens;
    std::istringstream in(text);
    for (std::string token; in >> token;) tokens.push_back(token);
    return tokens;
}

// A misspelling of `word` that no text of the corpus holds, or empty.
std::string misspelt(const std::string& word, const CorpusWords& words, Draw& draw) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string typo = word;
        // Stops one short of the last letter so that the swap below may touch at + 1. `word` must
        // therefore have at least two letters; the caller passes six or more.
        const std::size_t at = draw.below(word.size() - 1);
        const char letter = static_cast<char>('a' + draw.below(26));
        switch (draw.below(4)) {
            case 0: typo.erase(at, 1); break;
            case 1: std::swap(typo[at], typo[at + 1]); break;
            case 2: typo[at] = letter; break;
            default: typo.insert(at, 1, letter); break;
        }
        // An edit can change nothing, as when two equal letters are swapped or a letter is
        // replaced by itself, and it can hit another word of the corpus. Either one costs a try.
        if (typo != word && words.frequency(typo) == 0) return typo;
    }
    return "";
}

}  // namespace

TimedAnswers drawTimedAnswers(const Corpus& corpus, const CorpusWords& words, int count) {
    TimedAnswers answers;
    const auto wanted = static_cast<std::size_t>(count);
    Draw draw(20961);
    std::string cache;
    // Runs until each list is full or the attempts are spent: 300 answers allow 30,000 attempts,
    // after which a list may stay short. Twice as many misspellings are drawn because foundByNone
    // in search_compare.cpp later drops those that some engine finds something for.
    for (int attempt = 0; attempt < 100 * count && (answers.oneWord.size() < wanted || answers.severalWords.size() < wanted ||
                                                    answers.phrases.size() < wanted || answers.prefixes.size() < wanted ||
                                                    answers.nothing.size() < 2 * wanted);
         ++attempt) {
        const std::string& text = textOf(corpus, draw.below(corpus.texts.size()), cache);
        const std::vector<std::string> all = wordsIn(text);
        // Keeps the unsigned `all.size() - 12` below from wrapping round, and leaves at least
        // eight places for the window of twelve words to start.
        if (all.size() < 20) continue;
        const std::string& word = all[draw.below(all.size())];
        if (answers.oneWord.size() < wanted && contentWord(word)) answers.oneWord.push_back(word);

        if (answers.severalWords.size() < wanted) {
            const std::size_t at = draw.below(all.size() - 12);
            const std::size_t take = 2 + draw.below(3);
            std::vector<std::string> near;
            for (std::size_t n = at; n < at + 12 && near.size() < take; ++n) {
                if (contentWord(all[n]) && std::find(near.begin(), near.end(), all[n]) == near.end()) near.push_back(all[n]);
            }
            // A window with too few different content words gives no answer rather than a shorter
            // one.
            if (near.size() == take) {
                std::string answer;
                for (const auto& w : near) answer += (answer.empty() ? "" : " ") + w;
                answers.severalWords.push_back(answer);
            }
        }

        if (answers.phrases.size() < wanted) {
            // Split at blanks only, not by wordsIn, so that punctuation between two words stays
            // attached and plainWord gets to judge it: the answer should be words that really
            // stand side by side.
            const std::vector<std::string> tokens = blankSeparated(text);
            const std::size_t length = 2 + draw.below(2);
            if (tokens.size() > length) {
                const std::size_t at = draw.below(tokens.size() - length);
                std::vector<std::string> phrase(tokens.begin() + static_cast<long>(at), tokens.begin() + static_cast<long>(at + length));
                // Only the end of the last word is trimmed, as in "open the file." A token of
                // nothing but such marks becomes empty and then fails the test for two letters.
                while (!phrase.back().empty() && std::string_view(".,;:").find(phrase.back().back()) != std::string_view::npos) {
                    phrase.back().pop_back();
                }
                bool plain = true;
                bool content = false;
                std::string answer;
                for (auto& w : phrase) {
                    std::string small = w;
                    for (char& c : small) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                    // Stop words may stand in a phrase, but one word at least must be a content
                    // word: "of memory" can pass, "of the" cannot.
                    plain = plain && small.size() >= 2 && plainWord(small);
                    content = content || contentWord(small);
                    answer += (answer.empty() ? "" : " ") + small;
                }
                if (plain && content) answers.phrases.push_back("\"" + answer + "\"");
            }
        }

        // With seven letters or more, the prefix always leaves off at least two: "process" becomes
        // "proc*" or "proce*".
        if (answers.prefixes.size() < wanted && word.size() >= 7 && contentWord(word)) {
            answers.prefixes.push_back(word.substr(0, 4 + draw.below(2)) + "*");
        }

        if (answers.nothing.size() < 2 * wanted && word.size() >= 6 && contentWord(word)) {
            const std::string typo = misspelt(word, words, draw);
            if (!typo.empty()) {
                const std::string& before = all[draw.below(all.size())];
                // Pairs are tried only when the list's size is odd, so at most every second
                // candidate is one. If `before` is no content word or is the same word, the
                // misspelling goes in alone.
                const bool pair = answers.nothing.size() % 2 == 1 && contentWord(before) && before != word;
                answers.nothing.push_back(pair ? before + " " + typo : typo);
            }
        }
    }
    return answers;
}

std::vector<KnownItem> drawKnownItems(const Corpus& corpus, const CorpusWords& words, int count) {
    std::vector<KnownItem> items;
    Draw draw(238);
    std::set<std::size_t> taken;
    std::string cache;
    const double texts = static_cast<double>(words.texts);
    auto usable = [&](const std::string& word) {
        const int frequency = words.frequency(word);
        return contentWord(word) && word.size() <= 15 && frequency >= 3;
    };
    for (int attempt = 0; static_cast<int>(items.size()) < count && attempt < count * 50; ++attempt) {
        const std::size_t n = draw.below(corpus.texts.size());
        // A text is marked as taken before it is judged, so one that is rejected further down is
        // not tried again.
        if (!taken.insert(n).second) continue;
        const ItemParts item = readItem(corpus.database / corpus.texts[n].name);
        // A manual page's title names the functions, then says what they
        // do ("strtok, strtok_r - extract tokens from strings"): what they
        // do is what most people remember; the names, some.
        auto titleWords = [&](const std::string& part) {
            std::vector<std::string> found;
            for (const auto& word : wordsIn(part)) {
                if (usable(word) && std::find(found.begin(), found.end(), word) == found.end()) found.push_back(word);
            }
            return found;
        };
        std::vector<std::string> title = titleWords(item.title);
        // The first kind of dash in this list that the title holds decides, not the leftmost dash.
        // The part after it replaces the whole title in about seven draws of ten, and never when
        // it has no usable word.
        for (const char* dash : {" - ", " --- ", " \xE2\x80\x93 ", " \xE2\x80\x94 "}) {
            const auto at = item.title.find(dash);
            if (at == std::string::npos) continue;
            std::vector<std::string> subject = titleWords(item.title.substr(at));
            if (!subject.empty() && draw.below(10) < 7) title = std::move(subject);
            break;
        }
        if (title.empty()) continue;
        // The body's words that stand out: often in this text, seldom elsewhere.
        // Words that the text comes back to (twice or more) are what a
        // reader remembers of it, not a name met once; the words of the
        // files' own markup and addresses are not.
        static const std::set<std::string> markup = {"yaml", "http", "https", "www", "org", "com", "html", "spdx",
                                                     "license", "identifier", "gpl", "schemas", "txt", "rst", "png",
                                                     "svg", "usr", "share", "doc", "docs", "href", "const", "void"};
        std::map<std::string, int> counts;
        for (const auto& word : wordsIn(item.text)) {
            if (word.size() >= 4 && usable(word) && markup.count(word) == 0) ++counts[word];
        }
        std::vector<std::pair<double, std::string>> standing;
        for (const auto& [word, times] : counts) {
            const double frequency = words.frequency(word);
            // In a corpus of 22,709 texts the upper limit drops words that more than 2,838 of them
            // hold. `title` may by now be only the part after the dash, so a name from before it
            // can still come in through the body.
            if (times < 2 || frequency < 5 || frequency > texts / 8 ||
                std::find(title.begin(), title.end(), word) != title.end()) {
                continue;
            }
            // Negated so that the ascending sort puts the heaviest word first, with ties in
            // alphabetical order. Of 8,000 texts, a word met 5 times here and held by 80 weighs 5
            // * ln 100, about 23.0; one met 3 times and held by 8 weighs 3 * ln 1000, about 20.7.
            standing.emplace_back(-static_cast<double>(times) * std::log(texts / frequency), word);
        }
        std::sort(standing.begin(), standing.end());
        if (standing.size() > 10) standing.resize(10);

        const std::size_t size = 2 + draw.below(2);
        // From one word up to the whole answer comes from the title, as far as the title has that
        // many.
        std::size_t fromTitle = std::min(title.size(), 1 + draw.below(size));
        std::vector<std::string> chosen;
        // Ends because titleWords leaves no duplicates and fromTitle is at most title.size().
        while (chosen.size() < fromTitle) {
            const std::string& word = title[draw.below(title.size())];
            if (std::find(chosen.begin(), chosen.end(), word) == chosen.end()) chosen.push_back(word);
        }
        // The tries are bounded because `standing` may hold fewer different words than are still
        // needed.
        for (int tries = 0; chosen.size() < size && !standing.empty() && tries < 40; ++tries) {
            const std::string& word = standing[draw.below(standing.size())].second;
            if (std::find(chosen.begin(), chosen.end(), word) == chosen.end()) chosen.push_back(word);
        }
        if (chosen.size() < size) continue;
        std::string answer;
        for (const auto& word : chosen) answer += (answer.empty() ? "" : " ") + word;
        items.push_back({answer, corpus.texts[n].name});
    }
    return items;
}

bool readJudged(const std::filesystem::path& file, JudgedSet& set, std::string& problem) {
    std::ifstream in(file);
    if (!in) {
        problem = "cannot read " + file.string();
        return false;
    }
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        // Without this line the baseline keeps its -1, and judgedAnswers then gives no verdict on
        // precision.
        if (line.rfind("baseline ", 0) == 0) {
            set.baseline = std::strtod(line.c_str() + 9, nullptr);
        } else if (line.rfind("? ", 0) == 0) {
            // Opens a new answer; the + and - lines that follow belong to it until the next "? ".
            // One that comes before any "? " has no owner and ends the reading as an error.
            set.answers.push_back({line.substr(2), {}, {}});
        } else if ((line.rfind("+ ", 0) == 0 || line.rfind("- ", 0) == 0) && !set.answers.empty()) {
            std::string name = line.substr(2);
            const auto blank = name.find(' ');  // what follows the name is a note for the reader
            if (blank != std::string::npos) name.resize(blank);
            (line[0] == '+' ? set.answers.back().relevant : set.answers.back().notRelevant).push_back(name);
        } else {
            problem = file.string() + ":" + std::to_string(number) + ": a line of neither ?, + nor -";
            return false;
        }
    }
    return true;
}

bool readTypos(const std::filesystem::path& file, std::vector<Typo>& typos, std::string& problem) {
    std::ifstream in(file);
    if (!in) {
        problem = "cannot read " + file.string();
        return false;
    }
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        Typo typo;
        // Three fields are required and anything after them is ignored. A line of blanks alone is
        // not empty, so it fails here too.
        if (!(fields >> typo.typed >> typo.meant >> typo.language)) {
            problem = file.string() + ":" + std::to_string(number) + ": not \"typed meant language\"";
            return false;
        }
        typos.push_back(typo);
    }
    return true;
}

}  // namespace zorva::bench
