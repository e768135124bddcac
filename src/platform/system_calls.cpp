#include "platform/system_calls.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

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

namespace {

int writeSome(int fd, std::string_view bytes, int stallMilliseconds, std::size_t& done) {
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd entry{fd, POLLOUT, 0};
            const int ready = retryInterrupted([&] { return ::poll(&entry, 1, stallMilliseconds); });
            if (ready == 0) return EAGAIN;
            if (ready < 0) return errno;
            if (entry.revents & (POLLERR | POLLNVAL)) return EIO;
            continue;
        }
        return written < 0 ? errno : EIO;
    }
    return 0;
}

}  // namespace

int writeAll(int fd, std::string_view bytes, int stallMilliseconds, std::size_t* written) {
    std::size_t done = 0;
    const int error = writeSome(fd, bytes, stallMilliseconds, done);
    if (written != nullptr) *written = done;
    return error;
}

int truncateFile(int fd, long long size) {
    return retryInterrupted([&] { return ::ftruncate(fd, static_cast<off_t>(size)); }) == 0 ? 0 : errno;
}

long readSome(int fd, char* buffer, std::size_t capacity) {
    return static_cast<long>(retryInterrupted([&] { return ::read(fd, buffer, capacity); }));
}

bool waitReadable(int fd, int milliseconds) {
    pollfd entry{fd, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int ready = ::poll(&entry, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (ready > 0) return true;
        if (ready == 0 || errno != EINTR) return false;
    }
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
