// Small services of the DOS interface that need no system call: capitals in
// place, and DOS text files read line by line from an open File. Every
// part of the door reads its files with this reader (the configuration and
// language files, the logo, the indexes, the items and the help file), and
// the sysop's tools read them with it too, so that they see what the door
// sees.
#pragma once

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

// A DOS text file: a line ends at CR, an LF right behind the CR belongs to
// the line end, a Ctrl-Z ends the file and zero bytes are dropped. An LF
// with no CR before it is part of the line. A file written with Linux line
// ends (no CR at all, or a last line ending in LF alone) is told to the
// sysop (`notices`), once, and read all the same.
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
    bool utf8Text() const { return beyondAscii_ && !notUtf8_; }
    // Says what is wrong at the place being read, in words better than the
    // code of the failure that follows (for the notice of the trap).
    void explain(std::string what, bool withLine = true);

private:
    int fill();
    void noteLineFeedEnds(std::string_view text);
    // While the file has shown no byte beyond ASCII, no line needs a look.
    void noteCharacters(std::string_view line) {
        if (beyondAsciiRead_ && !notUtf8_) checkCharacters(line);
    }
    void checkCharacters(std::string_view line);
    std::unique_ptr<File> file_;
    std::string buffer_;
    std::size_t position_ = 0;
    bool endOfData_ = false;
    bool rareBytes_ = false;  // the buffer holds a NUL or a Ctrl-Z
    int error_ = 0;
    std::string name_;
    ReadingPlace* place_ = nullptr;
    Platform* notices_ = nullptr;
    int linesRead_ = 0;
    bool bareLineFeedTold_ = false;
    bool beyondAsciiRead_ = false;  // a byte beyond ASCII has been read
    bool beyondAscii_ = false;      // a line held a well-formed character beyond ASCII
    bool notUtf8_ = false;          // a line was not well-formed UTF-8
};

}  // namespace zorva
