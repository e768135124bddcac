/*
 * Checks how shards named line by line in a stub file are read, opened and searched as one
 * library. The tests build small indexes in temporary directories, write a stub that points to
 * them, and then read its lines, open the local shards together, or search through servers on the
 * loopback address. A shard that cannot serve must be named with its line in the stub, so the
 * order in which the lines are written matters to the checks. Tests that need servers are skipped
 * when shardServerMissing gives a reason.
 */
#include "full_text/library_shards.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "full_text/full_text.h"
#include "full_text/word_pairs.h"
#include "full_text/xapian_glue.h"
#include "full_text/xapian_index.h"
#include "retrieval/retrieval_fixture.h"
#include "support/fixtures.h"
#include "support/full_text_corpus.h"
#include "support/pty_caller.h"
#include "support/shard_server.h"

namespace zorva::full_text {
namespace {

namespace fs = std::filesystem;
using testing::CorpusText;

// Two texts here and one in the second list: a library of both must count three, which tells it
// from one that lost a shard.
const std::vector<CorpusText> first = {
    {"BOATS.TXT", "Sailing boats", "A sloop carries one mast.\r\n", ""},
    {"KNOTS.TXT", "Knots", "The bowline makes a loop.\r\n", ""},
};
const std::vector<CorpusText> second = {
    {"TIDES.TXT", "Tide tables", "High tide comes twice a day.\r\n", ""},
};

// What opening the index at `path` throws, in words; empty when it opens.
std::string openingFails(const fs::path& path) {
    try {
        // The count is asked inside the try as well, so an error in opening and one in the first
        // use of the database are returned alike.
        openLibrary(path.string()).get_doccount();
        return "";
    } catch (const Xapian::Error& error) {
        // The type goes ahead of the words, as in "NetworkError: the remote shard ...", so that a
        // caller can check both with one search.
        return error.get_type() + std::string(": ") + wordsOf(error);
    }
}

TEST(LibraryShards, TheLinesOfAStub) {
    testing::TempDir directory;
    const fs::path stub = directory.path() / "ZORVA.FTX" / stubName;
    const auto read = [&](const std::string& text, std::vector<Shard>& shards, std::string& problem) {
        testing::writeFile(stub, text);
        return readStub(stub.string(), shards, problem);
    };
    std::vector<Shard> shards;
    std::string problem;
    ASSERT_TRUE(read("# the library\nglass S1\r\nauto /srv/library/S2\n\nremote 192.0.2.10:7001\nremote [2001:db8::7]:7002\n",
                     shards, problem))
        << problem;
    ASSERT_EQ(shards.size(), 4U);
    // A relative path is taken from the directory that holds the stub, not from the working
    // directory.
    EXPECT_EQ(shards[0].name(), (directory.path() / "ZORVA.FTX" / "S1").string());
    EXPECT_EQ(shards[0].line, 2);
    EXPECT_EQ(shards[1].name(), "/srv/library/S2");
    EXPECT_TRUE(shards[2].remote);
    EXPECT_EQ(shards[2].host, "192.0.2.10");
    EXPECT_EQ(shards[2].port, 7001U);
    // The brackets set an IPv6 address apart from its port. They are not part of the host, but
    // name() puts them back.
    EXPECT_EQ(shards[3].host, "2001:db8::7");
    EXPECT_EQ(shards[3].name(), "[2001:db8::7]:7002");

    // Each line is paired with a piece of the message it must give. Ports 0 and 70000 lie outside
    // 1 to 65535, and an IPv6 address without brackets leaves open where the host ends and the
    // port begins.
    const struct {
        std::string line;
        std::string said;
    } refused[] = {
        {"remote :ssh shardhost xapian-progsrv /srv/S1", "starts a program"},
        {"remote 192.0.2.10", "no host and port"},
        {"remote 192.0.2.10:0", "no host and port"},
        {"remote 192.0.2.10:70000", "no host and port"},
        {"remote 2001:db8::7:7001", "no host and port"},
        {"glass", "names no shard"},
        {"inmemory", "no shard the door opens"},
        {"tcp 192.0.2.10 7001", "no shard the door opens"},
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(read("glass S1\n" + r.line + "\n", shards, problem)) << r.line;
        EXPECT_NE(problem.find("line 2 of the stub " + stub.string()), std::string::npos) << problem;
        EXPECT_NE(problem.find(r.said), std::string::npos) << problem;
    }
}

TEST(LibraryShards, LocalShardsAreOneIndexAndEveryShardThatCannotServeIsNamed) {
    testing::TempDir directory;
    ASSERT_TRUE(testing::buildFullText(directory.path() / "A", first));
    ASSERT_TRUE(testing::buildFullText(directory.path() / "B", second));
    // The same text as B, but with the stems of english alone, which must keep it from being
    // joined with A.
    ASSERT_TRUE(testing::buildFullText(directory.path() / "E", second, {"english"}));
    const fs::path library = directory.path() / "DB" / fullTextIndexName;
    const auto stub = [&](const std::string& lines) { testing::writeFile(library / stubName, lines); };

    // From DB/ZORVA.FTX the relative path climbs two directories to reach A; B is given by its
    // absolute path.
    stub("auto ../../A/ZORVA.FTX\nauto " + (directory.path() / "B" / fullTextIndexName).string() + "\n");
    EXPECT_EQ(openingFails(library), "");
    EXPECT_EQ(openLibrary(library.string()).get_doccount(), 3U);
    // A stub that is ZORVA.FTX itself.
    testing::writeFile(directory.path() / "FILE" / fullTextIndexName,
                       "auto " + (directory.path() / "A" / fullTextIndexName).string() + "\n");
    EXPECT_EQ(openLibrary((directory.path() / "FILE" / fullTextIndexName).string()).get_doccount(), 2U);

    // No server listens on this port, so connecting to it must end in a NetworkError.
    const int closed = testing::freeLoopbackPort();
    const struct {
        std::string lines;
        std::string said;
    } failing[] = {
        {"auto ../../A/ZORVA.FTX\nauto ../../GONE/ZORVA.FTX\n", "the shard " + (directory.path() / "GONE" / fullTextIndexName).string() + " (line 2 of the stub"},
        {"auto ../../A/ZORVA.FTX\nauto ../../E/ZORVA.FTX\n", "with the stems of english, the first of layout"},
        {"auto ../../A/ZORVA.FTX\nremote 127.0.0.1:" + std::to_string(closed) + "\n",
         "NetworkError: the remote shard 127.0.0.1:" + std::to_string(closed) + " (line 2 of the stub"},
        {"glass S1\nremote :xapian-progsrv S1\n", "starts a program"},
    };
    for (const auto& f : failing) {
        // Each stub replaces the one before it at the same path, so the cases must open the
        // library afresh.
        stub(f.lines);
        const std::string said = openingFails(library);
        EXPECT_NE(said.find(f.said), std::string::npos) << f.lines << said;
    }
}

// The pairs of common words (word_pairs.h) are searched in a library only
// where every shard lists the same common words: a pair term numbers them.
TEST(LibraryShards, PairsServeALibraryWhoseShardsListTheSameCommonWords) {
    testing::TempDir directory;
    const auto texts = [](const std::string& words) {
        std::vector<CorpusText> made;
        // Every word is in all 120 texts, so its share is the highest there can be. The number
        // matters too: a sample of too few texts yields no common words.
        for (int n = 0; n < 120; ++n) made.push_back({"T" + std::to_string(n) + ".TXT", "Text", words + "\r\n", ""});
        return made;
    };
    ASSERT_TRUE(testing::buildFullText(directory.path() / "A", texts("the mast of the sloop")));
    ASSERT_TRUE(testing::buildFullText(directory.path() / "B", texts("a tide comes twice a day")));
    const fs::path library = directory.path() / "DB" / fullTextIndexName;
    std::string common;
    // Naming one shard twice is the simplest way to have two lists that agree.
    testing::writeFile(library / stubName, "auto ../../A/ZORVA.FTX\nauto ../../A/ZORVA.FTX\n");
    openLibrary(library.string(), &common);
    EXPECT_EQ(common, Xapian::Database((directory.path() / "A" / fullTextIndexName).string()).get_metadata(commonWordsKey));
    EXPECT_NE(common.find("mast"), std::string::npos) << common;
    testing::writeFile(library / stubName, "auto ../../A/ZORVA.FTX\nauto ../../B/ZORVA.FTX\n");
    // common still holds the list of A from the opening above, so the check for an empty string
    // also shows that openLibrary clears it.
    openLibrary(library.string(), &common);
    EXPECT_EQ(common, "");
}

// Two shards, each served by xapian-tcpsrv on 127.0.0.1, the stub naming both.
class RemoteShards : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp, like a failed ASSERT there, keeps the body of the test from running, so
        // the tests can count on two servers.
        if (const std::string missing = testing::shardServerMissing(); !missing.empty()) GTEST_SKIP() << missing;
        ASSERT_TRUE(testing::buildFullText(directory.path() / "A", first, {"english", "german"}, true, true));
        ASSERT_TRUE(testing::buildFullText(directory.path() / "B", second, {"english", "german"}, true, true));
        for (const char* shard : {"A", "B"}) {
            servers.push_back(std::make_unique<testing::ShardServer>(directory.path() / shard / fullTextIndexName,
                                                                     directory.path() / (std::string(shard) + ".log")));
            ASSERT_TRUE(servers.back()->listening());
        }
        testing::writeFile(library / stubName, servers[0]->stubLine() + "\n" + servers[1]->stubLine() + "\n");
    }
    // The order of the members matters: library is made from directory, and the servers, declared
    // last, are destroyed before the directory that holds their indexes and logs.
    testing::TempDir directory;
    fs::path library = directory.path() / "DB" / fullTextIndexName;
    std::vector<std::unique_ptr<testing::ShardServer>> servers;
};

