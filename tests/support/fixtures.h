// The small fixtures every test and benchmark shares: how a fixture reports
// what went wrong, an owned descriptor, a temporary directory, files written
// and read whole, and bytes made readable for a message.
//
// Principles of operation: nothing here needs GoogleTest, so the benchmarks
// link the same fixtures as the tests. A fixture that cannot do its part
// (no directory made, no file written, a text that did not come) says so
// through reportFailure and goes on; the tests make that a failure of the
// running test, anything else sees a line on standard error.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorva::testing {

using Seconds = std::chrono::duration<double>;

// How long a test waits for what must come. Generous: it only keeps a test
// that fails from hanging, and says nothing about speed.
inline constexpr Seconds patience{20.0};

// --- failures ----------------------------------------------------------------------

using FailureReport = void (*)(const std::string& message);
// Replaces how failures are reported (the tests' binary does it once, at
// start-up); the first report is a line on standard error.
void setFailureReport(FailureReport report);
void reportFailure(const std::string& message);

// A message put together with <<, reported when the statement ends:
// Failure() << "no file " << path;
class Failure {
public:
    Failure() = default;
    ~Failure() { reportFailure(text_.str()); }
    Failure(const Failure&) = delete;
    Failure& operator=(const Failure&) = delete;
    template <class T>
    Failure& operator<<(const T& part) {
        text_ << part;
        return *this;
    }

private:
    std::ostringstream text_;
};

// --- descriptors and directories --------------------------------------------------

// A descriptor owned; closed when the owner goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;

    int get() const { return fd_; }
    bool open() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// Opens `file` (close-on-exec, mode 0644 when created); reports a failure
// and returns a closed Fd when it cannot.
Fd openOrFail(const std::filesystem::path& file, int flags);

// A fresh directory under the system's temporary directory, removed with
// its content at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// --- files -----------------------------------------------------------------------

std::string readFile(const std::filesystem::path& file);
// Writes the file whole, making its directories.
void writeFile(const std::filesystem::path& file, std::string_view bytes);
// The lines joined as a DOS text file has them: every line followed by CR LF.
std::string dosLines(const std::vector<std::string>& lines);
void writeDosFile(const std::filesystem::path& file, const std::vector<std::string>& lines);
// The lines of a DOS text file, without their CR LF. A last piece without a
// line end is a line of its own.
std::vector<std::string> splitDosLines(std::string_view text);
// Sets the file's modification time to noon of that local date.
void setLocalDate(const std::filesystem::path& file, int year, int month, int day);

// The first executable `name` in the directories of PATH, or empty.
std::filesystem::path findInPath(const std::string& name);

// Every `from` in `text` replaced with `to`.
void replaceAll(std::string& text, const std::string& from, const std::string& to);

// Bytes made readable for a failure message: control bytes and bytes above
// 126 as \xNN, CR and LF as \r and \n.
std::string printable(std::string_view bytes);

// --- small views of the system ------------------------------------------------------

// The terminal settings of `fd`, or nothing when they cannot be read.
std::optional<termios> terminalSettings(int fd);
bool sameSettings(const termios& a, const termios& b);
std::string describeSettings(const termios& mode);

// Waits until `file` exists, for at most `bound`.
bool waitForFile(const std::filesystem::path& file, Seconds bound = patience);

// The name of the user the test runs as.
std::string currentUserName();

// The doors' end pause, ZORVA_END_PAUSE, as the tests' binary sets it for
// the doors it starts: the value, or empty when none is set. A host that
// gives its doors an environment of its own (sshd, systemd, websocketd) is
// told to pass it on, so that its doors pause as the tests' other doors do.
std::string endPause();

// True while a process of that id exists (a zombie counts).
bool processExists(pid_t pid);

// Waits up to `milliseconds` for `fd` to become readable (or hung up).
bool readableWithin(int fd, int milliseconds);

// Built with AddressSanitizer: memory figures are the sanitizer's, and its
// runtime needs descriptors of its own.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool sanitizedBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool sanitizedBuild = true;
#else
inline constexpr bool sanitizedBuild = false;
#endif
#else
inline constexpr bool sanitizedBuild = false;
#endif

}  // namespace zorva::testing
