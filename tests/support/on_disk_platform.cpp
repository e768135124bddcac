/*
 * Runs the fake platform against real files. While an object lives, its temporary directory is the
 * process's working directory, and the overrides pass DOS names on to the host file layer and the
 * full-text loader.
 */
#include "support/on_disk_platform.h"

#include "full_text/engine_loader.h"
#include "platform/host_files.h"
#include "platform/system_calls.h"

namespace zorva::testing {

namespace fs = std::filesystem;

// previous_ is initialised before the body runs, so it still gets the old directory.
OnDiskPlatform::OnDiskPlatform() : previous_(fs::current_path()) { fs::current_path(directory_.path()); }

OnDiskPlatform::~OnDiskPlatform() {
    std::error_code ignored;
    // Leaves before the member directory_ is destroyed; the error_code form keeps the destructor
    // from throwing.
    fs::current_path(previous_, ignored);
}

void OnDiskPlatform::install(const fs::path& file, std::string_view bytes) const {
    writeFile(directory_.path() / file, bytes);
}

int OnDiskPlatform::openForReading(const std::string& dosName, std::unique_ptr<File>& file) {
    return host::openFileForReading(dosName, file);
}

int OnDiskPlatform::openForAppending(const std::string& dosName, std::unique_ptr<File>& file) {
    return host::openFileForAppending(dosName, file);
}

int OnDiskPlatform::findFile(const std::string& dosName, DosDate& fileDate) {
    return host::findRegularFile(dosName, fileDate);
}

int OnDiskPlatform::systemErrorOf(int failureCode) { return host::systemErrorOf(failureCode); }
int OnDiskPlatform::openFullText(const std::string& dosDirectory, std::unique_ptr<FullTextIndex>& index,
                                 std::string& problem) {
    return full_text::openFullTextOf(dosDirectory, index, problem);
}

}  // namespace zorva::testing
