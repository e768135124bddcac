/*
 * Both lookups rest on matchingEntries, which lists one directory and keeps the names that differ
 * from the wanted one at most in ASCII case. resolveDosName walks a name from left to right,
 * growing hostPath by one component a step, and asks stat before it lists anything, so a component
 * spelled as on disk costs no directory scan. searchPath tries the exact spelling first too, but
 * accepts only an executable regular file. Nothing is kept between calls; the environment is read
 * anew each time.
 */
#include "platform/host_path.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ascii.h"
#include "failure.h"
#include "platform/system_calls.h"

namespace zorva::host {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool isLetter(unsigned char byte) { return asciiUpper(byte) >= 'A' && asciiUpper(byte) <= 'Z'; }

bool hasDrive(const std::string& name) {
    return name.size() >= 2 && name[1] == ':' && isLetter(static_cast<unsigned char>(name[0]));
}

// Letters a to z match A to Z; every other byte only itself.
bool sameIgnoringCase(const std::string& a, const std::string& b) {
    // The sizes are compared first because this form of std::equal reads as many bytes from b as a
    // has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return asciiUpper(static_cast<unsigned char>(x)) == asciiUpper(static_cast<unsigned char>(y));
           });
}

std::string join(const std::string& directory, const std::string& name) {
    if (directory.empty()) return name;
    if (directory.back() == '/') return directory + name;
    return directory + "/" + name;
}

struct DirectoryCloser {
    void operator()(DIR* directory) const { ::closedir(directory); }
};

// The entries of `directory` that match `name` without regard to case, in
// byte order (std::string compares bytes as unsigned char). Returns 0 or the
// failure code of a directory that cannot be read.
int matchingEntries(const std::string& directory, const std::string& name, std::vector<std::string>& entries) {
    entries.clear();
    // An empty directory stands for the start of a relative name; opendir would fail on an empty
    // string, so "." is listed instead.
    const std::unique_ptr<DIR, DirectoryCloser> listing(::opendir(directory.empty() ? "." : directory.c_str()));
    if (!listing) return failureCode(errno);
    while (const dirent* entry = ::readdir(listing.get())) {
        std::string candidate = entry->d_name;
        if (sameIgnoringCase(candidate, name)) entries.push_back(std::move(candidate));
    }
    // readdir promises no order; sorting makes the callers' first match the same on each run.
    std::sort(entries.begin(), entries.end());
    return 0;
}

bool isDirectory(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool isExecutableFile(const std::string& path) {
    struct stat status {};
    // The regular-file test is needed because X_OK on a directory means permission to search it,
    // so a directory would pass access alone.
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (const char c : path) {
        if (isSeparator(c)) {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty()) parts.push_back(part);
    return parts;
}

}  // namespace

bool hasDirectoryPart(const std::string& name) {
    return hasDrive(name) || std::any_of(name.begin(), name.end(), isSeparator);
}

int resolveDosName(const std::string& dosName, Purpose purpose, std::string& hostPath) {
    std::string rest = dosName;
    hostPath.clear();
    if (hasDrive(rest)) {
        const std::string variable = std::string("ZORVA_DRIVE_") + static_cast<char>(asciiUpper(static_cast<unsigned char>(rest[0])));
        const char* root = std::getenv(variable.c_str());
        hostPath = root != nullptr && *root != '\0' ? root : "/";
        // What follows the drive is taken below its directory, with or without a separator: with
        // ZORVA_DRIVE_C unset or empty, C:VEG and C:\VEG both become /VEG.
        rest.erase(0, 2);
    } else if (!rest.empty() && isSeparator(rest[0])) {
        hostPath = "/";
    }
    const std::vector<std::string> parts = components(rest);
    // A bare drive or separator names the starting directory itself and succeeds without a look at
    // the disk; an empty name is not found.
    if (parts.empty()) return hostPath.empty() ? plainFailure(code::fileNotFound) : 0;

    int code = 0;
    std::vector<std::string> matches;
    for (std::size_t n = 0; n < parts.size(); ++n) {
        const std::string& part = parts[n];
        const bool last = n + 1 == parts.size();
        std::string candidate = join(hostPath, part);
        // After the first failure the remaining parts are only joined on, and the first code is
        // kept. If VEG is missing, VEG\TOMATO.TXT yields pathNotFound and the path VEG/TOMATO.TXT.
        if (code != 0) {
            hostPath = candidate;
            continue;
        }
        struct stat status {};
        if (::stat(candidate.c_str(), &status) != 0) {
            // Only a missing entry is worth a search for another case; other errors are reported
            // as they came.
            if (errno != ENOENT) {
                code = failureCode(errno);
            } else if (const int listed = matchingEntries(hostPath, part, matches); listed != 0) {
                code = listed;
            } else if (!matches.empty()) {
                candidate = join(hostPath, matches.front());
            } else if (!last) {
                code = plainFailure(code::pathNotFound, ENOENT);
            } else if (purpose == Purpose::existing) {
                code = plainFailure(code::fileNotFound, ENOENT);
            }
        }
        // Tested after a match has replaced the candidate, so it is the entry really found that
        // must be a directory. A new file's missing last component passes through here with code
        // 0.
        if (code == 0 && !last && !isDirectory(candidate)) code = plainFailure(code::pathNotFound, ENOTDIR);
        hostPath = candidate;
    }
    return code;
}

// Directory order outranks spelling: a match of another case in an early directory wins over an
// exact one in a later directory. hostPath is left alone when nothing is found.
bool searchPath(const std::string& name, std::string& hostPath) {
    const char* variable = std::getenv("PATH");
    const std::string path = variable != nullptr ? variable : "/usr/local/bin:/usr/bin:/bin";
    std::vector<std::string> matches;
    std::size_t start = 0;
    for (;;) {
        const std::size_t colon = path.find(':', start);
        std::string directory = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // An empty element of PATH means the current directory by convention; "/bin:" therefore
        // searches /bin and then ".".
        if (directory.empty()) directory = ".";
        if (isExecutableFile(join(directory, name))) {
            hostPath = join(directory, name);
            return true;
        }
        // A directory that cannot be listed is skipped, so one stale element does not end the
        // search.
        if (matchingEntries(directory, name, matches) == 0) {
            for (const auto& entry : matches) {
                if (isExecutableFile(join(directory, entry))) {
                    hostPath = join(directory, entry);
                    return true;
                }
            }
        }
        if (colon == std::string::npos) return false;
        start = colon + 1;
    }
}

}  // namespace zorva::host
