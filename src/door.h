// The door: one caller's session, its shared state and its routines.
//
// The door is a set of routines over one shared state. A routine works on
// the fields that its caller filled (the text to send in `outputLine`, the
// file to show in `databasePath` and `itemFile`) and leaves its results in
// fields (`inputLine`). The fields are grouped under the subsystem that
// owns them and fills them in the first place; a few are the common ground
// of many routines: `outputLine` (every routine that says something),
// `sessionOver` (the leave command and the time-limit and idle endings),
// `location` (every routine with a location number).
//
// Two things leave a routine early. A failure (a file that cannot be read,
// a number that does not fit its field) is thrown as a `Failure` with its
// failure code; the routines that have a location number mark it with a
// `Location` guard, and the innermost one names the failure's location. It
// is caught where the error trap continues (the logo, an index, a language
// file) or at the top. The end of the session is thrown as `SessionEnd` by
// `endSession`, after it has released the line and closed the files, and
// unwinds to `runDoor`.
//
// The door runs on one thread: a Door, and the Platform it is given (which
// outlives it), are used from that thread alone, and the platform's
// globals rely on it (the errno behind the last failure code, the signal
// flags, the terminals held for a crash, the engine's module once loaded).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/language_words.h"
#include "failure.h"
#include "platform/platform.h"
#include "retrieval/retrieval.h"
#include "session/session.h"
#include "terminal/terminal.h"

namespace zorva {

inline constexpr int maxLanguages = 16;
inline constexpr int maxDatabases = 16;
inline constexpr int maxRecords = 300;
inline constexpr int pageTableSize = 301;  // itemLines entries 0..300 before it grows
inline constexpr int maxNodes = 999;       // NODES:n, whose numbers name the logs

struct IndexRecord {
    std::string file;
    std::string keywords;
    std::string title;
};

// A full-text database: its index (null for a classic database), the
// matches of the last search (entries 1 to matchCount, the best first; an
// entry is taken from the index when the list first shows it), how many
// texts matched in all, counted or estimated, and the near spelling offered
// with them (in capitals; `offerTaken` when the caller took it in the
// match list).
struct FullTextSearch {
    std::unique_ptr<FullTextIndex> index;
    std::vector<IndexRecord> matches;
    std::vector<bool> taken;
    long total = 0;
    bool estimated = false;
    std::string offer;
    bool offerTaken = false;
};

class Door {
public:
    explicit Door(Platform& platform);
    Door(const Door&) = delete;
    Door& operator=(const Door&) = delete;

    Platform& os;

    // ===== Session control ===================================================
    // start-up and command line
    static inline const std::string programBanner =
        "ZORVA v2.00 of 08/29/89 - text information retrieval for Linux BBS doors";
    std::string commandLine;
    std::string portText;
    int portNumber = 0;
    int fossilPort = 0;
    int timeLimitMinutes = 0;
    // Deadlines and the end of a pause are moments of the steady clock.
    double sessionDeadline = 0;
    bool localMode = true;
    bool multiLinkPresent = false;
    // NODES:n, the board's nodes of which a caller takes the first free
    // one (its number becomes `portText`); 0 without the keyword.
    int nodeCount = 0;
    // The node the host gave the caller (NODE:n, or line 11 of its drop
    // file), which the door takes when it can; 0 when the host names none.
    int hostNode = 0;
    std::string hostNodeFrom;  // where it was named, for the sysop's notices
    // session driver
    bool sessionOver = false;
    // time limits
    double idleDeadline = 0;
    // carrier, shutdown, error trap
    std::uint16_t portStatus = 0;
    double waitUntil = 0;
    int location = 0;          // location number of the routine now running
    bool inErrorTrap = false;
    bool ending = false;       // endSession has begun
    // The logo is being shown: the session has started. Before it, a
    // session that ends by a failure (`cannotStart` for one that the trap
    // does not end) tells its caller the door is out of order.
    bool logoReached = false;
    bool cannotStart = false;
    // The file being read and its line, for the sysop's notice of a failure
    // (kept by the text file that openText opened; see ReadingPlace).
    ReadingPlace reading;
    // The notices told this session, so that each is told once.
    std::set<std::string> toldNotices;
    // activity log
    std::unique_ptr<File> logFile;
    std::string logName;  // the log's DOS name

