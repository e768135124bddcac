// The in-memory platform with its files on the disk instead: an
// installation directory of its own, made the working directory while the
// platform lives (as the door runs in its installation directory), and read
// and appended to through the platform's own file layer: DOS names resolved
// to host paths, the system's reads. For one platform at a time in a process
// without other threads (the benchmarks): the working directory is the
// process's.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "support/fake_platform.h"
#include "support/fixtures.h"

namespace zorva::testing {

class OnDiskPlatform : public FakePlatform {
public:
    OnDiskPlatform();
    ~OnDiskPlatform() override;
    OnDiskPlatform(const OnDiskPlatform&) = delete;
    OnDiskPlatform& operator=(const OnDiskPlatform&) = delete;

    const std::filesystem::path& directory() const { return directory_.path(); }
    // Writes a file of the installation, its path relative to the directory.
    void install(const std::filesystem::path& file, std::string_view bytes) const;

    int openForReading(const std::string& dosName, std::unique_ptr<File>& file) override;
    int openForAppending(const std::string& dosName, std::unique_ptr<File>& file) override;
    int findFile(const std::string& dosName, DosDate& fileDate) override;
    int systemErrorOf(int failureCode) override;
    int openFullText(const std::string& dosDirectory, std::unique_ptr<FullTextIndex>& index,
                     std::string& problem) override;

private:
    TempDir directory_;
    std::filesystem::path previous_;
};

}  // namespace zorva::testing
