// Small services of the DOS interface that need no system call: capitals in
// place, and DOS text files read line by line from an open File. Every
// part of the door reads its files with this reader (the configuration and
// language files, the logo, the indexes, the items and the help file), and
// the sysop's tools read them with it too, so that they see what the door
// sees.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace zorva {

// Bytes a to z become A to Z; a byte 0 and every byte after it become blanks.
void upcaseInPlace(std::string& text);

// The longest text the door holds.
inline constexpr int textLimit = 32767;

// Where the door is reading, for the sysop's notices: the file (by the
// name the sysop knows it by) and the line being read. The text file that
// the door reads keeps it up to date; while a failure unwinds it stays
// standing, so the error trap can name the place, and an ordinary close
// clears it.
struct ReadingPlace {
    std::string file;  // empty: no file is being read
    int line = 0;      // the line being read, 1 for the first; 0 before it
    std::string what;  // what the reader found wrong, when it knows better than the failure code
    void clear() {
        file.clear();
        line = 0;
        what.clear();
    }
};

// A text file read line by line: a line ends at CR LF, at an LF alone or at
// a CR alone, so texts written on DOS, on Linux and on old Macs read alike
// (the download still sends the file as it is); a Ctrl-Z ends the file and
// zero bytes are dropped. The reader also learns the file's characters: all
// ASCII, UTF-8 throughout, CP437, or CP437 with some lines in UTF-8 (a line
// appended by a Linux editor), which the callers of a CP437 text see garbled.
//
// The file keeps pointers to `place` and `notices`, which it does not own:
// both must outlive it (the door's `reading` and the platform do).
class DosTextFile {
public:
    DosTextFile() = default;
    // `name`: how the notices name the file; `place`: kept up to date while
    // the file is read (see ReadingPlace).
    explicit DosTextFile(std::unique_ptr<File> file, std::string name = {}, ReadingPlace* place = nullptr,
                         Platform* notices = nullptr);
    DosTextFile(DosTextFile&& other) noexcept;
    DosTextFile& operator=(DosTextFile&& other) noexcept;
    DosTextFile(const DosTextFile&) = delete;
    DosTextFile& operator=(const DosTextFile&) = delete;
    ~DosTextFile();
    void close();
    std::int32_t size() const { return file_ ? file_->size() : 0; }
    // True when no line is left.
    bool atEnd();
    // Reads the next line without its line end. Returns 0, 62 past the end,
    // 14 for a line longer than the text limit, or the code of a read error.
    int readLine(std::string& line);
    // Reads past the rest of the line being read, keeping nothing of it:
    // after readLine gave 14 for a line longer than the text limit, the
    // next readLine reads the line after it. Returns 0, or the code of a
    // read error.
    int skipLine();
    // The lines read so far.
    int linesRead() const { return linesRead_; }
    // How the notices name the file.
    const std::string& name() const { return name_; }
    // Every line read so far is well-formed UTF-8, and one at least holds a
    // character beyond ASCII: a text written in UTF-8 rather than CP437 (a
    // CP437 text is almost never well-formed UTF-8).
    bool utf8Text() const { return utf8Lines_ > 0 && cp437Lines_ == 0; }
    // Lines of both kinds have been read: a CP437 text with some lines in
    // UTF-8 (the first of them `firstUtf8Line`, `utf8Lines` in all).
    bool mixedText() const { return utf8Lines_ > 0 && cp437Lines_ > 0; }
    int firstUtf8Line() const { return firstUtf8Line_; }
    int utf8Lines() const { return utf8Lines_; }
    // Says what is wrong at the place being read, in words better than the
    // code of the failure that follows (for the notice of the trap).
    void explain(std::string what, bool withLine = true);

private:
    int fill();
    // Where the next byte of kind `which` (see specials) stands in the
    // buffer at or after the read position, or the buffer's end.
    std::size_t nextSpecial(std::size_t which);
    // The line is read: its characters looked at, the count moved on.
    void lineDone(std::string_view line) {
        // While the file has shown no byte beyond ASCII, no line needs a look.
        if (beyondAsciiRead_) checkCharacters(line);
        ++linesRead_;
    }
    void checkCharacters(std::string_view line);
    std::unique_ptr<File> file_;
    std::string buffer_;
    std::size_t position_ = 0;
    bool endOfData_ = false;
    bool rareBytes_ = false;  // the buffer holds a NUL or a Ctrl-Z
    // The positions of the next CR, LF, NUL and Ctrl-Z found so far in the
    // buffer (each looked for again only once the read position passes it,
    // so a line end is found in time linear in the file, whatever its kind).
    std::array<std::size_t, 4> next_{};
    int error_ = 0;
    std::string name_;
    ReadingPlace* place_ = nullptr;
    Platform* notices_ = nullptr;
    int linesRead_ = 0;
    bool beyondAsciiRead_ = false;  // a byte beyond ASCII has been read
    int utf8Lines_ = 0;             // lines of well-formed UTF-8 beyond ASCII
    int cp437Lines_ = 0;            // lines beyond ASCII that are not well-formed UTF-8
    int firstUtf8Line_ = 0;
};

}  // namespace zorva
