/*
 * Turns the path of a full-text index into one Xapian database to search, whether it is a single
 * database or a stub that names shards here and on other machines. The path is first resolved to
 * its stub, the stub is parsed into shards, and these are opened one by one, checked and joined.
 * The parser sits under two ways of checking: opening for searches throws at the first shard that
 * does not fit, while the listing of problems goes on to the next shard. Shards can be searched
 * together only if their layout and stem languages agree, so both ways compare them. No state is
 * kept between calls.
 */
#include "full_text/library_shards.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "full_text/index_check.h"
#include "full_text/word_pairs.h"
#include "full_text/xapian_glue.h"

namespace zorva::full_text {

namespace fs = std::filesystem;

namespace {

// The longest stub the door reads, and its longest line: a stub lists
// shards, not texts.
constexpr std::uintmax_t stubBytes = 64 * 1024;
constexpr std::size_t lineBytes = 4096;

std::string lineOf(const Shard& shard) { return "line " + std::to_string(shard.line) + " of the stub"; }

// host:port, or [address]:port for IPv6; false when it is neither.
bool hostAndPort(const std::string& where, std::string& host, unsigned& port) {
    // The last colon parts host and port, so [2001:db8::7]:7001 splits before 7001 and not inside
    // the address. A colon at either end means that the host or the port is empty. `host` may be
    // overwritten even when the answer is false.
    const auto colon = where.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= where.size()) return false;
    host = where.substr(0, colon);
    if (host.front() == '[') {
        // The shortest form let through is one character between brackets. The brackets come off
        // here and Shard::name() puts them back; what stands between them is not checked to be an
        // address.
        if (host.size() < 3 || host.back() != ']') return false;
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        return false;  // an IPv6 address needs its brackets
    }
    unsigned long value = 0;
    // The limit is tested after each digit, so a long row of digits cannot overflow `value`: 65536
    // stops at 6553 * 10 + 6. A sign or a blank, also a trailing one, makes the port invalid;
    // leading zeros do not.
    for (std::size_t at = colon + 1; at < where.size(); ++at) {
        const char c = where[at];
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value > 65535) return false;
    }
    if (value == 0) return false;
    port = static_cast<unsigned>(value);
    return true;
}

// What keeps a remote shard from serving: a layout this door does not
// know, or an index built without what xapian-tcpsrv needs to serve it.
std::string remoteProblem(const Xapian::Database& shard) {
    // Xapian gives an empty string for metadata that was never set, which the message calls
    // "none". The older layouts "1" and "2" pass here, but openLibrary still wants one layout
    // throughout.
    const std::string held = shard.get_metadata(layoutKey);
    if (held != layout && held != "1" && held != "2") {
        return "is of no layout this ZORVA knows (" + (held.empty() ? std::string("none") : held) +
               "): zorva-index --full-text --served of this version builds it anew";
    }
    if (shard.get_metadata(servedKey) != "1") {
        return "was built without Xapian's term lists, through which xapian-tcpsrv serves a text's name: "
               "zorva-index --full-text --served builds it with them";
    }
    return "";
}

}  // namespace

// An IPv6 host gets its brackets back, as its own colons would otherwise run into the port's:
// 2001:db8::7 and 7001 give [2001:db8::7]:7001.
std::string Shard::name() const { return remote ? (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port) : path; }

// A stub is either the file at the path itself or the one inside a directory that is no glass
// database, which its "iamglass" file would show. Empty means no stub, and openLibrary then opens
// the path as a single database.
std::string stubOf(const std::string& indexPath) {
    std::error_code error;
    if (fs::is_regular_file(indexPath, error)) return indexPath;
    const fs::path inside = fs::path(indexPath) / stubName;
    if (fs::is_directory(indexPath, error) && !fs::exists(fs::path(indexPath) / "iamglass", error) &&
        fs::exists(inside, error)) {
        return inside.string();
    }
    return "";
}

