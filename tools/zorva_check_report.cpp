// The findings of zorva-check and the order in which the sysop reads them.
#include "zorva_check.h"

#include "door.h"
#include "platform/system_calls.h"

namespace zorva::tools {

// The configuration comes first because checkConfiguration returns the languages that
// checkLanguage then goes through one by one. When ZORVA.CFG fails its text check there are no
// languages to follow, so the run ends with what has been found so far.
void InstallationCheck::run() {
    if (!checkTextFile("ZORVA.CFG", "the door reads the whole file as one line and finds no settings",
                       TextKind::directives)) {
        // checkTextFile has said why the file cannot be read.
        return;
    }
    for (const auto& language : checkConfiguration()) checkLanguage(language);
}

void InstallationCheck::error(const std::string& file, int line, const std::string& problem,
                              const std::string& advice) {
    findings_.push_back({Severity::error, file, line, problem, advice});
}

void InstallationCheck::warning(const std::string& file, int line, const std::string& problem,
                                const std::string& advice) {
    findings_.push_back({Severity::warning, file, line, problem, advice});
}

int InstallationCheck::count(Severity severity) const {
    int n = 0;
    for (const auto& finding : findings_) n += finding.severity == severity ? 1 : 0;
    return n;
}

void InstallationCheck::print(std::ostream& out) const {
    // Two passes over the same list put errors before warnings and leave each group in the order
    // of finding.
    for (const Severity severity : {Severity::error, Severity::warning}) {
        for (const auto& f : findings_) {
            if (f.severity != severity) continue;
            out << f.file << ':';
            // A line number of 0 or less stands for the file as a whole: with 12 the output starts
            // "ZORVA.CFG:12: error: ", with 0 it is "ZORVA.CFG: error: ".
            if (f.line > 0) out << f.line << ':';
            out << (severity == Severity::error ? " error: " : " warning: ") << f.problem;
            if (!f.advice.empty()) out << " \u2014 " << f.advice;
            out << '\n';
        }
    }
    const int errors = count(Severity::error);
    const int warnings = count(Severity::warning);
    // The singular is for exactly one, so none and one read "0 errors, 1 warning".
    out << errors << (errors == 1 ? " error, " : " errors, ") << warnings << (warnings == 1 ? " warning" : " warnings")
        << '\n';
}

std::string codeText(int failureCode) {
    std::string text = "error " + std::to_string(failureCode);
    const int systemError = host::systemErrorOf(failureCode);
    // A code that has neither words of its own nor a system error behind it stays a bare number.
    if (codeWordsOf(failureCode) != nullptr || systemError != 0) text += ", " + failureWords(failureCode, systemError);
    return text;
}

}  // namespace zorva::tools