    // ===== Configuration and languages =======================================
    // configuration file
    std::string bannerText;
    std::string logFilePrefix;
    std::string logoFile;
    std::string dszCommand;
    std::string handshakeArgs;
    int idleTimeout = 0;
    int flowControl = 0;
    int languageCount = 0;
    std::array<std::string, maxLanguages + 1> languages;
    std::string languageFile;
    // language command file
    std::array<std::string, commandCount> commandKeys;
    std::array<std::string, commandCount> commandLabels;
    std::array<std::string, messageCount> messages;
    int databaseCount = 0;
    std::array<std::string, maxDatabases + 1> databaseDirectory;
    std::array<std::string, maxDatabases + 1> databaseDescription;
    bool downloadEnabled = false;
    std::string downloadLabel;
    std::string helpFile;
    std::string monthNames;
    std::string mainPrompt;
    std::string listPrompt;
    std::string itemPrompt;
    // The viewer's prompt for a text a full-text search found, holding the
    // caller's words: itemPrompt with MATCH after NEXT.
    std::string markedItemPrompt;
    // Full-text databases: the stemmer of the caller's words (STEMMER; the
    // language's own name when the file names none).
    std::string searchStemmer;

    // ===== Information retrieval =============================================
    // database selection
    int selectedDatabase = 0;
    std::string databasePath;
    // index and keyword search
    std::array<IndexRecord, maxRecords + 1> indexRecords;
    int recordCount = 0;
    std::array<int, maxRecords + 1> matches{};
    int matchCount = 0;
    std::string repositoryTitle;
    // A full-text database while the caller searches it (retrieval/
    // full_text_search.cpp writes it; repository_search.cpp drops it when
    // the caller leaves the database).
    FullTextSearch fullText;
    // item viewer
    std::string itemFile;
    int itemRecord = 0;  // the index record that names the item; 0 for the help file, -1 for a full-text match
    std::int32_t itemSize = 0;
    std::vector<std::string> itemLines;
    int lastLine = 0;
    std::string itemHeading;
    std::string itemName;
    // The entries of `itemLines` that hold a word of the caller's answer,
    // in order: those of a text a full-text search found, marked there; and
    // the marks the item may still be given (a bound on what they add to it).
    std::vector<int> itemMarks;
    int marksLeft = 0;
    bool viewerDone = false;

    // ===== Terminal and transfer =============================================
    // output
    std::string outputLine;
    int promptLength = 0;
    bool appendLineEnd = true;
    bool abortEnabled = false;
    bool abortRequested = false;
    bool ansiOn = false;
    std::array<std::string, 8> colours;
    std::string clearScreen;
    // input
    std::string inputLine;
    // A telnet client ends a line with CR LF or CR NUL: the LF or NUL right
    // behind the CR that ended a typed line belongs to that line end.
    bool lineEndedByCr = false;
    bool keyFromLine = false;    // the last polled key came from the caller
    std::string keyPressed;      // the key that ended the last waitForKey