// On false, `problem` says why and `shards` may hold the lines read before the bad one, so it must
// not be used. A stub with no shard lines is no failure: true, with `shards` empty.
bool readStub(const std::string& stubPath, std::vector<Shard>& shards, std::string& problem) {
    shards.clear();
    std::error_code error;
    // The size is asked before anything is read, so a large file named by mistake is refused
    // without going through it.
    const std::uintmax_t size = fs::file_size(stubPath, error);
    if (error) {
        problem = "the stub " + stubPath + " cannot be read: " + error.message();
        return false;
    }
    if (size > stubBytes) {
        problem = "the stub " + stubPath + " holds " + std::to_string(size) + " bytes: a stub lists shards, one a line";
        return false;
    }
    std::ifstream in(stubPath, std::ios::binary);
    if (!in) {
        problem = "the stub " + stubPath + " cannot be read";
        return false;
    }
    const fs::path directory = fs::path(stubPath).parent_path();
    int number = 0;
    for (std::string text; std::getline(in, text);) {
        // Blank lines and comments count too, so the number in a message is the one an editor
        // shows.
        ++number;
        // The stream is binary, so a line ended by CR and LF keeps its CR, which would otherwise
        // become part of the path or port.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (text.empty() || text[0] == '#') continue;
        const std::string where = "line " + std::to_string(number) + " of the stub " + stubPath;
        if (text.size() > lineBytes) {
            problem = where + " is longer than a shard's line";
            return false;
        }
        // Only the first blank separates, so a path may hold blanks: "glass my shard" names "my
        // shard". Without a blank the whole line is the kind and the value is empty; a line that
        // begins with a blank has an empty kind and is refused below.
        const auto blank = text.find(' ');
        const std::string kind = text.substr(0, blank);
        const std::string value = blank == std::string::npos ? "" : text.substr(blank + 1);
        Shard shard;
        shard.line = number;
        if (kind == "auto" || kind == "glass" || kind == "chert") {
            if (value.empty()) {
                problem = where + " names no shard after " + kind;
                return false;
            }
            // Relative paths count from the stub's directory, not from the working directory:
            // "glass S1" in /db/ZORVA.FTX/XAPIANDB is /db/ZORVA.FTX/S1. FullTextWriter::commit
            // relies on this, as it writes its stub in the build directory and then renames that.
            // The kind is not kept: Xapian tells the format from the path.
            shard.path = fs::path(value).is_absolute() ? value : (directory / value).lexically_normal().string();
        } else if (kind == "remote" && !value.empty() && value[0] == ':') {
            // hostAndPort would refuse such a line too, since the host before the last colon is
            // empty or begins with a colon; testing it first gives the user the reason.
            problem = where + " starts a program to reach a shard, which the door does not do: serve the shard with "
                      "xapian-tcpsrv and name its host and port (remote host:port)";
            return false;
        } else if (kind == "remote") {
            shard.remote = true;
            if (!hostAndPort(value, shard.host, shard.port)) {
                problem = where + " is no host and port of a remote shard (remote 192.0.2.10:7001, remote [2001:db8::7]:7001)";
                return false;
            }
        } else {
            problem = where + " is no shard the door opens: glass, auto or chert and a path, or remote and a host:port";
            return false;
        }
        shards.push_back(std::move(shard));
    }
    return true;
}

Xapian::Database openShard(const Shard& shard) {
    if (!shard.remote) return Xapian::Database(shard.path);
    // Both limits are in milliseconds and of like type, so swapping them would compile: the first
    // is for an exchange with the server, the second for connecting.
    return Xapian::Remote::open(shard.host, shard.port, exchangeMilliseconds, connectMilliseconds);
}