// Texts of distinct weights for every word: the n-th says rope n times, in
// a text the longer the further on.
std::vector<CorpusText> ropes(int from, int to) {
    std::vector<CorpusText> texts;
    for (int n = from; n <= to; ++n) {
        std::string body;
        for (int i = 0; i < n; ++i) body += "rope ";
        for (int i = 0; i < 3 * n; ++i) body += "knot line ";
        // Text 3 has 3 ropes among 18 other words. Only titles say hitches, those of every third
        // text: 3, 6, 9, 12 and 15 of the first sixteen.
        texts.push_back({"R" + std::to_string(n) + ".TXT", "Ropes " + std::to_string(n) + (n % 3 == 0 ? " and hitches" : ""),
                         body + "\r\n", ""});
    }
    return texts;
}

// A failure is recorded without stopping the test and may leave the pointer null, so callers
// assert it before use.
std::unique_ptr<FullTextIndex> opened(const fs::path& path) {
    std::unique_ptr<FullTextIndex> index;
    std::string problem;
    EXPECT_EQ(openFullTextIndex(path.string(), index, problem), 0) << problem;
    return index;
}

// The files found for `answer`, the best first.
std::vector<std::string> found(FullTextIndex& index, const std::string& answer) {
    FullTextAnswer result;
    std::string problem;
    EXPECT_EQ(index.search(answer, "english", 1000, result, problem), 0) << problem;
    std::vector<std::string> files;
    // Matches are numbered from 0 in order of rank, so the list can be compared for order as well
    // as for content.
    for (int n = 0; n < result.found; ++n) {
        FullTextMatch text;
        EXPECT_EQ(index.match(n, text, problem), 0) << problem;
        files.push_back(text.file);
    }
    return files;
}

