// zorva-index on a folder of real-looking texts: the titles from the
// description files or the headings, keywords the door's search finds, an
// index the door reads; updates that keep the sysop's records; the limit of
// 300 records; and the real door searching what was built.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "e2e/door_session.h"
#include "support/pty_caller.h"
#include "tools/tool_run.h"

namespace zorva::testing::tools {
namespace {

namespace fs = std::filesystem;

// Both paths come from macros that the build has to define, so the tests run the programs as
// processes of their own and judge them by status, output and the files they leave.
const fs::path indexProgram = ZORVA_INDEX_BINARY;
const fs::path checkProgram = ZORVA_CHECK_BINARY;

// Gives six texts whose titles come from different places: DESCRIPT.ION names two in the top
// folder, SOUPS/FILES.BBS two, JAM/FILE_ID.DIZ one, and TEA.TXT has only its own heading. Other
// tests count on these six texts and on PHOTO.BIN as the one binary file, so a file added here
// changes the record counts they expect.
void writeKitchen(const fs::path& db) {
    // The quotes hold together a name with a blank in it. The description of BREAD.TXT has to end
    // at the \x04: the title expected later is just "Bread without a machine".
    writeFile(db / "DESCRIPT.ION", "\"saffron rice.txt\" Saffron rice for a feast\r\nBREAD.TXT Bread without a "
                                   "machine\x04\x01extra data of another program\r\n");
    writeDosFile(db / "saffron rice.txt",
                 {"SAFFRON", "Saffron rice", "A pinch of saffron turns plain rice golden.",
                  "Soak the saffron threads in warm water first; saffron gives its colour slowly.",
                  "Cook the rice with a bay leaf and serve the saffron rice with fish."});
    writeDosFile(db / "BREAD.TXT", {"BREAD", "Bread by hand",
                                    "Flour, water, salt and yeast: the yeast needs warmth and time.",
                                    "Knead the dough ten minutes, let the dough rise, knock it back."});
    writeDosFile(db / "TEA.TXT", {"TEA", "Tea, properly brewed",
                                  "Warm the pot. One spoon of leaves for each cup and one for the pot.",
                                  "Steep black leaves four minutes; green leaves want cooler water."});
    // Three things for the reader of FILES.BBS to see through: a comment line, a counter in
    // brackets that must stay out of the title, and a continuation line whose word "creamy" must
    // become a keyword.
    writeDosFile(db / "SOUPS/FILES.BBS", {"; the soups", "LEEK.TXT    [02] Leek and potato soup",
                                          "            | creamy and green", "ONION.TXT   Onion soup in the French way"});
    writeDosFile(db / "SOUPS/LEEK.TXT", {"LEEK", "Leek soup", "Sweat the leeks in butter, add potatoes and stock.",
                                         "Blend the leeks when soft."});
    writeDosFile(db / "SOUPS/ONION.TXT", {"ONION", "Onion soup", "Brown the onions slowly for an hour.",
                                          "Gruyere on toast goes on top of the onions."});
    // This description names no file; it belongs to the folder, and its first line is expected as
    // the title of PLUM.TXT, the one text there. "pectin" stands only here, so finding it among
    // the keywords proves the second line was read too.
    writeDosFile(db / "JAM/FILE_ID.DIZ", {"Plum jam in an afternoon", "no pectin needed"});
    writeDosFile(db / "JAM/PLUM.TXT", {"PLUM", "Plums", "Stone the plums and boil them with sugar.",
                                       "Test the set on a cold plate."});
    // The length is given because a string made from the bare literal would end at the first NUL,
    // and the NUL bytes are what makes this file a binary one.
    writeFile(db / "PHOTO.BIN", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
}

// The three lines of a record, in the order the index holds them.
struct Record {
    std::string file;
    std::string keywords;
    std::string title;
};

// Takes the lines three at a time and passes over a rest that makes no whole record: of seven
// lines it returns two records. A caller that cares about such a rest must compare the number of
// lines itself.
std::vector<Record> records(const std::string& bytes) {
    const auto lines = splitDosLines(bytes);
    std::vector<Record> out;
    for (std::size_t n = 0; n + 2 < lines.size(); n += 3) out.push_back({lines[n], lines[n + 1], lines[n + 2]});
    return out;
}

// Splits at blanks and gives no empty words: "A  B" yields A and B. With no further blank, find
// returns npos, which min turns into the line's length; start then moves past the end and the loop
// stops, for an empty line as well.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= line.size()) {
        const auto end = std::min(line.find(' ', start), line.size());
        if (end > start) out.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Each test gets a fresh installation in its own temporary directory, with the kitchen in
// DB/KITCHEN and a BASE line that names it. No index exists until a test writes one or runs the
// tool.
class ZorvaIndex : public ::testing::Test {
protected:
    void SetUp() override {
        writeSoundInstallation(root(), {"BASE DB\\KITCHEN Cooking at home"});
        writeKitchen(kitchen());
    }
    const fs::path& root() const { return dir_.path(); }
    fs::path kitchen() const { return root() / "DB/KITCHEN"; }
    // Reads the disk at every call, so it shows what the latest run left; a copy needed for
    // comparison must be taken before the next run.
    std::string index() const { return readFile(kitchen() / "ZORVA.IDX"); }

private:
    // Holds the installation for as long as the test runs; root() and kitchen() are paths into it.
    TempDir dir_;
};

TEST_F(ZorvaIndex, BuildsAnIndexTheDoorReadsFromAFolderOfTexts) {
    const ToolRun run = runTool(indexProgram, {"DB/KITCHEN"}, root());
    ASSERT_EQ(run.status, 0) << run.output << run.errors;

    const std::string bytes = index();
    EXPECT_TRUE(bytes.ends_with("\r\n") && !bytes.ends_with("\r\n\r\n"));
    // Every LF must follow a CR. The test for at > 0 keeps an LF in the very first byte from
    // reading before the string.
    for (std::size_t at = bytes.find('\n'); at != std::string::npos; at = bytes.find('\n', at + 1)) {
        ASSERT_TRUE(at > 0 && bytes[at - 1] == '\r') << "an LF alone at byte " << at;
    }
    const auto built = records(bytes);
    // records() passes over an incomplete record at the end, so this count is what catches stray
    // lines.
    ASSERT_EQ(splitDosLines(bytes).size(), 3 * built.size());
    struct Expected {
        std::string file;
        std::string title;
        std::vector<std::string> keywords;  // among them
    };
    // The order is part of what is tested: names go by their bytes, with texts of subfolders
    // sorted in by their whole path. JAM\PLUM.TXT therefore stands between BREAD.TXT and the
    // SOUPS, and "saffron rice.txt" comes last because small letters follow the capitals.
    const std::vector<Expected> expected = {
        {"BREAD.TXT", "Bread without a machine", {"BREAD", "MACHINE", "YEAST", "DOUGH"}},
        {"JAM\\PLUM.TXT", "Plum jam in an afternoon", {"PLUM", "JAM", "PECTIN"}},
        {"SOUPS\\LEEK.TXT", "Leek and potato soup", {"LEEK", "POTATO", "SOUP", "CREAMY"}},
        {"SOUPS\\ONION.TXT", "Onion soup in the French way", {"ONION", "FRENCH", "GRUYERE"}},
        {"TEA.TXT", "Tea, properly brewed", {"TEA", "BREWED", "LEAVES"}},
        {"saffron rice.txt", "Saffron rice for a feast", {"SAFFRON", "RICE", "FEAST"}},
    };
    ASSERT_EQ(built.size(), expected.size()) << bytes;
    for (std::size_t n = 0; n < expected.size(); ++n) {
        SCOPED_TRACE(expected[n].file);
        EXPECT_EQ(built[n].file, expected[n].file);
        EXPECT_EQ(built[n].title, expected[n].title);
        const std::string& line = built[n].keywords;
        // The line of keywords may hold 200 characters at most, blanks included.
        EXPECT_LE(line.size(), 200U);
        for (const char c : line) EXPECT_FALSE(c >= 'a' && c <= 'z') << line;
        const auto list = words(line);
        // A set drops duplicates, so equal sizes mean that no keyword is there twice.
        EXPECT_EQ(std::set<std::string>(list.begin(), list.end()).size(), list.size()) << line;
        // Wanted keywords are looked for as parts of the line, so LEEK is also met by LEEKS. The
        // common words below are compared with whole words instead, since THE may rightly occur
        // inside a longer one.
        for (const auto& keyword : expected[n].keywords) EXPECT_NE(line.find(keyword), std::string::npos) << line;
        for (const char* common : {"THE", "AND", "FOR"}) {
            EXPECT_EQ(std::count(list.begin(), list.end(), std::string(common)), 0) << line;
        }
    }
    // The kitchen already has its BASE line from SetUp, so the tool has no reason to propose one.
    EXPECT_EQ(run.output.find("BASE"), std::string::npos) << run.output;
    const ToolRun check = runTool(checkProgram, {}, root());
    EXPECT_EQ(check.output, "0 errors, 0 warnings\n");
}

TEST_F(ZorvaIndex, AnUpdateKeepsTheSysopsRecordsAddsNewFilesAndDropsVanishedOnes) {
    struct Case {
        const char* name;
        std::vector<std::string> existing;
        std::vector<std::string> arguments;
        int status;
        std::vector<std::string> output;   // lines that must be there
        std::string firstRecords;          // the index begins with these bytes ("" : no index afterwards)
    };
    // The record names the file in small letters while the disk has BREAD.TXT. It must come back
    // byte for byte, with the name, keywords and title the sysop chose.
    const std::string mine = "bread.txt\r\nBREAD SOURDOUGH STARTER\r\nMy own bread\r\n";
    // In the first case the six records are one kept and five new; the dropped GONE.TXT is not
    // among them. New records follow the kept ones in the order of their names, so JAM\PLUM.TXT
    // comes first after bread.txt. The index cut short has four lines, which is no multiple of
    // three, and its TEA.TXT must still stand where it was.
    const std::vector<Case> cases = {
        {"records kept as written, new ones behind them, a vanished one dropped",
         {"bread.txt", "BREAD SOURDOUGH STARTER", "My own bread", "GONE.TXT", "GONE", "Gone away"},
         {"DB/KITCHEN"},
         0,
         {"dropped GONE.TXT (Gone away): the file is gone",
          (fs::path("DB/KITCHEN") / "ZORVA.IDX").string() + ": 6 records (1 kept, 0 renewed, 5 new, 1 dropped)"},
         mine + "JAM\\PLUM.TXT\r\n"},
        {"empty lines at the end of the old index do not matter",
         {"bread.txt", "BREAD SOURDOUGH STARTER", "My own bread", "", ""},
         {"DB/KITCHEN"},
         0,
         {},
         mine + "JAM\\PLUM.TXT\r\n"},
        {"a dry run writes nothing",
         {},
         {"--dry-run", "DB/KITCHEN"},
         0,
         {"BREAD.TXT", "Bread without a machine", "JAM\\PLUM.TXT"},
         ""},
        {"an index cut short is left alone",
         {"bread.txt", "BREAD SOURDOUGH STARTER", "My own bread", "TEA.TXT"},
         {"DB/KITCHEN"},
         1,
         {},
         mine + "TEA.TXT\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one kitchen. Without this the dry run would find the index of the case
        // before it, and the check that no index exists would fail.
        fs::remove(kitchen() / "ZORVA.IDX");
        // A case without existing lines starts with no index at all, not with an empty one.
        if (!c.existing.empty()) writeDosFile(kitchen() / "ZORVA.IDX", c.existing);
        const ToolRun run = runTool(indexProgram, c.arguments, root());
        EXPECT_EQ(run.status, c.status) << run.output << run.errors;
        const auto printed = outputLines(run.output);
        for (const auto& line : c.output) {
            EXPECT_NE(std::find(printed.begin(), printed.end(), line), printed.end()) << line << " not in\n" << run.output;
        }
        if (c.firstRecords.empty()) {
            EXPECT_FALSE(fs::exists(kitchen() / "ZORVA.IDX"));
        } else {
            EXPECT_TRUE(index().starts_with(c.firstRecords)) << index();
            // The search minds capitals: the kept "bread.txt" does not match, so a hit would be a
            // second record for the same file.
            EXPECT_EQ(index().find("BREAD.TXT"), std::string::npos) << "bread.txt is BREAD.TXT: one record";
        }
    }
}

// Whatever the folder holds, the tool ends with its status and names every
// file it leaves out; the index it writes names nothing outside the folder,
// and zorva-check accepts it.
TEST_F(ZorvaIndex, AnyFolderGivesAnIndexZorvaCheckAcceptsAndEveryFileLeftOutIsNamed) {
    // A second temporary directory beside the installation, so a link to it really leaves the
    // database folder.
    TempDir outside;
    writeDosFile(outside.path() / "secret.txt", {"SECRET", "A secret", "Not for callers."});
    // mkfifo fails when the name is taken, and SOUPS/FILES.BBS is, so the old file goes first. A
    // failed ASSERT returns from this lambda only; the test itself goes on and is marked as
    // failed. Opening a FIFO that has no writer would block a plain read, which is why the tool
    // has to look at the kind of file first.
    const auto fifo = [](const fs::path& file) {
        fs::remove(file);
        ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0) << file;
    };
    const auto text = [](const fs::path& file) { writeDosFile(file, {"ODD", "An odd name", "Odd names, odd files."}); };
    // make changes a kitchen that has just been written; the other members say what the run must
    // print and which record must be there in spite of the change. An empty record asks for none
    // in particular.
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::vector<std::string> output;  // among the lines printed
        std::string record;               // a record's file line the index must hold, if any
    };
    const std::vector<Case> cases = {
        {"a loop of symbolic links",
         [](const fs::path& db) {
             // Each link names the other, so following either of them never reaches a file.
             fs::create_symlink("LOOP2", db / "LOOP1");
             fs::create_symlink("LOOP1", db / "LOOP2");
         },
         {"left out LOOP1: a symbolic link in a loop", "left out LOOP2: a symbolic link in a loop"}, ""},
        {"a link back to the folder itself", [](const fs::path& db) { fs::create_directory_symlink(".", db / "AGAIN"); },
         {"left out AGAIN: a link to a folder that is indexed already"}, ""},
        {"a link to a folder named before the folder",
         [](const fs::path& db) { fs::create_directory_symlink("SOUPS", db / "BOWLS"); },
         {"left out BOWLS: a link to a folder that is indexed already"}, "SOUPS\\LEEK.TXT"},
        {"a link that leaves the folder",
         [&](const fs::path& db) { fs::create_symlink(outside.path() / "secret.txt", db / "SECRET.TXT"); },
         {"left out SECRET.TXT: a symbolic link to " + (outside.path() / "secret.txt").string() +
          ", outside the database directory"},
         ""},
        {"a link inside the folder, recorded by its own name",
         [&](const fs::path& db) {
             // The real text lies in a hidden folder, which is left out, so the link is the only
             // name under which it can be recorded. ALSO.TXT points to a text that has its own
             // record and would be a duplicate.
             text(db / ".store/ONLY.TXT");
             fs::create_symlink(".store/ONLY.TXT", db / "ONLY.TXT");
             fs::create_symlink("BREAD.TXT", db / "ALSO.TXT");
         },
         {"left out .store: a hidden name (it begins with a dot)", "left out ALSO.TXT: the same file as BREAD.TXT"},
         "ONLY.TXT"},
        {"a FIFO FILES.BBS", [&](const fs::path& db) { fifo(db / "SOUPS/FILES.BBS"); },
         {"left out SOUPS\\FILES.BBS: a FIFO, not a file; its descriptions are not read"}, "SOUPS\\LEEK.TXT"},
        {"DESCRIPT.ION linked to /dev/zero",
         [](const fs::path& db) {
             // The link cannot be made while the real file has the name. /dev/zero never ends, so
             // a tool that read it to the end would not return; BREAD.TXT must still get its
             // record without its description.
             fs::remove(db / "DESCRIPT.ION");
             fs::create_symlink("/dev/zero", db / "DESCRIPT.ION");
         },
         {"left out DESCRIPT.ION: a symbolic link to /dev/zero, outside the database directory; its descriptions are "
          "not read"},
         "BREAD.TXT"},
        {"a FIFO among the texts", [&](const fs::path& db) { fifo(db / "PIPE.TXT"); },
         {"left out PIPE.TXT: a FIFO, not a file"}, "TEA.TXT"},
        {"names the door cannot be given",
         [&](const fs::path& db) {
             // CR and LF would break a record into more lines than three, and a backslash would be
             // taken for a folder. The messages show control characters as \x0D, \x0A and \x09, so
             // that each stays on one line of output.
             for (const char* name : {"CR\rNAME.TXT", "LF\nNAME.TXT", "BACK\\SLASH.TXT", "TAB\tNAME.TXT", "C:DRIVE.TXT"}) {
                 text(db / name);
             }
             // The counterpart to C:DRIVE.TXT: here the colon is second in the file's own name,
             // but the recorded path begins with JAM, not with a drive, so the text is accepted.
             text(db / "JAM/X:FINE.TXT");
         },
         {"left out BACK\\SLASH.TXT: its name holds a backslash, which the door takes for the end of a folder's name",
          "left out C:DRIVE.TXT: its name begins like a drive (C:)",
          "left out CR\\x0DNAME.TXT: its name holds a CR, which ends a line of the index",
          "left out LF\\x0ANAME.TXT: its name holds an LF, which ends a line of the index",
          "left out TAB\\x09NAME.TXT: its name holds a tab, which the door cannot show"},
         "JAM\\X:FINE.TXT"},
        {"a binary file and an empty one", [](const fs::path& db) { writeFile(db / "EMPTY.TXT", ""); },
         {"left out EMPTY.TXT: it is empty",
          "left out PHOTO.BIN: not a text (it holds NUL bytes); a record written by hand offers it for download"},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from a clean kitchen, with the index of the last one gone too.
        // remove_all deletes a symbolic link and not what it points to, so the text outside
        // survives.
        fs::remove_all(kitchen());
        writeKitchen(kitchen());
        c.make(kitchen());
        // With --verbose every file left out is named on a line of its own; without it, files of
        // one kind may be summed up and the lines expected here would be missing.
        const ToolRun run = runTool(indexProgram, {"--verbose", "DB/KITCHEN"}, root());
        EXPECT_EQ(run.status, 0) << run.output << run.errors;
        const auto printed = outputLines(run.output);
        for (const auto& line : c.output) {
            EXPECT_NE(std::find(printed.begin(), printed.end(), line), printed.end()) << line << " not in\n" << run.output;
        }
        const auto built = records(index());
        // None of the cases takes away one of the six texts, so fewer records would mean that an
        // odd name or link cost an innocent file its place.
        EXPECT_GE(built.size(), 6U) << index();
        for (const auto& record : built) {
            // Neither a path that climbs out of the folder nor the link to the secret text may be
            // offered to callers. rfind with position 0 matches only at the beginning of the name.
            EXPECT_EQ(record.file.find(".."), std::string::npos) << record.file;
            EXPECT_NE(record.file.rfind("SECRET", 0), 0U) << record.file;
        }
        if (!c.record.empty()) {
            EXPECT_TRUE(std::any_of(built.begin(), built.end(), [&](const Record& r) { return r.file == c.record; }))
                << c.record << " not in\n" << index();
        }
        const ToolRun check = runTool(checkProgram, {}, root());
        EXPECT_EQ(check.output, "0 errors, 0 warnings\n");
    }
}

// A file of hundreds of megabytes that begins like a text is indexed from
// its head, in memory far below the file's size (a few megabytes; more
// under the sanitizers).
TEST_F(ZorvaIndex, AHugeTextIsReadOnlyByItsHead) {
    // The second line is the title to be found. Filling the text up to 1 MB keeps the first 256 KB
    // free of the zero bytes that resize_file adds behind it; with NUL bytes in the head the file
    // would count as binary.
    std::string text = "BIG\r\nThe big almanac\r\n";
    while (text.size() < 1024 * 1024) text += "Almanac entries for the harvest, the weather and the tides.\r\n";
    writeFile(kitchen() / "BIG.TXT", text);
    // 400 shifted left by 20 bits is 400 times 1,048,576 bytes, the "400 MB" of the note.
    constexpr std::uintmax_t size = 400ULL << 20;
    fs::resize_file(kitchen() / "BIG.TXT", size);  // sparse: it costs the disk nothing
    const ToolRun run = runTool(indexProgram, {"DB/KITCHEN"}, root());
    ASSERT_EQ(run.status, 0) << run.output << run.errors;
    EXPECT_NE(run.output.find("note: BIG.TXT: 400 MB; its keywords come from its first 256 KB\n"), std::string::npos)
        << run.output;
    const auto built = records(index());
    ASSERT_FALSE(built.empty());
    // BIG.TXT sorts before BREAD.TXT, so its record is the first of the index.
    EXPECT_EQ(built[0].file, "BIG.TXT");
    EXPECT_EQ(built[0].title, "The big almanac");
    EXPECT_NE(built[0].keywords.find("ALMANAC"), std::string::npos) << built[0].keywords;
    // RUSAGE_CHILDREN gives the peak of the largest child waited for so far, so tools run earlier
    // by the same process count as well. On Linux the figure is in KB: the limit is 96 MB, far
    // below the 400 MB a tool holding the whole file would need.
    struct rusage usage {};
    ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 96 * 1024) << "peak memory of the tool in KB";
}

// A text written in UTF-8 gets its title and keywords in CP437, the
// keywords in the capitals of the code page.
TEST_F(ZorvaIndex, AUtf8TextIsIndexedInCp437Capitals) {
    // The literals are broken after some escapes because a hexadecimal escape takes in every hex
    // digit that follows: in \xA4 before "chst" the c would become part of the number.
    writeFile(kitchen() / "HERBS.TXT",
              "HERBS\nGem\xC3\xBCse und Kr\xC3\xA4uter\n\xE2\x80\x9E" "Die d\xC3\xBCnne Petersilie\xE2\x80\x9C "
              "w\xC3\xA4" "chst \xC3\xBC" "ber dem Beet.\n");
    const ToolRun run = runTool(indexProgram, {"DB/KITCHEN"}, root());
    ASSERT_EQ(run.status, 0) << run.output << run.errors;
    EXPECT_NE(run.output.find("1 text is UTF-8 and 1 has LF line ends: callers see it right; a download sends it as "
                              "it is\n"),
              std::string::npos)
        << run.output;
    const auto built = records(index());
    const auto herbs = std::find_if(built.begin(), built.end(), [](const Record& r) { return r.file == "HERBS.TXT"; });
    ASSERT_NE(herbs, built.end()) << index();
    // In CP437 \x81 is the small u with two dots and \x84 the small a; their capitals in the
    // keywords below are \x9A and \x8E.
    EXPECT_EQ(herbs->title, "Gem\x81se und Kr\x84uter");
    // Blanks around the line and around the keyword make the search match whole words, the first
    // and the last of the line included.
    for (const char* keyword : {"GEM\x9ASE", "KR\x8EUTER", "D\x9ANNE", "PETERSILIE", "W\x8E" "CHST"}) {
        EXPECT_NE((" " + herbs->keywords + " ").find(std::string(" ") + keyword + " "), std::string::npos)
            << keyword << " not in " << herbs->keywords;
    }
    EXPECT_EQ((" " + herbs->keywords + " ").find(" \x9A" "BER "), std::string::npos) << "a stop word: " << herbs->keywords;
    // zorva-check converts the text, and leaves its line ends.
    ASSERT_EQ(runTool(checkProgram, {"--fix"}, root()).status, 0);
    // The bytes are now those of CP437, while the lines still end in a bare LF.
    EXPECT_TRUE(readFile(kitchen() / "HERBS.TXT").starts_with("HERBS\nGem\x81se und Kr\x84uter\n"));
}

// A title is what a caller recognises: the heading line when it says
// something, else the first line that does; of a manual page rendered as
// text, its NAME line; runs of blanks made one. A description names a file
// whose Linux name is UTF-8 whether the description file is UTF-8 or CP437.
TEST_F(ZorvaIndex, TitlesAreTheFirstMeaningfulLineOrAManualPagesNameLine) {
    const std::string eightySpaces(30, ' ');
    // Each case has a folder of its own, so its DESCRIPT.ION describes no other case's file and
    // one run can index them all. As in the kitchen's texts, the heading is the second line; where
    // that is only underlining or box drawing, the first line must be taken. In the last case
    // GR\x9AN.TXT has to meet a UTF-8 name on the disk, across both the encoding and the capitals.
    const struct {
        const char* name;
        std::string file;  // in the kitchen, a folder of its own
        std::string bytes;
        std::string description;  // the folder's DESCRIPT.ION, or empty
        std::string title;
    } cases[] = {
        {"a manual page rendered with man -P cat", "MAN/open.2.txt",
         "open(2)" + eightySpaces + "System Calls Manual" + eightySpaces + "open(2)\n\nNAME\n"
         "       open, openat, creat - open and possibly create a file\n\nLIBRARY\n       Standard C library\n",
         "", "open, openat, creat - open and possibly create a file"},
        {"a NAME over two lines", "MAN2/git-commit.1.txt",
         "GIT-COMMIT(1)      Git Manual      GIT-COMMIT(1)\n\nNAME\n       git-commit - Record changes\n"
         "       to the repository\n\nSYNOPSIS\n",
         "", "git-commit - Record changes to the repository"},
        {"a README underlined", "README/NOTES", "Kitchen notes\n=============\n\nSalt early.\n", "", "Kitchen notes"},
        {"the heading with runs of blanks", "BLANKS/ALMANAC.TXT", "ALMANAC\r\n   The    big\talmanac   \r\ntext\r\n", "",
         "The big almanac"},
        {"a heading of box drawing", "BOX/BOX.TXT", "A boxed text\r\n\xC9\xCD\xCD\xCD\xBB\r\ninside\r\n", "",
         "A boxed text"},
        {"a heading in CP437 letters", "CP437/GRUEN.TXT", "GRUEN\r\nGr\x81ne Bohnen\r\n", "", "Gr\x81ne Bohnen"},
        {"a quoted UTF-8 name in a UTF-8 DESCRIPT.ION", "DESC8/Einkaufsliste f\xC3\xBCr das Fest \xE2\x80\x93 endg\xC3\xBCltig.txt",
         "\r\nList\r\neggs\r\n",
         "\"Einkaufsliste f\xC3\xBCr das Fest \xE2\x80\x93 endg\xC3\xBCltig.txt\" Die Liste f\xC3\xBCrs Fest\r\n",
         "Die Liste f\x81rs Fest"},
        {"a UTF-8 name in a CP437 DESCRIPT.ION, in other capitals", "DESC437/Gr\xC3\xBCn.txt", "\r\nG\r\nbeans\r\n",
         "GR\x9AN.TXT Gr\x81ne Bohnen aus dem Garten\r\n", "Gr\x81ne Bohnen aus dem Garten"},
    };
    for (const auto& c : cases) {
        writeFile(kitchen() / c.file, c.bytes);
        // The description file belongs beside the text it describes, not at the top of the
        // kitchen.
        if (!c.description.empty()) writeFile((kitchen() / c.file).parent_path() / "DESCRIPT.ION", c.description);
    }
    const ToolRun run = runTool(indexProgram, {"DB/KITCHEN"}, root());
    ASSERT_EQ(run.status, 0) << run.output << run.errors;
    const auto built = records(index());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = c.file;
        // Index records separate folders with a backslash, while the cases give the paths as Linux
        // does.
        std::replace(name.begin(), name.end(), '/', '\\');
        const auto found = std::find_if(built.begin(), built.end(), [&](const Record& r) { return r.file == name; });
        ASSERT_NE(found, built.end()) << index();
        EXPECT_EQ(found->title, c.title);
    }
}

// The notes of many texts are summed up by kind, so a folder of Linux texts
// is told in a line; --verbose names every file.
TEST_F(ZorvaIndex, NotesOfOneKindAreSummedUp) {
    // Fifteen texts that are both UTF-8 and ended by LF, and fifteen files with a NUL byte. The
    // kitchen's own texts are plain ASCII with CR LF, so they add nothing to either note.
    for (int n = 1; n <= 15; ++n) {
        writeFile(kitchen() / "LINUX" / ("T" + std::to_string(n) + ".TXT"), "\nGr\xC3\xBC\xC3\x9F" "e\nText " + std::to_string(n) + "\n");
        writeFile(kitchen() / "LINUX" / ("B" + std::to_string(n) + ".BIN"), std::string("\0\1", 2));
    }
    ToolRun run = runTool(indexProgram, {"DB/KITCHEN"}, root());
    ASSERT_EQ(run.status, 0) << run.output << run.errors;
    // The whole output is compared, so an extra line fails as well. The 16 files left out are the
    // fifteen .BIN files and PHOTO.BIN; the 21 records are the kitchen's six and the fifteen new
    // texts.
    EXPECT_EQ(outputLines(run.output),
              (std::vector<std::string>{
                  "left out 16 files that are not texts (they hold NUL bytes); a record written by hand offers one "
                  "for download",
                  "15 texts are UTF-8 and 15 have LF line ends: callers see them right; downloads send them as they are",
                  "(zorva-index --verbose names every file)",
                  "DB/KITCHEN/ZORVA.IDX: 21 records (0 kept, 0 renewed, 21 new, 0 dropped)",
              }));
    // Lets the second run start without an index, as the first did, instead of updating the
    // records just written.
    fs::remove(kitchen() / "ZORVA.IDX");
    run = runTool(indexProgram, {"--verbose", "DB/KITCHEN"}, root());
    const auto printed = outputLines(run.output);
    for (const std::string line : {"left out LINUX\\B7.BIN: not a text (it holds NUL bytes); a record written by hand "
                                   "offers it for download",
                                   "note: LINUX\\T7.TXT is written in UTF-8: callers see it in CP437, and a download "
                                   "sends it as it is",
                                   "note: LINUX\\T7.TXT has LF line ends: callers see it right, and a download sends it "
                                   "as it is"}) {
        EXPECT_NE(std::find(printed.begin(), printed.end(), line), printed.end()) << line << " not in\n" << run.output;
    }
    // 47 lines: 16 for files left out, 30 for the two notes on each of fifteen texts, and one for
    // the index.
    EXPECT_EQ(printed.size(), 16U + 30U + 1U);
}

// The heads of many files are read a few at a time, side by side: each
// record still gets its own file's title and words, in the files' order,
// and each file left out is named in that order too.
TEST_F(ZorvaIndex, ManyFilesGetTheirOwnRecordsInTheirOrder) {
    // The kitchen's files would stand among the numbered ones and upset the counts.
    fs::remove_all(kitchen());
    std::vector<std::string> binary;
    // Every third file is binary: 150 of the 450, which leaves 300 texts, just as many as an index
    // may hold. The three digits make the order of the names that of the numbers.
    for (int n = 0; n < 450; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "F%03d", n);
        if (n % 3 == 2) {
            // The one NUL is added with its length, and the name behind it makes the bytes of each
            // file different.
            writeFile(kitchen() / (std::string(name) + ".BIN"), std::string("\0", 1) + name);
            binary.push_back("left out " + std::string(name) + ".BIN: not a text (it holds NUL bytes); a record "
                             "written by hand offers it for download");
        } else {
            // Title and keyword both carry the file's number, so a record that got the words of a
            // neighbour read at the same time is found out.
            writeDosFile(kitchen() / (std::string(name) + ".TXT"), {"", std::string("Title ") + name, std::string("WORD") + name});
        }
    }
    const ToolRun run = runTool(indexProgram, {"--verbose", "DB/KITCHEN"}, root());
    ASSERT_EQ(run.status, 0) << run.output << run.errors;
    const auto printed = outputLines(run.output);
    std::vector<std::string> leftOut;
    for (const auto& line : printed) {
        if (line.starts_with("left out ")) leftOut.push_back(line);
    }
    // Comparing the whole lists checks the order too, and that no file is named twice or missing.
    EXPECT_EQ(leftOut, binary);
    const auto built = records(index());
    ASSERT_EQ(built.size(), 450U - binary.size());
    // Counts the records only: the loop runs over all file numbers and skips the binary ones, so
    // at falls behind n. The third text, F003, is at 2.
    std::size_t at = 0;
    for (int n = 0; n < 450; ++n) {
        if (n % 3 == 2) continue;
        char name[16];
        std::snprintf(name, sizeof name, "F%03d", n);
        SCOPED_TRACE(name);
        EXPECT_EQ(built[at].file, std::string(name) + ".TXT");
        EXPECT_EQ(built[at].title, std::string("Title ") + name);
        EXPECT_NE(built[at].keywords.find(std::string("WORD") + name), std::string::npos) << built[at].keywords;
        ++at;
    }
}

