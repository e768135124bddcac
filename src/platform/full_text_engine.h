// Where the door finds its full-text engine.
//
// Principles of operation: the engine (Xapian, and the C++ runtime that it
// brings) is larger than the rest of the door, and most databases are
// classic ones. So the door's program does not carry it: the engine is a
// module of its own, loaded the first time a caller opens a full-text
// database, from beside the program (a build tree) or else from the
// installation's library directory. A door that serves only classic
// databases starts and idles without it. The sysop's tools and the tests
// link the engine in and open an index directly (openFullTextIndex).
#pragma once

#include <memory>
#include <string>

#include "platform/full_text.h"

namespace zorva::host {

// The module's file name, and the name of the one function it exports. The
// function's name carries the interface's version: a module left over from
// another version is refused, never called.
inline constexpr const char* fullTextModuleName = "zorva-full-text.so";
inline constexpr const char* fullTextEntryName = "zorvaOpenFullTextIndex1";

// The module's function: opens the index at `hostPath` (a ZORVA.FTX
// directory). Returns 0, or a failure code with `problem` telling what went
// wrong; it throws nothing.
using FullTextEntry = int (*)(const std::string& hostPath, FullTextIndex*& index, std::string& problem);

// Opens the index of the database directory named by a DOS name, as the
// platform's openFullText does: 53 when the directory holds none, and 75,
// naming the module, when the engine cannot be loaded.
int openFullTextOf(const std::string& dosDirectory, std::unique_ptr<FullTextIndex>& index, std::string& problem);

}  // namespace zorva::host
