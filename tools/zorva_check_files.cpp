// Every text file of the installation as the door will read it: its line
// ends, the lines it refuses, and UTF-8 texts.
#include <string>

#include "dos_services.h"
#include "tool_support.h"
#include "zorva_check.h"

namespace zorva::tools {

namespace {

std::string plural(std::int64_t count, const std::string& one, const std::string& many) {
    return std::to_string(count) + (count == 1 ? one : many);
}

}  // namespace

std::string InstallationCheck::notAFile(const std::string& dosName) {
    const std::string there = whatIsThere(dosName);
    return there == "not there" ? std::string() : there;
}

bool InstallationCheck::checkTextFile(const std::string& dosName, const std::string& effect, TextKind kind,
                                      const std::string& refusal) {
    const std::string hostPath = hostPathOf(dosName);
    TextScan scan;
    if (const int failure = scanText(dosName, scan); failure != 0) {
        if (const std::string there = notAFile(dosName); !there.empty()) {
            error(dosName, 0, "is " + there + ": the door cannot read it", "put the text file in its place");
        } else {
            error(dosName, 0, "cannot be read (" + codeText(failure) + ")", "check that it exists and is readable");
        }
        return false;
    }
    if (!textFilesSeen_.insert(hostPath).second) return true;

    if (kind == TextKind::page || kind == TextKind::plain) {
        for (const LongLine& line : scan.longLines) {
            error(dosName, line.line,
                  "a line of " + std::to_string(line.length) + " characters, over the 32767 the door reads: " + refusal,
                  "break the line, or save the file with CR LF line ends");
        }
    }

    // UTF-8 texts. The files of directives and the index are small and read
    // whole; only what callers see of them counts.
    bool utf8 = scan.utf8;
    std::string whole;
    if (utf8 && (kind == TextKind::directives || kind == TextKind::index)) {
        std::int64_t size = 0;
        utf8 = readHead(hostPath, static_cast<std::size_t>(wholeFileLimit), whole, size) == 0 &&
               isUtf8TextOf(whole, kind);
    }
    const bool lineEnds = !scan.ends.binary && scan.ends.bareLf > 0;
    if (fixing_ && (utf8 || lineEnds)) {
        std::int64_t size = 0;
        if (const int failure = readHead(hostPath, static_cast<std::size_t>(wholeFileLimit), whole, size); failure != 0) {
            error(dosName, 0, "not repaired: it cannot be read (" + codeText(failure) + ")", "");
            return true;
        }
        if (size > wholeFileLimit) {
            error(dosName, 0, "not repaired: " + std::to_string(size >> 20) + " MB, too large to repair here",
                  "convert it with iconv -f UTF-8 -t CP437//TRANSLIT, or save it with CR LF line ends");
            return true;
        }
        std::string what;
        if (utf8) {
            const Conversion conversion = toCp437(whole, kind);
            whole = conversion.bytes;
            what = "converted from UTF-8 to CP437";
            if (conversion.standIns > 0) what += ", " + plural(conversion.standIns, " character", " characters") + " CP437 lacks given a stand-in";
            if (conversion.unknown > 0) what += ", " + plural(conversion.unknown, " character", " characters") + " without one made ?";
        }
        if (lineEnds) {
            whole = repairLineEnds(whole);
            if (!what.empty()) what += "; ";
            what += plural(scan.ends.bareLf, " LF line end", " LF line ends") + " made CR LF";
        }
        writeRepaired(dosName, whole, what);
        return true;
    }
    if (utf8 && kind == TextKind::page) {
        // The door shows such a page converted; its download is the file as it is.
        warning(dosName, scan.firstUtf8Line,
                "a UTF-8 text: the door shows it in CP437, but a download sends it in UTF-8",
                "run zorva-check --fix to convert it to CP437, or save it as CP437");
    } else if (utf8) {
        std::string seen = "callers see " + scan.firstUtf8Character + " as " + seenByCallers(scan.firstUtf8Character);
        if (kind == TextKind::index) seen += ", and keywords with such letters never match what callers type";
        error(dosName, scan.firstUtf8Line, "a UTF-8 text, where the door shows CP437: " + seen,
              "run zorva-check --fix to convert it to CP437, or save it as CP437");
    }
    if (!lineEnds) return true;
    if (scan.ends.crlf == 0) {
        error(dosName, 0, "LF line ends: " + effect, "run zorva-check --fix, or save it with CR LF line ends");
    } else {
        error(dosName, scan.ends.firstBareLfLine,
              plural(scan.ends.bareLf, " line ends", " lines end") + " in LF alone: the door takes such a line and the next for one",
              "run zorva-check --fix, or save it with CR LF line ends");
    }
    return true;
}

bool InstallationCheck::writeRepaired(const std::string& dosName, const std::string& bytes, const std::string& what) {
    const std::string problem = replaceFile(hostPathOf(dosName), bytes);
    if (!problem.empty()) {
        error(dosName, 0, "not repaired: " + problem, "");
        return false;
    }
    fixes_ << dosName << ": fixed: " << what << '\n';
    return true;
}

}  // namespace zorva::tools
