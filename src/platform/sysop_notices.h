// Where the program's notices for the sysop go.
//
// Principles of operation: a notice is one line, "zorva: " and its text, on
// standard error, the sysop's channel. A board that starts the door on a
// pseudo-terminal often leaves standard error on that same terminal, the
// caller's line, where a notice would land on the caller's screen. So when
// descriptor 2 is the line (the same terminal, device, socket or pipe, by
// device and inode), or was not open when the program started (a file the
// door opens later, such as the log, may then be descriptor 2), the notice
// goes to the system log instead, as a daemon's would; so does a notice
// that standard error fails to take, rather than none at all. Control bytes
// in a notice are shown as \xNN: a notice stays one line.
#pragma once

#include <string_view>

#include "platform/line_endpoint.h"

namespace zorva::host {

// True when standard error is the caller's line: the endpoint's descriptors
// once it is open; before that, descriptors 0 and 1 of a line on them, the
// descriptor of `fd:N`, or the device its path names.
bool errorOutputOnLine(const LineEndpoint& line);

enum class NoticeChannel { standardError, systemLog };

// Writes the notice to standard error, or to the system log when standard
// error is the line, was not open at the start, or fails to take the
// notice (a full disk, a closed pipe). Returns where it went.
NoticeChannel writeNotice(std::string_view text, const LineEndpoint& line);

}  // namespace zorva::host
