/*
 * Mounts a size-limited tmpfs after moving the process, once, into a private mount namespace that
 * later mounts reuse.
 */
#include "support/small_disk.h"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>

namespace zorva::testing {

bool mountSmallDisk(const std::string& directory, long bytes, std::string& why) {
    static bool ownNamespace = false;
    if (!ownNamespace) {
        if (::unshare(CLONE_NEWNS) != 0) {
            why = std::string("no mount namespace of its own (") + std::strerror(errno) +
                  "): run the tests as root or with CAP_SYS_ADMIN";
            return false;
        }
        // Nothing mounted here may reach the namespace the process came from.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            why = std::string("the mounts cannot be made private (") + std::strerror(errno) + ")";
            return false;
        }
        // Set after both steps succeed, so a call that failed at either one tries both again next
        // time.
        ownNamespace = true;
    }
    // For 16384 bytes this gives "size=16384,mode=0755".
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("zorva-small-disk", directory.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        why = std::string("no tmpfs can be mounted (") + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

// MNT_DETACH takes the mount off the directory at once, even while files on it are open; the
// filesystem itself goes when the last of them closes.
void unmountSmallDisk(const std::string& directory) { ::umount2(directory.c_str(), MNT_DETACH); }

}  // namespace zorva::testing