Xapian::Database openLibrary(const std::string& indexPath, std::string* commonWords) {
    const std::string stub = stubOf(indexPath);
    if (stub.empty()) {
        Xapian::Database database(indexPath);
        if (commonWords != nullptr) *commonWords = database.get_metadata(commonWordsKey);
        return database;
    }
    std::vector<Shard> shards;
    std::string problem;
    // The parser's words travel in an exception, so a caller handles a bad stub as it does a shard
    // that fails to open.
    if (!readStub(stub, shards, problem)) throw Xapian::DatabaseOpeningError(problem);
    Xapian::Database library;
    std::string layoutOfFirst;
    std::string languagesOfFirst;
    for (const Shard& shard : shards) {
        Xapian::Database opened;
        try {
            // The shards are opened singly, rather than by giving Xapian the stub, so that a
            // failure can name the shard and its line. Network failures keep a type of their own,
            // which lets a caller tell an unreachable machine from a bad database.
            opened = openShard(shard);
        } catch (const Xapian::NetworkError& error) {
            throw Xapian::NetworkError("the remote shard " + shard.name() + " (" + lineOf(shard) + " " + stub +
                                       ") cannot be reached: " + wordsOf(error));
        } catch (const Xapian::DatabaseError& error) {
            throw Xapian::DatabaseOpeningError("the shard " + shard.name() + " (" + lineOf(shard) + " " + stub +
                                               ") cannot be opened: " + wordsOf(error));
        }
        const std::string shardLayout = opened.get_metadata(layoutKey);
        const std::string shardLanguages = opened.get_metadata(languagesKey);
        // A shard here is looked at as a door looks at an index of its own;
        // a remote one is its machine's to check (zorva-check there), and
        // reading it through would cost the door the network's time.
        if (!shard.remote) {
            if (const std::string why = untrustworthy(opened); !why.empty()) {
                throw Xapian::DatabaseCorruptError("the shard " + shard.name() + " (" + lineOf(shard) + " " + stub +
                                                   ") is damaged: " + why);
            }
        } else if (const std::string why = remoteProblem(opened); !why.empty()) {
            throw Xapian::DatabaseVersionError("the remote shard " + shard.name() + " (" + lineOf(shard) + " " + stub +
                                               ") " + why);
        }
        // Pair terms stand for the same words in every shard only where the
        // shards list the same common words.
        const std::string shardCommon = commonWords != nullptr ? opened.get_metadata(commonWordsKey) : "";
        // The first shard is told by its address, so the loop must go by reference. Its common
        // words stay only if the later shards list the same. Once cleared, the list stays empty: a
        // later shard's words either differ from it, and clear it again, or are empty too.
        if (&shard == &shards.front()) {
            layoutOfFirst = shardLayout;
            languagesOfFirst = shardLanguages;
            if (commonWords != nullptr) *commonWords = shardCommon;
        } else if (commonWords != nullptr && shardCommon != *commonWords) {
            commonWords->clear();
        }
        // Both values are compared as written, the order of the languages included. Shards of
        // layouts "1" and "2" can pass singly and still be refused here.
        if (&shard != &shards.front() && (shardLayout != layoutOfFirst || shardLanguages != languagesOfFirst)) {
            const auto said = [](const std::string& value) { return value.empty() ? std::string("none") : value; };
            throw Xapian::DatabaseVersionError("the shard " + shard.name() + " (" + lineOf(shard) + " " + stub +
                                               ") is of layout " + said(shardLayout) + " with the stems of " +
                                               said(shardLanguages) + ", the first of layout " + said(layoutOfFirst) +
                                               " with the stems of " + said(languagesOfFirst) +
                                               ": zorva-index --full-text of this version builds it anew");
        }
        // Added only after its checks, and in the stub's order, on which the text numbers depend:
        // Xapian deals them out in turn, so with three shards text 2 of the second is text 5 of
        // the library.
        library.add_database(opened);
    }
    return library;
}

