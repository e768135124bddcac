#include "platform/system_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "failure.h"

namespace zorva::host {

namespace {

// The last failure code given, and the errno behind it.
struct LastFailure {
    int code = 0;
    int error = 0;
};
LastFailure lastFailure;

int mapped(int error) {
    switch (error) {
        case ENOENT: return code::fileNotFound;
        case ENOTDIR: return code::pathNotFound;
        case EACCES:
        case EPERM: return code::permissionDenied;
        case ENOSPC:
        case EDQUOT: return code::diskFull;
        case EMFILE:
        case ENFILE: return code::tooManyFiles;
        case EIO: return code::deviceError;
        case ENAMETOOLONG: return code::badFileName;
        case EISDIR: return code::accessError;
        default: return code::accessError;
    }
}

}  // namespace

int failureCode(int error) {
    // Zero leaves lastFailure as it was, so a later success does not wipe the errno.
    if (error == 0) return 0;
    lastFailure = {mapped(error), error};
    return lastFailure.code;
}

int plainFailure(int failureCode, int error) {
    lastFailure = {failureCode, error};
    return failureCode;
}

// After EPERM this gives EPERM for code::permissionDenied, though EACCES shares that code; for a
// code other than the last it gives 0.
int systemErrorOf(int failureCode) { return lastFailure.code == failureCode ? lastFailure.error : 0; }

int pathFailureCode(int error, const std::string& path) {
    if (error != ENOENT) return failureCode(error);
    const auto slash = path.find_last_of('/');
    // The parent of a/b is a, of b the current directory, and of /b first an empty string, which
    // becomes /.
    std::string parent = slash == std::string::npos ? "." : path.substr(0, slash);
    if (parent.empty()) parent = "/";
    struct stat status {};
    const bool parentIsDirectory = ::stat(parent.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    return plainFailure(parentIsDirectory ? code::fileNotFound : code::pathNotFound, error);
}

long writeSome(int fd, const char* bytes, std::size_t count) {
    return static_cast<long>(retryInterrupted([&] { return ::write(fd, bytes, count); }));
}

int writeAll(int fd, std::string_view bytes, std::size_t* written) {
    std::size_t done = 0;
    int error = 0;
    // If 6 of 10 bytes go out, the next round offers the 4 from offset 6. A count of 0 becomes
    // EIO, since the loop might not end otherwise.
    while (done < bytes.size() && error == 0) {
        const long count = writeSome(fd, bytes.data() + done, bytes.size() - done);
        if (count < 0) error = errno;
        else if (count == 0) error = EIO;
        else done += count;
    }
    if (written != nullptr) *written = done;
    return error;
}

int truncateFile(int fd, long long size) {
    return retryInterrupted([&] { return ::ftruncate(fd, static_cast<off_t>(size)); }) == 0 ? 0 : errno;
}

long readSome(int fd, char* buffer, std::size_t capacity) {
    return static_cast<long>(retryInterrupted([&] { return ::read(fd, buffer, capacity); }));
}

bool sameFile(int a, int b) {
    struct stat first {};
    struct stat second {};
    return ::fstat(a, &first) == 0 && ::fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

// The flag belongs to the open file, not the number, so duplicates of the descriptor see the
// change too.
bool setNonBlocking(int fd, bool on) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    const int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return wanted == flags || ::fcntl(fd, F_SETFL, wanted) == 0;
}

void openNullOnClosedStandardDescriptors() {
    // Going upwards matters: when 0 and 1 are both closed, open gives 0 first and then 1, each
    // with its own access mode.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free number is the one closed: open gives it.
        const int null = retryInterrupted([&] { return ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY); });
        // Nothing can tell a failure here (standard error may be the one
        // closed); a number left closed is no worse than before.
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

// Resetting to the number already owned closes nothing, so the descriptor stays usable.
void Descriptor::reset(int fd) {
    // close() is not repeated on EINTR: on Linux the descriptor is gone then.
    // Its failure is not told: the descriptor is freed whatever it returns,
    // and the files the door writes (the log, a line) told each write's
    // failure when it happened.
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
}

}  // namespace zorva::host
