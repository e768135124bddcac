// zorva-check on a small installation: sound, then with one mistake of each
// kind a sysop makes, each with the line it must report and the exit status.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/language_words.h"
#include "support/pty_caller.h"
#include "tools/tool_run.h"

namespace zorva::testing::tools {
namespace {

namespace fs = std::filesystem;

// The tests start this program through runTool and judge it by its output, its standard error and
// its exit status. The statuses they expect are 0 when nothing worse than a warning is found, 1
// when the report holds an error, and 2 when there is no installation to check or the report
// cannot be written.
const fs::path checkProgram = ZORVA_CHECK_BINARY;

// A sound installation: every file there, every line end CR LF.
void writeInstallation(const fs::path& root) {
    writeSoundInstallation(root, {"BASE DB\\BOOKS Books and reading"});
    writeDosFile(root / "DB/BOOKS/ZORVA.IDX", {"SHELF\\NOVEL.TXT", "BOOK NOVEL", "A novel", "POEMS.TXT", "BOOK POEM",
                                               "Poems", "DATA.BIN", "BOOK DATA", "A file to download"});
    writeDosFile(root / "DB/BOOKS/SHELF/NOVEL.TXT", {"NOVEL", "A novel", "It was a dark night."});
    writeDosFile(root / "DB/BOOKS/POEMS.TXT", {"POEMS", "Poems", "Roses are red."});
    // A binary item: its LF and zero bytes are nobody's business.
    writeFile(root / "DB/BOOKS/DATA.BIN", std::string("PK\x03\x04\n\0\0\n", 8));
}

std::string readText(const fs::path& file) { return readFile(file); }

void replaceIn(const fs::path& file, const std::string& from, const std::string& to) {
    std::string text = readText(file);
    const auto at = text.find(from);
    // A text that is not found is a failure of the test, or else the installation would stay sound
    // and the missing report would be blamed on the check. The assertion leaves this function
    // alone, not its caller, and leaves the file unchanged.
    ASSERT_NE(at, std::string::npos) << from << " not in " << file;
    text.replace(at, from.size(), to);
    writeFile(file, text);
}

void toLf(const fs::path& file) {
    std::string text = readText(file);
    std::string out;
    for (const char c : text) {
        // Every CR is dropped, not just one before an LF, so this suits texts whose CRs all belong
        // to line ends.
        if (c != '\r') out.push_back(c);
    }
    writeFile(file, out);
}

// The bytes go directly behind the last byte of the file, with no line end put between. This
// starts a new line because the installation's texts end in CR LF; the caller brings the line end
// of what it adds, and a bare "\r\n" makes an empty last line.
void append(const fs::path& file, const std::string& bytes) { writeFile(file, readText(file) + bytes); }

// One entry of the table: `make` spoils a sound installation whose root it is given, and `report`
// is compared with a whole output line, so its wording, file and line number all count. The status
// is 1 where the report is an error and 0 where it is a warning or a note.
struct Mistake {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::string report;  // the line zorva-check must print
    int status;
};

// Builds the table for EachMistakeIsReportedWithItsFileAndLine. An entry needs a change to the
// files that yields its report, counted in lines of the files as writeInstallation leaves them; it
// may yield further reports too, since the test looks for the one line among all that were
// printed.
std::vector<Mistake> mistakes() {
    // Reports spell paths with backslashes from the installation's root, while the lambdas reach
    // the same files with the host's slashes. The string is copied into each report that uses it,
    // so nothing refers to this local once the table is returned.
    const std::string idx = "DB\\BOOKS\\ZORVA.IDX";
    return {
        {"an empty line at the end of the index", [](const fs::path& r) { append(r / "DB/BOOKS/ZORVA.IDX", "\r\n"); },
         idx + ":10: error: an empty last line: the door takes it for a record and cannot open the database "
               "\u2014 run zorva-check --fix, or delete them",
         1},
        {"an index of 8 lines",
         [](const fs::path& r) { replaceIn(r / "DB/BOOKS/ZORVA.IDX", "BOOK DATA\r\n", ""); },
         idx + ":7: error: 8 lines, not a multiple of 3: the last record is cut short and the door cannot open "
               "the database \u2014 give every record its three lines: the item's file, its keywords, its title",
         1},
        {"no ZORVA.IDX", [](const fs::path& r) { fs::remove(r / "DB/BOOKS/ZORVA.IDX"); },
         "DB\\BOOKS: error: no index, neither a full-text index (ZORVA.FTX) nor a ZORVA.IDX: callers are told the "
         "database cannot be opened \u2014 run zorva-index --full-text on the directory, or zorva-index for a classic "
         "database",
         1},
        {"a header line on top of the index",
         [](const fs::path& r) {
             // Three header lines, not one, keep the index at a multiple of 3 (12 lines), so that
             // the records behind them stay whole and the header itself is what is wrong.
             writeFile(r / "DB/BOOKS/ZORVA.IDX", "FILE\r\nKEYWORDS\r\nTITLE\r\n" + readText(r / "DB/BOOKS/ZORVA.IDX"));
         },
         idx + ":1: error: a header line: the door shows it as a match \u2014 delete these three lines", 1},
        {"an item with a line the door refuses",
         [](const fs::path& r) { replaceIn(r / "DB/BOOKS/POEMS.TXT", "Roses are red.", std::string(40000, 'x')); },
         "DB\\BOOKS\\POEMS.TXT:3: error: a line of 40000 characters, over the 32767 the door reads: callers who pick "
         "it are told nothing was found \u2014 break the line",
         1},
        {"a help file with a line the door refuses, behind zero bytes that it drops",
         [](const fs::path& r) {
             // HELP.TXT has three lines, "short" becomes the fourth and the long one the fifth.
             // Its two runs of 16384 letters make 32768 characters, one over the limit of 32767;
             // the 100 zero bytes between them must not be counted, or the report would say 32868.
             append(r / "HELP.TXT", "short\r\n" + std::string(16384, 'y') + std::string(100, '\0') +
                                        std::string(16384, 'y') + "\r\n");
         },
         "HELP.TXT:5: error: a line of 32768 characters, over the 32767 the door reads: callers asking for help are "
         "told nothing was found \u2014 break the line",
         1},
        {"an item in UTF-8",
         [](const fs::path& r) { replaceIn(r / "DB/BOOKS/POEMS.TXT", "Roses are red.", "D\xC3\xBCnne \xE2\x80\x9ERosen\xE2\x80\x9C"); },
         "DB\\BOOKS\\POEMS.TXT:3: warning: a UTF-8 text: the door shows it in CP437, but a download sends it in "
         "UTF-8 \u2014 run zorva-check --fix to convert it to CP437, or save it as CP437",
         0},
        {"an index with UTF-8 titles",
         [](const fs::path& r) { replaceIn(r / "DB/BOOKS/ZORVA.IDX", "A novel", "Ein R\xC3\xA4tsel"); },
         idx + ":3: error: a UTF-8 text, where the door shows CP437: callers see \u00E4 as \u251C\u00F1, and "
               "keywords with such letters never match what callers type \u2014 run zorva-check --fix to convert it "
               "to CP437, or save it as CP437",
         1},
        {"a language file in UTF-8",
         [](const fs::path& r) { replaceIn(r / "ENGLISH.CMD", "Goodbye.", "Tsch\xC3\xBCss."); },
         "ENGLISH.CMD:13: error: a UTF-8 text, where the door shows CP437: callers see \u00FC as \u251C\u255D "
         "\u2014 run zorva-check --fix to convert it to CP437, or save it as CP437",
         1},
        {"a record naming a missing item file", [](const fs::path& r) { fs::remove(r / "DB/BOOKS/POEMS.TXT"); },
         idx + ":4: error: the item file POEMS.TXT is not there: callers are told nothing was found \u2014 put the "
               "file there, or correct the name, or delete the record",
         1},
        // The door reads every line end; a download sends the file as it is.
        {"an item file with LF line ends", [](const fs::path& r) { toLf(r / "DB/BOOKS/SHELF/NOVEL.TXT"); },
         "DB\\BOOKS\\SHELF\\NOVEL.TXT: note: LF line ends: callers see it right; a download sends it as it is "
         "\u2014 for DOS callers, unix2dos makes it CR LF",
         0},
        {"a line appended in UTF-8 to a CP437 language file",
         [](const fs::path& r) {
             append(r / "ENGLISH.CMD", "BASE DB\\BOOKS B\x81" "cher\r\n");
             append(r / "ENGLISH.CMD", "BASE DB\\BOOKS Deutsche K\xC3\xBC" "che\n");
         },
         "ENGLISH.CMD:27: error: a line in UTF-8 in a CP437 text: callers see \u00FC as \u251C\u255D \u2014 run "
         "zorva-check --fix to convert the lines in UTF-8 to CP437",
         1},
        {"a title in UTF-8 in a CP437 index",
         [](const fs::path& r) {
             replaceIn(r / "DB/BOOKS/ZORVA.IDX", "A novel", "Ein R\x84tsel");
             replaceIn(r / "DB/BOOKS/ZORVA.IDX", "Poems", "Sch\xC3\xB6ne Gedichte");
         },
         idx + ":6: error: a line in UTF-8 in a CP437 text: callers see \u00F6 as \u251C\u2562 \u2014 run "
               "zorva-check --fix to convert the lines in UTF-8 to CP437",
         1},
        {"a line in UTF-8 in a CP437 item",
         [](const fs::path& r) {
             replaceIn(r / "DB/BOOKS/POEMS.TXT", "Roses are red.", "R\x94slein rot.\r\nVeilchen s\xC3\xBC\xC3\x9F.");
         },
         "DB\\BOOKS\\POEMS.TXT:4: warning: a line in UTF-8 in a CP437 text: the door shows it in CP437, but a "
         "download sends it in UTF-8 \u2014 run zorva-check --fix to convert the lines in UTF-8 to CP437",
         0},
        {"an item name that leaves the database",
         [](const fs::path& r) { replaceIn(r / "DB/BOOKS/ZORVA.IDX", "POEMS.TXT", "..\\..\\ZORVA.CFG"); },
         idx + ":4: error: the item ..\\..\\ZORVA.CFG is outside the database directory \u2014 name it relative to "
               "the database directory, and move the file there",
         1},
        {"a 301st record",
         [](const fs::path& r) {
             std::vector<std::string> lines;
             for (int n = 0; n < 301; ++n) lines.insert(lines.end(), {"POEMS.TXT", "POEM", "Poems"});
             writeDosFile(r / "DB/BOOKS/ZORVA.IDX", lines);
         },
         idx + ":901: error: 301 records: the door reads the first 300 and never offers the rest \u2014 split the "
               "database in two",
         1},
        {"a 17th database",
         [](const fs::path& r) {
             std::string lines;
             for (int n = 0; n < 16; ++n) lines += "BASE DB\\BOOKS Books again\r\n";
             append(r / "ENGLISH.CMD", lines);
         },
         "ENGLISH.CMD:41: error: a 17th database: the door offers 16 and drops this BASE line \u2014 take out a "
         "BASE line, or merge two databases",
         1},
        {"a 17th language",
         [](const fs::path& r) {
             std::string lines;
             for (int n = 0; n < 16; ++n) lines += "LANGUAGE ENGLISH\r\n";
             append(r / "ZORVA.CFG", lines);
         },
         "ZORVA.CFG:23: error: a 17th language: the door offers 16 and drops this one \u2014 take out a LANGUAGE line",
         1},
        {"an unknown verb", [](const fs::path& r) { append(r / "ZORVA.CFG", "COLOUR red\r\n"); },
         "ZORVA.CFG:8: warning: Unknown configuration verb: COLOUR: the door ignores the line \u2014 correct the "
         "verb, or make the line a comment with ;",
         0},
        {"a line without a blank", [](const fs::path& r) { replaceIn(r / "ZORVA.CFG", "TIMEOUT 300", "TIMEOUT=300"); },
         "ZORVA.CFG:6: error: a line without a blank between its verb and its value; the door stops reading here "
         "and ends before any caller is served \u2014 write the verb, a blank and the value; begin a comment with ;",
         1},
        {"a BANNER of 82 characters",
         [](const fs::path& r) { replaceIn(r / "ZORVA.CFG", "The Test Archive", std::string(82, 'x')); },
         "ZORVA.CFG:2: error: a BANNER of 82 characters; the door stops reading here and ends before any caller is "
         "served \u2014 shorten it to at most 81 characters",
         1},
        {"no TIMEOUT", [](const fs::path& r) { replaceIn(r / "ZORVA.CFG", "TIMEOUT 300\r\n", ""); },
         "ZORVA.CFG: error: no TIMEOUT line: every session ends at its first prompt \u2014 give the seconds a "
         "caller may stay idle, such as TIMEOUT 300",
         1},
        {"TIMEOUT 0", [](const fs::path& r) { replaceIn(r / "ZORVA.CFG", "TIMEOUT 300", "TIMEOUT 0"); },
         "ZORVA.CFG:6: error: a TIMEOUT of 0 ends every session at its first prompt \u2014 give the seconds a "
         "caller may stay idle, such as TIMEOUT 300",
         1},
        {"a LOGFILE directory that does not exist", [](const fs::path& r) { fs::remove(r / "LOGS"); },
         "ZORVA.CFG:3: error: the directory of the log (LOGS\\ZORVA1.LOG on PORT:1) does not exist \u2014 create "
         "it, or correct LOGFILE",
         1},
        {"no LOGO line", [](const fs::path& r) { replaceIn(r / "ZORVA.CFG", "LOGO LOGO.TXT\r\n", ""); },
         "ZORVA.CFG: error: no LOGO line: every session logs +++ERROR 64 IN LINE 500 and shows AARRGGHH \u2014 add "
         "LOGO with the text file shown when a caller arrives",
         1},
        {"a LOGO that is not there", [](const fs::path& r) { fs::remove(r / "LOGO.TXT"); },
         "ZORVA.CFG:4: error: the logo LOGO.TXT is not there (error 53, no such file) \u2014 create it, or "
         "correct LOGO",
         1},
        {"a DSZPATH that names nothing", [](const fs::path& r) { fs::remove(r / "DRIVERS/DSZ"); },
         "ZORVA.CFG:5: error: the transfer program DRIVERS\\DSZ is not there (error 53, no such file) \u2014 "
         "correct DSZPATH",
         1},
        {"a LANGUAGE without its file", [](const fs::path& r) { fs::remove(r / "ENGLISH.CMD"); },
         "ZORVA.CFG:7: error: LANGUAGE ENGLISH: its file ENGLISH.CMD cannot be read (error 53, no such file) "
         "\u2014 create ENGLISH.CMD beside ZORVA.CFG, or correct the LANGUAGE line",
         1},
        {"a missing message", [](const fs::path& r) { replaceIn(r / "ENGLISH.CMD", "NOTHERE Not available.\r\n", ""); },
         "ENGLISH.CMD: error: no NOTHERE line: the caller is shown nothing in its place \u2014 add NOTHERE and its "
         "message",
         1},
        {"PREV and NEXT on one key", [](const fs::path& r) { replaceIn(r / "ENGLISH.CMD", "NEXT Next", "NEXT Page on"); },
         "ENGLISH.CMD:8: error: NEXT has the key P of PREV: only one of the two can be given \u2014 begin their "
         "texts with different letters",
         1},
        {"MATCH on the key of NEXT", [](const fs::path& r) { append(r / "ENGLISH.CMD", "MATCH Next match\r\n"); },
         "ENGLISH.CMD:26: error: MATCH has the key N of NEXT: only one of the two can be given \u2014 begin their "
         "texts with different letters",
         1},
        {"QUIT on the key of Xmodem", [](const fs::path& r) { replaceIn(r / "ENGLISH.CMD", "QUIT Quit", "QUIT Xit"); },
         "ENGLISH.CMD:9: error: QUIT has the key X of a protocol: in the protocol menu it starts a transfer \u2014 "
         "begin its text with another letter than X, B, Y or Z",
         1},
        {"a short MONTH", [](const fs::path& r) { replaceIn(r / "ENGLISH.CMD", "NovDec", "Nov"); },
         "ENGLISH.CMD:24: error: MONTH has 33 characters; twelve names of three make 36: the last months show short "
         "or empty \u2014 give all twelve names, 3 characters each",
         1},
        {"a BASE directory that does not exist", [](const fs::path& r) { append(r / "ENGLISH.CMD", "BASE DB\\COOK Cooking\r\n"); },
         "ENGLISH.CMD:26: error: the database directory DB\\COOK does not exist \u2014 create it, or correct the "
         "BASE line",
         1},
        {"a HELPFILE that is not there", [](const fs::path& r) { fs::remove(r / "HELP.TXT"); },
         "ENGLISH.CMD:23: error: the help file HELP.TXT is not there (error 53, no such file) \u2014 create it, "
         "or correct HELPFILE",
         1},
    };
}

// A closing LF adds no empty entry, so the size of the result is the number of lines printed and
// its last element is the summary line.
std::vector<std::string> lines(const std::string& text) { return outputLines(text); }

// Compares whole lines: a report with another line number, or with words added at its end, does
// not count as found. Other lines in the output are no hindrance.
bool contains(const std::vector<std::string>& all, const std::string& line) {
    for (const auto& l : all) {
        if (l == line) return true;
    }
    return false;
}

TEST(ZorvaCheck, ASoundInstallationHasNothingToReport) {
    TempDir dir;
    writeInstallation(dir.path());
    // Without arguments the program checks the directory it runs in, here the installation itself.
    const ToolRun run = runTool(checkProgram, {}, dir.path());
    EXPECT_EQ(run.status, 0) << run.output << run.errors;
    // The whole output is compared, so a stray note or warning on a sound installation fails here,
    // even one that would leave the status at 0.
    EXPECT_EQ(run.output, "0 errors, 0 warnings\n");
}

// A report that cannot reach the standard output (a full disk under a
// redirection) is no silent success: the sysop is told on standard error.
TEST(ZorvaCheck, AReportThatCannotBeWrittenIsToldAndFails) {
    TempDir dir;
    writeInstallation(dir.path());
    // Linux answers every write to /dev/full with "no space left on device". The installation is
    // sound, so the failed write is the one reason for a status other than 0. With a file given
    // for the standard output, runTool leaves `output` empty, and the message must be looked for
    // in `errors`.
    const ToolRun run = runTool(checkProgram, {}, dir.path(), "/dev/full");
    EXPECT_EQ(run.status, 2) << run.errors;
    EXPECT_EQ(run.errors, "zorva-check: what was meant for the standard output could not be written: "
                          "No space left on device\n");
}

TEST(ZorvaCheck, EachMistakeIsReportedWithItsFileAndLine) {
    for (const auto& mistake : mistakes()) {
        SCOPED_TRACE(mistake.name);
        TempDir dir;
        // Each mistake gets an installation of its own, so that none hides or adds to the next.
        // The checks below are EXPECTs, which let the loop go on, and the trace names the entry
        // that failed.
        writeInstallation(dir.path());
        mistake.make(dir.path());
        // The installation is given as an argument and the program runs in another directory. The
        // reports must still name files from the installation's root, and relative names such as
        // LOGO.TXT must be looked up there and not in the working directory.
        const ToolRun run = runTool(checkProgram, {dir.path().string()}, fs::temp_directory_path());
        const auto reported = lines(run.output);
        EXPECT_TRUE(contains(reported, mistake.report)) << "got:\n" << run.output << run.errors;
        EXPECT_EQ(run.status, mistake.status);
    }
}

// Every word of the language file that the door has no stand-in for is
// missed by name when its line is taken out.
TEST(ZorvaCheck, EveryWordALanguageFileMustNameIsMissedByName) {
    std::vector<std::string> required;
    for (const auto& word : messageWords) {
        if (word.standIn.empty()) required.emplace_back(word.verb);
    }
    for (const auto& word : commandWords) {
        if (word.kind != CommandKind::fixed && word.standIn.empty() && word.entry != DOWNLOAD) {
            required.emplace_back(word.verb);
        }
    }
    for (const auto& verb : required) {
        SCOPED_TRACE(verb);
        TempDir dir;
        writeInstallation(dir.path());
        std::string text = readText(dir.path() / "ENGLISH.CMD");
        // The line end in front and the blank behind hold the search to a whole verb at the start
        // of a line: HELP is not found in HELPFILE, nor in the middle of a message. A verb on the
        // first line would be missed, but that line is a comment.
        const auto at = text.find("\r\n" + verb + " ");
        ASSERT_NE(at, std::string::npos);
        // Erasing starts behind the line end that was found and takes the line with its own CR LF.
        // The count is taken from `at`, which adds those two bytes: for "BYE Bye" found at 100,
        // the line starts at 102, the next CR is at 109, and 109 - 100 = 9 is 7 letters and CR LF.
        // No empty line is left behind.
        text.erase(at + 2, text.find("\r\n", at + 2) - at);
        writeFile(dir.path() / "ENGLISH.CMD", text);
        const ToolRun run = runTool(checkProgram, {}, dir.path());
        const auto reported = lines(run.output);
        // Only the start of the report is compared, since what a caller sees without the line
        // differs from verb to verb.
        const bool named = std::any_of(reported.begin(), reported.end(), [&](const std::string& line) {
            return line.starts_with("ENGLISH.CMD: error: no " + verb + " line: ");
        });
        EXPECT_TRUE(named) << run.output;
        EXPECT_EQ(run.status, 1);
    }
}

// Five expected findings from four changes and the summary make six lines. The order matters as
// much as the wording: the errors come first, and the warning follows them although its line
// stands in the first file.
TEST(ZorvaCheck, ReportsEveryMistakeAtOnceErrorsFirst) {
    TempDir dir;
    writeInstallation(dir.path());
    append(dir.path() / "ZORVA.CFG", "COLOUR red\r\n");
    // BANNER without a value is a line without a blank, the first of two such lines. It stays in
    // the file, so the numbers of the lines after it do not change.
    replaceIn(dir.path() / "ZORVA.CFG", "BANNER The Test Archive", "BANNER");
    replaceIn(dir.path() / "ZORVA.CFG", "TIMEOUT 300", "TIMEOUT=300");
    fs::remove(dir.path() / "DB/BOOKS/POEMS.TXT");
    const ToolRun run = runTool(checkProgram, {}, dir.path());
    const auto reported = lines(run.output);
    // An ASSERT, because the lines below index into `reported`: with fewer than six entries they
    // would read beyond its end.
    ASSERT_EQ(reported.size(), 6U) << run.output;
    // Both lines the door would stop at, each in turn, and what comes after them.
    EXPECT_TRUE(reported[0].starts_with("ZORVA.CFG:2: error: a line without a blank")) << run.output;
    EXPECT_TRUE(reported[1].starts_with("ZORVA.CFG:6: error: a line without a blank")) << run.output;
    EXPECT_TRUE(reported[2].starts_with("ZORVA.CFG: error: no TIMEOUT line")) << run.output;
    EXPECT_TRUE(reported[3].starts_with("DB\\BOOKS\\ZORVA.IDX:4: error: the item file POEMS.TXT")) << run.output;
    EXPECT_TRUE(reported[4].starts_with("ZORVA.CFG:8: warning: Unknown configuration verb: COLOUR")) << run.output;
    EXPECT_EQ(reported[5], "4 errors, 1 warning");
    EXPECT_EQ(run.status, 1);
}

// Whatever stands in place of a file, the check names it, never waits on it
// and never reads a device.
TEST(ZorvaCheck, NamesWhatStandsInPlaceOfAFile) {
    // Opening a FIFO to read it waits until someone opens it for writing, and here nobody does. A
    // check that opened it would hang until runTool's patience ran out, and the -1 that then
    // stands for the status matches no case. The file is removed first because mkfifo refuses a
    // name that exists.
    const auto fifo = [](const fs::path& file) {
        fs::remove(file);
        ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0) << file;
    };
    // /dev/zero never comes to an end, so reading it as a text would not finish. A link leads to
    // the real device without the privilege that making a device node takes.
    const auto zero = [](const fs::path& file) {
        fs::remove(file);
        fs::create_symlink("/dev/zero", file);
    };
    const std::string idx = "DB\\BOOKS\\ZORVA.IDX";
    // Ends in LF, unlike the other reports, because the cases with status 2 are compared with the
    // whole of standard error and not with a single line.
    const std::string noInstallation = " so the door cannot start here \u2014 put the installation's configuration "
                                       "file in its place\n";
    // Status 2 belongs to the cases that put something in place of ZORVA.CFG, without which there
    // is no installation to report on; the others are ordinary errors with status 1. The lambdas
    // hold `fifo` and `zero` by reference, so the table must not outlive this test.
    const struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string report;  // a line of the report, or of standard error with status 2
        int status;
    } cases[] = {
        {"a FIFO ZORVA.CFG", [&](const fs::path& r) { fifo(r / "ZORVA.CFG"); },
         "zorva-check: .: ZORVA.CFG is a FIFO, not a file," + noInstallation, 2},
        {"ZORVA.CFG linked to /dev/zero", [&](const fs::path& r) { zero(r / "ZORVA.CFG"); },
         "zorva-check: .: ZORVA.CFG is a character device, not a file," + noInstallation, 2},
        {"ZORVA.CFG a directory", [&](const fs::path& r) { fs::remove(r / "ZORVA.CFG"); fs::create_directory(r / "ZORVA.CFG"); },
         "zorva-check: .: ZORVA.CFG is a directory, not a file," + noInstallation, 2},
        {"a FIFO logo", [&](const fs::path& r) { fifo(r / "LOGO.TXT"); },
         "ZORVA.CFG:4: error: the logo LOGO.TXT is a FIFO, not a file: every session logs +++ERROR 75 IN LINE 500 and "
         "shows AARRGGHH \u2014 put the logo text in its place, or correct LOGO",
         1},
        {"the logo linked to /dev/zero", [&](const fs::path& r) { zero(r / "LOGO.TXT"); },
         "ZORVA.CFG:4: error: the logo LOGO.TXT is a character device, not a file: every session logs +++ERROR 75 IN "
         "LINE 500 and shows AARRGGHH \u2014 put the logo text in its place, or correct LOGO",
         1},
        {"a FIFO language file", [&](const fs::path& r) { fifo(r / "ENGLISH.CMD"); },
         "ZORVA.CFG:7: error: LANGUAGE ENGLISH: its file ENGLISH.CMD is a FIFO, not a file \u2014 put the language "
         "file in its place, or correct the LANGUAGE line",
         1},
        {"the help file linked to /dev/zero", [&](const fs::path& r) { zero(r / "HELP.TXT"); },
         "ENGLISH.CMD:23: error: the help file HELP.TXT is a character device, not a file: callers asking for help are "
         "told nothing was found \u2014 put the help text in its place, or correct HELPFILE",
         1},
        {"a FIFO index", [&](const fs::path& r) { fifo(r / "DB/BOOKS/ZORVA.IDX"); },
         idx + ": error: is a FIFO, not a file: callers are told the database cannot be opened \u2014 put the index "
               "in its place (zorva-index writes one)",
         1},
        {"a FIFO item", [&](const fs::path& r) { fifo(r / "DB/BOOKS/POEMS.TXT"); },
         idx + ":4: error: the item file POEMS.TXT is a FIFO, not a file: callers are told nothing was found \u2014 "
               "put the item's file in its place, or correct the name, or delete the record",
         1},
        {"an item linked to /dev/zero", [&](const fs::path& r) { zero(r / "DB/BOOKS/POEMS.TXT"); },
         idx + ":4: error: the item file POEMS.TXT is a character device, not a file: callers are told nothing was "
               "found \u2014 put the item's file in its place, or correct the name, or delete the record",
         1},
        {"an item that is a directory",
         [&](const fs::path& r) { fs::remove(r / "DB/BOOKS/POEMS.TXT"); fs::create_directory(r / "DB/BOOKS/POEMS.TXT"); },
         idx + ":4: error: the item file POEMS.TXT is a directory, not a file: callers are told nothing was found "
               "\u2014 put the item's file in its place, or correct the name, or delete the record",
         1},
        {"an item linked in a loop",
         [&](const fs::path& r) { fs::remove(r / "DB/BOOKS/POEMS.TXT"); fs::create_symlink("POEMS.TXT", r / "DB/BOOKS/POEMS.TXT"); },
         idx + ":4: error: the item file POEMS.TXT is a symbolic link in a loop: callers are told nothing was found "
               "\u2014 put the item's file in its place, or correct the name, or delete the record",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeInstallation(dir.path());
        c.make(dir.path());
        // Both runs use the same installation, --fix second. It must give the same line and the
        // same status, so it may neither replace what stands there nor count it as repaired.
        for (const auto& arguments : {std::vector<std::string>{}, std::vector<std::string>{"--fix"}}) {
            const ToolRun run = runTool(checkProgram, arguments, dir.path());
            EXPECT_EQ(run.status, c.status) << run.output << run.errors;
            if (c.status == 2) {
                EXPECT_EQ(run.errors, c.report);
            } else {
                EXPECT_TRUE(contains(lines(run.output), c.report)) << "got:\n" << run.output << run.errors;
            }
        }
    }
}

// An item of 128 megabytes that begins like a text is read in blocks: the
// check's memory stays far below the file's size (a few megabytes; more
// under the sanitizers).
TEST(ZorvaCheck, AHugeItemIsReadInBlocks) {
    TempDir dir;
    writeInstallation(dir.path());
    std::string text = "POEMS\r\nPoems\r\n";
    while (text.size() < 1024 * 1024) text += "Roses are red, violets are blue.\r\n";
    writeFile(dir.path() / "DB/BOOKS/POEMS.TXT", text);
    // Growing the file leaves a hole that reads as zero bytes: about 1 MB of text, then zeros up
    // to 128 MB. The check has the full length to read and must still find nothing to report.
    fs::resize_file(dir.path() / "DB/BOOKS/POEMS.TXT", 128ULL << 20);  // sparse: it costs the disk nothing
    const ToolRun run = runTool(checkProgram, {}, dir.path());
    EXPECT_EQ(run.output, "0 errors, 0 warnings\n");
    struct rusage usage {};
    // RUSAGE_CHILDREN counts children that have ended and been waited for, so this must come after
    // runTool. Its ru_maxrss is the peak of the largest such child, not a sum, and covers the
    // children of tests run earlier in the same process.
    ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
    // Linux gives ru_maxrss in kilobytes, so the limit is 96 MB. A check that held the whole 128
    // MB item in memory would go over it.
    EXPECT_LT(usage.ru_maxrss, 96 * 1024) << "peak memory of the check in KB";
}

TEST(ZorvaCheck, ALogDirectoryThatIsNotWritableIsAnError) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes everywhere";
    TempDir dir;
    writeInstallation(dir.path());
    // Read and search without write: the directory can be found and listed, but no log can be
    // created in it. `replace` sets exactly these bits and clears the rest.
    fs::permissions(dir.path() / "LOGS", fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
    const ToolRun run = runTool(checkProgram, {}, dir.path());
    fs::permissions(dir.path() / "LOGS", fs::perms::owner_all, fs::perm_options::replace);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("ZORVA.CFG:3: error: the directory of the log ("), std::string::npos) << run.output;
}

