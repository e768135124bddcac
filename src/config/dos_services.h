// Small services of the DOS interface that need no system call: capitals in
// place, and DOS text files read line by line from an open File.
#pragma once

#include <memory>
#include <string>

#include "platform/platform.h"

namespace zorva {

// Bytes a to z become A to Z; a byte 0 and every byte after it become blanks.
void upcaseInPlace(std::string& text);

// The longest text the door holds.
inline constexpr int textLimit = 32767;

// A DOS text file: a line ends at CR, an LF right behind the CR belongs to
// the line end, a Ctrl-Z ends the file and zero bytes are dropped.
class DosTextFile {
public:
    DosTextFile() = default;
    explicit DosTextFile(std::unique_ptr<File> file);
    void close() { file_.reset(); }
    std::int32_t size() const { return file_ ? file_->size() : 0; }
    // True when no line is left.
    bool atEnd();
    // Reads the next line without its line end. Returns 0, 62 past the end,
    // 14 for a line longer than the text limit, or the code of a read error.
    int readLine(std::string& line);

private:
    int fill();
    std::unique_ptr<File> file_;
    std::string buffer_;
    std::size_t position_ = 0;
    bool endOfData_ = false;
    bool rareBytes_ = false;  // the buffer holds a NUL or a Ctrl-Z
    int error_ = 0;
};

}  // namespace zorva
