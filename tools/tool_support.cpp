/*
 * Reads files whole or by lines, splits raw bytes at line ends, replaces a file through a
 * temporary one, and words file states and names for the sysop. The readers return 0 or a failure
 * code, while replaceFile and whatIsAt return a text that is empty when nothing is amiss. Raw
 * splitting rests on lineBreakAt: lineEndOf adds the step over the line end, and
 * withoutEmptyLinesAtEnd walks a text with it. Directives take another path, from the platform's
 * file through readDosLines to readDirectiveLines.
 */
#include "tool_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "config/config.h"
#include "failure.h"
#include "dos_services.h"
#include "platform/host_files.h"
#include "platform/host_path.h"
#include "platform/system_calls.h"

namespace zorva::tools {

int readAll(File& file, std::string& bytes) {
    bytes.clear();
    char buffer[8192];
    for (;;) {
        int count = 0;
        // A failure part way leaves the blocks already read in `bytes`, so the code must be looked
        // at before the content.
        if (const int code = file.read(buffer, static_cast<int>(sizeof buffer), count); code != 0) return code;
        if (count <= 0) return 0;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

int readDosFile(const std::string& dosName, std::string& bytes) {
    std::unique_ptr<File> file;
    if (const int code = host::openFileForReading(dosName, file); code != 0) return code;
    return readAll(*file, bytes);
}

std::size_t lineBreakAt(std::string_view bytes, std::size_t start) {
    // A loop of its own: find_first_of looks each byte up in the set.
    for (std::size_t at = start; at < bytes.size(); ++at) {
        if (bytes[at] == '\n' || bytes[at] == '\r') return at;
    }
    return bytes.size();
}

// For "a\r\nb" from 0 the result is 1 and `next` is 3. For "a\n\rb" `next` is 2, and the CR then
// ends an empty line of its own. While `start` is inside the bytes, `next` lies beyond it, so
// loops that step by it come to an end.
std::size_t lineEndOf(std::string_view bytes, std::size_t start, std::size_t& next) {
    const std::size_t end = lineBreakAt(bytes, start);
    next = end;
    if (end < bytes.size()) {
        ++next;
        if (bytes[end] == '\r' && next < bytes.size() && bytes[next] == '\n') ++next;
    }
    return end;
}

std::string withoutEmptyLinesAtEnd(std::string_view bytes) {
    std::size_t keep = 0;
    for (std::size_t start = 0; start < bytes.size();) {
        std::size_t next = 0;
        const std::size_t end = lineEndOf(bytes, start, next);
        // "a\n\n\n" sets this to 2 at the first line and never again, which leaves "a\n". A line
        // of blanks counts as not empty; a text of line ends alone becomes empty.
        if (end > start) keep = next;
        start = next;
    }
    return std::string(bytes.substr(0, keep));
}

std::string replaceFile(const std::string& hostPath, std::string_view bytes) {
    struct stat old {};
    // lstat looks at the link itself, where stat would describe the file behind it.
    const bool existed = ::lstat(hostPath.c_str(), &old) == 0;
    // A link is not replaced: the file it leads to may be anybody's.
    if (existed && S_ISLNK(old.st_mode)) {
        return "cannot write " + hostPath + ": it is a symbolic link; correct the file it leads to";
    }
    const auto slash = hostPath.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : hostPath.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
    // "conf/A.CFG" gives "conf/.A.CFG.new-XXXXXX". It must be in the same directory, since rename
    // cannot cross file systems. mkstemp writes the chosen name into this string, which the rename
    // and unlink below use.
    std::string temporary = (slash == std::string::npos ? "" : directory) + "." + name + ".new-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return "cannot create a file in " + directory + ": " + std::strerror(errno);
    std::string problem;
    // A write that takes nothing (a file system that gives 0) is an
    // input/output error, not a reason to try for ever.
    if (const int error = host::writeAll(fd, bytes); error != 0) problem = std::strerror(error);
    // The new file is the old one's in all but its bytes: the door runs as
    // the board's user, who must read it as before, also when root fixes it.
    if (problem.empty() && existed && ::fchown(fd, old.st_uid, old.st_gid) != 0) {
        struct stat mine {};
        // A refused fchown does no harm when the new file already has the right owner and group,
        // so only a real difference stops the replacement.
        if (::fstat(fd, &mine) != 0 || mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) {
            problem = "its owner (user " + std::to_string(old.st_uid) + ", group " + std::to_string(old.st_gid) +
                      ") cannot be kept: " + std::strerror(errno) + "; run this as the file's owner or as root";
        }
    }
    // mkstemp creates the file for its owner alone, so the mode must be set in either case. This
    // follows fchown because a change of owner can clear the set-user-ID and set-group-ID bits.
    const mode_t mode = existed ? old.st_mode & 07777 : 0644;
    if (problem.empty() && ::fchmod(fd, mode) != 0) problem = std::strerror(errno);
    // The bytes must reach the disk before the rename, or a crash could leave the old name on an
    // incomplete file.
    if (problem.empty() && ::fsync(fd) != 0) problem = std::strerror(errno);
    // The descriptor is closed even after an earlier problem, whose text is then kept.
    if (::close(fd) != 0 && problem.empty()) problem = std::strerror(errno);
    if (problem.empty() && ::rename(temporary.c_str(), hostPath.c_str()) != 0) problem = std::strerror(errno);
    if (!problem.empty()) {
        // What went wrong first is told; a new file that cannot be taken
        // away is a dot file beside the old one, named by mkstemp.
        ::unlink(temporary.c_str());
        return "cannot write " + hostPath + ": " + problem;
    }
    return "";
}

std::string hostPathOf(const std::string& dosName) {
    std::string path;
    if (host::resolveDosName(dosName, host::Purpose::existing, path) != 0) return "";
    return path;
}

std::string whatIsAt(const std::string& hostPath) {
    struct stat status {};
    if (::stat(hostPath.c_str(), &status) != 0) {
        // Saved at once, because the lstat below may overwrite errno.
        const int error = errno;
        struct stat link {};
        if (::lstat(hostPath.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            return error == ELOOP ? "a symbolic link in a loop" : "a symbolic link that leads nowhere";
        }
        if (error == ENOENT || error == ENOTDIR) return "not there";
        return std::string("not to be looked at (") + std::strerror(error) + ")";
    }
    if (S_ISREG(status.st_mode)) return "";
    if (S_ISDIR(status.st_mode)) return "a directory, not a file";
    if (S_ISFIFO(status.st_mode)) return "a FIFO, not a file";
    if (S_ISCHR(status.st_mode)) return "a character device, not a file";
    if (S_ISBLK(status.st_mode)) return "a block device, not a file";
    if (S_ISSOCK(status.st_mode)) return "a socket, not a file";
    return "not a file";
}

std::string whatIsThere(const std::string& dosName) {
    std::string path;
    const int failure = host::resolveDosName(dosName, host::Purpose::existing, path);
    if (failure == code::fileNotFound || failure == code::pathNotFound) return "not there";
    return whatIsAt(path);
}

std::string shownName(std::string_view name) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string shown;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // The cast matters: where char is signed, bytes from 128 up would be negative and count as
        // control bytes. They pass unchanged here, while ESC (27) becomes \x1B: 27 >> 4 is 1 and
        // 27 & 15 is 11, the digit B.
        if (byte < 32 || byte == 127) {
            shown += "\\x";
            shown += hex[byte >> 4];
            shown += hex[byte & 15];
        } else {
            shown += c;
        }
    }
    return shown;
}

bool standardOutputWritten(std::string_view tool) {
    // Cleared so that an old error is not given as the reason. If the stream had failed before
    // this flush, errno may stay 0 and the message then names no reason.
    errno = 0;
    std::cout.flush();
    if (std::cout) return true;
    std::cerr << tool << ": what was meant for the standard output could not be written"
              << (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()) << "\n";
    return false;
}

int readDosLines(Platform& platform, const std::string& dosName, std::vector<std::string>& lines) {
    lines.clear();
    std::unique_ptr<File> file;
    if (const int code = platform.openForReading(dosName, file); code != 0) return code;
    DosTextFile text(std::move(file));
    std::string line;
    while (!text.atEnd()) {
        if (const int code = text.readLine(line); code != 0) return code;
        lines.push_back(line);
    }
    return 0;
}

int readDirectiveLines(Platform& platform, const std::string& dosName, std::vector<Directive>& directives) {
    directives.clear();
    std::vector<std::string> lines;
    if (const int code = readDosLines(platform, dosName, lines); code != 0) return code;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        Directive directive;
        // Counted over all lines, ignored ones included, so the number matches the line in the
        // file.
        directive.line = static_cast<int>(n + 1);
        try {
            if (!readDirective(lines[n], directive.verb, directive.value)) continue;
        } catch (const Failure&) {
            // A line that readDirective throws on is kept whole as the value, and reading goes on,
            // so one bad line does not hide those after it.
            directive.malformed = true;
            directive.value = lines[n];
        }
        directives.push_back(directive);
    }
    return 0;
}

}  // namespace zorva::tools