// --fix takes out the empty lines at the end of an index, whatever its line
// ends, and converts the lines in UTF-8 of a CP437 file, those alone; line
// ends it leaves as they are, since the door reads them all, and the texts
// with Linux line ends are noted once for their folder.
TEST(ZorvaCheck, FixRemovesEmptyLastLinesAndConvertsLinesInUtf8Only) {
    TempDir dir;
    const fs::path& root = dir.path();
    writeInstallation(root);
    toLf(root / "ZORVA.CFG");
    toLf(root / "DB/BOOKS/SHELF/NOVEL.TXT");
    toLf(root / "DB/BOOKS/POEMS.TXT");
    // ESSAY.TXT mixes LF with bare CR. With NOVEL.TXT it makes two such texts in SHELF, which are
    // noted together for the folder, while POEMS.TXT, alone in its directory, gets a note of its
    // own.
    writeFile(root / "DB/BOOKS/SHELF/ESSAY.TXT", "ESSAY\nAn essay\rOn line ends.\r");
    toLf(root / "DB/BOOKS/ZORVA.IDX");
    // A fourth whole record, then two line ends more: these are the two empty lines to be removed.
    // The LF that ends "An essay" must stay.
    append(root / "DB/BOOKS/ZORVA.IDX", "SHELF\\ESSAY.TXT\nBOOK ESSAY\nAn essay\n\n\n");
    const std::string cp437 = "BASE DB\\BOOKS B\x81" "cher\r\n";
    // The byte 81 in the line before makes the file a CP437 text, so this one line is due for
    // conversion. It carries UTF-8 twice, in the directory and in the description, and just the
    // description may change: the directory must keep matching the name made on the host below.
    append(root / "ENGLISH.CMD", cp437 + "BASE DB\\G\xC3\x9C" "TER Deutsche K\xC3\xBC" "che\n");
    fs::create_directories(root / "DB/G\xC3\x9CTER");
    writeDosFile(root / "DB/G\xC3\x9CTER/ZORVA.IDX", {"A.TXT", "A", "A"});
    writeDosFile(root / "DB/G\xC3\x9CTER/A.TXT", {"A", "A", "a"});
    // Copies taken after toLf and before the run. NOVEL.TXT must come back with its LF line ends
    // and DATA.BIN byte for byte, although both lie in a database whose index is repaired.
    const std::string binary = readText(root / "DB/BOOKS/DATA.BIN");
    const std::string novel = readText(root / "DB/BOOKS/SHELF/NOVEL.TXT");
    ::chmod((root / "ENGLISH.CMD").c_str(), 0640);

    const ToolRun fixed = runTool(checkProgram, {"--fix"}, root);
    EXPECT_EQ(fixed.status, 0) << fixed.output;
    const std::vector<std::string> notes = {
        "DB\\BOOKS\\POEMS.TXT: note: LF line ends: callers see it right; a download sends it as it is \u2014 for DOS "
        "callers, unix2dos makes it CR LF",
        "DB\\BOOKS\\SHELF: note: 2 texts have line ends other than CR LF (NOVEL.TXT, ESSAY.TXT): callers see them "
        "right; downloads send them as they are \u2014 for DOS callers, unix2dos makes them CR LF",
        "0 errors, 0 warnings, 2 notes"};
    // The repairs are listed before the report on what remains. Comparing the complete list also
    // shows that ZORVA.CFG with its LF line ends is neither changed nor noted.
    std::vector<std::string> expected = {"ENGLISH.CMD: fixed: 1 line in UTF-8 converted to CP437",
                                         "DB\\BOOKS\\ZORVA.IDX: fixed: 2 empty lines at the end removed"};
    expected.insert(expected.end(), notes.begin(), notes.end());
    EXPECT_EQ(lines(fixed.output), expected) << fixed.output;
    // The directory keeps the host's spelling; the description is CP437 now.
    EXPECT_TRUE(readText(root / "ENGLISH.CMD").ends_with(cp437 + "BASE DB\\G\xC3\x9C" "TER Deutsche K\x81" "che\n"));
    EXPECT_TRUE(readText(root / "DB/BOOKS/ZORVA.IDX").ends_with("BOOK ESSAY\nAn essay\n"));
    EXPECT_EQ(readText(root / "DB/BOOKS/SHELF/NOVEL.TXT"), novel);
    EXPECT_EQ(readText(root / "DB/BOOKS/DATA.BIN"), binary);
    // The mode 0640 was set before the run. A repair that puts a new file in place of the old one
    // has to carry the mode over, or it would fall back to the default.
    EXPECT_EQ(fs::status(root / "ENGLISH.CMD").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Nothing is left behind beside the files.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // No name in the installation begins with a dot, so one that does can only be a working
        // file of the repair.
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    }
    // A second check without --fix finds the same notes and nothing more: the repair left no
    // mistake behind and made no new one.
    EXPECT_EQ(lines(runTool(checkProgram, {}, root).output), notes);
}