    // ===== Routines ==========================================================
    // session/start_up.cpp
    void startUp();
    void readCommandLine();
    void showUsage();
    // The help of `zorva --help`: every argument and environment variable.
    void showHelp();
    void showLogo();
    bool readDropFile(const std::string& dosName, DropFile& drop);
    // One plain line for the caller of a session that cannot start, before
    // the line is released.
    void tellOutOfOrder();
    // session/nodes.cpp
    // Takes the host's node, or else the first free node of `nodeCount`,
    // whose number becomes `portText`; false when no node could be had.
    // True at once for a door without nodes.
    bool takeNode();
    // NODE:n of the command line, which names the host's node.
    void readHostNode(const std::string& value);
    // What the door does instead when the host's node cannot be taken, as
    // the sysop's notice says it.
    std::string withoutHostNode() const;
    // Tells the sysop the caller's node and where the caller comes from.
    void tellCaller(bool nodeHeld);
    // session/session_driver.cpp
    void runSession();
    void logOff();
    // The leave command: the goodbye, its log line, and the end of every
    // interactive loop.
    void leave();
    // session/time_limits.cpp
    void restartIdleTimer();
    void checkIdle();
    void checkTimeLimit();
    void showTimeLeft();
    // Gives the time slice away for at most `waitSeconds`: the next moment
    // at which the waiting loop has something to do.
    void yieldTimeSlice(float waitSeconds);
    // Seconds until the clock has passed `moment` (0 when it has).
    float secondsPast(double moment);
    void multiLinkCall(std::uint16_t& ax, std::uint16_t bx);
    void pauseSeconds(float seconds, bool watchCarrier = false);
    // session/shutdown.cpp
    void checkCarrier();
    void checkEndRequest();
    [[noreturn]] void endSession();
    void recoverFromError(Failure failure);
    // session/notices.cpp
    // Tells the sysop on standard error what failed, in plain words, and
    // where: the file being read and its line (`reading`, which it clears),
    // or the part of the door.
    void tellFailure(const Failure& failure);
    // Tells the sysop a notice once a session; the same notice again is not
    // told. (The notices name files and lines of the installation, so there
    // are only so many.)
    void tellOnce(const std::string& notice);
    // What the door leaves out, told once a session each: the item file of
    // a record (or the help file) that is not there, with `code` from
    // findFile; BASE lines past the 16th of the language file; records past
    // the 300th of an index.
    void tellMissingItem(int code);
    void tellDroppedDatabases(const std::string& file, int firstLine, int count);
    void tellDroppedRecords(const std::string& index, int line);
    // A file written in UTF-8: shown converted to CP437 (with `standIns`
    // characters CP437 lacks given a stand-in, `unknown` given '?'), or,
    // when not `converted`, shown as stored.
    void tellUtf8Text(const std::string& file, bool converted, int standIns = 0, int unknown = 0);
    // A CP437 text with lines in UTF-8 (a line a Linux editor added): its
    // first such line and how many, shown `converted` to CP437 or as stored.
    void tellMixedText(const DosTextFile& file, bool converted);
    // The characters of a file the door shows as stored, once it is read:
    // told when it is UTF-8, or CP437 with lines in UTF-8.
    void tellCharacters(const DosTextFile& file);
    // The same for a failure that is none of the door's own (a fault of the
    // program or a library): `what` it said, and where the door was.
    void tellUnexpected(const std::string& what);
    template <class Body> bool trapped(Body&& body);
    // session/activity_log.cpp
    void openLog();
    void logLine();
    void nameTheLog();
    // The file for the sysop's notices that have nowhere else to go.
    std::string noticeFileName() const;
    // Logs an event of the session: 12 blanks, the time, then `event`.
    void logEvent(const std::string& event);
    // A caller turned away because every node is in use: a line in the
    // board's log beside the node logs (`boardLogName`).
    void logTurnedAway();
    std::string boardLogName() const { return logFilePrefix + "BOARD.LOG"; }
    std::string timeText();
    std::string dateText();

    // config/configuration.cpp
    void loadConfiguration();
    // config/language_file.cpp
    void loadLanguage();
    void assignHotKey(int entry, const std::string& text);
    void buildPrompts();
    // config/language_menu.cpp
    void chooseLanguage();

