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

namespace zorva::host {

// Opens a regular file for reading. Anything else (a directory, a FIFO, a
// device) is `code::accessError`; a FIFO is never waited for.
int openFileForReading(const std::string& dosName, std::unique_ptr<File>& file);
// Opens a file for appending, creating it (mode 0644) when missing.
int openFileForAppending(const std::string& dosName, std::unique_ptr<File>& file);
// 0 and the local date of its last change when a regular file of that name
// exists, else a failure code.
int findRegularFile(const std::string& dosName, DosDate& date);

}  // namespace zorva::host
