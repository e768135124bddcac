#include "config/dos_services.h"

#include <cstring>
#include <initializer_list>

#include "ascii.h"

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

DosTextFile::DosTextFile(std::unique_ptr<File> file) : file_(std::move(file)) {}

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

int DosTextFile::readLine(std::string& line) {
    line.clear();
    if (int code = fill(); code != 0) return code;
    if (atEnd()) return 62;
    for (;;) {
        if (position_ >= buffer_.size()) {
            if (int code = fill(); code != 0) return code;
            if (position_ >= buffer_.size()) return 0;  // the last line has no line end
        }
        const char* begin = buffer_.data() + position_;
        const char* stop = nextSpecial(begin, buffer_.data() + buffer_.size(), rareBytes_);
        const auto plain = static_cast<std::size_t>(stop - begin);
        if (line.size() + plain > textLimit) return 14;
        line.append(begin, plain);
        position_ += plain;
        if (position_ >= buffer_.size()) continue;
        const auto byte = static_cast<unsigned char>(buffer_[position_]);
        if (byte == ctrlZ) return 0;  // stays in place: the file ends here
        ++position_;
        if (byte == '\r') {
            if (int code = fill(); code != 0) return code;
            if (position_ < buffer_.size() && buffer_[position_] == '\n') ++position_;
            return 0;
        }
        // A zero byte is dropped.
    }
}

}  // namespace zorva