// Texts written in UTF-8 become CP437 with the usual stand-ins; in the
// language file and the index only what callers see, never a name.
TEST(ZorvaCheck, FixConvertsUtf8TextsToCp437) {
    TempDir dir;
    const fs::path& root = dir.path();
    writeInstallation(root);
    const std::string veg = "DB\\GEM\xC3\x9CSE";  // a directory named in UTF-8, as the host spells it
    append(root / "ENGLISH.CMD", "BASE " + veg + " Gem\xC3\xBCse und Kr\xC3\xA4uter\r\n");
    writeDosFile(root / "DB/GEM\xC3\x9CSE/ZORVA.IDX", {"M\xC3\xB6hre.txt", "M\xC3\xB6HRE", "M\xC3\xB6hren \xE2\x80\x93 s\xC3\xBC\xC3\x9F"});
    writeFile(root / "DB/GEM\xC3\x9CSE/M\xC3\xB6hre.txt",
              "\xEF\xBB\xBFM\xC3\xB6HRE\n\xE2\x80\x9EM\xC3\xB6hren\xE2\x80\x9C \xE2\x80\xA6\n\xE2\x82\xAC 2 \xE2\x9C\x93\n");

    const ToolRun fixed = runTool(checkProgram, {"--fix"}, root);
    EXPECT_EQ(fixed.status, 0) << fixed.output;
    const std::string note = "DB\\GEM\xC3\x9CSE\\M\xC3\xB6hre.txt: note: LF line ends: callers see it right; a download "
                             "sends it as it is \u2014 for DOS callers, unix2dos makes it CR LF";
    EXPECT_EQ(lines(fixed.output),
              (std::vector<std::string>{
                  "ENGLISH.CMD: fixed: converted from UTF-8 to CP437",
                  "DB\\GEM\xC3\x9CSE\\ZORVA.IDX: fixed: converted from UTF-8 to CP437, 1 character CP437 lacks given a stand-in",
                  "DB\\GEM\xC3\x9CSE\\M\xC3\xB6hre.txt: fixed: converted from UTF-8 to CP437, 4 characters CP437 lacks "
                  "given a stand-in, 1 character without one made ?",
                  note,
                  "0 errors, 0 warnings, 1 note",
              }));
    EXPECT_TRUE(readText(root / "ENGLISH.CMD").ends_with("BASE " + veg + " Gem\x81se und Kr\x84uter\r\n"));
    // Small letters among the keywords are found as they are: they stay.
    EXPECT_EQ(readText(root / "DB/GEM\xC3\x9CSE/ZORVA.IDX"), "M\xC3\xB6hre.txt\r\nM\x94HRE\r\nM\x94hren - s\x81\xE1\r\n");
    EXPECT_EQ(readText(root / "DB/GEM\xC3\x9CSE/M\xC3\xB6hre.txt"), "M\x94HRE\n\"M\x94hren\" ...\nEUR 2 ?\n");
    EXPECT_EQ(lines(runTool(checkProgram, {}, root).output),
              (std::vector<std::string>{note, "0 errors, 0 warnings, 1 note"}));
}

