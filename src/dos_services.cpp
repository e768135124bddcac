#include "dos_services.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <utility>

#include "ascii.h"
#include "failure.h"
#include "line/utf8_text.h"

namespace zorva {

void upcaseInPlace(std::string& text) {
    bool blanked = false;
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0) blanked = true;
        if (blanked) {
            c = ' ';
        } else {
            c = static_cast<char>(asciiUpper(byte));
        }
    }
}

namespace {
constexpr int chunkSize = 8192;
constexpr unsigned char ctrlZ = 26;
}  // namespace

DosTextFile::DosTextFile(std::unique_ptr<File> file, std::string name, ReadingPlace* place, Platform* notices)
    : file_(std::move(file)), name_(std::move(name)), place_(place), notices_(notices) {
    if (place_ != nullptr) {
        place_->clear();
        place_->file = name_;
    }
}

DosTextFile::DosTextFile(DosTextFile&& other) noexcept { *this = std::move(other); }

// The file taken over names the place from now on; the one replaced leaves
// it alone (the newer file has named it already).
DosTextFile& DosTextFile::operator=(DosTextFile&& other) noexcept {
    if (this == &other) return *this;
    file_ = std::move(other.file_);
    buffer_ = std::move(other.buffer_);
    position_ = other.position_;
    endOfData_ = other.endOfData_;
    rareBytes_ = other.rareBytes_;
    error_ = other.error_;
    name_ = std::move(other.name_);
    place_ = std::exchange(other.place_, nullptr);
    notices_ = std::exchange(other.notices_, nullptr);
    linesRead_ = other.linesRead_;
    bareLineFeedTold_ = other.bareLineFeedTold_;
    beyondAsciiRead_ = other.beyondAsciiRead_;
    beyondAscii_ = other.beyondAscii_;
    notUtf8_ = other.notUtf8_;
    return *this;
}

DosTextFile::~DosTextFile() { close(); }

void DosTextFile::close() {
    // While a failure unwinds, the place stays for the trap to name.
    if (place_ != nullptr && std::uncaught_exceptions() == 0) place_->clear();
    place_ = nullptr;
    file_.reset();
}

void DosTextFile::explain(std::string what, bool withLine) {
    if (place_ == nullptr) return;
    place_->what = std::move(what);
    if (!withLine) place_->line = 0;
}

// Linux line ends, which the door does not take for line ends, show in the
// line that runs to the end of the file: the one line of a file without a
// CR, or a last line ending in LF alone. (An LF among lines that end in CR
// is left alone: an item offered for download may be any file.) Told once.
void DosTextFile::noteLineFeedEnds(std::string_view text) {
    if (notices_ == nullptr || bareLineFeedTold_ || name_.empty() || text.empty()) return;
    const bool lineFeedEnds =
        text.back() == '\n' || (linesRead_ == 0 && text.find('\n') != std::string_view::npos);
    if (!lineFeedEnds) return;
    bareLineFeedTold_ = true;
    notices_->writeDiagnostic(name_ + " line " + std::to_string(linesRead_ + 1) +
                              ": a line ends in LF alone; the door reads it and the next as one line"
                              " (run zorva-check --fix)");
}

int DosTextFile::fill() {
    if (position_ < buffer_.size() || endOfData_ || error_ != 0) return error_;
    buffer_.resize(chunkSize);
    position_ = 0;
    int count = 0;
    error_ = file_ ? file_->read(buffer_.data(), chunkSize, count) : 52;
    if (error_ != 0) count = 0;
    buffer_.resize(count);
    if (count == 0) endOfData_ = true;
    // Most text holds neither byte: then a line is looked for by its CR alone.
    rareBytes_ = std::memchr(buffer_.data(), '\0', buffer_.size()) != nullptr ||
                 std::memchr(buffer_.data(), ctrlZ, buffer_.size()) != nullptr;
    // A loop without an early end, which the compiler vectorises.
    unsigned char bits = 0;
    for (const char c : buffer_) bits = static_cast<unsigned char>(bits | static_cast<unsigned char>(c));
    if (bits >= 0x80) beyondAsciiRead_ = true;
    return error_;
}

