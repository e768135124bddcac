// What the sysop tools zorva-check and zorva-index share: the bytes of a
// file, its line ends, replacing a file in one step, and the directive lines
// of a configuration or language file as the door's line rule reads them.
//
// Principles of operation: the door reads a file with its own text reader,
// which takes CR LF, an LF alone and a CR alone for a line end. The tools
// look at the raw bytes for what the reader does not tell (the kinds of
// line end, a line in UTF-8 among CP437 ones) and let the door's readers
// (DosTextFile, readDirective, the Door's own routines) read everything else. A file the
// tools write is written anew beside the old one and renamed over it, so a
// door reading it at that moment sees the old file or the new one whole,
// with the old file's owner, group and mode.
//
// A folder may hold anything: a FIFO or a device under a text's name, a
// link in a loop, a file of gigabytes. The tools open regular files only,
// never wait on one, and read a file in blocks (scanText) or up to a bound
// (readHead), so their memory stays small whatever they meet.
//
// Texts written on Linux are UTF-8; the door's are CP437. A text that is
// well-formed UTF-8 and holds characters beyond ASCII is taken for UTF-8
// and converted with the door's own table and stand-ins (line/utf8_text.h);
// in a configuration, language or index file only the texts callers see are
// converted, never the names of files and directories, which must stay as
// the host spells them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace zorva::tools {

// tool_support.cpp
// Reads the whole file. Returns 0 or the failure code of the read.
int readAll(File& file, std::string& bytes);
// Reads the file of that DOS name whole, through the door's host files.
int readDosFile(const std::string& dosName, std::string& bytes);

struct LineEnds {
    int crlf = 0;           // CR LF
    int bareLf = 0;         // LF without a CR in front
    int bareCr = 0;         // CR without an LF behind it
    bool binary = false;    // holds a zero byte: not a text at all
    // Line ends other than CR LF, which a DOS caller's download may want.
    bool notDos() const { return bareLf + bareCr > 0; }
};
// Where the line that begins at `start` ends, as the door's reader splits
// lines: the index of its line end (CR LF, LF or CR; the end of the bytes
// for a last line without one), with `next` behind the line end.
std::size_t lineEndOf(std::string_view bytes, std::size_t start, std::size_t& next);
// Where the first CR or LF at `start` or after it stands; the size when none does.
std::size_t lineBreakAt(std::string_view bytes, std::size_t start);
// The bytes without the empty lines at their end (the line end of the
// last line that is not empty stays).
std::string withoutEmptyLinesAtEnd(std::string_view bytes);

// Writes `bytes` to a new file beside `hostPath` and renames it over the
// path, keeping the old file's permissions. Returns an empty text or what
// went wrong.
std::string replaceFile(const std::string& hostPath, std::string_view bytes);

// The host path of a DOS name that exists, or an empty text.
std::string hostPathOf(const std::string& dosName);

// What stands at a host path when it is not a regular file (nor a link to
// one): "not there", "a FIFO, not a file", "a directory, not a file", "a
// character device, not a file", "a symbolic link that leads nowhere", ...;
// empty for a regular file.
std::string whatIsAt(const std::string& hostPath);
// The same for a DOS name, resolved as the door resolves it.
std::string whatIsThere(const std::string& dosName);

// A name as the sysop's terminal can show it: control bytes as \xNN.
std::string shownName(std::string_view name);

// Flushes the standard output and tells whether everything the tool wrote
// there reached it; when not (a full disk under a redirection), the tool
// says so on standard error, so that a report lost is no silent success.
bool standardOutputWritten(std::string_view tool);

// tool_texts.cpp
// The largest file the tools read whole (to check a configuration, language
// or index file, or to convert or repair a text); no such file of a door
// comes near it.
inline constexpr std::int64_t wholeFileLimit = 64LL << 20;

// Reads at most `limit` bytes of a regular file (never waiting on a FIFO);
// `size` gets the file's whole size. Returns 0 or the failure code.
int readHead(const std::string& hostPath, std::size_t limit, std::string& bytes, std::int64_t& size);

// A line the door refuses: over textLimit characters.
struct LongLine {
    int line = 0;  // 1, 2, ...
    std::int64_t length = 0;
};

// A line of UTF-8 (well-formed, with characters beyond ASCII).
struct Utf8Line {
    int line = 0;           // 1, 2, ...
    std::string character;  // the bytes of its first character beyond ASCII
};

// What a text file is, read in blocks as the door reads it: a line ends at
// CR LF, LF or CR, a zero byte is dropped, a Ctrl-Z ends the file.
struct TextScan {
    LineEnds ends;
    std::vector<LongLine> longLines;
    bool utf8 = false;  // well-formed UTF-8 with characters beyond ASCII, and no zero byte
    int firstUtf8Line = 0;            // the line of its first character beyond ASCII
    std::string firstUtf8Character;   // that character's bytes
    // The lines in UTF-8 of a text whose other lines beyond ASCII are not:
    // the first `utf8LinesKept` of them, and how many in all.
    std::vector<Utf8Line> utf8Lines;
    int utf8LineCount = 0;
    int cp437LineCount = 0;  // lines beyond ASCII that are not UTF-8
    bool mixed() const { return utf8LineCount > 0 && cp437LineCount > 0 && !ends.binary; }
    std::int64_t size = 0;
};
inline constexpr std::size_t utf8LinesKept = 10;
// Scans the file of that DOS name. Returns 0 or the failure code.
int scanText(const std::string& dosName, TextScan& scan);

// The three kinds of text file, by what in them callers see.
enum class TextKind {
    page,        // an item, the help file: everything; the door shows a UTF-8 one converted
    plain,       // the logo: everything
    directives,  // ZORVA.CFG, a language file: all but the names of files and directories
    index,       // ZORVA.IDX: the keywords and titles, not the file names
};

struct Conversion {
    std::string bytes;
    int lines = 0;      // lines converted
    int standIns = 0;   // characters CP437 lacks, given a stand-in
    int unknown = 0;    // characters with no stand-in, given '?'
    bool changed = false;
};
// The CP437 form of the lines in UTF-8 of a text of that kind (a byte order
// mark at the start dropped): of a text in UTF-8 throughout, the whole of
// what callers see; of a CP437 text with some lines in UTF-8, those lines.
// Lines that are not well-formed UTF-8 stay as they are.
Conversion toCp437(std::string_view bytes, TextKind kind);
// True when the file's bytes are a UTF-8 text whose callers' parts change
// when converted.
bool isUtf8TextOf(std::string_view bytes, TextKind kind);
// The lines in UTF-8 whose part callers see holds characters beyond ASCII,
// with the first of them: the first `utf8LinesKept`, and `count` in all.
std::vector<Utf8Line> utf8LinesSeen(std::string_view bytes, TextKind kind, int& count);
// What callers see for a UTF-8 character: its bytes shown as CP437, as the
// caller's terminal shows them (in UTF-8).
std::string seenByCallers(std::string_view utf8Character);

// One line of a configuration or language file under the directive line
// rule: ignored lines are left out; a line without a blank is `malformed`.
struct Directive {
    int line = 0;
    std::string verb;
    std::string value;
    bool malformed = false;
};
// Reads the file through the platform with the door's DOS text reader.
// Returns 0 or the failure code of the open or of a read.
int readDirectiveLines(Platform& platform, const std::string& dosName, std::vector<Directive>& directives);
// The lines of the file as the door's DOS text reader gives them.
int readDosLines(Platform& platform, const std::string& dosName, std::vector<std::string>& lines);

}  // namespace zorva::tools
