// The findings of zorva-check and the order in which the sysop reads them.
#include "zorva_check.h"

namespace zorva::tools {

void InstallationCheck::run() {
    if (!checkTextFile("ZORVA.CFG", "the door reads the whole file as one line and finds no settings")) {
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
    for (const Severity severity : {Severity::error, Severity::warning}) {
        for (const auto& f : findings_) {
            if (f.severity != severity) continue;
            out << f.file << ':';
            if (f.line > 0) out << f.line << ':';
            out << (severity == Severity::error ? " error: " : " warning: ") << f.problem;
            if (!f.advice.empty()) out << " \u2014 " << f.advice;
            out << '\n';
        }
    }
    const int errors = count(Severity::error);
    const int warnings = count(Severity::warning);
    out << errors << (errors == 1 ? " error, " : " errors, ") << warnings << (warnings == 1 ? " warning" : " warnings")
        << '\n';
}

std::string codeText(int code) {
    const char* meaning = nullptr;
    switch (code) {
        case 5: meaning = "a line the door cannot take"; break;
        case 6: meaning = "a number out of range"; break;
        case 7: meaning = "out of memory"; break;
        case 14: meaning = "a line longer than 32767 characters"; break;
        case 53: meaning = "file not found"; break;
        case 57: meaning = "input/output error"; break;
        case 61: meaning = "disk full"; break;
        case 62: meaning = "read past the end of the file"; break;
        case 64: meaning = "bad file name"; break;
        case 67: meaning = "too many open files"; break;
        case 70: meaning = "permission denied"; break;
        case 75: meaning = "not a regular file, or another error of the system"; break;
        case 76: meaning = "directory not found"; break;
        default: break;
    }
    return "error " + std::to_string(code) + (meaning ? std::string(", ") + meaning : std::string());
}

}  // namespace zorva::tools
