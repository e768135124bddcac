// A small filesystem for the tests of a full disk: a tmpfs of a few pages
// mounted in a mount namespace of the test process's own, so it is gone with
// the process and never shows outside it.
#pragma once

#include <string>

namespace zorva::testing {

// Mounts a tmpfs of `bytes` (rounded up to whole pages) on the existing
// directory `directory`. Returns false, with the reason in `why`, where the
// test process may not make one (no CAP_SYS_ADMIN, no namespaces); the
// caller then skips. Call it while the process has one thread.
bool mountSmallDisk(const std::string& directory, long bytes, std::string& why);

// Takes the filesystem off `directory` again.
void unmountSmallDisk(const std::string& directory);

}  // namespace zorva::testing
