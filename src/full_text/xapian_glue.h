// What the engine's reader and writer share of Xapian: the index's layout,
// the stemmer of a language, and the one way a call into Xapian fails.
//
// The stems of an index built for one language are Xapian's own ("Z" and
// the stem); those of an index of several languages carry the language's
// name too ("Zenglish:boat"), so that they live side by side.
//
// Principles of operation: every call into Xapian runs inside engineCall,
// which turns whatever Xapian or the C++ runtime throws into a failure code
// and words, so nothing thrown crosses the engine's interface (a door that
// loads the engine as a module could not catch it). Inside the engine only.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>
#include <new>
#include <exception>
#include <xapian.h>

#include "failure.h"

namespace zorva::full_text {

// The layout of the index; an index of another layout is built anew. An
// index of layout 1 or 2 is still read (their stems are those of layout
// 1's several languages, or Xapian's own), without the fields and the
// parts of names that layout 3 added.
inline const std::string layout = "3";
inline const std::string layoutKey = "zorva:layout";
inline const std::string languagesKey = "zorva:languages";
// "1" when the index was built with word positions, which phrases need: an
// index whose position table has gone is told apart from one without words.
inline const std::string positionsKey = "zorva:positions";
// "1" when the index keeps Xapian's term lists, so that xapian-tcpsrv can
// serve it (zorva-index --full-text --served).
inline const std::string servedKey = "zorva:served";
inline constexpr Xapian::valueno stampSlot = 0;
// The text's name, by which texts of exactly the same weight come in order
// (whatever their numbers in the index, which differ from one build, and
// one layout of shards, to the next).
inline constexpr Xapian::valueno nameSlot = 1;
// How much more a word of the title and of the description weighs than a
// word of the body.
inline constexpr Xapian::termcount titleWeight = 4;
inline constexpr Xapian::termcount descriptionWeight = 2;
// The title and the description are fields of their own too, as Xapian's
// omega keeps them: their words again with a prefix (and their stems with
// "Z" before it), without positions. A field's words weigh as if it were
// `fieldWords` long, so that a word of a short title weighs more than one
// of a long title: BM25 measures a text's length, not its title's.
inline const std::string titlePrefix = "S";
inline const std::string descriptionPrefix = "XD";
inline constexpr Xapian::termcount fieldWords = 16;
// The language a text is written in, as a boolean term ("XLgerman"), where
// it can be told (near_spelling.h tells how).
inline const std::string languagePrefix = "XL";

// A language's stemmer whose stems carry the language's name, so that the
// stems of several languages live side by side in one index.
class NamedStem final : public Xapian::StemImplementation {
public:
    explicit NamedStem(const std::string& language) : stem_(language), tag_(language + ":") {}
    std::string operator()(const std::string& word) override {
        if (cache_.size() > 100000) cache_.clear();
        auto [entry, added] = cache_.try_emplace(word);
        if (added) entry->second = tag_ + stem_(word);
        return entry->second;
    }
    std::string get_description() const override { return "zorva " + tag_; }

private:
    Xapian::Stem stem_;
    std::string tag_;
    std::unordered_map<std::string, std::string> cache_;
};

// The stemmer with which an index holds the stems of `language`: Xapian's
// own, or with the language's name when the stems are `tagged` so.
Xapian::Stem indexStem(bool tagged, const std::string& language);

std::vector<std::string> splitWords(const std::string& text);
std::string joinWords(const std::vector<std::string>& words);

// The failure code of what Xapian threw, and what went wrong in words.
int codeOf(const Xapian::Error& error) noexcept;
std::string wordsOf(const Xapian::Error& error);
// Puts `words` into `problem`; a memory too short for them leaves it as it is.
template <class Words>
void tell(std::string& problem, Words&& words) noexcept {
    try {
        problem = words();
    } catch (...) {
    }
}

// Runs a call into Xapian: what the body returns (0), or the failure code
// of what it threw with what went wrong in words.
template <class Body>
int engineCall(std::string& problem, Body&& body) noexcept {
    try {
        return body();
    } catch (const Xapian::Error& error) {
        tell(problem, [&] { return wordsOf(error); });
        return codeOf(error);
    } catch (const std::bad_alloc&) {
        return code::outOfMemory;
    } catch (const std::exception& error) {
        tell(problem, [&] { return error.what(); });
        return code::deviceError;
    } catch (...) {
        tell(problem, [] { return "the full-text engine failed without saying why"; });
        return code::deviceError;
    }
}

}  // namespace zorva::full_text
