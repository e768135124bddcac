/*
 * Runs whole scripted sessions on a fake platform and compares, character for character, what the
 * sysop is told with what is expected. Most tests are tables: a row spoils a sound installation in
 * one way, lists the keys to type, and states the notices that must come out. The steps keep one
 * order: put the files in place, spoil them, queue the keys, run the session, then read the fake's
 * diagnostics, screen and log. The failure words are also tested directly, without a session. A
 * fresh fake is built for each row, so neither files nor notices carry over from one to the next.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <set>
#include <optional>

#include "retrieval/retrieval_fixture.h"

namespace zorva::testing {
namespace {

// The log's lines after its first, each event's time as hh:mm:ss.
std::vector<std::string> logAfterStart(const std::string& log) {
    // An empty log gives an empty list, and so does a log holding its start line alone; a row that
    // expects no lines therefore accepts both.
    std::vector<std::string> lines = splitDosLines(log);
    if (!lines.empty()) lines.erase(lines.begin());
    for (auto& line : lines) {
        // rfind with position 0 only asks whether the line begins with 12 blanks. Those and the 8
        // characters of the time make the minimum of 20, so the replacement stays inside the line.
        // "            10:00:05 -- Logged off" becomes "            hh:mm:ss -- Logged off", while
        // " +++ERROR 53 IN LINE  500" has one leading blank and stays as it is.
        if (line.rfind(std::string(12, ' '), 0) == 0 && line.size() >= 20) line.replace(12, 8, "hh:mm:ss");
    }
    return lines;
}

// Edits the fake's own text in place, at the first spot where `from` is followed by CR LF. The
// start of the line is not checked, so `from` should be the whole line: a shorter text would also
// match the end of a longer line.
void replaceLine(FakePlatform& fake, const std::string& file, const std::string& from, const std::string& to) {
    std::string& text = fake.fileText(file);
    const auto at = text.find(from + "\r\n");
    // ASSERT_NE needs a function that returns void, and on failure it leaves this function only.
    // The calling test goes on with the file unchanged, so later expectations may fail as well;
    // the first message, with `from`, is the one to look at.
    ASSERT_NE(at, std::string::npos) << from;
    // The 2 extra characters are the CR LF. For "LOGO LOGO.TXT" 15 characters go, and an empty
    // `to` puts nothing back: the line disappears instead of staying as a blank one, and the lines
    // after it move up by one number.
    text.replace(at, from.size() + 2, to.empty() ? "" : to + "\r\n");
}

// The time is written as the mask, so these lines can only be compared with the output of
// logAfterStart, not with a raw log.
const std::string used = "            hh:mm:ss -- used Pets and their care";
const std::string loggedOff = "            hh:mm:ss -- Logged off";
// From the main prompt into DB\PETS, and back after NOTHERE.
const std::vector<std::string> intoPets = {"+\r", "1\r"};
const std::vector<std::string> backFromPets = {" ", "q\r"};
// From the main prompt to item 1 of DB\PETS (keyword ALL), and back.
const std::vector<std::string> toItem = {"+\r", "1\r", "all\r", "1\r"};
const std::vector<std::string> backFromList = {"q\r", "q\r", "\r"};

// Keeps the order of the parts and of the keys in them, since the order is the path through the
// menus. join({toItem, {" "}, backFromList}) gives 4 + 1 + 3 = 8 entries.
std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A local session on the installation with a DB\PETS of `records` records,
// changed by `mistake`: the logo's key, then `keys`, then the bye command.
void runChanged(FakePlatform& fake, int records, const std::function<void(FakePlatform&)>& mistake,
                const std::vector<std::string>& keys) {
    install(fake);
    addDatabase(fake, "DB\\PETS", records);
    // The mistake comes after the sound files are in place, because it edits, erases or overwrites
    // them; run earlier, replaceLine would find no text to change.
    mistake(fake);
    fake.typeLocal(" ");
    for (const auto& k : keys) fake.typeLocal(k);
    fake.typeLocal("!\r");
    // All keys are queued by now, as the session runs to its end inside this call. The caller then
    // reads the results from `fake`.
    runSession(fake);
}

// Every mistake of an installation that the trap meets, and the ones that
// ended or misled with nothing said: the notice for the sysop, with the
// caller's screen and the log as the trap has always made them.
TEST(Notices, EachFailureIsToldToTheSysopWithItsFileAndLine) {
    const struct Case {
        const char* name;
        // Chooses three things that must agree: the tail, the side the keys are typed on, and the
        // name of the log.
        bool remote;
        std::function<void(FakePlatform&)> mistake;
        std::vector<std::string> keys;  // after the logo's key; "!\r" follows
        // The complete diagnostics of the session, compared as a whole. An empty string means that
        // the sysop must hear nothing, and a notice given twice fails the row.
        std::string notices;
        // An empty list is not the same as nothing: it means that the log has an entry among the
        // fake's files but no lines after its first. The rows that set openError on 0.LOG need the
        // empty list, because files["0.LOG"] creates that entry.
        std::optional<std::vector<std::string>> log;  // nothing: no log is written
    } cases[] = {
        {"a sound installation", true, [](FakePlatform&) {}, join({toItem, {"d\r", "z\r", " "}, backFromList}), "",
         std::vector<std::string>{used, "            hh:mm:ss - Download: DB\\PETS\\ITEM1.TXT", loggedOff}},
        {"no ZORVA.CFG on a remote line", true, [](FakePlatform& f) { f.files.erase("ZORVA.CFG"); }, {},
         "ZORVA.CFG: no such file (error 53 at 20000)\n", std::nullopt},
        {"a TIMEOUT too large", false,
         [](FakePlatform& f) { replaceLine(f, "ZORVA.CFG", "TIMEOUT 120", "TIMEOUT 99999"); }, {},
         "ZORVA.CFG line 4: a number too large (error 6 at 20000)\n", std::nullopt},
        {"a BANNER too long to centre", false,
         [](FakePlatform& f) {
             // 82 is the shortest length that is refused, one more than the 81 characters named in
             // the notice.
             replaceLine(f, "ZORVA.CFG", "BANNER Welcome to the archive", "BANNER " + std::string(82, '='));
         },
         {}, "ZORVA.CFG line 1: a BANNER over 81 characters (error 5 at 20000)\n", std::nullopt},
        {"a first language with a line without a blank", false,
         [](FakePlatform& f) { replaceLine(f, "ENGLISH.CMD", "OTHER Other language", "OTHER"); }, {},
         "ENGLISH.CMD line 4: a line without a blank (error 5 at 21000)\n", std::vector<std::string>{loggedOff}},
        {"a BASE without a description in the language picked", false,
         [](FakePlatform& f) { replaceLine(f, "DUTCH.CMD", "BASE DB\\PETS Huisdieren", "BASE DB\\PETS"); },
         {"*\r", "2\r"}, "DUTCH.CMD line 12: a BASE line without a description (error 5 at 21000)\n",
         std::vector<std::string>{"            hh:mm:ss -- Language: DUTCH", " +++ERROR 5 IN LINE  21000",
                                  " +++Error reading Language file DUTCH.CMD", loggedOff}},
        {"no logo file", false, [](FakePlatform& f) { f.files.erase("LOGO.TXT"); }, {},
         "LOGO.TXT: no such file (error 53 at 500)\n",
         std::vector<std::string>{" +++ERROR 53 IN LINE  500", " +++Error reading LOGO file", loggedOff}},
        {"no LOGO line", false, [](FakePlatform& f) { replaceLine(f, "ZORVA.CFG", "LOGO LOGO.TXT", ""); }, {},
         "the LOGO of ZORVA.CFG: no file named (error 64 at 500)\n",
         std::vector<std::string>{" +++ERROR 64 IN LINE  500", " +++Error reading LOGO file", loggedOff}},
        {"a logo with LF line ends, which the door reads as any other", false,
         [](FakePlatform& f) { f.fileText("LOGO.TXT") = "*** ZORVA ***\nin LF lines\n"; }, {}, "",
         std::vector<std::string>{loggedOff}},
        // Neither a full-text index nor a ZORVA.IDX, as after the full-text
        // index was removed: the notice names the database, not a file.
        {"no index", false, [](FakePlatform& f) { f.files.erase("DB\\PETS\\ZORVA.IDX"); }, join({intoPets, backFromPets}),
         "the database DB\\PETS: no index, neither a full-text index (ZORVA.FTX) nor a ZORVA.IDX; zorva-index "
         "--full-text, or zorva-index, writes one (error 53 at 1300)\n",
         std::vector<std::string>{used, " +++ERROR 53 IN LINE  1300", loggedOff}},
        {"an index of 7 lines", false,
         [](FakePlatform& f) { f.addFile("DB\\PETS\\ZORVA.IDX", dosLines({"A", "B", "C", "D", "E", "F", "G"})); },
         join({intoPets, backFromPets}), "ZORVA.IDX of DB\\PETS: 7 lines, not a multiple of 3 (error 62 at 1300)\n",
         std::vector<std::string>{used, " +++ERROR 62 IN LINE  1300", loggedOff}},
        {"an index with LF line ends, which the door reads as any other", false,
         [](FakePlatform& f) { f.addFile("DB\\PETS\\ZORVA.IDX", "ITEM1.TXT\nALL\nTitle 1\n"); },
         join({intoPets, {"q\r", "q\r"}}), "", std::vector<std::string>{used, loggedOff}},
        {"an item that cannot be read", false,
         [](FakePlatform& f) { f.files["DB\\PETS\\ITEM1.TXT"].readError = 57; },
         join({toItem, {" "}, backFromList}), "DB\\PETS\\ITEM1.TXT line 1: an input/output error (error 57 at 1500)\n",
         std::vector<std::string>{used, " +++ERROR 57 IN LINE  1500", loggedOff}},
        {"an item behind a loop of symbolic links", false,
         [](FakePlatform& f) {
             // The code supplies the 75 in the notice and in the log line; the system error set
             // next to it supplies the words. With a system error of 0 the words would be the
             // general ones for accessError, as the test of the failure codes shows.
             f.files["DB\\PETS\\ITEM1.TXT"].readError = code::accessError;
             f.files["DB\\PETS\\ITEM1.TXT"].systemError = ELOOP;
         },
         join({toItem, {" "}, backFromList}),
         "DB\\PETS\\ITEM1.TXT line 1: too many levels of symbolic links (error 75 at 1500)\n",
         std::vector<std::string>{used, " +++ERROR 75 IN LINE  1500", loggedOff}},
        {"a number too large in the language menu", false, [](FakePlatform&) {}, {"*\r", "1E400\r"},
         "the language menu: a number too large (error 6 at 1100)\n",
         std::vector<std::string>{" +++ERROR 6 IN LINE  1100"}},
        {"a log that cannot be opened", false, [](FakePlatform& f) { f.files["0.LOG"].openError = 76; }, {},
         "the activity log 0.LOG: no such directory (error 76 at 300)\n", std::vector<std::string>{}},
        {"a log on a read-only file system", false,
         [](FakePlatform& f) {
             // The same pair as for the item behind a loop of links, but met on opening instead of
             // reading: 75 comes from the code and "read-only file system" from EROFS.
             f.files["0.LOG"].openError = code::accessError;
             f.files["0.LOG"].systemError = EROFS;
         },
         {}, "the activity log 0.LOG: read-only file system (error 75 at 300)\n", std::vector<std::string>{}},
        {"a disk that fills", false, [](FakePlatform& f) { f.diskRoom = 60; }, {},
         "the activity log 0.LOG: disk full (error 61 at 21100)\n", std::vector<std::string>{}},
        {"a DSZPATH that names no program", true, [](FakePlatform& f) { f.transferExit = 127; },
         join({toItem, {"d\r", "z\r", " "}, backFromList}),
         "DSZPATH C:\\DSZ\\DSZ: the transfer program was not found or cannot be executed (exit status 127);"
         " no download took place\n",
         std::vector<std::string>{used, loggedOff}},
        {"no DSZPATH", true,
         [](FakePlatform& f) {
             replaceLine(f, "ZORVA.CFG", "DSZPATH c:\\dsz\\dsz", "");
             // The exit status is the same as in the row before, yet the notice must speak of the
             // absent DSZPATH and not of status 127.
             f.transferExit = 127;
         },
         join({toItem, {"d\r", "z\r", " "}, backFromList}),
         "ZORVA.CFG: no DSZPATH, so there is no transfer program to run; no download took place\n",
         std::vector<std::string>{used, loggedOff}},
    };
    for (const auto& c : cases) {
        // The expectations below are shared by all rows, so their line numbers don't tell which
        // one failed; the trace adds the row's name to the message.
        SCOPED_TRACE(c.name);
        FakePlatform fake;
        install(fake);
        addDatabase(fake, "DB\\PETS", 1);
        c.mistake(fake);
        fake.tail = c.remote ? "PORT:1" : "";
        // Keys for a remote session go in by the line, those for a local one by the console, to
        // match the tail set just above.
        const auto type = [&](const std::string& keys) { c.remote ? fake.type(keys) : fake.typeLocal(keys); };
        type(" ");
        for (const auto& keys : c.keys) type(keys);
        // Queued for every row, even where the session ends before it could be read, as after
        // 1E400 in the language menu, whose log has no "Logged off".
        type("!\r");
        runSession(fake);
        EXPECT_EQ(fake.diagnostics, c.notices);
        // The number follows the tail: PORT:1 logs to 1.LOG, an empty tail to 0.LOG.
        const std::string logName = c.remote ? "1.LOG" : "0.LOG";
        if (c.log) {
            EXPECT_EQ(logAfterStart(fake.fileText(logName)), *c.log);
        } else {
            // Asks the map with count, which adds no entry, and does so before the loop below
            // calls fileText with the same name.
            EXPECT_EQ(fake.files.count(logName), 0U);
        }
        // Nothing of a notice reaches the caller, the console or the log.
        for (const std::string* text : {&fake.line, &fake.console, &fake.fileText(logName)}) {
            // The search minds case and the bracket, so the trap's own " +++ERROR 53 IN LINE
            // 500", which the log and the screen may hold, does not match.
            EXPECT_EQ(text->find("(error "), std::string::npos) << printable(*text);
            EXPECT_EQ(text->find("zorva-check"), std::string::npos) << printable(*text);
            // Needed beside "(error ", because the notice on a transfer program that was not found
            // gives an exit status and no error number.
            EXPECT_EQ(text->find("exit status"), std::string::npos) << printable(*text);
        }
    }
}

// The failure codes in the words of the notices and of zorva-check: the
// code's own words, unless the system's error says something the code does
// not (the code stands for many errors).
TEST(Notices, FailureCodesInPlainWords) {
    // The rows show which side wins. accessError with EISDIR takes the system's words, "is a
    // directory", as the code alone is vague; pathNotFound with ENOENT keeps "no such directory",
    // as the code says more than the system does. 99 has no words of its own and comes out as
    // "error 99".
    const struct {
        int code;
        // 0 stands for no system error, which leaves the code's own words.
        int systemError;
        std::string words;
    } cases[] = {
        {code::fileNotFound, 0, "no such file"},
        {code::fileNotFound, ENOENT, "no such file"},
        {code::pathNotFound, ENOENT, "no such directory"},
        {code::pathNotFound, ENOTDIR, "no such directory"},
        {code::permissionDenied, EACCES, "permission denied"},
        {code::permissionDenied, EPERM, "operation not permitted"},
        {code::diskFull, EDQUOT, "disk quota exceeded"},
        {code::accessError, 0, "not a file it can use (a directory, or another system error)"},
        {code::accessError, EISDIR, "is a directory"},
        {code::accessError, EROFS, "read-only file system"},
        {code::accessError, ELOOP, "too many levels of symbolic links"},
        {code::lineTooLong, 0, "a line over 32767 bytes"},
        {code::pastEnd, 0, "the file ends inside a record"},
        {99, 0, "error 99"},
    };
    for (const auto& c : cases) EXPECT_EQ(failureWords(c.code, c.systemError), c.words) << c.code << " " << c.systemError;
    // One entry and distinct words for every code.
    std::set<std::string_view> words;
    // The loop variable must be a reference: the check compares addresses, and a copy would never
    // have the address of the table's entry.
    for (const auto& entry : codeWords) {
        // If two entries had the same code, the lookup could return only one of them, and the
        // check would fail for the other.
        EXPECT_EQ(codeWordsOf(entry.code), &entry);
        // insert reports false in `second` when the words are already in the set, which is how a
        // repeated text is caught.
        EXPECT_TRUE(words.insert(entry.words).second) << entry.words;
    }
}

// A line appended in UTF-8 to a CP437 language file, the commonest
// mistake, is shown as stored, and the sysop hears of it once a session,
// however often the file is read.
TEST(Notices, ALineInUtf8InACp437FileIsToldOnce) {
    FakePlatform fake;
    install(fake);
    addDatabase(fake, "DB\\PETS", 1);
    fake.fileText("ENGLISH.CMD") += dosLines({"BASE DB\\PETS K\x81" "che"}) + "BASE DB\\PETS Deutsche K\xC3\xBC" "che\n";
    // The list of databases is opened, the language is picked again, which reads the file a second
    // time, and the list is opened once more.
    const std::string screen = session(fake, {"+\r", "q\r", "*\r", "1\r", "+\r", "q\r"});
    EXPECT_EQ(fake.diagnostics, "ENGLISH.CMD line 28: a line in UTF-8 in a CP437 text; callers see its characters "
                                "beyond ASCII garbled (run zorva-check --fix to store it in CP437)\n");
    // One occurrence for each opening of the list, with the two UTF-8 bytes unchanged. Together
    // with the single notice this shows that the line is displayed each time but told once.
    EXPECT_EQ(occurrences(screen, "Deutsche K\xC3\xBC" "che\r\n"), 2U) << printable(screen);
}

// What the door leaves out of a session is told to the sysop once a
// session, naming the file and its line, however often a caller meets it.
TEST(Notices, WhatTheDoorLeavesOutIsToldOnceASession) {
    const std::string notFound = "; a caller who picks it is told it is not found\n";
    std::vector<std::string> bases = {"DB\\PETS Pets and their care", "DB\\RADIO Radio and modems"};
    // The 2 databases above and the 16 from 3 to 18 make 18. With 16 offered, the 17th is the line
    // named in the notice and the 18th is the "1 more after it".
    for (int n = 3; n <= 18; ++n) bases.push_back("DB\\D" + std::to_string(n) + " Database " + std::to_string(n));
    const struct Case {
        const char* name;
        std::function<void(FakePlatform&)> mistake;
        std::vector<std::string> keys;  // after the logo's key; "!\r" follows
        std::string notices;
    } cases[] = {
        {"records whose items are not there, each picked twice",
         [](FakePlatform& f) {
             f.files.erase("DB\\PETS\\ITEM2.TXT");
             f.files.erase("DB\\PETS\\ITEM3.TXT");
         },
         {"+\r", "1\r", "all\r", "2\r", " ", "3\r", " ", "2\r", " ", "1\r", "q\r", "q\r", "q\r", "1\r", "all\r",
          "3\r", " ", "q\r", "q\r", "\r"},
         "ZORVA.IDX of DB\\PETS line 4 names the item DB\\PETS\\ITEM2.TXT: no such file" + notFound +
             "ZORVA.IDX of DB\\PETS line 7 names the item DB\\PETS\\ITEM3.TXT: no such file" + notFound},
        {"a help file that is not there, asked for twice", [](FakePlatform& f) { f.files.erase("HELP.TXT"); },
         {"?\r", " ", "?\r", " "},
         "HELPFILE HELP.TXT: no such file; a caller who asks for help is told it is not found\n"},
        {"no HELPFILE", [](FakePlatform& f) { replaceLine(f, "ENGLISH.CMD", "HELPFILE HELP.TXT", ""); },
         {"?\r", " "}, "ENGLISH.CMD names no HELPFILE; a caller who asks for help is told it is not found\n"},
        {"18 databases, the language loaded again",
         [&](FakePlatform& f) { f.fileText("ENGLISH.CMD") = englishLanguage(bases); },
         {"*\r", "2\r", "*\r", "1\r"},
         "ENGLISH.CMD line 41: a BASE line past the 16th; the door offers 16 databases and leaves out this line "
         "and 1 more after it\n"},
        {"302 records, the database chosen twice",
         [](FakePlatform& f) { addDatabase(f, "DB\\PETS", 302); },
         {"+\r", "1\r", "q\r", "1\r", "q\r", "\r"},
         "ZORVA.IDX of DB\\PETS line 901: records past the 300th; the door searches the first 300 and leaves out "
         "the rest\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform fake;
        // Three records are the sound state for every row; the last row adds DB\PETS again with
        // 302.
        runChanged(fake, 3, c.mistake, c.keys);
        EXPECT_FALSE(fake.ranOut);
        // The comparison of the whole text proves "once": a repeated notice would make the
        // diagnostics longer than expected.
        EXPECT_EQ(fake.diagnostics, c.notices);
        EXPECT_EQ(fake.console.find("zorva-check"), std::string::npos);
    }
}

// A text written in UTF-8 never reaches a caller garbled without a word to
// the sysop: items and the help file are shown in CP437, the other texts as
// stored; each file is told once a session.
TEST(Notices, EveryUtf8TextIsToldOnceASession) {
    // The ending for texts shown byte for byte. The help file has its own wording in its row,
    // because it is converted for the screen and only a download gets it unchanged.
    const std::string asStored =
        ": a UTF-8 text; the door shows it as CP437, so callers see its characters beyond ASCII garbled (run "
        "zorva-check --fix to store it in CP437)\n";
    // Two bytes in UTF-8, but two separate characters when read as CP437, which is what makes the
    // text garbled.
    const std::string umlaut = "\xC3\xA4";  // ä
    const struct Case {
        const char* name;
        std::function<void(FakePlatform&)> mistake;
        std::vector<std::string> keys;  // after the logo's key; "!\r" follows
        std::string notices;
        // For texts shown as stored this holds the same UTF-8 bytes as the file. For the help file
        // it holds the converted text: C3 9F, the UTF-8 form of ß, must arrive as the single CP437
        // byte E1.
        std::string shown;  // what the caller sees of it
    } cases[] = {
        {"the logo", [&](FakePlatform& f) { f.fileText("LOGO.TXT") = dosLines({"K" + umlaut + "se"}); }, {},
         "LOGO.TXT" + asStored, "K" + umlaut + "se\r\n"},
        {"the banner of ZORVA.CFG",
         [&](FakePlatform& f) { replaceLine(f, "ZORVA.CFG", "BANNER Welcome to the archive", "BANNER K" + umlaut + "se"); },
         {}, "ZORVA.CFG" + asStored, "K" + umlaut + "se\r\n"},
        {"a language file, picked twice",
         [&](FakePlatform& f) { replaceLine(f, "DUTCH.CMD", "BYE Dag", "BYE Tsch" + umlaut + "ss"); },
         {"*\r", "2\r", "*\r", "2\r"}, "DUTCH.CMD" + asStored, "[!]Tsch" + umlaut + "ss"},
        {"an index, read twice",
         [&](FakePlatform& f) { f.addFile("DB\\PETS\\ZORVA.IDX", dosLines({"ITEM1.TXT", "ALL", "K" + umlaut + "se"})); },
         {"+\r", "1\r", "all\r", "q\r", "q\r", "1\r", "q\r", "\r"}, "ZORVA.IDX of DB\\PETS" + asStored,
         " 1  K" + umlaut + "se\r\n"},
        {"the help file, shown twice",
         [&](FakePlatform& f) { f.fileText("HELP.TXT") = dosLines({"help", "Hilfe", "Gro" "\xC3\x9F" " oder klein"}); },
         {"?\r", "\r", "?\r", "\r"},
         "HELP.TXT: a UTF-8 text; the door shows it in CP437 and sends it as it is when downloaded (run "
         "zorva-check --fix to store it in CP437)\n",
         "Gro\xE1 oder klein\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform fake;
        runChanged(fake, 1, c.mistake, c.keys);
        EXPECT_FALSE(fake.ranOut);
        EXPECT_EQ(fake.diagnostics, c.notices);
        // runChanged sets no tail and types locally, so the caller's screen is the console. The
        // search asks that the text appears at least once, not how often; the number of notices is
        // settled by the comparison above.
        EXPECT_NE(fake.console.find(c.shown), std::string::npos) << printable(fake.console);
    }
}

}  // namespace
}  // namespace zorva::testing
