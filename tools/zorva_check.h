// zorva-check: every mistake of an installation, found with the door's own
// readers.
//
// Principles of operation: the check walks the installation as the door
// does: ZORVA.CFG names the languages, each language file names its help
// file and databases, each database's ZORVA.IDX names its items. Each file
// is looked at twice: its raw bytes for the line ends, and the door's own
// routines (loadConfiguration, loadLanguage, loadIndex) run against a
// platform of the tool's own that keeps what the door says and pins it to
// the line being read. Where the door would stop at a line (a line without
// a blank, a BANNER too long), that line is reported, read as empty, and the
// door's routine runs again, so one check finds every such line. Every
// other finding reads the files as they will be once their line ends are
// repaired. With `fixing`, what can be repaired without guessing (line ends,
// UTF-8 texts, empty lines at the end of an index, keywords in small
// letters) is repaired the moment it is found, each file written anew beside
// the old one and renamed into place with its owner, group and mode.
#pragma once

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "check_platform.h"
#include "tool_support.h"

namespace zorva::tools {

enum class Severity { error, warning, note };

struct Finding {
    Severity severity;
    std::string file;  // the DOS name, relative to the installation
    int line = 0;      // 0: the file as a whole
    std::string problem;
    std::string advice;
};

// A language of ZORVA.CFG and the line that names it.
struct LanguageLine {
    std::string name;
    int line = 0;
};

class InstallationCheck {
public:
    explicit InstallationCheck(bool fixing, std::ostream& fixes) : fixing_(fixing), fixes_(fixes) {}

    // Checks the installation in the current directory.
    void run();

    const std::vector<Finding>& findings() const { return findings_; }
    int count(Severity severity) const;
    // The findings, errors first, then warnings, then the closing count.
    void print(std::ostream& out) const;

    void error(const std::string& file, int line, const std::string& problem, const std::string& advice);
    void warning(const std::string& file, int line, const std::string& problem, const std::string& advice);
    void note(const std::string& file, int line, const std::string& problem, const std::string& advice);

    CheckPlatform os;

    // zorva_check_files.cpp
    // Looks at a text file as the door will read it (once per file): the
    // lines over 32767 characters of a page or plain text (`refusal` says
    // what the door does then), UTF-8 in what callers see of it, whole or
    // line by line, and the line ends of a page, which a download sends as
    // they are. With `fixing` UTF-8 is converted to CP437. False when the
    // file cannot be read.
    bool checkTextFile(const std::string& dosName, TextKind kind, const std::string& refusal = {});
    // The notes of the pages with line ends other than CR LF, one for each
    // folder; run calls it last.
    void noteLineEnds();
    // What is there in place of a file of that name ("a FIFO, not a file"),
    // or empty when it is a file or nothing is there.
    static std::string notAFile(const std::string& dosName);
    // Writes a repaired file into place and says so.
    bool writeRepaired(const std::string& dosName, const std::string& bytes, const std::string& what);

    // zorva_check_configuration.cpp
    std::vector<LanguageLine> checkConfiguration();
    // zorva_check_language.cpp
    void checkLanguage(const LanguageLine& language);
    // zorva_check_database.cpp
    void checkDatabase(const std::string& databasePath);
    // zorva_check_full_text.cpp
    // Checks the full-text index of a database; false when it has none.
    bool checkFullText(const std::string& databasePath);
    // The full-text engine the door loads for a full-text database: an error
    // for the index `name` when it cannot be loaded, naming the places the
    // door looks in. True when it loads.
    bool checkFullTextEngine(const std::string& name);
    // zorva_check_full_text.cpp: the index read whole; false when it is damaged.
    bool indexReadsWhole(const std::string& name, const std::string& path);

private:
    bool fixing_;
    std::ostream& fixes_;
    std::vector<Finding> findings_;
    std::set<std::string> textFilesSeen_;
    std::set<std::string> databasesSeen_;
    // The pages with line ends other than CR LF, by the folder that holds
    // them (its DOS name, with the backslash at its end).
    struct LinuxEnds {
        std::vector<std::string> files;  // their names in the folder
        bool lineFeedsOnly = true;       // LF, no CR alone
    };
    std::map<std::string, LinuxEnds> linuxEnds_;
    // The full-text engine was looked for (once a run) and found or not.
    bool engineLookedFor_ = false;
    std::string engineProblem_;
};

// A failure code for the sysop in the words of the door's notices ("error
// 53, no such file"); for a code the host has just given, the system's own
// words where the code does not say them ("error 75, read-only file system").
std::string codeText(int failureCode);

}  // namespace zorva::tools