// A record of a file changed since the index was written is named, and made
// anew when the sysop asks; the sysop's records of unchanged files stay as
// written either way.
TEST_F(ZorvaIndex, RecordsOfChangedFilesAreNamedAndMadeAnewOnRequest) {
    const std::vector<std::string> sysops = {"BREAD.TXT", "BREAD D\xC3\x9CNN", "Stale title",
                                             "TEA.TXT",   "MY TEA",           "My own tea"};
    // Three ages are set: the index is an hour old, five of the texts two hours, and BREAD.TXT
    // keeps the time at which SetUp wrote it. Only that one is newer than the index.
    const auto before = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // The date is set after the writing, since writing makes the file new. Both runs need this,
    // because the first one replaces the index and its date.
    const auto writeIndex = [&] {
        writeDosFile(kitchen() / "ZORVA.IDX", sysops);
        fs::last_write_time(kitchen() / "ZORVA.IDX", before);
    };
    // Without older dates these texts, written by SetUp moments ago, would all count as changed,
    // TEA.TXT and its record among them.
    for (const char* name : {"TEA.TXT", "saffron rice.txt", "SOUPS/LEEK.TXT", "SOUPS/ONION.TXT", "JAM/PLUM.TXT"}) {
        fs::last_write_time(kitchen() / name, before - std::chrono::hours(1));
    }
    // BREAD.TXT was edited after the index was written.
    writeIndex();
    const std::string saved = index();
    const ToolRun kept = runTool(indexProgram, {"DB/KITCHEN"}, root());
    ASSERT_EQ(kept.status, 0) << kept.output << kept.errors;
    // Being told that a file changed must not alter its record: the old index stands at the front
    // byte for byte, and the four new records follow it.
    EXPECT_TRUE(index().starts_with(saved)) << index();
    const auto told = outputLines(kept.output);
    for (const std::string line : {"note: 1 record is kept as written of files changed since the index was written "
                                   "(BREAD.TXT); zorva-index --renew makes their keywords and titles anew",
                                   "DB/KITCHEN/ZORVA.IDX: 6 records (2 kept, 0 renewed, 4 new, 0 dropped)"}) {
        EXPECT_NE(std::find(told.begin(), told.end(), line), told.end()) << line << " not in\n" << kept.output;
    }

    writeIndex();
    const ToolRun run = runTool(indexProgram, {"--renew", "DB/KITCHEN"}, root());
    ASSERT_EQ(run.status, 0) << run.output << run.errors;
    const auto renewed = outputLines(run.output);
    for (const std::string line : {"renewed BREAD.TXT (Bread without a machine): it changed since the index was written",
                                   "DB/KITCHEN/ZORVA.IDX: 6 records (1 kept, 1 renewed, 4 new, 0 dropped)"}) {
        EXPECT_NE(std::find(renewed.begin(), renewed.end(), line), renewed.end()) << line << " not in\n" << run.output;
    }
    const auto built = records(index());
    ASSERT_GE(built.size(), 2U);
    // The renewed record keeps its place ahead of the others and takes its title from DESCRIPT.ION
    // again. The sysop's own keyword must be gone, so the keywords are replaced and not added to.
    EXPECT_EQ(built[0].file, "BREAD.TXT");
    EXPECT_EQ(built[0].title, "Bread without a machine");
    EXPECT_NE(built[0].keywords.find("YEAST"), std::string::npos) << built[0].keywords;
    EXPECT_EQ(built[0].keywords.find("D\xC3\x9CNN"), std::string::npos) << built[0].keywords;
    EXPECT_EQ(built[1].file, "TEA.TXT");
    // TEA.TXT is older than the index, so --renew leaves the sysop's words and title alone.
    EXPECT_EQ(built[1].keywords, "MY TEA");
    EXPECT_EQ(built[1].title, "My own tea");
}

