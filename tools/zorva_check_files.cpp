// The line ends of every text file of the installation.
#include <string>

#include "tool_support.h"
#include "zorva_check.h"

namespace zorva::tools {

bool InstallationCheck::checkTextFile(const std::string& dosName, const std::string& effect) {
    const std::string hostPath = hostPathOf(dosName);
    std::string bytes;
    if (const int code = readDosFile(dosName, bytes); code != 0) {
        error(dosName, 0, "cannot be read (" + codeText(code) + ")", "check that it exists and is readable");
        return false;
    }
    if (!textFilesSeen_.insert(hostPath).second) return true;
    const LineEnds ends = countLineEnds(bytes);
    if (ends.binary || ends.bareLf == 0) return true;
    const std::string count = std::to_string(ends.bareLf) + (ends.bareLf == 1 ? " line ends" : " lines end");
    if (fixing_) {
        writeRepaired(dosName, repairLineEnds(bytes),
                      std::to_string(ends.bareLf) + (ends.bareLf == 1 ? " LF line end" : " LF line ends") +
                          " made CR LF");
        return true;
    }
    if (ends.crlf == 0) {
        error(dosName, 0, "LF line ends: " + effect, "run zorva-check --fix, or save it with CR LF line ends");
    } else {
        error(dosName, ends.firstBareLfLine,
              count + " in LF alone: the door takes such a line and the next for one",
              "run zorva-check --fix, or save it with CR LF line ends");
    }
    return true;
}

bool InstallationCheck::writeRepaired(const std::string& dosName, const std::string& bytes, const std::string& what) {
    const std::string problem = replaceFile(hostPathOf(dosName), bytes);
    if (!problem.empty()) {
        error(dosName, 0, "not repaired: " + problem, "check that its directory is writable");
        return false;
    }
    fixes_ << dosName << ": fixed: " << what << '\n';
    return true;
}

}  // namespace zorva::tools
