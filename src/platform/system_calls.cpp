#include "platform/system_calls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


namespace zorva::host {

int failureCode(int error) {
    switch (error) {
        case 0: return 0;
        case ENOENT: return 53;
        case ENOTDIR: return 76;
        case EACCES:
        case EPERM: return 70;
        case ENOSPC:
        case EDQUOT: return 61;
        case EMFILE:
        case ENFILE: return 67;
        case EIO: return 57;
        case ENAMETOOLONG: return 64;
        case EISDIR: return 75;
        default: return 75;
    }
}

int pathFailureCode(int error, const std::string& path) {
    if (error != ENOENT) return failureCode(error);
    const auto slash = path.find_last_of('/');
    std::string parent = slash == std::string::npos ? "." : path.substr(0, slash);
    if (parent.empty()) parent = "/";
    struct stat status {};
    const bool parentIsDirectory = ::stat(parent.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    return parentIsDirectory ? 53 : 76;
}

long writeSome(int fd, const char* bytes, std::size_t count) {
    return static_cast<long>(retryInterrupted([&] { return ::write(fd, bytes, count); }));
}

int writeAll(int fd, std::string_view bytes, std::size_t* written) {
    std::size_t done = 0;
    int error = 0;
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

bool setNonBlocking(int fd, bool on) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    const int wanted = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return wanted == flags || ::fcntl(fd, F_SETFL, wanted) == 0;
}

void Descriptor::reset(int fd) {
    // close() is not repeated on EINTR: on Linux the descriptor is gone then.
    if (fd_ >= 0 && fd_ != fd) ::close(fd_);
    fd_ = fd;
}

}  // namespace zorva::host
