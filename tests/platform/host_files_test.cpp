/*
 * Drives the DOS-named file functions against a real temporary directory that stands in for drive
 * D:, and checks bytes, result codes and dates through ordinary host calls. The fixture builds a
 * mixed-case tree and points an environment variable at it, so the upper-case DOS paths in the
 * tests must find their files whatever the case. Success is 0, and failures come back as small
 * DOS-style numbers. The later tests cover appending: from two processes at once, and on a disk
 * that fills up.
 */
#include "platform/host_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/small_disk.h"

namespace zorva::host {
namespace {

namespace fs = std::filesystem;

class HostFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this must be a writable array.
        char pattern[] = "/tmp/zorva-files-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root + "/Base/Sub");
        // The temporary stream closes at the end of this statement, so all 15 bytes are in the
        // file before a test opens it.
        std::ofstream(root + "/Base/Item.Txt") << "first\r\nsecond\r\n";
        ::setenv("ZORVA_DRIVE_D", root.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("ZORVA_DRIVE_D");
        fs::remove_all(root);
    }

    // Reads past the code under test, in binary so that the CR bytes stay; a file that cannot be
    // opened gives an empty string.
    std::string contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Host path behind D:, without a closing slash, so what is appended to it starts with one.
    std::string root;
};

TEST_F(HostFiles, ReadsAFileByItsDosNameWithItsSize) {
    std::unique_ptr<File> file;
    ASSERT_EQ(openFileForReading("D:\\BASE\\ITEM.TXT", file), 0);
    EXPECT_EQ(file->size(), 15);
    std::string text;
    // Smaller than the file on purpose: 15 bytes need several reads, and the end shows as a count
    // of 0 with code 0.
    char buffer[4];
    int count = 0;
    do {
        ASSERT_EQ(file->read(buffer, sizeof buffer, count), 0);
        text.append(buffer, static_cast<std::size_t>(count));
    } while (count > 0);
    EXPECT_EQ(text, "first\r\nsecond\r\n");
}

TEST_F(HostFiles, FailuresComeBackAsTheDoorsCodes) {
    std::unique_ptr<File> file;
    DosDate date;
    EXPECT_EQ(openFileForReading("D:\\BASE\\NONE.TXT", file), 53);
    EXPECT_EQ(openFileForReading("D:\\NONE\\ITEM.TXT", file), 76);
    EXPECT_EQ(openFileForReading("D:\\BASE\\SUB", file), 75);
    EXPECT_EQ(openFileForAppending("D:\\BASE\\SUB", file), 75);
    EXPECT_EQ(openFileForAppending("D:\\NONE\\ZORVA1.LOG", file), 76);
    EXPECT_EQ(findRegularFile("D:\\BASE\\NONE.TXT", date), 53);
    EXPECT_EQ(findRegularFile("D:\\NONE\\ITEM.TXT", date), 76);
    // A search treats a directory as no file at all (53), while opening the same name above gives
    // 75.
    EXPECT_EQ(findRegularFile("D:\\BASE\\SUB", date), 53);
    EXPECT_EQ(file, nullptr);
    // A node's lock file that is a FIFO: refused, and no errno of an
    // earlier failure is told with it.
    ASSERT_EQ(::mkfifo((root + "/Base/ZORVA1.LCK").c_str(), 0644), 0);
    Descriptor lock;
    // Leaves an errno behind under code 75, the same code the lock gives next; without this step
    // the 0 from systemErrorOf would prove nothing.
    EXPECT_EQ(failureCode(EROFS), 75);
    EXPECT_EQ(holdLockFile("D:\\BASE\\ZORVA1.LCK", lock), 75);
    EXPECT_EQ(systemErrorOf(75), 0);
    EXPECT_FALSE(lock);
    if (::geteuid() != 0) {  // the superuser reads everything
        ::chmod((root + "/Base/Item.Txt").c_str(), 0);
        EXPECT_EQ(openFileForReading("D:\\BASE\\ITEM.TXT", file), 70);
    }
}

TEST_F(HostFiles, FindFileGivesTheLocalDateOfTheLastChange) {
    std::tm local{};
    local.tm_year = 2001 - 1900;
    local.tm_mon = 1;
    local.tm_mday = 3;
    local.tm_hour = 12;
    // Lets mktime work out whether summer time applies; noon keeps the time well away from a
    // change of date.
    local.tm_isdst = -1;
    const timespec times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (root + "/Base/Item.Txt").c_str(), times, 0), 0);
    DosDate date;
    ASSERT_EQ(findRegularFile("d:/base/item.txt", date), 0);
    // DOS years count from 1980, so 2001 is 21; the month counts from 1, unlike tm_mon.
    EXPECT_EQ(date.year, 21);
    EXPECT_EQ(date.month, 2);
    EXPECT_EQ(date.day, 3);
}

