// A full-text index of several shards, on this machine and on others: a
// library that outgrows one machine.
//
// Principles of operation: ZORVA.FTX is one Xapian database, or a Xapian
// stub that lists shards: the file ZORVA.FTX/XAPIANDB (or ZORVA.FTX itself,
// a file), one shard a line, as Xapian's own stubs have them:
//
//     glass S1                  a shard beside the stub (auto, glass and
//     auto /srv/library/S2      chert name local ones; a path relative to
//                               the stub's directory, or absolute)
//     remote 192.0.2.10:7001    a shard that xapian-tcpsrv serves on that
//     remote [2001:db8::7]:7001 host and port
//     # a comment
//
// The door opens such a stub itself, shard by shard, rather than leaving
// it to Xapian, for three reasons: a remote shard is given bounded times
// (`connectMilliseconds` to connect, `exchangeMilliseconds` for every
// exchange after, where Xapian's stub reader waits ten seconds for each);
// a shard that cannot be opened is named (its line, its host and port);
// and every shard must be of one layout and one set of stemmed languages,
// since a search runs over all of them as one index. Xapian then searches
// the shards as one database: its ranking weighs each word by the
// statistics of all shards together, so the answers are those of one
// index that held every text. A stub's `remote :program` line (Xapian's
// way of starting a program to reach a shard) is refused: the door runs no
// program that a file names. Inside the engine only.
#pragma once

#include <string>
#include <vector>
#include <xapian.h>

namespace zorva::full_text {

inline constexpr unsigned connectMilliseconds = 2000;
inline constexpr unsigned exchangeMilliseconds = 3000;

// The name of the stub inside a ZORVA.FTX directory.
inline constexpr const char* stubName = "XAPIANDB";

struct Shard {
    int line = 0;        // of the stub
    bool remote = false;
    std::string path;    // a local shard's, as the stub's directory makes it
    std::string host;    // a remote shard's host and port
    unsigned port = 0;
    // How the sysop's notices name it: the host and port, or the path.
    std::string name() const;
};

// The stub of the index at `indexPath`: the path itself when it is a file,
// its XAPIANDB when it is a directory holding one; empty when the index is
// one database.
std::string stubOf(const std::string& indexPath);

// The shards that the stub at `stubPath` lists, in its order: true, or
// false with `problem` naming the line that the door cannot open.
bool readStub(const std::string& stubPath, std::vector<Shard>& shards, std::string& problem);

// Opens one shard, a remote one within the bounded times.
Xapian::Database openShard(const Shard& shard);

// Opens the index: the one database, or every shard of its stub as one,
// each looked at as an index of its own is (a remote one for its layout
// only). A shard that cannot be opened or reached, that is damaged, or
// whose layout or languages are not those of the first, fails the opening
// with a Xapian error that names it. `commonWords`, when given, is set to
// the common words of the index's pairs (word_pairs.h): those that every
// shard lists, or none when the shards list different ones.
Xapian::Database openLibrary(const std::string& indexPath, std::string* commonWords = nullptr);

// What is wrong with the library at `indexPath`, shard by shard, each in
// words naming the shard: a stub line the door cannot open, a shard that
// is not there, a remote one that cannot be reached, one that is damaged
// or of another layout or other languages than the first. Empty for one
// database, or a library whose every shard can serve.
std::vector<std::string> libraryProblems(const std::string& indexPath);

// The remote shards the stub of `indexPath` names, by name; none for one
// database or a stub the door cannot read.
std::vector<std::string> remoteShards(const std::string& indexPath);

// After an exchange with the index failed: the remote shards of its stub
// that cannot be reached now, each with its line and why, or empty.
std::string unreachableShards(const std::string& indexPath);

}  // namespace zorva::full_text
