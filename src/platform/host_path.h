// DOS names of the door's files resolved to host paths.
//
// Principles of operation: `\` and `/` both separate directories; a leading
// drive `X:` stands for the directory that the environment variable
// ZORVA_DRIVE_X names, or `/`; a name without drive or leading separator is
// relative to the current directory. Each component is taken as written
// when it exists so; otherwise it is matched without regard to case against
// its directory, and when several entries match the first in byte order is
// taken. A file about to be created keeps its name as written when no entry
// of another case exists.
#pragma once

#include <string>

namespace zorva::host {

enum class Purpose {
    existing,  // the file must exist
    creating,  // the last component may be missing
};

// Resolves `dosName`. Returns 0, or `code::pathNotFound` when a directory of
// the path does not exist (or is not a directory), `code::fileNotFound` when
// the file itself does not exist, or
// another failure code. `hostPath` always gets the best path found: where a
// component cannot be found, it and the rest stay as written.
int resolveDosName(const std::string& dosName, Purpose purpose, std::string& hostPath);

// Looks for an executable regular file named `name` (without directory
// part) in the directories of PATH, without regard to case, in PATH order.
// Returns true and its path when found.
bool searchPath(const std::string& name, std::string& hostPath);

// True when `name` has a drive or a directory part.
bool hasDirectoryPart(const std::string& name);

}  // namespace zorva::host