    // retrieval/database_menu.cpp
    void chooseDatabase();
    // retrieval/repository_search.cpp
    void searchRepository();
    void loadIndex();
    // How the notices name an index file of the chosen database
    // ("ZORVA.IDX of DB\COOK").
    std::string indexName(std::string_view file = "ZORVA.IDX") const;
    // retrieval/full_text_search.cpp
    // Opens the database's full-text index; false when it has none (a
    // classic database). An index that is there and cannot be opened fails.
    bool openFullText();
    // Searches the full-text index for `inputLine` and shows the matches,
    // or NOTFOUND and a near spelling the caller may take. False when the
    // index failed (the trap has shown NOTHERE).
    bool searchFullText();
    // The offer of the near spelling of the last search: SUGGEST's label
    // and the words, in colour.
    std::string offerLine() const;
    // The record of match `position` of the last search, classic or full text.
    const IndexRecord& matchedRecord(int position);
    // retrieval/match_list.cpp
    void showMatches();
    // retrieval/item_viewer.cpp
    void viewItem();
    bool openItem(DosDate& date);
    void loadItem();
    void showItemHeader(const DosDate& date);
    // A line of the item with the caller's words marked: in colour, back to
    // `after` behind each, or between two `plainMark`s when colour is off;
    // `shown` tells where each marked word stands in it, its marks
    // included. The line as it is when it holds none of the words. Each
    // mark `counted` is one of the item's `marksLeft`.
    std::string markedText(std::string_view text, const std::string& after, std::vector<TextMark>& shown,
                           bool counted = true);
    // The first entry of the page that shows entry `entry`, as paging
    // from the first page reaches it.
    static int pageTopOf(int entry);
    bool showItemLines(int top, int bottom);
    int itemCommand(int top, int bottom, bool endShown);

    // terminal/output.cpp
    void writeLine();
    void writeText();
    void emitOutput();
    void displayLine();
    void erasePrompt();
    void toggleAnsi();
    // One line of a numbered menu: the number and the entry, in colour.
    void writeMenuEntry(int number, const std::string& text);
    std::string pollKey();
    std::string receiveFromLine();
    // terminal/input.cpp
    void readInput();
    void waitForKey();
    // The question of a numbered menu of `count` entries: asked again after
    // the OOPS message while the answer is above `count`. Returns the entry
    // 1..`entries` that the answer names, 0 for any other answer, or -1 when
    // the session is over.
    int askMenuNumber(int count, int entries);
    // terminal/download.cpp
    void downloadFiles();
    // The notice for the sysop when the transfer program did not run.
    void tellTransferNotRun(const TransferCommand& command);

    // Opens a DOS text file for reading, or fails with the system's code.
    // `shownName` is how the sysop's notices name it (the DOS name when
    // empty); the file keeps `reading` up to date.
    DosTextFile openText(const std::string& dosName, const std::string& shownName = {});
};

// Marks the routine that runs with its location number for the error trap.
// While a failure unwinds, the guards leave the innermost location standing,
// so the place that catches it knows where it happened.
class Location {
public:
    Location(Door& door, int number);
    ~Location();
    Location(const Location&) = delete;
    Location& operator=(const Location&) = delete;
    void move(int number) { door_.location = number; }

private:
    Door& door_;
    int saved_;
};

// Runs `body`; a failure in it goes to the error trap. Returns true when the
// body ran to its end, false when the trap took its course and continued
// here. The trap does not return for failures without a course of their own.
template <class Body>
bool Door::trapped(Body&& body) {
    const int here = location;
    Failure failure;
    try {
        body();
        return true;
    } catch (const Failure& thrown) {
        failure = thrown;
        if (failure.location < 0) failure.location = location;
    } catch (const std::bad_alloc&) {
        failure = Failure{code::outOfMemory, location};
    }
    location = here;
    recoverFromError(failure);
    location = here;
    return false;
}

// The trap's line for the log: " +++ERROR", the code, " IN LINE ", the location.
std::string errorLine(const Failure& failure);

// A failure code in plain words ("no such file"), for the sysop's notices;
// with the system's error behind it, the system's own words when the code
// does not say them (read-only file system, for code 75).
std::string failureWords(int failureCode, int systemError = 0);

// Runs one session on the platform; returns the program's exit code.
int runDoor(Platform& platform);

}  // namespace zorva
