// The one wrapper around the system calls of the POSIX platform.
//
// Principles of operation: every call that may be interrupted by a signal is
// repeated on EINTR here (a wait is repeated by the Waiter, which also
// recomputes the time left); writes are finished when the kernel takes only
// part of them; an errno becomes one of the door's failure codes in one
// table. Every code the platform gives passes through `failureCode` or
// `plainFailure`, which keep the errno behind it (or 0) for the sysop's
// notice. Descriptors are owned by `Descriptor`, so none leaks on an early
// return or an exception.
//
// The last failure code and its errno are one plain global of the program,
// sound because the door runs on one thread: a code's errno is asked for
// before the next call that can fail.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

namespace zorva::host {

// The door's failure code for an errno: no such file, no such directory,
// permission, disk full, too many open files, input/output error, name too
// long; `code::accessError` for a directory and anything else. The errno is
// kept as the one behind the code (see systemErrorOf).
int failureCode(int error);

// A failure code of the platform's own finding (no system error behind it,
// or `error` when one says it better, such as EISDIR); kept as failureCode
// keeps its errno.
int plainFailure(int failureCode, int error = 0);

// The errno behind the last code given, when that code is `failureCode`.
int systemErrorOf(int failureCode);

// As `failureCode`, but ENOENT on `path` is path not found when the
// directory that should hold the file does not exist either.
int pathFailureCode(int error, const std::string& path);

// Calls `call` until it does not fail with EINTR; returns its last result.
template <class Call>
auto retryInterrupted(Call call) {
    for (;;) {
        auto result = call();
        if (result == -1 && errno == EINTR) continue;
        return result;
    }
}

// Writes what `fd` takes of `bytes` now, retried on EINTR. Returns the count
// or -1 with errno set (EAGAIN when a non-blocking descriptor is full).
long writeSome(int fd, const char* bytes, std::size_t count);

// Writes all `bytes` to `fd`, finishing writes the kernel cut short. A
// non-blocking descriptor that is full is not waited for (see writeWithin
// in waiter.h): the result is then EAGAIN. Returns 0 or the errno;
// `written`, when given, gets how many bytes went out either way.
int writeAll(int fd, std::string_view bytes, std::size_t* written = nullptr);

// Cuts the file back to `size` bytes; returns 0 or the errno.
int truncateFile(int fd, long long size);

// Reads what is there without waiting, up to `capacity` bytes. Returns the
// count (0 at the end of input), or -1 with errno set (EAGAIN when nothing
// is waiting on a non-blocking descriptor).
long readSome(int fd, char* buffer, std::size_t capacity);

// The two descriptors are one file (one terminal, one socket).
bool sameFile(int a, int b);

// Sets or clears O_NONBLOCK; returns false when the descriptor refuses.
bool setNonBlocking(int fd, bool on);

// Opens /dev/null onto each of descriptors 0, 1 and 2 that is closed, so
// that no descriptor the program opens later (the signals' pipe, the log)
// takes one of their numbers and is read as the keyboard or written as the
// console or standard error. Called before anything else opens a file.
void openNullOnClosedStandardDescriptors();

// An owned file descriptor, closed when its owner goes.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

}  // namespace zorva::host
