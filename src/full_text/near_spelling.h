// Near spellings a caller can trust: what counts as a typo of a word, and
// which language a text is written in.
//
// Principles of operation: a caller's word is offered a near spelling only
// when the near word is one typo away (typoCandidates) and the index holds
// it in far more texts; the index's own words are the dictionary. One typo
// is one of: a letter left out, a letter too many, two neighbours swapped,
// or a letter typed for another of its kind (a vowel for a vowel, a
// consonant for a consonant: seperate, standart) or for a neighbour on the
// keyboard (QWERTY or QWERTZ); the first letter is as typed (people rarely
// miss it), but for a swap with the second. So brot is no typo of boot (r
// for o is neither) nor of rot (its first letter), and fahrrad none of
// farad (two letters out). Words shorter than `typoLetters` are too close
// to too many others to be offered anything. Of two near words, one that
// doubles a letter the caller wrote once (occured, verzeichnise) is the
// likelier typo.
//
// The near words of the caller's language come first. A text's language is
// told by its commonest short words (der, die, und; the, and, of), when one
// language clearly leads; a text of none is of no language. Pure functions
// on words folded as the index folds them (UTF-8, small letters, no
// accents): no system call.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zorva::full_text {

inline constexpr std::size_t typoLetters = 4;

// Every word one typo away from `word`, each once, `word` not among them;
// none for a word shorter than `typoLetters` characters, or of characters
// other than letters and digits. With `changing`, only those whose first
// `changing` characters are not the word's.
std::vector<std::string> typoCandidates(const std::string& word, std::size_t changing = 0);

// `candidate` is one typo away from `word`, as typoCandidates makes them.
bool oneTypoApart(const std::string& word, const std::string& candidate);
// `candidate` is `word` with a letter that it holds once written twice.
bool doubledLetter(const std::string& word, const std::string& candidate);

// The language of a folded text among `languages` (names Xapian knows), or
// empty when none clearly leads (or none has a list of common words here).
std::string textLanguage(const std::string& folded, const std::vector<std::string>& languages);
// The languages whose texts are told apart.
const std::vector<std::string>& toldLanguages();

}  // namespace zorva::full_text
