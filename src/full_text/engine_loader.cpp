/*
 * Finds the engine module on disk, loads it and opens an index through it. openFullTextOf first
 * makes sure that the directory holds an index, then takes the entry function from loadEngine,
 * which tries the paths of modulePlaces in order. The interface text is compared before the open
 * function is even looked up, so no C++ object reaches a module of a different build. The entry
 * function is kept in a static, so later databases skip the loading.
 */
#include "full_text/engine_loader.h"

#include <dlfcn.h>

#include <cstring>
#include <system_error>

#include "failure.h"
#include "platform/host_path.h"

#ifndef ZORVA_MODULE_DIR
#define ZORVA_MODULE_DIR "/usr/local/lib/zorva"
#endif
#ifndef ZORVA_MODULE_RELATIVE_DIR
#define ZORVA_MODULE_RELATIVE_DIR "../lib/zorva"
#endif
#ifndef ZORVA_FULL_TEXT_INTERFACE
#error "ZORVA_FULL_TEXT_INTERFACE, the hash of full_text.h, comes from the build"
#endif

namespace zorva::full_text {

namespace fs = std::filesystem;

// The two sides are compared as whole texts, so one differing byte refuses the module. The sizes
// add what a header's hash cannot show: the same header compiled against another std::string gives
// other numbers here.
std::string engineInterface(const char* headerHash) {
    return std::string("interface ") + headerHash + ", answer " + std::to_string(sizeof(FullTextAnswer)) +
           " bytes, match " + std::to_string(sizeof(FullTextMatch)) + " bytes, string " +
           std::to_string(sizeof(std::string)) + " bytes, built by " + __VERSION__;
}

std::vector<fs::path> modulePlaces() {
    std::vector<fs::path> places;
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    // Normalizing works on the text of the path alone: /opt/bin/../lib/zorva becomes
    // /opt/lib/zorva. With the default relative directory, two of the places below come out equal
    // and the second is dropped, so a notice does not name it twice.
    const auto add = [&](const fs::path& place) {
        const fs::path normal = place.lexically_normal();
        for (const auto& known : places) {
            if (known == normal) return;
        }
        places.push_back(normal);
    };
    if (!error) {
        add(program.parent_path() / moduleName);
        add(program.parent_path() / ZORVA_MODULE_RELATIVE_DIR / moduleName);
        add(program.parent_path() / "../lib/zorva" / moduleName);
    }
    add(fs::path(ZORVA_MODULE_DIR) / moduleName);
    return places;
}

OpenEntry loadEngine(const std::vector<fs::path>& places, std::string& problem) {
    std::string tried;
    for (const fs::path& place : places) {
        std::error_code error;
        // Only a place without the file leads on to the next one. A file that is there but fails
        // to load or to match ends the search with its own problem.
        if (!fs::exists(place, error)) {
            tried += (tried.empty() ? "" : ", ") + place.string();
            continue;
        }
        // RTLD_NOW makes an unresolved symbol fail here, with a reason to report, and not later in
        // the middle of a call. RTLD_LOCAL keeps the module's symbols from serving libraries
        // loaded after it.
        void* module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            const char* why = dlerror();
            problem = "the full-text engine " + place.string() + " cannot be loaded: " +
                      (why != nullptr ? why : "no reason given");
            return nullptr;
        }
        const auto interface = reinterpret_cast<InterfaceEntry>(dlsym(module, interfaceEntryName));
        const std::string ours = engineInterface(ZORVA_FULL_TEXT_INTERFACE);
        if (interface == nullptr || ours != interface()) {
            // Copied into a string before dlclose, because the text lives in the module and goes
            // with it.
            const std::string theirs = interface == nullptr ? "no interface of its own" : interface();
            dlclose(module);
            problem = "the full-text engine " + place.string() + " is of another build of ZORVA: its " + theirs +
                      ", the door's " + ours;
            return nullptr;
        }
        const auto open = reinterpret_cast<OpenEntry>(dlsym(module, openEntryName));
        if (open == nullptr) {
            dlclose(module);
            problem = "the full-text engine " + place.string() + " has no " + openEntryName;
            return nullptr;
        }
        // The handle is deliberately left open: closing it would unmap the code that the returned
        // pointer leads to.
        return open;
    }
    problem = "the full-text engine is not installed (no " + tried + ")";
    return nullptr;
}

int openFullTextOf(const std::string& dosDirectory, std::unique_ptr<FullTextIndex>& index, std::string& problem) {
    std::string path;
    if (host::resolveDosName(dosDirectory + fullTextIndexName, host::Purpose::existing, path) != 0) {
        return code::fileNotFound;
    }
    std::error_code error;
    // A directory, or a file: the Xapian stub of a library of shards.
    if (!fs::is_directory(path, error) && !fs::is_regular_file(path, error)) {
        problem = "neither a directory, as a full-text index is, nor a stub of its shards";
        return code::accessError;
    }
    // Loaded once for the life of the door; a module that cannot be loaded
    // is looked for again at the next database a caller opens.
    static OpenEntry open = nullptr;
    if (open == nullptr) open = loadEngine(modulePlaces(), problem);
    if (open == nullptr) return code::accessError;
    FullTextIndex* opened = nullptr;
    const int result = open(path, opened, problem);
    // Ownership passes to the caller's pointer whatever the result, so an index handed over along
    // with a failure code is still freed.
    index.reset(opened);
    return result;
}

}  // namespace zorva::full_text
