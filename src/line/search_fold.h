// The door's CP437 texts as the full-text index keeps its words: UTF-8,
// small letters, accents taken off.
//
// Principles of operation: a caller finds a text whatever case and accents
// either of them wrote, so the index folds every text it takes in and the
// door folds every answer it searches for, the same way: each CP437 byte
// becomes its character in UTF-8 (the full-text engine reads UTF-8); a to z
// and the code page's accented Latin letters become their small base
// letter (É, é, è, ê all become e; æ and Æ become ae, ß becomes ss). An
// underscore joins the parts of a name (shared_future, CURLOPT_RANGE) as a
// hyphen does: between two letters or digits it becomes a hyphen, so that
// the parts are words of their own that stand side by side, and elsewhere
// a blank. Everything else (digits, punctuation, the quotes, minus and star
// that the query language uses, Greek letters, box drawing) passes as its
// character; the engine decides what separates words. A pure function: no
// system call.
#pragma once

#include <string>
#include <string_view>

namespace zorva::line {

std::string searchFolded(std::string_view cp437);

}  // namespace zorva::line
