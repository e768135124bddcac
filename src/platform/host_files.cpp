#include "platform/host_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <limits>

#include "failure.h"
#include "platform/host_path.h"
#include "platform/system_calls.h"

namespace zorva::host {

namespace {

class HostFile final : public File {
public:
    HostFile(Descriptor fd, std::int32_t size) : fd_(std::move(fd)), size_(size) {}

    int read(char* buffer, int capacity, int& count) override {
        count = 0;
        if (capacity <= 0) return 0;
        const long got = readSome(fd_.get(), buffer, capacity);
        if (got < 0) return failureCode(errno);
        count = static_cast<int>(got);
        return 0;
    }

    int append(std::string_view bytes) override {
        // One write() for the whole line; only a write the kernel cut short
        // (a full disk, a signal) is finished by further writes.
        struct stat before {};
        const bool sized = ::fstat(fd_.get(), &before) == 0;
        std::size_t written = 0;
        const int error = writeAll(fd_.get(), bytes, &written);
        if (error != 0 && written > 0 && sized) cutBack(before.st_size, written);
        return failureCode(error);
    }

    std::int32_t size() const override { return size_; }

private:
    // A line that went out only in part (the disk filled up) is taken back,
    // so the log holds whole lines and the next session's first line does
    // not run on from a broken one. Another door may append to the same log
    // meanwhile: the file is cut only when it ends exactly where the part of
    // this line left it, so nobody else's line is lost.
    void cutBack(off_t sizeBefore, std::size_t written) {
        struct stat after {};
        if (::fstat(fd_.get(), &after) != 0) return;
        if (after.st_size != sizeBefore + static_cast<off_t>(written)) return;
        // The append's own failure is what the door tells; a cut that fails
        // too (the disk is failing) leaves the part of the line.
        truncateFile(fd_.get(), sizeBefore);
    }

    Descriptor fd_;
    std::int32_t size_;
};

std::int32_t fileSize(const struct stat& status) {
    constexpr auto largest = std::numeric_limits<std::int32_t>::max();
    return status.st_size > largest ? largest : static_cast<std::int32_t>(status.st_size);
}

int openResolved(const std::string& dosName, Purpose purpose, int flags, std::unique_ptr<File>& file) {
    file.reset();
    std::string path;
    if (const int code = resolveDosName(dosName, purpose, path); code != 0) return code;
    Descriptor fd(retryInterrupted([&] { return ::open(path.c_str(), flags | O_CLOEXEC, 0644); }));
    if (!fd) return pathFailureCode(errno, path);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return failureCode(errno);
    if (!S_ISREG(status.st_mode)) return plainFailure(code::accessError, S_ISDIR(status.st_mode) ? EISDIR : 0);
    if (flags & O_NONBLOCK) setNonBlocking(fd.get(), false);
    file = std::make_unique<HostFile>(std::move(fd), fileSize(status));
    return 0;
}

}  // namespace

int openFileForReading(const std::string& dosName, std::unique_ptr<File>& file) {
    // Non-blocking for the open only: a FIFO under a file's name must not
    // hang the door; it is refused as not a regular file.
    return openResolved(dosName, Purpose::existing, O_RDONLY | O_NONBLOCK, file);
}

int openFileForAppending(const std::string& dosName, std::unique_ptr<File>& file) {
    return openResolved(dosName, Purpose::creating, O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK, file);
}

int findRegularFile(const std::string& dosName, DosDate& date) {
    std::string path;
    if (const int code = resolveDosName(dosName, Purpose::existing, path); code != 0) return code;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return pathFailureCode(errno, path);
    if (!S_ISREG(status.st_mode)) return plainFailure(code::fileNotFound);
    std::tm local{};
    const std::time_t changed = status.st_mtime;
    if (::localtime_r(&changed, &local) == nullptr) return failureCode(errno != 0 ? errno : EOVERFLOW);
    date.year = local.tm_year + 1900 - 1980;
    date.month = local.tm_mon + 1;
    date.day = local.tm_mday;
    return 0;
}

int holdLockFile(const std::string& dosName, Descriptor& lock) {
    std::string path;
    if (const int code = resolveDosName(dosName, Purpose::creating, path); code != 0) return code;
    Descriptor fd(retryInterrupted(
        [&] { return ::open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644); }));
    if (!fd) return pathFailureCode(errno, path);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return failureCode(errno);
    if (!S_ISREG(status.st_mode)) return plainFailure(code::accessError, S_ISDIR(status.st_mode) ? EISDIR : 0);
    if (retryInterrupted([&] { return ::flock(fd.get(), LOCK_EX | LOCK_NB); }) != 0) {
        return errno == EWOULDBLOCK ? Platform::nodeTaken : failureCode(errno);
    }
    lock = std::move(fd);
    return 0;
}

}  // namespace zorva::host