TEST(RemoteLibrary, TwoShardsOfTcpsrvFindWhatOneIndexFindsInItsOrder) {
    if (const std::string missing = testing::shardServerMissing(); !missing.empty()) GTEST_SKIP() << missing;
    testing::TempDir directory;
    ASSERT_TRUE(testing::buildFullText(directory.path() / "ONE", ropes(1, 16)));
    // The same sixteen texts as in ONE, cut after the seventh: "ROPES HITCHES" has to draw on both
    // shards, with 3 and 6 in A and 9, 12 and 15 in B.
    ASSERT_TRUE(testing::buildFullText(directory.path() / "A", ropes(1, 7), {"english", "german"}, true, true));
    ASSERT_TRUE(testing::buildFullText(directory.path() / "B", ropes(8, 16), {"english", "german"}, true, true));
    testing::ShardServer a(directory.path() / "A" / fullTextIndexName, directory.path() / "A.log");
    testing::ShardServer b(directory.path() / "B" / fullTextIndexName, directory.path() / "B.log");
    ASSERT_TRUE(a.listening() && b.listening());
    const fs::path library = directory.path() / "LIB" / fullTextIndexName;
    testing::writeFile(library / stubName, "# two machines\n" + a.stubLine() + "\n" + b.stubLine() + "\n");
    const auto one = opened(directory.path() / "ONE" / fullTextIndexName);
    const auto two = opened(library);
    ASSERT_TRUE(one && two);
    for (const std::string answer : {"rope", "ROPES HITCHES", "line -hitches", "\"knot line\"", "rop*", "", "hitches OR nothing"}) {
        // Texts of the same weight too: in the order of their names.
        const std::vector<std::string> expected = found(*one, answer);
        // Without this, two indexes that both find nothing would pass as equal.
        EXPECT_FALSE(expected.empty()) << answer;
        EXPECT_EQ(found(*two, answer), expected) << answer;
    }
}

