// The words of a language file: the messages and the commands that its
// lines name by a verb, each in one table that the door's reader
// (loadLanguage) and zorva-check both go by.
//
// Principles of operation: a message's line gives its text (`messages`), a
// command's line its label and, for the commands whose key is not fixed,
// its key, the label's first letter (`commandKeys`, `commandLabels`). A
// word that has a stand-in is shown with it until a language file names
// it; a word without one is empty until then, and zorva-check calls its
// absence an error. A new word is one line in its table here; a table that
// misses an entry or lists one out of order does not compile.
#pragma once

#include <cstddef>
#include <string_view>

namespace zorva {

// Message keys of the language file, entries of `messages`. NOTSENT tells
// a caller that the transfer program of a download could not be started.
enum Message : int {
    AARRGGHH = 0, ENDITEM, GAMEOVER, GOODBYE, INVALID, NOTFOUND, OOPS,
    SLEEP, TIMELEFT, WHAT, WAIT, ANYKEY, NOTHERE, NOTSENT, messageCount
};

// Commands, entries of `commandKeys` and `commandLabels`. SUGGEST is the
// offer of a near spelling after a full-text search found nothing; MATCH
// moves the viewer of a full-text match to the next page that holds the
// caller's words.
enum Command : int {
    HELP = 0, BYE, OTHER, SECTION, DOWNLOAD, PREV, NEXT, QUIT, ANSI, SUGGEST, MATCH, commandCount
};

struct MessageWord {
    Message entry;
    std::string_view verb;
    // The message put first before the line's text (TIMELEFT follows the
    // minutes after a blank).
    std::string_view lead;
    std::string_view standIn;  // the text until a line names it; empty: none
};

inline constexpr MessageWord messageWords[] = {
    {AARRGGHH, "AARRGGHH", "", ""},
    {ENDITEM, "ENDITEM", "", ""},
    {GAMEOVER, "GAMEOVER", "", ""},
    {GOODBYE, "GOODBYE", "", ""},
    {INVALID, "INVALID", "", ""},
    {NOTFOUND, "NOTFOUND", "", ""},
    {OOPS, "OOPS", "", ""},
    {SLEEP, "SLEEP", "", ""},
    {TIMELEFT, "TIMELEFT", " ", ""},
    {WHAT, "WHAT", "", ""},
    {WAIT, "WAIT", "", ""},
    {ANYKEY, "ANYKEY", "", ""},
    {NOTHERE, "NOTHERE", "", ""},
    {NOTSENT, "NOTSENT", "", "Sorry, this file cannot be sent now. Please tell the sysop."},
};

// How a command's line fills its key and label.
enum class CommandKind {
    fixedKey,  // the key is fixed (?, !, *, +); the line gives the label
    hotKey,    // the line's first letter is the key, the line the label
    fixed,     // key and label are fixed; no line names it
};

struct CommandWord {
    Command entry;
    std::string_view verb;
    CommandKind kind;
    std::string_view key;      // a fixed key, else empty
    std::string_view standIn;  // the text until a line names it; empty: none
};

inline constexpr CommandWord commandWords[] = {
    {HELP, "HELP", CommandKind::fixedKey, "?", ""},
    {BYE, "BYE", CommandKind::fixedKey, "!", ""},
    {OTHER, "OTHER", CommandKind::fixedKey, "*", ""},
    {SECTION, "SECTION", CommandKind::fixedKey, "+", ""},
    // DOWNLOAD's line also offers the download; without one it has no key.
    {DOWNLOAD, "DOWNLOAD", CommandKind::hotKey, "", ""},
    {PREV, "PREV", CommandKind::hotKey, "", ""},
    {NEXT, "NEXT", CommandKind::hotKey, "", ""},
    {QUIT, "QUIT", CommandKind::hotKey, "", ""},
    {ANSI, "ANSI", CommandKind::fixed, "@", "ANSI"},
    {SUGGEST, "SUGGEST", CommandKind::hotKey, "", "Search instead for"},
    {MATCH, "MATCH", CommandKind::hotKey, "", "Match"},
};

namespace words_detail {
template <class Word, std::size_t count>
constexpr bool inOrder(const Word (&words)[count], int entries) {
    if (count != static_cast<std::size_t>(entries)) return false;
    for (std::size_t n = 0; n < count; ++n) {
        if (static_cast<std::size_t>(words[n].entry) != n || words[n].verb.empty()) return false;
    }
    return true;
}
}  // namespace words_detail

static_assert(words_detail::inOrder(messageWords, messageCount), "every message, in the order of enum Message");
static_assert(words_detail::inOrder(commandWords, commandCount), "every command, in the order of enum Command");

constexpr std::string_view messageVerb(Message entry) { return messageWords[entry].verb; }
constexpr std::string_view commandVerb(Command entry) { return commandWords[entry].verb; }

}  // namespace zorva
