/*
 * Turns a DOS directory name into an open full-text index by way of a function found at run time.
 * The index directory is checked first, so a database without one never causes the module to be
 * loaded. The function's address is the one thing kept between calls.
 */
#include "platform/full_text_engine.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#include <vector>

#include "failure.h"
#include "platform/host_path.h"

#ifndef ZORVA_MODULE_DIR
#define ZORVA_MODULE_DIR "/usr/local/lib/zorva"
#endif

namespace zorva::host {

namespace fs = std::filesystem;

namespace {

// The places of the module, the first first: beside the running program,
// then the installation's library directory.
std::vector<fs::path> modulePlaces() {
    std::vector<fs::path> places;
    std::error_code error;
    // Where the link cannot be read, the installation's directory is the only place left to look.
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (!error) places.push_back(program.parent_path() / fullTextModuleName);
    places.push_back(fs::path(ZORVA_MODULE_DIR) / fullTextModuleName);
    return places;
}

// The module's function, loaded once and kept for the life of the door;
// null with `problem` telling why when it cannot be loaded.
FullTextEntry engineEntry(std::string& problem) {
    // Set on success alone, so after a failure the next open searches the places again.
    static FullTextEntry entry = nullptr;
    if (entry != nullptr) return entry;
    std::string tried;
    for (const fs::path& place : modulePlaces()) {
        std::error_code error;
        if (!fs::exists(place, error)) {
            tried += (tried.empty() ? "" : ", ") + place.string();
            continue;
        }
        // RTLD_NOW makes an unresolved function fail here, not in the middle of a later search.
        void* module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        // A module that is present but does not load ends the search; the next place is not tried.
        if (module == nullptr) {
            const char* why = dlerror();
            problem = "the full-text engine " + place.string() + " cannot be loaded: " +
                      (why != nullptr ? why : "no reason given");
            return nullptr;
        }
        void* found = dlsym(module, fullTextEntryName);
        if (found == nullptr) {
            dlclose(module);
            problem = "the full-text engine " + place.string() + " is of another version of ZORVA (it has no " +
                      fullTextEntryName + ")";
            return nullptr;
        }
        entry = reinterpret_cast<FullTextEntry>(found);
        return entry;
    }
    problem = "the full-text engine is not installed (no " + tried + ")";
    return nullptr;
}

}  // namespace

int openFullTextOf(const std::string& dosDirectory, std::unique_ptr<FullTextIndex>& index, std::string& problem) {
    std::string path;
    // The names are joined as they stand, so dosDirectory must bring its own closing separator.
    if (resolveDosName(dosDirectory + fullTextIndexName, Purpose::existing, path) != 0) return code::fileNotFound;
    std::error_code error;
    if (!fs::is_directory(path, error)) {
        problem = "not a directory, as a full-text index is";
        return code::accessError;
    }
    const FullTextEntry open = engineEntry(problem);
    if (open == nullptr) return code::accessError;
    FullTextIndex* opened = nullptr;
    const int result = open(path, opened, problem);
    // Ownership passes here whatever the result; a null pointer empties index.
    index.reset(opened);
    return result;
}

}  // namespace zorva::host
