// What the sysop tools zorva-check and zorva-index share: the bytes of a
// file, its line ends, replacing a file in one step, and the directive lines
// of a configuration or language file as the door's line rule reads them.
//
// Principles of operation: the door reads a file with its own DOS text
// reader, which takes a line end to be CR (with an LF right behind it), so a
// file with bare LF line ends reads as one line. The tools look at the raw
// bytes for line ends and let the door's readers (DosTextFile,
// readDirective, the Door's own routines) read everything else. A file the
// tools write is written anew beside the old one and renamed over it, so a
// door reading it at that moment sees the old file or the new one whole.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace zorva::tools {

// tool_support.cpp
// Reads the whole file. Returns 0 or the failure code of the read.
int readAll(File& file, std::string& bytes);
// Reads the file of that DOS name whole, through the door's host files.
int readDosFile(const std::string& dosName, std::string& bytes);

struct LineEnds {
    int crlf = 0;           // CR LF
    int bareLf = 0;         // LF without a CR in front
    int firstBareLfLine = 0;  // the line (1, 2, ...) that the first bare LF ends
    bool binary = false;    // holds a zero byte: not a text at all
};
LineEnds countLineEnds(std::string_view bytes);
// Every bare LF made CR LF; everything else as it was.
std::string repairLineEnds(std::string_view bytes);

// Writes `bytes` to a new file beside `hostPath` and renames it over the
// path, keeping the old file's permissions. Returns an empty text or what
// went wrong.
std::string replaceFile(const std::string& hostPath, std::string_view bytes);

// The host path of a DOS name that exists, or an empty text.
std::string hostPathOf(const std::string& dosName);

// One line of a configuration or language file under the directive line
// rule: ignored lines are left out; a line without a blank is `malformed`.
struct Directive {
    int line = 0;
    std::string verb;
    std::string value;
    bool malformed = false;
};
// Reads the file through the platform with the door's DOS text reader.
// Returns 0 or the failure code of the open or of a read.
int readDirectiveLines(Platform& platform, const std::string& dosName, std::vector<Directive>& directives);
// The lines of the file as the door's DOS text reader gives them.
int readDosLines(Platform& platform, const std::string& dosName, std::vector<std::string>& lines);

}  // namespace zorva::tools
