// What the sysop tools share, where the system can be made to misbehave:
// a file system whose writes take nothing.
#include "tool_support.h"

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <thread>

#include "support/fixtures.h"

namespace zorva::testing::tools {
namespace {

namespace fs = std::filesystem;

// From here on, a write to any descriptor but 0, 1 and 2 returns 0 without
// writing, as a broken file system (or a FUSE one) may answer. False when
// the system refuses the filter.
bool writesTakeNothing() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_write, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 3, 0, 1),
        // "Fails" with errno 0: the call returns 0.
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST(ReplaceFile, AWriteThatTakesNothingFailsInsteadOfTryingForEver) {
    TempDir dir;
    const fs::path file = dir.path() / "ZORVA.IDX";
    writeFile(file, "the old index\r\n");
    constexpr int refused = 3;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only the exit status tells the test what happened: every other
        // descriptor writes nothing now.
        if (!writesTakeNothing()) ::_exit(refused);
        const std::string problem = zorva::tools::replaceFile(file.string(), "the new index\r\n");
        ::_exit(problem == "cannot write " + file.string() + ": Input/output error" ? 0 : 1);
    }
    int status = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "replaceFile went on writing a file that takes nothing";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    if (WEXITSTATUS(status) == refused) GTEST_SKIP() << "this system refuses a seccomp filter (PR_SET_SECCOMP)";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "replaceFile did not say the write failed";
    EXPECT_EQ(readFile(file), "the old index\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
        << "the new file was left beside the old one";
}

}  // namespace
}  // namespace zorva::testing::tools
