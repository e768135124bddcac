#include "platform/system_calls.h"

#include <fcntl.h>
#include <gtest/gtest.h>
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

}  // namespace
}  // namespace zorva::host