TEST_F(HostFiles, TheCreatedLogKeepsTheCaseOfItsNameAndAppends) {
    // The first run creates the file, the second must find it and add to its end.
    for (int run = 0; run < 2; ++run) {
        std::unique_ptr<File> log;
        ASSERT_EQ(openFileForAppending("D:\\BASE\\Zorva1.Log", log), 0);
        ASSERT_EQ(log->append("run " + std::to_string(run) + "\r\n"), 0);
    }
    EXPECT_EQ(contents(root + "/Base/Zorva1.Log"), "run 0\r\nrun 1\r\n");
    EXPECT_EQ(::access((root + "/Base/ZORVA1.LOG").c_str(), F_OK), -1);
}

// Two doors logging into one file: each line is one write, so no line is
// ever broken by the other's.
TEST_F(HostFiles, TwoProcessesAppendingNeverInterleaveALine) {
    constexpr int lines = 300;
    constexpr std::size_t width = 3000;
    // Each process opens the log for itself after the fork, so they share no file position.
    // Failures are returned rather than asserted, since the child can only report through its exit
    // status.
    auto appendLines = [&](char mark) {
        std::unique_ptr<File> log;
        if (openFileForAppending("D:\\BASE\\SHARED.LOG", log) != 0) return 1;
        const std::string line = std::string(width, mark) + "\r\n";
        for (int n = 0; n < lines; ++n) {
            if (log->append(line) != 0) return 1;
        }
        return 0;
    };
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit keeps the child out of the test framework and the fixture's TearDown, which would
    // delete the directory under the parent.
    if (child == 0) ::_exit(appendLines('b'));
    EXPECT_EQ(appendLines('a'), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::istringstream text(contents(root + "/Base/SHARED.LOG"));
    std::string line;
    int count = 0;
    while (std::getline(text, line)) {
        ++count;
        // getline drops the LF but leaves the CR: 3000 marks and the CR make 3001, and the first
        // character unlike the mark must be the CR at index 3000.
        ASSERT_EQ(line.size(), width + 1) << "line " << count;
        EXPECT_EQ(line.find_first_not_of(line[0]), width) << "line " << count << " is broken";
    }
    EXPECT_EQ(count, 2 * lines);
}

TEST_F(HostFiles, ALineThatDoesNotFitOnAFullDiskIsTakenBackWhole) {
    const std::string disk = root + "/Base/Sub";
    std::string why;
    if (!testing::mountSmallDisk(disk, 4096, why)) GTEST_SKIP() << why;
    std::unique_ptr<File> log;
    ASSERT_EQ(openFileForAppending("D:\\BASE\\SUB\\FULL.LOG", log), 0);
    // Lines of 100 bytes on a disk of 4096: the 41st goes out only in part.
    const std::string line = std::string(98, 'x') + "\r\n";
    int code = 0;
    int written = 0;
    while (written < 100 && (code = log->append(line)) == 0) ++written;
    // Read while the disk is still mounted; the log is closed next because an open file keeps a
    // mount busy.
    const std::string text = contents(disk + "/FULL.LOG");
    log.reset();
    testing::unmountSmallDisk(disk);
    EXPECT_EQ(code, 61);
    // 40 lines take 4000 bytes and leave 96, too few for another 100; those 96 must not stay in
    // the file.
    EXPECT_EQ(written, 40);
    EXPECT_EQ(text.size(), 40U * line.size()) << "the log ends in a broken line";
}

}  // namespace
}  // namespace zorva::host
