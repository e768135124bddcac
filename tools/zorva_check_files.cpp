// Every text file of the installation as the door will read it: its line
// ends, the lines it refuses, and UTF-8 texts.
#include <string>
#include <vector>

#include "dos_services.h"
#include "tool_support.h"
#include "zorva_check.h"

namespace zorva::tools {

namespace {

// The words carry their own leading blank, since none is put in here: 1 with " line" gives "1
// line", 3 with " lines" gives "3 lines".
std::string plural(std::int64_t count, const std::string& one, const std::string& many) {
    return std::to_string(count) + (count == 1 ? one : many);
}

}  // namespace

// Turns "not there" into an empty answer, so that callers go on to their own message for a file
// that cannot be opened. Any other answer of whatIsThere is handed on as it is, for use after
// "is".
std::string InstallationCheck::notAFile(const std::string& dosName) {
    const std::string there = whatIsThere(dosName);
    return there == "not there" ? std::string() : there;
}

// The result tells whether the file could be scanned, not whether it is in order: false comes back
// only when the scan fails, and findings about the text still give true. The refusal ends the
// message about long lines, so it matters for pages and plain texts alone.
bool InstallationCheck::checkTextFile(const std::string& dosName, TextKind kind, const std::string& refusal) {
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
    // A text named in several places is weighed once, under the kind it was first asked for. The
    // key is the host path, not the DOS name as written. A failed scan has returned before this,
    // so an unreadable file is reported at every mention.
    if (!textFilesSeen_.insert(hostPath).second) return true;

    if (kind == TextKind::page || kind == TextKind::plain) {
        for (const LongLine& line : scan.longLines) {
            error(dosName, line.line,
                  "a line of " + std::to_string(line.length) + " characters, over the 32767 the door reads: " + refusal,
                  "break the line");
        }
    }
    // A page is offered for download as it is: its line ends are worth a
    // note, once for its folder.
    if (kind == TextKind::page && !scan.ends.binary && scan.ends.notDos()) {
        // The folder keeps its backslash, because noteLineEnds puts folder and name together
        // again: TEXTS\A.TXT is filed as A.TXT under "TEXTS\". A name without a backslash goes
        // under the empty folder.
        const std::size_t slash = dosName.find_last_of('\\');
        LinuxEnds& folder = linuxEnds_[slash == std::string::npos ? std::string() : dosName.substr(0, slash + 1)];
        folder.files.push_back(slash == std::string::npos ? dosName : dosName.substr(slash + 1));
        // One text with a bare CR turns this off for the whole folder, and later texts cannot turn
        // it on again.
        folder.lineFeedsOnly = folder.lineFeedsOnly && scan.ends.bareCr == 0;
    }

    // UTF-8, throughout or in some lines. The files of directives and the
    // index are small and read whole; only what callers see of them counts.
    bool utf8 = scan.utf8;
    std::string whole;
    std::int64_t size = 0;
    if (utf8 && (kind == TextKind::directives || kind == TextKind::index)) {
        // For these two kinds the scan's finding is narrowed to what isUtf8TextOf accepts. A
        // failed read also makes it false, and then no UTF-8 finding is made for the text as a
        // whole.
        utf8 = readHead(hostPath, static_cast<std::size_t>(wholeFileLimit), whole, size) == 0 &&
               isUtf8TextOf(whole, kind);
    }
    std::vector<Utf8Line> mixed;
    // The full number of such lines, which may be larger than the list in mixed; the difference is
    // reported at the end as a count.
    int mixedCount = 0;
    if (scan.mixed()) {
        if (kind == TextKind::page || kind == TextKind::plain) {
            mixed = scan.utf8Lines;
            mixedCount = scan.utf8LineCount;
        } else if (readHead(hostPath, static_cast<std::size_t>(wholeFileLimit), whole, size) == 0) {
            mixed = utf8LinesSeen(whole, kind, mixedCount);
        }
    }
    // Repairing takes the place of reporting: each path in this branch returns, so the UTF-8
    // warnings and errors below are given only when nothing is to be fixed.
    if (fixing_ && (utf8 || mixedCount > 0)) {
        if (const int failure = readHead(hostPath, static_cast<std::size_t>(wholeFileLimit), whole, size); failure != 0) {
            error(dosName, 0, "not repaired: it cannot be read (" + codeText(failure) + ")", "");
            return true;
        }
        // The read is limited to wholeFileLimit while size can go beyond it. Writing back a text
        // read only in part would cut off its end, so such a file is left as it is. The shift by
        // 20 turns bytes into whole MB, rounded down.
        if (size > wholeFileLimit) {
            error(dosName, 0, "not repaired: " + std::to_string(size >> 20) + " MB, too large to repair here",
                  "convert it with iconv -f UTF-8 -t CP437//TRANSLIT");
            return true;
        }
        const Conversion conversion = toCp437(whole, kind);
        // The count of lines is told only for a text that is UTF-8 in part, as in "2 lines in
        // UTF-8 converted to CP437".
        std::string what = utf8 ? "converted from UTF-8 to CP437"
                                : plural(conversion.lines, " line", " lines") + " in UTF-8 converted to CP437";
        if (conversion.standIns > 0) what += ", " + plural(conversion.standIns, " character", " characters") + " CP437 lacks given a stand-in";
        if (conversion.unknown > 0) what += ", " + plural(conversion.unknown, " character", " characters") + " without one made ?";
        writeRepaired(dosName, conversion.bytes, what);
        return true;
    }
    const std::string convert = "run zorva-check --fix to convert it to CP437, or save it as CP437";
    if (utf8 && kind == TextKind::page) {
        // The door shows such a page converted; its download is the file as it is.
        warning(dosName, scan.firstUtf8Line,
                "a UTF-8 text: the door shows it in CP437, but a download sends it in UTF-8", convert);
    } else if (utf8) {
        // The first UTF-8 character found serves as the example of what callers get to see.
        std::string seen = "callers see " + scan.firstUtf8Character + " as " + seenByCallers(scan.firstUtf8Character);
        if (kind == TextKind::index) seen += ", and keywords with such letters never match what callers type";
        error(dosName, scan.firstUtf8Line, "a UTF-8 text, where the door shows CP437: " + seen, convert);
    }
    // A CP437 text with lines in UTF-8, named line by line.
    const std::string convertLines = "run zorva-check --fix to convert the lines in UTF-8 to CP437";
    for (const Utf8Line& line : mixed) {
        if (kind == TextKind::page) {
            warning(dosName, line.line,
                    "a line in UTF-8 in a CP437 text: the door shows it in CP437, but a download sends it in UTF-8",
                    convertLines);
        } else {
            error(dosName, line.line,
                  "a line in UTF-8 in a CP437 text: callers see " + line.character + " as " +
                      seenByCallers(line.character),
                  convertLines);
        }
    }
    if (mixedCount > static_cast<int>(mixed.size())) {
        const std::string more = plural(mixedCount - static_cast<int>(mixed.size()), " more line", " more lines") +
                                 " in UTF-8 in this CP437 text";
        if (kind == TextKind::page) warning(dosName, 0, more, convertLines);
        else error(dosName, 0, more, convertLines);
    }
    return true;
}

// Reports what checkTextFile has gathered in linuxEnds_, so it belongs after the texts have been
// checked. The map is not emptied, and a second call would repeat the notes.
void InstallationCheck::noteLineEnds() {
    for (const auto& [folder, texts] : linuxEnds_) {
        const std::string ends = texts.lineFeedsOnly ? "LF line ends" : "line ends other than CR LF";
        if (texts.files.size() == 1) {
            note(folder + texts.files.front(), 0, ends + ": callers see it right; a download sends it as it is",
                 "for DOS callers, unix2dos makes it CR LF");
            continue;
        }
        // A folder with one text has been dealt with above, so a second name exists here. Five
        // texts are told as the first two names "and 3 more".
        std::string named = texts.files.front() + ", " + texts.files[1];
        if (texts.files.size() > 2) named += " and " + std::to_string(texts.files.size() - 2) + " more";
        // The last character cut off is the backslash kept by checkTextFile; the empty folder is
        // shown as a dot.
        note(folder.empty() ? std::string(".") : folder.substr(0, folder.size() - 1), 0,
             std::to_string(texts.files.size()) + " texts have " + ends + " (" + named +
                 "): callers see them right; downloads send them as they are",
             "for DOS callers, unix2dos makes them CR LF");
    }
}

// replaceFile answers with a problem in words, or with nothing when it succeeded. Only then is the
// repair listed in fixes_; otherwise it becomes an error, so no file is told as fixed that was not
// replaced.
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
