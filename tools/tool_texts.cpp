// Texts as the tools meet them: read in blocks or up to a bound, scanned as
// the door will read them, and turned from UTF-8 into CP437.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "dos_services.h"
#include "cp437.h"
#include "failure.h"
#include "line/charset_filter.h"
#include "line/utf8_text.h"
#include "platform/host_files.h"
#include "platform/system_calls.h"
#include "tool_support.h"

namespace zorva::tools {

int readHead(const std::string& hostPath, std::size_t limit, std::string& bytes, std::int64_t& size) {
    bytes.clear();
    size = 0;
    // Non-blocking for the open: a FIFO must not hold the tool.
    host::Descriptor fd(host::retryInterrupted([&] { return ::open(hostPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); }));
    if (!fd) return host::failureCode(errno);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) return host::failureCode(errno);
    if (!S_ISREG(status.st_mode)) return host::plainFailure(code::accessError, S_ISDIR(status.st_mode) ? EISDIR : 0);
    host::setNonBlocking(fd.get(), false);
    size = status.st_size;
    bytes.resize(std::min<std::size_t>(limit, static_cast<std::size_t>(status.st_size)));
    std::size_t done = 0;
    while (done < bytes.size()) {
        const long got = host::readSome(fd.get(), bytes.data() + done, bytes.size() - done);
        if (got < 0) return host::failureCode(errno);
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    return 0;
}

namespace {

constexpr unsigned char ctrlZ = 26;

// The bytes of a lead byte's sequence, or 0 for a byte that leads none.
int sequenceLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Follows a file block by block, keeping only the counts and the few
// bytes of a UTF-8 sequence cut between two blocks.
class TextScanner {
public:
    explicit TextScanner(TextScan& scan) : scan_(scan) {}

    void feed(std::string_view block) {
        scan_.size += static_cast<std::int64_t>(block.size());
        checkUtf8(block);
        for (const char c : block) step(static_cast<unsigned char>(c));
    }

    void finish() {
        if (!pending_.empty()) wellFormed_ = false;
        endLine();
        scan_.utf8 = wellFormed_ && beyondAscii_ && !scan_.ends.binary;
        if (!scan_.utf8) {
            scan_.firstUtf8Line = 0;
            scan_.firstUtf8Character.clear();
        }
    }

private:
    void step(unsigned char byte) {
        if (byte == 0) scan_.ends.binary = true;
        if (byte >= 0x80 && scan_.firstUtf8Line == 0) {
            scan_.firstUtf8Line = line_;
            capturing_ = true;
        } else if (capturing_ && (byte < 0x80 || byte >= 0xC0)) {
            capturing_ = false;
        }
        if (capturing_ && scan_.firstUtf8Character.size() < 4) scan_.firstUtf8Character += static_cast<char>(byte);
        if (byte == '\n') {
            if (afterCr_) {
                ++scan_.ends.crlf;
            } else {
                if (scan_.ends.bareLf++ == 0) scan_.ends.firstBareLfLine = line_;
                endLine();
            }
        } else if (byte == '\r') {
            endLine();
        } else if (byte == ctrlZ) {
            endLine();
            ended_ = true;  // the door reads nothing behind it
        } else if (byte != 0) {
            ++length_;
        }
        afterCr_ = byte == '\r';
    }

    void endLine() {
        if (!ended_ && length_ > textLimit) scan_.longLines.push_back({line_, length_});
        length_ = 0;
        ++line_;
    }

