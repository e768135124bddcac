#include "check_platform.h"

#include "platform/host_files.h"
#include "platform/system_calls.h"
#include "tool_support.h"

namespace zorva::tools {

namespace {

// A file handed to the door one line per read: the platform then knows
// which line the door is reading whenever it writes something.
class LinePacedFile final : public File {
public:
    LinePacedFile(CheckPlatform& platform, std::string bytes, std::int32_t size)
        : platform_(platform), bytes_(std::move(bytes)), size_(size) {}

    int read(char* buffer, int capacity, int& count) override {
        count = 0;
        if (capacity <= 0 || offset_ >= bytes_.size()) return 0;
        platform_.currentLine = linesBefore_ + 1;
        std::size_t end = 0;
        lineEndOf(bytes_, offset_, end);
        const std::size_t take = std::min(end - offset_, static_cast<std::size_t>(capacity));
        bytes_.copy(buffer, take, offset_);
        offset_ += take;
        if (offset_ == end && (bytes_[end - 1] == '\r' || bytes_[end - 1] == '\n')) ++linesBefore_;
        count = static_cast<int>(take);
        return 0;
    }

    int append(std::string_view) override { return code::permissionDenied; }
    std::int32_t size() const override { return size_; }

private:
    CheckPlatform& platform_;
    std::string bytes_;
    std::int32_t size_;
    std::size_t offset_ = 0;
    int linesBefore_ = 0;
};

// The text with the chosen lines emptied; their line ends stay, so the
// lines after them keep their numbers.
std::string emptyLines(const std::string& bytes, const std::set<int>& lines) {
    std::string out;
    int line = 1;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t next = 0;
        const std::size_t end = lineEndOf(bytes, start, next);
        if (lines.count(line) == 0) out.append(bytes, start, end - start);
        out.append(bytes, end, next - end);
        start = next;
        ++line;
    }
    return out;
}

}  // namespace

void CheckPlatform::writeStdout(std::string_view text) {
    std::string line(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    said.push_back({currentFile, currentLine, line});
}

int CheckPlatform::openForReading(const std::string& dosName, std::unique_ptr<File>& file) {
    file.reset();
    currentFile = dosName;
    currentLine = 0;
    std::unique_ptr<File> host;
    if (const int failure = host::openFileForReading(dosName, host); failure != 0) return failure;
    // The door reads such a file line by line; the check holds it whole, so
    // a file far larger than any of its kind is refused rather than read.
    if (host->size() > wholeFileLimit) return host::plainFailure(code::lineTooLong, EFBIG);
    std::string bytes;
    if (const int failure = readAll(*host, bytes); failure != 0) return failure;
    if (const auto chosen = emptied.find(dosName); chosen != emptied.end()) bytes = emptyLines(bytes, chosen->second);
    file = std::make_unique<LinePacedFile>(*this, std::move(bytes), host->size());
    return 0;
}

int CheckPlatform::findFile(const std::string& dosName, DosDate& date) {
    return host::findRegularFile(dosName, date);
}

int CheckPlatform::systemErrorOf(int failureCode) { return host::systemErrorOf(failureCode); }

}  // namespace zorva::tools
