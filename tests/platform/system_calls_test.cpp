#include "platform/system_calls.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "failure.h"

namespace zorva::host {
namespace {

TEST(FailureCode, MapsErrnoToTheDoorsCodes) {
    const struct {
        int error;
        int code;
    } cases[] = {
        {ENOENT, 53}, {ENOTDIR, 76}, {EACCES, 70},       {EPERM, 70},  {ENOSPC, 61}, {EMFILE, 67},
        {ENFILE, 67}, {EIO, 57},     {ENAMETOOLONG, 64}, {EISDIR, 75}, {EINVAL, 75}, {EBUSY, 75},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureCode(c.error), c.code) << "errno " << c.error;
        // The errno stays behind the code it became, for the sysop's notice.
        EXPECT_EQ(systemErrorOf(c.code), c.error);
    }
}

TEST(FailureCode, KeepsTheErrnoOnlyBehindTheLastCodeGiven) {
    EXPECT_EQ(failureCode(EROFS), code::accessError);
    EXPECT_EQ(systemErrorOf(code::accessError), EROFS);
    EXPECT_EQ(systemErrorOf(code::fileNotFound), 0);
    // A code of the platform's own finding (a FIFO where a file should be) has none.
    EXPECT_EQ(plainFailure(code::accessError), code::accessError);
    EXPECT_EQ(systemErrorOf(code::accessError), 0);
}

TEST(FailureCode, MissingFileIs53AndMissingDirectoryIs76) {
    char pattern[] = "/tmp/zorva-calls-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    EXPECT_EQ(pathFailureCode(ENOENT, root + "/absent.txt"), 53);
    EXPECT_EQ(pathFailureCode(ENOENT, root + "/absent/file.txt"), 76);
    EXPECT_EQ(pathFailureCode(EACCES, root + "/absent/file.txt"), 70);
    std::filesystem::remove_all(root);
}

TEST(WriteAll, DoesNotWaitForAFullNonBlockingDescriptor) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    Descriptor reader(ends[0]);
    Descriptor writer(ends[1]);
    ASSERT_TRUE(setNonBlocking(writer.get(), true));
    EXPECT_EQ(writeAll(writer.get(), std::string(1 << 20, 'x')), EAGAIN);
}

TEST(WriteAll, ReportsTheErrnoOfAFailedWrite) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    Descriptor writer(ends[1]);
    ::close(ends[0]);
    // SIGPIPE would end the test program: a write to a pipe without reader.
    struct sigaction ignore {};
    struct sigaction old {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old);
    EXPECT_EQ(writeAll(writer.get(), "text"), EPIPE);
    ::sigaction(SIGPIPE, &old, nullptr);
}

TEST(Descriptor, ClosesWhatItOwnsAndHandsOverOnMove) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    {
        Descriptor first(ends[0]);
        Descriptor second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(second.get(), ends[0]);
        Descriptor third(ends[1]);
        third = std::move(second);  // closes ends[1]
        EXPECT_EQ(::fcntl(ends[1], F_GETFD), -1);
        EXPECT_NE(::fcntl(ends[0], F_GETFD), -1);
    }
    EXPECT_EQ(::fcntl(ends[0], F_GETFD), -1);
}

// Descriptors 0 to 2 closed at the start get /dev/null, so that nothing the
// program opens later (the signals' pipe first) takes their numbers; open
// ones are left as they are. In a child, whose descriptors the test may close.
TEST(StandardDescriptors, ClosedOnesGetDevNullBeforeAnythingElseIsOpened) {
    for (const int closedMask : {0b111, 0b010, 0b001, 0b000}) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            struct stat null {};
            struct stat before[3] {};
            int wrong = 0;
            if (::stat("/dev/null", &null) != 0) ::_exit(100);
            for (int fd = 0; fd <= 2; ++fd) {
                if (::fstat(fd, &before[fd]) != 0) wrong |= 64;
                if (closedMask & (1 << fd)) ::close(fd);
            }
            openNullOnClosedStandardDescriptors();
            for (int fd = 0; fd <= 2; ++fd) {
                struct stat now {};
                if (::fstat(fd, &now) != 0) {
                    wrong |= 1 << fd;
                    continue;
                }
                const struct stat& expected = (closedMask & (1 << fd)) ? null : before[fd];
                if (now.st_dev != expected.st_dev || now.st_ino != expected.st_ino) wrong |= 1 << fd;
            }
            int ends[2];
            if (::pipe(ends) != 0 || ends[0] <= 2 || ends[1] <= 2) wrong |= 8;
            ::_exit(wrong);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "closed " << closedMask << ": bits of the descriptors gone wrong";
    }
}

}  // namespace
}  // namespace zorva::host