    // Well-formed UTF-8 so far; a sequence cut by the end of the block waits
    // for the next one.
    void checkUtf8(std::string_view block) {
        if (!wellFormed_) return;
        std::string joined;
        if (!pending_.empty()) {
            joined = pending_ + std::string(block.substr(0, 4));
            const std::size_t whole = static_cast<std::size_t>(sequenceLength(static_cast<unsigned char>(joined[0])));
            if (joined.size() < whole) {
                pending_ = joined;
                return;
            }
            if (!line::isUtf8Text(std::string_view(joined).substr(0, whole))) {
                wellFormed_ = false;
                return;
            }
            beyondAscii_ = true;
            block.remove_prefix(whole - pending_.size());
            pending_.clear();
        }
        // A sequence cut by the end of the block: its lead within the last three bytes.
        std::size_t cut = block.size();
        for (std::size_t back = 1; back <= 3 && back <= block.size(); ++back) {
            const auto byte = static_cast<unsigned char>(block[block.size() - back]);
            if (byte < 0x80) break;
            if (byte >= 0xC0) {
                if (static_cast<std::size_t>(sequenceLength(byte)) > back) cut = block.size() - back;
                break;
            }
        }
        const std::string_view whole = block.substr(0, cut);
        const bool ascii = std::all_of(whole.begin(), whole.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (!ascii) {
            if (!line::isUtf8Text(whole)) {
                wellFormed_ = false;
                return;
            }
            beyondAscii_ = true;
        }
        pending_ = std::string(block.substr(cut));
    }

    TextScan& scan_;
    int line_ = 1;
    std::int64_t length_ = 0;
    bool afterCr_ = false;
    bool ended_ = false;
    bool capturing_ = false;
    bool wellFormed_ = true;
    bool beyondAscii_ = false;
    std::string pending_;
};

// The lines of a text with their line ends, as the door splits them once
// bare LFs are repaired: at CR (with an LF behind it) or at an LF alone.
std::vector<std::string_view> linesWithEnds(std::string_view bytes) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            end = bytes.size();
        } else {
            if (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') ++end;
            ++end;
        }
        lines.push_back(bytes.substr(start, end - start));
        start = end;
    }
    return lines;
}

bool isAsciiUpperVerb(std::string_view word, std::string_view verb) {
    if (word.size() != verb.size()) return false;
    for (std::size_t n = 0; n < word.size(); ++n) {
        if (asciiUpper(static_cast<unsigned char>(word[n])) != static_cast<unsigned char>(verb[n])) return false;
    }
    return true;
}

// How much of a directive line names a file or directory, which stays as
// the host spells it: the whole line for the verbs whose value is a name,
// the line up to the end of the directory for BASE.
std::size_t namePart(std::string_view line) {
    std::size_t at = line.find_first_not_of(' ');
    if (at == std::string_view::npos) return 0;
    const std::size_t blank = line.find(' ', at);
    if (blank == std::string_view::npos) return 0;
    const std::string_view verb = line.substr(at, blank - at);
    for (const char* named : {"LANGUAGE", "LOGO", "LOGFILE", "DSZPATH", "HELPFILE"}) {
        if (isAsciiUpperVerb(verb, named)) return line.size();
    }
    if (!isAsciiUpperVerb(verb, "BASE")) return 0;
    at = line.find_first_not_of(' ', blank);
    if (at == std::string_view::npos) return line.size();
    const std::size_t end = line.find(' ', at);
    return end == std::string_view::npos ? line.size() : end;
}

void convertInto(Conversion& into, std::string_view utf8) {
    const line::Cp437Text text = line::utf8ToCp437(utf8);
    into.bytes += text.bytes;
    into.standIns += text.standIns;
    into.unknown += text.unknown;
}

}  // namespace

int scanText(const std::string& dosName, TextScan& scan) {
    scan = TextScan{};
    std::unique_ptr<File> file;
    if (const int failure = host::openFileForReading(dosName, file); failure != 0) return failure;
    TextScanner scanner(scan);
    std::string block(64 * 1024, '\0');
    for (;;) {
        int count = 0;
        if (const int failure = file->read(block.data(), static_cast<int>(block.size()), count); failure != 0) return failure;
        if (count <= 0) break;
        scanner.feed(std::string_view(block).substr(0, static_cast<std::size_t>(count)));
    }
    scanner.finish();
    return 0;
}

Conversion toCp437(std::string_view utf8, TextKind kind) {
    Conversion result;
    std::string_view rest = utf8;
    if (rest.starts_with("\xEF\xBB\xBF")) rest.remove_prefix(3);
    switch (kind) {
        case TextKind::page:
        case TextKind::plain:
            convertInto(result, rest);
            break;
        case TextKind::directives:
            for (const std::string_view line : linesWithEnds(rest)) {
                const std::size_t kept = namePart(line);
                result.bytes += line.substr(0, kept);
                convertInto(result, line.substr(kept));
            }
            break;
        case TextKind::index: {
            std::size_t n = 0;
            for (const std::string_view line : linesWithEnds(rest)) {
                if (n++ % 3 == 0) result.bytes += line;
                else convertInto(result, line);
            }
            break;
        }
    }
    result.changed = result.bytes != utf8;
    return result;
}

bool isUtf8TextOf(std::string_view bytes, TextKind kind) {
    return line::isUtf8Text(bytes) && toCp437(bytes, kind).changed;
}

std::string capitalKeywords(std::string_view index) {
    std::string out;
    std::size_t n = 0;
    for (const std::string_view line : linesWithEnds(index)) {
        std::string text(line);
        if (n++ % 3 == 1) cp437UpcaseLetters(text);
        out += text;
    }
    return out;
}

std::string seenByCallers(std::string_view utf8Character) {
    return line::CharsetEncoder(line::Charset::utf8).feed(utf8Character);
}

}  // namespace zorva::tools