bool DosTextFile::atEnd() {
    fill();
    if (position_ >= buffer_.size()) return error_ == 0;
    return static_cast<unsigned char>(buffer_[position_]) == ctrlZ;
}

namespace {

// The first of CR, NUL and Ctrl-Z in [begin, end), or end: the bytes a line
// is copied up to in one piece. `rare`: NUL or Ctrl-Z may be there.
const char* nextSpecial(const char* begin, const char* end, bool rare) {
    const auto size = static_cast<std::size_t>(end - begin);
    const char* stop = static_cast<const char*>(std::memchr(begin, '\r', size));
    if (stop == nullptr) stop = end;
    if (!rare) return stop;
    for (const char special : {'\0', static_cast<char>(ctrlZ)}) {
        const char* found = static_cast<const char*>(std::memchr(begin, special, static_cast<std::size_t>(stop - begin)));
        if (found != nullptr) stop = found;
    }
    return stop;
}

}  // namespace

// A character of UTF-8 never holds a line end, a zero byte or a Ctrl-Z, so
// the lines of a UTF-8 text are UTF-8 each.
void DosTextFile::checkCharacters(std::string_view line) {
    const bool ascii = std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) return;
    if (line::isUtf8Text(line)) beyondAscii_ = true;
    else notUtf8_ = true;
}

int DosTextFile::readLine(std::string& line) {
    line.clear();
    if (place_ != nullptr) place_->line = linesRead_ + 1;
    if (int code = fill(); code != 0) return code;
    if (atEnd()) return code::pastEnd;
    for (;;) {
        if (position_ >= buffer_.size()) {
            if (int code = fill(); code != 0) return code;
            if (position_ >= buffer_.size()) {  // the last line has no line end
                noteLineFeedEnds(line);
                noteCharacters(line);
                ++linesRead_;
                return 0;
            }
        }
        const char* begin = buffer_.data() + position_;
        const char* stop = nextSpecial(begin, buffer_.data() + buffer_.size(), rareBytes_);
        const auto plain = static_cast<std::size_t>(stop - begin);
        if (line.size() + plain > textLimit) {
            // A file without a CR is one line, too long for the door.
            if (linesRead_ == 0) noteLineFeedEnds(line + std::string(begin, plain));
            return code::lineTooLong;
        }
        line.append(begin, plain);
        position_ += plain;
        if (position_ >= buffer_.size()) continue;
        const auto byte = static_cast<unsigned char>(buffer_[position_]);
        if (byte == ctrlZ) {  // stays in place: the file ends here
            noteLineFeedEnds(line);
            noteCharacters(line);
            ++linesRead_;
            return 0;
        }
        ++position_;
        if (byte == '\r') {
            if (int code = fill(); code != 0) return code;
            if (position_ < buffer_.size() && buffer_[position_] == '\n') ++position_;
            noteCharacters(line);
            ++linesRead_;
            return 0;
        }
        // A zero byte is dropped.
    }
}

int DosTextFile::skipLine() {
    for (;;) {
        if (int code = fill(); code != 0) return code;
        if (position_ >= buffer_.size()) break;  // the file ends inside the line
        const char* data = buffer_.data();
        const char* begin = data + position_;
        const auto size = static_cast<std::size_t>(data + buffer_.size() - begin);
        const char* cr = static_cast<const char*>(std::memchr(begin, '\r', size));
        if (rareBytes_) {
            const auto before = cr == nullptr ? size : static_cast<std::size_t>(cr - begin);
            if (const char* end = static_cast<const char*>(std::memchr(begin, ctrlZ, before)); end != nullptr) {
                position_ = static_cast<std::size_t>(end - data);  // stays in place: the file ends here
                break;
            }
        }
        if (cr == nullptr) {
            position_ = buffer_.size();
            continue;
        }
        position_ = static_cast<std::size_t>(cr - data) + 1;
        if (int code = fill(); code != 0) return code;
        if (position_ < buffer_.size() && buffer_[position_] == '\n') ++position_;
        break;
    }
    ++linesRead_;
    return 0;
}

}  // namespace zorva
