#include "config/dos_services.h"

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
    buffer_.resize(static_cast<std::size_t>(count));
    if (count == 0) endOfData_ = true;
    return error_;
}

bool DosTextFile::atEnd() {
    fill();
    if (position_ >= buffer_.size()) return error_ == 0;
    return static_cast<unsigned char>(buffer_[position_]) == ctrlZ;
}

int DosTextFile::readLine(std::string& line) {
    line.clear();
    if (int code = fill(); code != 0) return code;
    if (atEnd()) return 62;
    for (;;) {
        if (position_ >= buffer_.size()) {
            if (int code = fill(); code != 0) return code;
            if (position_ >= buffer_.size()) return 0;  // the last line has no line end
        }
        const auto byte = static_cast<unsigned char>(buffer_[position_]);
        if (byte == ctrlZ) return 0;  // stays in place: the file ends here
        ++position_;
        if (byte == '\r') {
            if (int code = fill(); code != 0) return code;
            if (position_ < buffer_.size() && buffer_[position_] == '\n') ++position_;
            return 0;
        }
        if (byte == 0) continue;
        if (line.size() >= static_cast<std::size_t>(textLimit)) return 14;
        line.push_back(static_cast<char>(byte));
    }
}

}  // namespace zorva
