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
constexpr std::size_t unknown = static_cast<std::size_t>(-1);
// The bytes a line is copied up to in one piece, by their index in next_.
constexpr char specials[] = {'\r', '\n', '\0', static_cast<char>(ctrlZ)};
constexpr std::size_t crAt = 0;
constexpr std::size_t lfAt = 1;
constexpr std::size_t nulAt = 2;
constexpr std::size_t ctrlZAt = 3;
}  // namespace

DosTextFile::DosTextFile(std::unique_ptr<File> file, std::string name, ReadingPlace* place, Platform* notices)
    : file_(std::move(file)), name_(std::move(name)), place_(place), notices_(notices) {
    next_.fill(unknown);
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
    next_ = other.next_;
    error_ = other.error_;
    name_ = std::move(other.name_);
    place_ = std::exchange(other.place_, nullptr);
    notices_ = std::exchange(other.notices_, nullptr);
    linesRead_ = other.linesRead_;
    beyondAsciiRead_ = other.beyondAsciiRead_;
    utf8Lines_ = other.utf8Lines_;
    cp437Lines_ = other.cp437Lines_;
    firstUtf8Line_ = other.firstUtf8Line_;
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

int DosTextFile::fill() {
    if (position_ < buffer_.size() || endOfData_ || error_ != 0) return error_;
    buffer_.resize(chunkSize);
    position_ = 0;
    next_.fill(unknown);
    int count = 0;
    error_ = file_ ? file_->read(buffer_.data(), chunkSize, count) : 52;
    if (error_ != 0) count = 0;
    buffer_.resize(count);
    if (count == 0) endOfData_ = true;
    // Most text holds neither byte: then a line is looked for by its line end alone.
    rareBytes_ = std::memchr(buffer_.data(), '\0', buffer_.size()) != nullptr ||
                 std::memchr(buffer_.data(), ctrlZ, buffer_.size()) != nullptr;
    if (!rareBytes_) next_[nulAt] = next_[ctrlZAt] = buffer_.size();
    // A loop without an early end, which the compiler vectorises.
    unsigned char bits = 0;
    for (const char c : buffer_) bits = static_cast<unsigned char>(bits | static_cast<unsigned char>(c));
    if (bits >= 0x80) beyondAsciiRead_ = true;
    return error_;
}

std::size_t DosTextFile::nextSpecial(std::size_t which) {
    std::size_t& next = next_[which];
    if (next == unknown || next < position_) {
        const void* found = std::memchr(buffer_.data() + position_, specials[which], buffer_.size() - position_);
        next = found == nullptr ? buffer_.size() : static_cast<std::size_t>(static_cast<const char*>(found) - buffer_.data());
    }
    return next;
}

bool DosTextFile::atEnd() {
    fill();
    if (position_ >= buffer_.size()) return error_ == 0;
    return static_cast<unsigned char>(buffer_[position_]) == ctrlZ;
}

// A character of UTF-8 never holds a line end, a zero byte or a Ctrl-Z, so
// the lines of a UTF-8 text are UTF-8 each, and each line of a text of two
// kinds is of one kind.
void DosTextFile::checkCharacters(std::string_view line) {
    const bool ascii = std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) return;
    if (line::isUtf8Text(line)) {
        if (utf8Lines_++ == 0) firstUtf8Line_ = linesRead_ + 1;
    } else {
        ++cp437Lines_;
    }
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
                lineDone(line);
                return 0;
            }
        }
        std::size_t stop = std::min(nextSpecial(crAt), nextSpecial(lfAt));
        if (rareBytes_) stop = std::min({stop, nextSpecial(nulAt), nextSpecial(ctrlZAt)});
        const std::size_t plain = stop - position_;
        if (line.size() + plain > textLimit) return code::lineTooLong;
        line.append(buffer_, position_, plain);
        position_ = stop;
        if (position_ >= buffer_.size()) continue;
        const auto byte = static_cast<unsigned char>(buffer_[position_]);
        if (byte == ctrlZ) {  // stays in place: the file ends here
            lineDone(line);
            return 0;
        }
        ++position_;
        if (byte == '\r') {
            // An LF right behind the CR belongs to the same line end.
            if (int code = fill(); code != 0) return code;
            if (position_ < buffer_.size() && buffer_[position_] == '\n') ++position_;
            lineDone(line);
            return 0;
        }
        if (byte == '\n') {
            lineDone(line);
            return 0;
        }
        // A zero byte is dropped.
    }
}

int DosTextFile::skipLine() {
    for (;;) {
        if (int code = fill(); code != 0) return code;
        if (position_ >= buffer_.size()) break;  // the file ends inside the line
        std::size_t stop = std::min(nextSpecial(crAt), nextSpecial(lfAt));
        if (rareBytes_) stop = std::min(stop, nextSpecial(ctrlZAt));
        position_ = stop;
        if (position_ >= buffer_.size()) continue;
        const auto byte = static_cast<unsigned char>(buffer_[position_]);
        if (byte == ctrlZ) break;  // stays in place: the file ends here
        ++position_;
        if (byte == '\r') {
            // An LF right behind the CR belongs to the same line end.
            if (int code = fill(); code != 0) return code;
            if (position_ < buffer_.size() && buffer_[position_] == '\n') ++position_;
        }
        break;
    }
    ++linesRead_;
    return 0;
}

}  // namespace zorva
