// The door's files on the host: opened by DOS name, read in blocks, or
// appended to a line at a time.
//
// Principles of operation: a name is resolved to a host path first (see
// host_path.h); then the file is opened and its size taken once. An append
// is one write() on a descriptor opened with O_APPEND, so two doors that
// log into one file never interleave inside a line.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/system_calls.h"

namespace zorva::host {

// Opens a regular file for reading. Anything else (a directory, a FIFO, a
// device) is `code::accessError`; a FIFO is never waited for.
int openFileForReading(const std::string& dosName, std::unique_ptr<File>& file);
// Opens a file for appending, creating it (mode 0644) when missing.
int openFileForAppending(const std::string& dosName, std::unique_ptr<File>& file);
// 0 and the local date of its last change when a regular file of that name
// exists, else a failure code.
int findRegularFile(const std::string& dosName, DosDate& date);
// Opens the lock file of a node (creating it, mode 0644, when missing) and
// takes its lock, without waiting: 0 with `lock` holding it, or
// Platform::nodeTaken when another process holds it, or a failure code.
// The lock (flock) belongs to the open file, so the system drops it when
// the descriptor closes, at the latest when the process ends, kill -9
// included; the descriptor closes on exec, so no transfer program holds it.
int holdLockFile(const std::string& dosName, Descriptor& lock);

}  // namespace zorva::host
