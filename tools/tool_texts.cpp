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

// Follows a file block by block, keeping only the counts, the state of the
// UTF-8 sequence of the line being read, and the lines in UTF-8.
class TextScanner {
public:
    explicit TextScanner(TextScan& scan) : scan_(scan) {}

    void feed(std::string_view block) {
        scan_.size += static_cast<std::int64_t>(block.size());
        for (const char c : block) step(static_cast<unsigned char>(c));
    }

    void finish() {
        if (afterCr_) ++scan_.ends.bareCr;
        endLine();
        scan_.utf8 = scan_.utf8LineCount > 0 && scan_.cp437LineCount == 0 && !scan_.ends.binary;
        if (scan_.utf8 || scan_.mixed()) {
            scan_.firstUtf8Line = scan_.utf8Lines.front().line;
            scan_.firstUtf8Character = scan_.utf8Lines.front().character;
        }
        if (!scan_.mixed()) scan_.utf8Lines.clear();
    }

private:
    void step(unsigned char byte) {
        if (byte == 0) scan_.ends.binary = true;
        if (ended_) return;  // the door reads nothing behind a Ctrl-Z
        if (afterCr_ && byte != '\n') ++scan_.ends.bareCr;
        const bool wasAfterCr = afterCr_;
        afterCr_ = byte == '\r';
        if (byte == '\n') {
            if (wasAfterCr) {
                ++scan_.ends.crlf;
            } else {
                ++scan_.ends.bareLf;
                endLine();
            }
        } else if (byte == '\r') {
            endLine();
        } else if (byte == ctrlZ) {
            endLine();
            ended_ = true;
        } else if (byte != 0) {
            ++length_;
            character(byte);
        }
    }

    // One byte of the line's characters, through UTF-8's rules.
    void character(unsigned char byte) {
        if (needed_ > 0) {
            if (byte >= lowest_ && byte <= highest_) {
                --needed_;
                lowest_ = 0x80;
                highest_ = 0xBF;
                if (capturing_) first_ += static_cast<char>(byte);
                if (needed_ == 0) capturing_ = false;
                return;
            }
            broken_ = true;  // a sequence cut short; the byte is read afresh
            needed_ = 0;
            capturing_ = false;
        }
        if (byte < 0x80) return;
        if (!beyondAscii_) {
            beyondAscii_ = true;
            capturing_ = true;
            first_.assign(1, static_cast<char>(byte));
        }
        const line::Utf8Lead lead = line::utf8Lead(byte);
        if (lead.needed == 0) {
            broken_ = true;
            capturing_ = false;
            return;
        }
        needed_ = lead.needed;
        lowest_ = lead.lowest;
        highest_ = lead.highest;
    }

    void endLine() {
        if (length_ > textLimit) scan_.longLines.push_back({line_, length_});
        if (needed_ > 0) broken_ = true;
        if (beyondAscii_ && !broken_) {
            if (scan_.utf8LineCount++ < static_cast<int>(utf8LinesKept)) scan_.utf8Lines.push_back({line_, first_});
        } else if (beyondAscii_) {
            ++scan_.cp437LineCount;
        }
        length_ = 0;
        needed_ = 0;
        beyondAscii_ = broken_ = capturing_ = false;
        ++line_;
    }

    TextScan& scan_;
    int line_ = 1;
    std::int64_t length_ = 0;
    bool afterCr_ = false;
    bool ended_ = false;
    // The line being read: its UTF-8 sequence, and what it has shown.
    int needed_ = 0;
    unsigned char lowest_ = 0x80;
    unsigned char highest_ = 0xBF;
    bool beyondAscii_ = false;
    bool broken_ = false;
    bool capturing_ = false;
    std::string first_;
};

// The lines of a text with their line ends, as the door splits them: at
// CR LF, LF or CR.
std::vector<std::string_view> linesWithEnds(std::string_view bytes) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < bytes.size();) {
        std::size_t next = 0;
        lineEndOf(bytes, start, next);
        lines.push_back(bytes.substr(start, next - start));
        start = next;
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

// The part of a line that callers see, from `kept` on: all of a page's, a
// directive's after the name it holds, an index record's keywords and title.
std::size_t namesKept(std::string_view line, std::size_t lineNumber, TextKind kind) {
    switch (kind) {
        case TextKind::page:
        case TextKind::plain:
            return 0;
        case TextKind::directives:
            return namePart(line);
        case TextKind::index:
            return lineNumber % 3 == 0 ? line.size() : 0;
    }
    return 0;
}

// Calls `visit` with each line of the text (without a byte order mark at
// the start), its number from 0 and how much of it stays as it is.
template <class Visit>
void eachLine(std::string_view bytes, TextKind kind, Visit&& visit) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    std::size_t n = 0;
    for (const std::string_view line : linesWithEnds(bytes)) {
        visit(line, n, namesKept(line, n, kind));
        ++n;
    }
}

// The first character beyond ASCII of the text, with its bytes.
std::string firstBeyondAscii(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        const auto character = line::nextCharacter(text, at);
        if (character && *character >= 0x80) return std::string(text.substr(start, at - start));
    }
    return {};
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

Conversion toCp437(std::string_view bytes, TextKind kind) {
    Conversion result;
    eachLine(bytes, kind, [&](std::string_view line, std::size_t, std::size_t kept) {
        // A line that is not well-formed UTF-8 is CP437 already.
        if (!line::isUtf8Text(line)) {
            result.bytes += line;
            return;
        }
        result.bytes += line.substr(0, kept);
        const std::size_t before = result.bytes.size();
        convertInto(result, line.substr(kept));
        if (std::string_view(result.bytes).substr(before) != line.substr(kept)) ++result.lines;
    });
    result.changed = result.bytes != bytes;
    return result;
}

bool isUtf8TextOf(std::string_view bytes, TextKind kind) {
    return line::isUtf8Text(bytes) && toCp437(bytes, kind).changed;
}

std::vector<Utf8Line> utf8LinesSeen(std::string_view bytes, TextKind kind, int& count) {
    std::vector<Utf8Line> lines;
    count = 0;
    eachLine(bytes, kind, [&](std::string_view line, std::size_t n, std::size_t kept) {
        if (!line::isUtf8Text(line)) return;
        const std::string seen = firstBeyondAscii(line.substr(kept));
        if (seen.empty()) return;
        if (count++ < static_cast<int>(utf8LinesKept)) lines.push_back({static_cast<int>(n + 1), seen});
    });
    return lines;
}

std::string seenByCallers(std::string_view utf8Character) {
    return line::CharsetEncoder(line::Charset::utf8).feed(utf8Character);
}

}  // namespace zorva::tools
