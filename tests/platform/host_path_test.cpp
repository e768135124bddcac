/*
 * Checks how DOS names become host paths: drive letters, either slash, and letter case matched
 * against what is on disk. The fixture supplies a small mixed-case tree, and a table of names runs
 * through resolveDosName for both existing files and files about to be created. The remaining
 * tests cover the path left behind by a failed lookup, the search through PATH, and telling a bare
 * program name from one with a directory.
 */
#include "platform/host_path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace zorva::host {
namespace {

namespace fs = std::filesystem;

// An installation tree in a fresh directory, named by drive X and made the
// current directory for the test's run.
class DosNames : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zorva-names-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        // Notes.TXT and NOTES.txt differ only in case, so the tree needs a case-sensitive file
        // system to hold both.
        for (const char* file : {"Data/Items/ReadMe.txt", "Data/Items/Notes.TXT", "Data/Items/NOTES.txt",
                                 "Data/plain.txt", "Logs/Zorva1.LOG", "bin/dsz"}) {
            fs::create_directories(fs::path(root + "/" + file).parent_path());
            std::ofstream(root + "/" + file) << "x";
        }
        ::chmod((root + "/bin/dsz").c_str(), 0755);
        ::setenv("ZORVA_DRIVE_X", root.c_str(), 1);
        ::unsetenv("ZORVA_DRIVE_Y");
        // Saved before the change and restored in TearDown before the tree is removed, so that the
        // process is not left in a deleted directory.
        previous = fs::current_path();
        fs::current_path(root);
    }
    void TearDown() override {
        fs::current_path(previous);
        ::unsetenv("ZORVA_DRIVE_X");
        fs::remove_all(root);
    }

    std::string root;
    fs::path previous;
};

TEST_F(DosNames, ResolveToHostPaths) {
    std::string upperRoot = root;
    for (char& c : upperRoot) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The root as a DOS name, such as \TMP\ZORVA-NAMES-ABCDEF, which leads back to the real
    // directory only if every piece is matched without regard to case.
    std::string dosRoot = upperRoot;
    for (char& c : dosRoot) c = c == '/' ? '\\' : c;

    // Relative names stay relative in the result. Drive Y has no variable set, so its names start
    // at the host's root directory. For the notes.txt case, 'O' (0x4F) sorts before 'o' (0x6F),
    // which puts NOTES.txt first. A plain file used as a directory gives 76, like a missing one.
    const struct {
        std::string name;
        Purpose purpose;
        int code;
        std::string path;  // expected host path when the code is 0
    } cases[] = {
        {"X:\\DATA\\ITEMS\\README.TXT", Purpose::existing, 0, root + "/Data/Items/ReadMe.txt"},
        {"x:/data/items/readme.txt", Purpose::existing, 0, root + "/Data/Items/ReadMe.txt"},
        {"X:Data\\Items/ReadMe.txt", Purpose::existing, 0, root + "/Data/Items/ReadMe.txt"},
        {"X:\\\\DATA\\\\ITEMS\\README.TXT", Purpose::existing, 0, root + "/Data/Items/ReadMe.txt"},
        // Written exactly as it exists wins; otherwise the first in byte order.
        {"X:\\Data\\Items\\Notes.TXT", Purpose::existing, 0, root + "/Data/Items/Notes.TXT"},
        {"X:\\DATA\\ITEMS\\notes.txt", Purpose::existing, 0, root + "/Data/Items/NOTES.txt"},
        {"DATA\\ITEMS\\README.TXT", Purpose::existing, 0, "Data/Items/ReadMe.txt"},
        {"Y:" + dosRoot + "\\DATA", Purpose::existing, 0, root + "/Data"},
        {dosRoot + "\\DATA\\PLAIN.TXT", Purpose::existing, 0, root + "/Data/plain.txt"},
        {"X:\\DATA\\ITEMS\\NONE.TXT", Purpose::existing, 53, ""},
        {"X:\\DATA\\MISSING\\README.TXT", Purpose::existing, 76, ""},
        {"X:\\DATA\\PLAIN.TXT\\README.TXT", Purpose::existing, 76, ""},
        // A file about to be created: an entry of another case is taken,
        // else the name stays as written.
        {"X:\\LOGS\\ZORVA1.LOG", Purpose::creating, 0, root + "/Logs/Zorva1.LOG"},
        {"X:\\LOGS\\Zorva2.Log", Purpose::creating, 0, root + "/Logs/Zorva2.Log"},
        {"LOGS\\ZORVA3.LOG", Purpose::creating, 0, "Logs/ZORVA3.LOG"},
        {"X:\\NOLOGS\\ZORVA1.LOG", Purpose::creating, 76, ""},
    };
    for (const auto& c : cases) {
        std::string path;
        EXPECT_EQ(resolveDosName(c.name, c.purpose, path), c.code) << c.name;
        // On a failure the path is not compared, because it may still be filled in, as the next
        // test shows.
        if (c.code == 0) {
            EXPECT_EQ(path, c.path) << c.name;
        }
    }
}

TEST_F(DosNames, AMissingPieceStaysAsWrittenInTheBestPath) {
    std::string path;
    // DATA is found and takes its case from disk; Missing is not, so it and the piece after it
    // keep the caller's case. The code is 76 because the missing piece is a directory.
    EXPECT_EQ(resolveDosName("X:\\DATA\\Missing\\Item.Zip", Purpose::existing, path), 76);
    EXPECT_EQ(path, root + "/Data/Missing/Item.Zip");
}

TEST_F(DosNames, ProgramsAreFoundInPathWithoutRegardToCase) {
    const char* saved = std::getenv("PATH");
    // Copied at once, since the setenv below may invalidate the pointer getenv returned.
    const std::string savedPath = saved != nullptr ? saved : "";
    ::setenv("PATH", (root + "/Data:" + root + "/bin").c_str(), 1);
    std::string path;
    EXPECT_TRUE(searchPath("DSZ", path));
    // Data comes first in PATH but holds no dsz, so the search has to go on to bin.
    EXPECT_EQ(path, root + "/bin/dsz");
    // Not executable: not a program.
    EXPECT_FALSE(searchPath("PLAIN.TXT", path));
    EXPECT_FALSE(searchPath("NOSUCH", path));
    ::setenv("PATH", savedPath.c_str(), 1);

    // A drive letter, a backslash or a slash each count as a directory part; a dot, as in DSZ.EXE,
    // does not.
    EXPECT_TRUE(hasDirectoryPart("C:DSZ"));
    EXPECT_TRUE(hasDirectoryPart("BIN\\DSZ"));
    EXPECT_TRUE(hasDirectoryPart("/usr/bin/dsz"));
    EXPECT_FALSE(hasDirectoryPart("DSZ.EXE"));
}

}  // namespace
}  // namespace zorva::host