// Gathers what openLibrary would throw, at most one problem for a shard. An unreadable stub is the
// sole entry; a path without a stub gives an empty list, its database not being looked at here.
std::vector<std::string> libraryProblems(const std::string& indexPath) {
    std::vector<std::string> problems;
    const std::string stub = stubOf(indexPath);
    if (stub.empty()) return problems;
    std::vector<Shard> shards;
    std::string problem;
    if (!readStub(stub, shards, problem)) return {problem};
    if (shards.empty()) problems.push_back("the stub " + stub + " names no shard: the database holds no texts");
    std::string firstLayout;
    std::string firstLanguages;
    bool first = true;
    for (const Shard& shard : shards) {
        const std::string named = (shard.remote ? "the remote shard " : "the shard ") + shard.name() + " (" +
                                  lineOf(shard) + " " + stub + ")";
        std::error_code missing;
        // Looked for before opening, so that a missing path is called missing rather than
        // described in Xapian's words for a failed opening.
        if (!shard.remote && !fs::exists(shard.path, missing)) {
            problems.push_back(named + " is not there");
            continue;
        }
        try {
            const Xapian::Database opened = openShard(shard);
            const std::string shardLayout = opened.get_metadata(layoutKey);
            const std::string shardLanguages = opened.get_metadata(languagesKey);
            const std::string why = shard.remote ? "" : untrustworthy(opened);
            if (!why.empty()) {
                problems.push_back(named + " is damaged: " + why);
            } else if (const std::string remote = shard.remote ? remoteProblem(opened) : ""; !remote.empty()) {
                problems.push_back(named + " " + remote);
            } else if (shardLayout != layout && shardLayout != "1" && shardLayout != "2") {
                // Only a shard here gets this far with an unknown layout: remoteProblem has
                // already spoken for a remote one.
                problems.push_back(named + " is of no layout this ZORVA knows (" +
                                   (shardLayout.empty() ? std::string("none") : shardLayout) + ")");
            } else if (first) {
                firstLayout = shardLayout;
                firstLanguages = shardLanguages;
                first = false;
            } else if (shardLayout != firstLayout || shardLanguages != firstLanguages) {
                problems.push_back(named + " is of layout " + shardLayout + " with the stems of " + shardLanguages +
                                   ", the first of layout " + firstLayout + " with the stems of " + firstLanguages);
            }
        } catch (const Xapian::NetworkError& error) {
            // Must stand before the handler of Xapian::Error, its base class, which would
            // otherwise take it. Both lie inside the loop, so the next shard is still looked at.
            problems.push_back(named + " cannot be reached: " + wordsOf(error));
        } catch (const Xapian::Error& error) {
            problems.push_back(named + " cannot be opened: " + wordsOf(error));
        }
    }
    return problems;
}

// Goes by the stub's text alone and contacts no machine. Empty also when there is no stub or it
// cannot be read. FullTextWriter::open refuses to build when a name comes back.
std::vector<std::string> remoteShards(const std::string& indexPath) {
    std::vector<std::string> remote;
    std::vector<Shard> shards;
    std::string problem;
    const std::string stub = stubOf(indexPath);
    if (stub.empty() || !readStub(stub, shards, problem)) return remote;
    for (const Shard& shard : shards) {
        if (shard.remote) remote.push_back(shard.name());
    }
    return remote;
}

// Empty when the remote shards answered, and also when there are none or the stub cannot be read.
// They are tried one after another, so the waits for several silent machines add up.
std::string unreachableShards(const std::string& indexPath) {
    const std::string stub = stubOf(indexPath);
    std::vector<Shard> shards;
    std::string problem;
    if (stub.empty() || !readStub(stub, shards, problem)) return "";
    std::string unreachable;
    for (const Shard& shard : shards) {
        if (!shard.remote) continue;
        try {
            // The count is thrown away: what matters is whether the opening or the call throws.
            openShard(shard).get_doccount();
        } catch (const Xapian::Error& error) {
            unreachable += (unreachable.empty() ? "" : "; ") + std::string("the remote shard ") + shard.name() + " (" +
                           lineOf(shard) + " " + stub + ") cannot be reached: " + wordsOf(error);
        }
    }
    return unreachable;
}

}  // namespace zorva::full_text