TEST_F(ZorvaIndex, RefusesMoreThan300RecordsAndWritesNothing) {
    // With the kitchen's six texts this makes 301, one more than an index may hold.
    for (int n = 0; n < 295; ++n) writeDosFile(kitchen() / "MANY" / ("N" + std::to_string(n) + ".TXT"), {"N", "Note"});
    const ToolRun run = runTool(indexProgram, {"DB/KITCHEN"}, root());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.errors.find("holds 301 text files"), std::string::npos) << run.errors;
    // There was no index before the run, so none may exist after it, not even one with the first
    // 300 records.
    EXPECT_FALSE(fs::exists(kitchen() / "ZORVA.IDX"));
}

// The index a dry run shows is its result: one that cannot reach the
// standard output is told, and fails; a real run's index is written all
// the same, and only its report is told lost.
TEST_F(ZorvaIndex, OutputThatCannotBeWrittenIsTold) {
    const std::string lost =
        "zorva-index: what was meant for the standard output could not be written: No space left on device\n";
    // The last argument takes the place of the standard output. Linux lets /dev/full be opened but
    // fails each write with "No space left on device", the reason the message must give.
    const ToolRun dryRun = runTool(indexProgram, {"--dry-run", "DB/KITCHEN"}, root(), "/dev/full");
    EXPECT_EQ(dryRun.status, 1);
    EXPECT_EQ(dryRun.errors, lost);
    const ToolRun run = runTool(indexProgram, {"DB/KITCHEN"}, root(), "/dev/full");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, lost);
    // The record is on the disk although the report about it was lost, which is why the run counts
    // as a success.
    EXPECT_NE(index().find("JAM\\PLUM.TXT\r\n"), std::string::npos);
}

