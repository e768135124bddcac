// What zorva-index tells the sysop of the files it meets: each note on its
// own line when it is the only one of its kind, else one line for the kind,
// so a database of thousands of Linux texts is told in a few lines.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "zorva_index.h"

namespace zorva::tools {

namespace {

// The line of one note.
std::string lineOf(const Note& note) {
    // What detail holds depends on the kind: the other name for sameFile, the reason for leftOut,
    // the size in whole megabytes for big, a count such as "3 lines" for mixed, and the whole
    // message for told. The kinds whose sentence does not use it are given an empty one.
    switch (note.kind) {
        case NoteKind::hidden: return "left out " + note.name + ": a hidden name (it begins with a dot)";
        case NoteKind::nulBytes:
            return "left out " + note.name +
                   ": not a text (it holds NUL bytes); a record written by hand offers it for download";
        case NoteKind::empty: return "left out " + note.name + ": it is empty";
        case NoteKind::sameFile: return "left out " + note.name + ": the same file as " + note.detail;
        case NoteKind::linkedFolder: return "left out " + note.name + ": a link to a folder that is indexed already";
        case NoteKind::leftOut: return "left out " + note.name + ": " + note.detail;
        case NoteKind::utf8:
            return "note: " + note.name + " is written in UTF-8: callers see it in CP437, and a download sends it as it is";
        case NoteKind::linuxEnds:
            return "note: " + note.name + " has " + note.detail +
                   ": callers see it right, and a download sends it as it is";
        case NoteKind::mixed:
            return "note: " + note.name + " is CP437 with " + note.detail +
                   " in UTF-8: callers see them in CP437 (zorva-check names them)";
        case NoteKind::big:
            return "note: " + note.name + ": " + note.detail + " MB; its keywords come from its first " +
                   std::to_string(headLimit >> 10) + " KB";
        case NoteKind::told: return note.detail;
    }
    return note.detail;
}

// The line that sums up `n` notes of one kind (of one detail, for a file
// left out for a reason of its own).
std::string summaryOf(const Note& first, std::size_t n) {
    // The wording is plural throughout, since printNotes comes here only with n of 2 or more. The
    // details of the single notes are dropped, except for leftOut, where sameGroup makes sure that
    // all n share the one in `first`.
    switch (first.kind) {
        case NoteKind::hidden: return "left out " + std::to_string(n) + " hidden names (they begin with a dot)";
        case NoteKind::nulBytes:
            return "left out " + std::to_string(n) +
                   " files that are not texts (they hold NUL bytes); a record written by hand offers one for download";
        case NoteKind::empty: return "left out " + std::to_string(n) + " empty files";
        case NoteKind::sameFile:
            return "left out " + std::to_string(n) + " names that lead to files taken under another name";
        case NoteKind::linkedFolder:
            return "left out " + std::to_string(n) + " links to folders that are indexed already";
        case NoteKind::leftOut: return "left out " + std::to_string(n) + " files (" + first.detail + ")";
        case NoteKind::big:
            return "note: " + std::to_string(n) + " texts over " + std::to_string(headLimit >> 10) +
                   " KB: their keywords come from their first " + std::to_string(headLimit >> 10) + " KB";
        case NoteKind::utf8:
        case NoteKind::linuxEnds:
        case NoteKind::mixed:
        case NoteKind::told:
            break;
    }
    return lineOf(first);
}

// Notes of one kind (and, for files left out for their own reasons, one
// reason) are summed up together.
bool sameGroup(const Note& a, const Note& b) {
    // The detail is compared for leftOut alone: two sameFile notes that point to different files
    // still count as one group, while two files left out for different reasons get a line each.
    return a.kind == b.kind && (a.kind != NoteKind::leftOut || a.detail == b.detail);
}

// The kinds that textsLine tells together; printNotes takes them out before it groups the rest by
// kind.
bool aboutTexts(NoteKind kind) {
    return kind == NoteKind::utf8 || kind == NoteKind::linuxEnds || kind == NoteKind::mixed;
}

// The texts the door reads right whatever they are written in: one line for
// all of them.
std::string textsLine(const Notes& notes) {
    // These count notes, not texts: a text with both UTF-8 lines and bare LFs adds to `mixed` and
    // to `ends`, but its name enters the set once.
    std::size_t utf8 = 0;
    std::size_t ends = 0;
    std::size_t mixed = 0;
    bool lineFeedsOnly = true;
    std::set<std::string> texts;
    for (const Note& note : notes) {
        if (!aboutTexts(note.kind)) continue;
        texts.insert(note.name);
        utf8 += note.kind == NoteKind::utf8 ? 1 : 0;
        ends += note.kind == NoteKind::linuxEnds ? 1 : 0;
        // A single text with another detail changes the wording for all of them. The literal must
        // stay the same as the one noteText writes.
        if (note.kind == NoteKind::linuxEnds && note.detail != "LF line ends") lineFeedsOnly = false;
        mixed += note.kind == NoteKind::mixed ? 1 : 0;
    }
    std::vector<std::string> parts;
    // Only the first part that is not zero carries the noun. With 3 UTF-8 texts and 1 with LF ends
    // the parts are "3 texts are UTF-8" and "1 has LF line ends".
    const auto part = [&](std::size_t n, const std::string& one, const std::string& many) {
        if (n == 0) return;
        const std::string noun = parts.empty() ? (n == 1 ? " text " : " texts ") : " ";
        parts.push_back(std::to_string(n) + noun + (n == 1 ? one : many));
    };
    part(utf8, "is UTF-8", "are UTF-8");
    const std::string endsKind = lineFeedsOnly ? "LF line ends" : "line ends other than CR LF";
    part(ends, "has " + endsKind, "have " + endsKind);
    part(mixed, "is CP437 with lines in UTF-8", "are CP437 with lines in UTF-8");
    std::string line;
    for (std::size_t n = 0; n < parts.size(); ++n) {
        // Three parts join as "a, b and c", two as "a and b": the last one takes " and ", unless
        // it is also the first.
        line += (n == 0 ? "" : n + 1 == parts.size() ? " and " : ", ") + parts[n];
    }
    // The number of distinct names decides here, so one text with two notes is still "it".
    return line + (texts.size() == 1 ? ": callers see it right; a download sends it as it is"
                                     : ": callers see them right; downloads send them as they are");
}

}  // namespace

// The tests are independent, so one text may earn several notes, which follow each other in the
// list.
void noteText(const Item& item, Notes& notes) {
    if (item.utf8) notes.push_back({NoteKind::utf8, item.name, ""});
    if (item.utf8Lines > 0) {
        notes.push_back({NoteKind::mixed, item.name, std::to_string(item.utf8Lines) + (item.utf8Lines == 1 ? " line" : " lines")});
    }
    if (item.linuxEnds) {
        notes.push_back({NoteKind::linuxEnds, item.name, item.lineFeedsOnly ? "LF line ends" : "line ends other than CR LF"});
    }
    // A text of exactly headLimit bytes was read whole and earns no note. The shift rounds down to
    // whole megabytes: 3500000 bytes are told as 3.
    if (item.size > static_cast<std::int64_t>(headLimit)) {
        notes.push_back({NoteKind::big, item.name, std::to_string(item.size >> 20)});
    }
}

// Without `verbose` a group is told where its first note stands, so the lines keep the order in
// which the kinds were first met.
void printNotes(const Notes& notes, bool verbose, std::ostream& out) {
    if (verbose) {
        for (const Note& note : notes) out << lineOf(note) << '\n';
        return;
    }
    bool summed = false;
    bool textsTold = false;
    std::vector<bool> told(notes.size(), false);
    for (std::size_t n = 0; n < notes.size(); ++n) {
        if (told[n]) continue;
        const Note& note = notes[n];
        // The first note of these kinds prints the line for all of them, and textsTold silences
        // the later ones; their entries in `told` stay false.
        if (aboutTexts(note.kind)) {
            if (!textsTold) {
                out << textsLine(notes) << '\n';
                summed = summed || std::count_if(notes.begin(), notes.end(),
                                                 [](const Note& each) { return aboutTexts(each.kind); }) > 1;
            }
            textsTold = true;
            continue;
        }
        std::size_t alike = 0;
        // The count starts at the note itself, so `alike` is at least 1.
        for (std::size_t m = n; m < notes.size(); ++m) {
            if (!told[m] && sameGroup(note, notes[m])) {
                // Notes of kind told are not marked, so each gets its own turn in the outer loop.
                // Their `alike` may then exceed 1, which is why the kind is tested again before
                // the line is chosen.
                told[m] = note.kind != NoteKind::told;
                ++alike;
            }
        }
        if (note.kind == NoteKind::told || alike == 1) {
            out << lineOf(note) << '\n';
        } else {
            out << summaryOf(note, alike) << '\n';
            summed = true;
        }
    }
    if (summed) out << "(zorva-index --verbose names every file)\n";
}

}  // namespace zorva::tools