// Run as root on the board's files, --fix leaves each file as the door
// reads it: its owner, group and mode as they were.
TEST(ZorvaCheck, FixKeepsOwnerGroupAndMode) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    TempDir dir;
    const fs::path& root = dir.path();
    writeInstallation(root);
    const fs::path novel = root / "DB/BOOKS/SHELF/NOVEL.TXT";
    // The UTF-8 letter gives --fix a reason to write the file. Were it left untouched, its owner
    // and mode would prove nothing.
    writeDosFile(novel, {"NOVEL", "A novel", "Es war eine d\xC3\xBCstere Nacht."});
    ASSERT_EQ(::chown(novel.c_str(), 4321, 8765), 0);
    ASSERT_EQ(::chmod(novel.c_str(), 0600), 0);
    const ToolRun fixed = runTool(checkProgram, {"--fix"}, root);
    EXPECT_EQ(fixed.status, 0) << fixed.output;
    EXPECT_EQ(readText(novel), "NOVEL\r\nA novel\r\nEs war eine d\x81stere Nacht.\r\n");
    struct stat status {};
    ASSERT_EQ(::stat(novel.c_str(), &status), 0);
    // A file newly made by root would belong to user 0, so these numbers show that the owner and
    // group were carried over to the converted text.
    EXPECT_EQ(status.st_uid, 4321U);
    EXPECT_EQ(status.st_gid, 8765U);
    EXPECT_EQ(status.st_mode & 07777, 0600U);
}