TEST_F(ZorvaIndex, SaysWhichBaseLineTheLanguageFilesNeed) {
    // Writes the installation again without BASE lines, over the one from SetUp.
    writeSoundInstallation(root(), {});
    // The folder is given by its absolute path and the tool runs elsewhere, so it has to find the
    // language files from the folder itself. The line it proposes still names the folder relative
    // to the installation, with a backslash.
    const ToolRun run = runTool(indexProgram, {kitchen().string()}, fs::temp_directory_path());
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.output.find("The database is in no BASE line of ENGLISH.CMD yet; add\n  BASE DB\\KITCHEN KITCHEN\n"),
              std::string::npos)
        << run.output;
}

// The door, in local mode on a terminal, searches the built index.
TEST_F(ZorvaIndex, TheDoorFindsWhatWasIndexed) {
    ASSERT_EQ(runTool(indexProgram, {"DB/KITCHEN"}, root()).status, 0);
    PseudoTerminal pty;
    Fd console = pty.openSlave();
    Caller caller(pty.takeMaster());
    Launch launch;
    launch.program = ZORVA_BINARY;
    launch.directory = root();
    // The terminal serves as both input and output of the door, and descriptor 0 is also its
    // controlling terminal.
    launch.descriptors = {{console.get(), 0}, {console.get(), 1}};
    launch.controllingTerminal = 0;
    // Settings with the prefix ZORVA_ in the environment of whoever runs the tests could change
    // what the door does, so each is unset for it; the name is what stands before the equals sign.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        if (variable.rfind("ZORVA_", 0) == 0) launch.unset.push_back(variable.substr(0, variable.find('=')));
    }
    Process door(launch);
    const std::string keywordPrompt = "Keyword, [Q]uit, [!]Bye? ";
    const std::string listPrompt = "1....1, [P]revious, [N]ext, [Q]uit, [!]Bye? ";
    // Every key is sent only once its prompt has appeared, so a dialogue that goes wrong fails at
    // the step where it did.
    ASSERT_TRUE(caller.expect("Press any key"));
    caller.send(" ");
    ASSERT_TRUE(caller.expect("[+]Databases, [@]ANSI? "));
    caller.send("+\r");
    ASSERT_TRUE(caller.expect("1....1, [Q]uit? "));
    caller.send("1\r");
    ASSERT_TRUE(caller.expect(keywordPrompt));
    // Typed in small letters, the word must find the keyword that the index holds in capitals.
    caller.send("saffron\r");
    ASSERT_TRUE(caller.expect(" 1  Saffron rice for a feast"));
    ASSERT_TRUE(caller.expect(listPrompt));
    caller.send("1\r");
    ASSERT_TRUE(caller.expect("==> saffron rice.txt"));
    // The list showed the title from the index, "Saffron rice for a feast"; the opened text shows
    // its own heading, so both sources are seen to be read.
    ASSERT_TRUE(caller.expect("==> Saffron rice"));
    ASSERT_TRUE(caller.expect("A pinch of saffron turns plain rice golden."));
    caller.send("q\r");
    ASSERT_TRUE(caller.expect(listPrompt));
    caller.send("q\r");
    // A word of a continuation line of FILES.BBS.
    ASSERT_TRUE(caller.expect(keywordPrompt));
    caller.send("creamy\r");
    ASSERT_TRUE(caller.expect(" 1  Leek and potato soup"));
    ASSERT_TRUE(caller.expect(listPrompt));
    caller.send("!\r");
    ASSERT_TRUE(caller.expect("Goodbye."));
    // While waiting, the caller goes on reading what the door writes; a full terminal buffer would
    // otherwise block the door before it could exit.
    EXPECT_EQ(door.waitForExit(patience, [&] { caller.drain(); }), std::optional<int>(0));
}

}  // namespace
}  // namespace zorva::testing::tools
