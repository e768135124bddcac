// The findings of zorva-check and the order in which the sysop reads them.
#include "zorva_check.h"

#include "door.h"
#include "platform/system_calls.h"

namespace zorva::tools {

// Nothing more is checked when ZORVA.CFG cannot be read, because the languages to check come out
// of checkConfiguration. noteLineEnds runs last, after the languages have been through
// checkLanguage.
void InstallationCheck::run() {
    if (!checkTextFile("ZORVA.CFG", TextKind::directives)) {
        // checkTextFile has said why the file cannot be read.
        return;
    }
    for (const auto& language : checkConfiguration()) checkLanguage(language);
    noteLineEnds();
}

// error, warning and note append to findings_, which so keeps the order in which problems were
// met. A line of 0 stands for the file as a whole, and an empty advice is left out by print.
void InstallationCheck::error(const std::string& file, int line, const std::string& problem,
                              const std::string& advice) {
    findings_.push_back({Severity::error, file, line, problem, advice});
}

void InstallationCheck::warning(const std::string& file, int line, const std::string& problem,
                                const std::string& advice) {
    findings_.push_back({Severity::warning, file, line, problem, advice});
}

void InstallationCheck::note(const std::string& file, int line, const std::string& problem,
                             const std::string& advice) {
    findings_.push_back({Severity::note, file, line, problem, advice});
}

int InstallationCheck::count(Severity severity) const {
    int n = 0;
    for (const auto& finding : findings_) n += finding.severity == severity ? 1 : 0;
    return n;
}

// Walks findings_ once for each severity instead of sorting it, so errors come first and findings
// of one severity keep their order.
void InstallationCheck::print(std::ostream& out) const {
    for (const Severity severity : {Severity::error, Severity::warning, Severity::note}) {
        for (const auto& f : findings_) {
            if (f.severity != severity) continue;
            out << f.file << ':';
            if (f.line > 0) out << f.line << ':';
            switch (severity) {
                case Severity::error: out << " error: "; break;
                case Severity::warning: out << " warning: "; break;
                case Severity::note: out << " note: "; break;
            }
            out << f.problem;
            if (!f.advice.empty()) out << " \u2014 " << f.advice;
            out << '\n';
        }
    }
    const int errors = count(Severity::error);
    const int warnings = count(Severity::warning);
    const int notes = count(Severity::note);
    // One error and no warnings give "1 error, 0 warnings"; notes are mentioned only when there
    // are some.
    out << errors << (errors == 1 ? " error, " : " errors, ") << warnings << (warnings == 1 ? " warning" : " warnings");
    if (notes > 0) out << ", " << notes << (notes == 1 ? " note" : " notes");
    out << '\n';
}

// The number alone is the answer when neither the code nor a system error behind it has words;
// otherwise failureWords adds them after a comma.
std::string codeText(int failureCode) {
    std::string text = "error " + std::to_string(failureCode);
    const int systemError = host::systemErrorOf(failureCode);
    if (codeWordsOf(failureCode) != nullptr || systemError != 0) text += ", " + failureWords(failureCode, systemError);
    return text;
}

}  // namespace zorva::tools