// A link is not written through: the file it leads to may be anybody's.
TEST(ZorvaCheck, FixLeavesALinkAndTheFileBehindItAlone) {
    TempDir dir;
    const fs::path& root = dir.path();
    writeInstallation(root);
    TempDir elsewhere;
    // The text has a UTF-8 letter, so in a regular file it would be converted. It lies in a
    // directory of its own, outside the installation, and can be reached through the link alone.
    writeFile(elsewhere.path() / "NOTES", "POEMS\nPoems\nnicht die sch\xC3\xB6nen\n");
    fs::remove(root / "DB/BOOKS/POEMS.TXT");
    fs::create_symlink(elsewhere.path() / "NOTES", root / "DB/BOOKS/POEMS.TXT");
    const ToolRun fixed = runTool(checkProgram, {"--fix"}, root);
    // An item in UTF-8 is just a warning to a plain check, with status 0, but a repair that was
    // asked for and not made is an error.
    EXPECT_EQ(fixed.status, 1);
    EXPECT_TRUE(contains(lines(fixed.output), "DB\\BOOKS\\POEMS.TXT: error: not repaired: cannot write "
                                              "DB/BOOKS/POEMS.TXT: it is a symbolic link; correct the file it leads to"))
        << fixed.output;
    EXPECT_EQ(readText(elsewhere.path() / "NOTES"), "POEMS\nPoems\nnicht die sch\xC3\xB6nen\n");
    // The unchanged text behind the link is not enough: putting a converted file in place of the
    // link would leave that text alone too, and the link would be gone.
    EXPECT_TRUE(fs::is_symlink(root / "DB/BOOKS/POEMS.TXT"));
}

TEST(ZorvaCheck, ADirectoryWithoutZorvaCfgIsNoInstallation) {
    TempDir dir;
    writeFile(dir.path() / "README", "nothing here\n");
    const ToolRun run = runTool(checkProgram, {dir.path().string()}, fs::temp_directory_path());
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.errors.find("no ZORVA.CFG here"), std::string::npos) << run.errors;
    // A path that does not exist gets the same status as a directory without ZORVA.CFG. The
    // working directory exists, so the argument is what the program fails on.
    EXPECT_EQ(runTool(checkProgram, {(dir.path() / "missing").string()}, dir.path()).status, 2);
}

}  // namespace
}  // namespace zorva::testing::tools