TEST_F(RemoteShards, AShardStoppedMidSessionFailsTheAnswerAndIsNamed) {
    const auto index = opened(library);
    ASSERT_TRUE(index);
    // The word is only in B, so this shows that the second shard did answer before its server is
    // stopped.
    EXPECT_EQ(found(*index, "tide").size(), 1U);
    servers[1]->stop();
    FullTextAnswer result;
    std::string problem;
    // Boats are in A, whose server still runs. The answer must fail all the same and not pass off
    // the texts of one shard as those of the library.
    EXPECT_EQ(index->search("boats", "english", 1000, result, problem), code::diskNotReady);
    // substr(7) drops the "remote " that begins a stub line and leaves the host and port.
    EXPECT_NE(problem.find("the remote shard " + servers[1]->stubLine().substr(7) + " (line 2 of the stub"), std::string::npos)
        << problem;
    // A door that opens it now is told at once.
    std::unique_ptr<FullTextIndex> again;
    EXPECT_EQ(openFullTextIndex(library.string(), again, problem), code::diskNotReady);
    EXPECT_NE(problem.find(servers[1]->stubLine().substr(7)), std::string::npos) << problem;
}

TEST_F(RemoteShards, AShardThatDoesNotAnswerIsNamedWithinTheBoundedTime) {
    // Both shards answer at first, 2 texts and 1, so the failure below comes from the pause.
    EXPECT_EQ(openLibrary(library.string()).get_doccount(), 3U);
    EXPECT_EQ(unreachableShards(library.string()), "");
    // A server that accepts and never answers.
    servers[1]->pause();
    const auto start = testing::Clock::now();
    const std::string said = openingFails(library);
    const double seconds = std::chrono::duration<double>(testing::Clock::now() - start).count();
    EXPECT_NE(said.find("the remote shard " + servers[1]->stubLine().substr(7) + " (line 2 of the stub"), std::string::npos) << said;
    // The limit is twice the time for one connection and one exchange together; dividing by 1000.0
    // turns milliseconds into seconds.
    EXPECT_LT(seconds, 2 * (connectMilliseconds + exchangeMilliseconds) / 1000.0);
    servers[1]->resume();
    servers[0]->stop();
    const std::string unreachable = unreachableShards(library.string());
    EXPECT_NE(unreachable.find("the remote shard 127.0.0.1:"), std::string::npos) << unreachable;
    EXPECT_NE(unreachable.find("(line 1 of the stub"), std::string::npos) << unreachable;
    EXPECT_EQ(unreachable.find("line 2"), std::string::npos) << unreachable;
}

}  // namespace
}  // namespace zorva::full_text
