// Where the program's notices for the sysop go.
//
// Principles of operation: a notice is one line, "zorva: " and its text, on
// standard error, the sysop's channel. Standard error is never the caller's,
// though: a board that starts the door on a pseudo-terminal often leaves
// standard error on that same terminal, the caller's line, where a notice
// would land on the caller's screen; and sshd, running the door without a
// terminal, sends the door's standard error back to the caller's ssh as the
// channel's. So when descriptor 2 is the line (the same terminal, device,
// socket or pipe, by device and inode), is sshd's channel (a `stdio` line
// with sshd's SSH_CONNECTION, no SSH_TTY and a pipe or socket on
// descriptor 2), or was not open when the program started (a file the door
// opens later, such as the log, may then be descriptor 2), the notice goes
// to the system log instead, as a daemon's would; so does a notice that
// standard error fails to take, rather than none at all, and every notice
// when ZORVA_NOTICES=syslog says so (a host whose log of standard error
// marks every line an error). A machine without a system log (no /dev/log,
// as in many containers) gets such notices in a file beside the activity
// logs, each line with its date, time and process: the door names the file
// once it knows where the logs are, and what came before waits for it (and
// goes to ZORVA.ERR in the working directory when the door never names
// one). Control bytes in a notice are shown as \xNN: a notice stays one
// line.
#pragma once

#include <string>
#include <string_view>

#include "platform/line_endpoint.h"

namespace zorva::host {

// True when standard error reaches the caller: the endpoint's descriptors
// once it is open; before that, descriptors 0 and 1 of a line on them, the
// descriptor of `fd:N`, or the device its path names; and sshd's channel.
bool errorOutputOnLine(const LineEndpoint& line);

enum class NoticeChannel { standardError, systemLog, noticeFile };

// Writes the notice to standard error, or where standard error cannot take
// it (see above). Returns where it went.
NoticeChannel writeNotice(std::string_view text, const LineEndpoint& line);

// True when the machine has a system log that takes the notices (/dev/log).
bool systemLogPresent();

// The file (a DOS name) for the notices that neither standard error nor a
// system log can take; the notices held so far are written to it.
void placeNoticeFile(const std::string& dosName);

// At the program's end: the notices still held go to ZORVA.ERR in the
// working directory.
void endNotices();

}  // namespace zorva::host
