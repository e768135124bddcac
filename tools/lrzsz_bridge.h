// The bridge between the door's protocol driver line and lrzsz.
//
// Principles of operation: the door starts its protocol driver with a
// DSZ-style argument list, `port N [ha WORD] pQ0 pB4096 sx|sb|sz [-bck] FILE`,
// with the caller's line as standard input and output. The bridge reads that
// list, checks that FILE can be read, and replaces itself (exec, no shell)
// with lrzsz's sender for the same protocol, so the sender talks to the
// caller on the inherited line and its exit status is the bridge's own.
//
// The port, the handshake word and the DSZ buffer options say nothing lrzsz
// could use: the line is already standard input and output, and flow control
// belongs to the line's terminal settings. They are checked for form and
// otherwise ignored.
//
// The DSZ flag letters map onto lrzsz as follows:
//   k  1K blocks: `-k` for sx and sb; Zmodem streams and takes no block size.
//   c  CRC: nothing; the Xmodem and Ymodem receiver chooses CRC and lrzsz
//      follows it, Zmodem uses CRC-32 by itself. (lrzsz's `-c` sends a
//      command, so it must never be passed on.)
//   b  binary: sz always gets `-b`, whether or not `b` is given, so the file
//      arrives byte for byte with the size the caller was told; sx and sb
//      never convert unless told to, so they need nothing.
// Every sender gets `-v` first: whole lines on standard error, never the
// progress of every block. The file follows `--`, as one argument; a file
// named `-` is passed as `./-`, since lrzsz reads its standard input for
// `-` even after `--`.
//
// ZORVA_LRZSZ_DIR, when set and not empty, names the directory holding sx,
// sb and sz; otherwise they are looked for in PATH.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zorva::lrzsz {

// The sender to run: lrzsz's program name ("sx", "sb" or "sz"), its options,
// and the file to send, as given.
struct SenderCommand {
    std::string program;
    std::vector<std::string> options;
    std::string file;
};

// --- dsz_arguments.cpp ---

// The usage line shown after every complaint about the argument list.
inline constexpr const char* usageLine =
    "usage: zorva-lrzsz port N [ha WORD] [pQn] [pBn] sx|sb|sz [-bck] FILE";

// What the argument list asks for, or why it cannot be used.
struct ReadOutcome {
    std::optional<SenderCommand> sender;  // set when the list is usable
    std::string problem;                  // otherwise, a one-line reason
};

// Reads the DSZ-style argument list (without the program name). The file
// is the last word; every word between the protocol word and the file must
// be a flag word, a dash and the letters b, c and k. A last word that is
// itself a flag word means no file was given: a file of such a name is
// named with its directory (the door always gives one).
ReadOutcome readDszArguments(const std::vector<std::string>& words);

// --- sender_launch.cpp ---

// Empty when `file` is a regular file the bridge can open for reading;
// otherwise the reason it cannot be sent.
std::string checkFile(const std::string& file);

// The argument vector for the sender: its program (the path under
// ZORVA_LRZSZ_DIR when set, else the bare name), "-v", the options, "--",
// the file.
std::vector<std::string> senderArguments(const SenderCommand& sender);

// Replaces the process with the sender. Returns only when that fails, with
// the reason.
std::string startSender(const SenderCommand& sender);

}  // namespace zorva::lrzsz
