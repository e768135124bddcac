// Where the door finds its full-text engine, and how it makes sure that the
// engine it found is of its own build.
//
// Principles of operation: the engine (Xapian, and the C++ runtime that it
// brings) is larger than the rest of the door, and most databases are
// classic ones. So the door's program does not carry it: the engine is a
// module of its own, loaded the first time a caller opens a full-text
// database, from the first of its places that holds one (modulePlaces). A
// door that serves only classic databases starts and idles without it.
//
// The module has a C++ runtime of its own and is handed C++ objects (the
// FullTextIndex interface, strings), which is sound only between a door and
// a module of one build. So the module tells its interface first, through a
// function of C types alone: the hash of the interface's header and the
// layout of what crosses, taken from the build (engineInterface). A module
// whose interface is not the door's is refused with a notice, never called;
// the module's entry catches everything, so nothing thrown crosses either.
//
// The door loads the module once, on its one thread, and keeps it loaded
// for its life. The sysop's tools, the tests and the benchmarks link the
// engine in and open an index directly (xapian_index.h).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "full_text/full_text.h"

namespace zorva::full_text {

// The module's file name, and the names of the two functions it exports.
inline constexpr const char* moduleName = "zorva-full-text.so";
inline constexpr const char* interfaceEntryName = "zorvaFullTextInterface";
inline constexpr const char* openEntryName = "zorvaOpenFullTextIndex";

// The module's functions. The first tells the module's interface as a text
// (engineInterface of the module's build); the second opens the index at
// `hostPath` (a ZORVA.FTX directory): 0, or a failure code with `problem`
// telling what went wrong. Neither throws.
using InterfaceEntry = const char* (*)();
using OpenEntry = int (*)(const std::string& hostPath, FullTextIndex*& index, std::string& problem) noexcept;

// The interface of a build whose interface header hashes to `headerHash`
// (ZORVA_FULL_TEXT_INTERFACE, which the build defines): the hash, the
// layout of the types that cross the boundary and the compiler, as a text
// that the door and the module compare.
std::string engineInterface(const char* headerHash);

// The places of the module, the first first: beside the running program (a
// build tree), in the library directory beside the program's own directory
// (an installation moved to another prefix: ../lib/zorva), and in the
// installation's configured library directory.
std::vector<std::filesystem::path> modulePlaces();

// Loads the module from the first of `places` that holds one and checks
// its interface: its open function, or null with `problem` telling why
// (the places looked in, when none holds one).
OpenEntry loadEngine(const std::vector<std::filesystem::path>& places, std::string& problem);

// Opens the index of the database directory named by a DOS name, as the
// platform's openFullText does: 53 when the directory holds none, and 75,
// naming the module, when the engine cannot be loaded (it is loaded once,
// from modulePlaces, and kept).
int openFullTextOf(const std::string& dosDirectory, std::unique_ptr<FullTextIndex>& index, std::string& problem);

}  // namespace zorva::full_text
