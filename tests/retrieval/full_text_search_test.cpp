#include <gtest/gtest.h>

#include "full_text/full_text.h"
#include "retrieval/retrieval_fixture.h"
#include "support/full_text_corpus.h"
#include "support/shard_server.h"

namespace zorva::testing {
namespace {

const std::string keywordPrompt = "Keyword, [Q]uit, [!]Bye? ";
const std::string listTail = ", [P]revious, [N]ext, [Q]uit, [!]Bye? ";

// The searches below depend on these words: "tide" stands three times in TIDES.TXT but once in
// LIGHTS.TXT, which alone has both "tide" and "boats". The German text is in CP437, where \x84 is
// ä and \xE1 is ß. Its literal is split after \xE1 because the e that follows would be read as
// another hex digit.
const std::vector<CorpusText> boats = {
    {"BOATS.TXT", "Sailing boats and their rigging", "A sloop carries one mast and two sails.\r\n", ""},
    {"KNOTS.TXT", "Knots for the sailor", "The bowline makes a fixed loop at the end of a line.\r\n", ""},
    {"TIDES.TXT", "Reading the tide tables", "High tide comes twice a day; the tide tables tell when.\r\n", ""},
    {"LIGHTS.TXT", "Harbour lights", "Boats come in at night; mind the tide at the entrance.\r\n", ""},
    {"DE\\HAFEN.TXT", "Die H\x84user am Hafen", "Gro\xE1" "e Schiffe liegen vor den H\x84usern.\r\n", ""},
};

// An installation whose first database, DB\BOATS, is a full-text one.
class FullTextSession : public ::testing::Test {
protected:
    // ENGLISH.CMD is replaced after install, so that entry 1 is the full-text database and entry 2
    // a classic one with two items.
    void SetUp() override {
        install(fake);
        fake.fileText("ENGLISH.CMD") = englishLanguage({"DB\\BOATS Boats and the sea", "DB\\PETS Pets"});
        addDatabase(fake, "DB\\PETS", 2);
        index(boats);
    }
    void index(const std::vector<CorpusText>& texts) {
        ASSERT_TRUE(buildFullText(directory.path(), texts));
        // Each text is needed as a file too, for when the caller opens it from the list. Years
        // count from 1980, so {9, 3, 5} is shown as 5 Mar 1989.
        for (const auto& text : texts) fake.addFile("DB\\BOATS\\" + text.file, itemBytes(text), DosDate{9, 3, 5});
        fake.fullTextIndexes["DB\\BOATS\\"] = (directory.path() / fullTextIndexName).string();
    }
    FakePlatform fake;
    TempDir directory;
};

TEST_F(FullTextSession, SeveralWordsFindTheBestMatchesFirstAndOpenTheItem) {
    const std::string screen = session(fake, {"+\r", "1\r", "tide boats\r", "1\r", "q\r", "q\r", "q\r", "\r"});
    // No INVALID for the blank; the one text with both words.
    EXPECT_EQ(screen.find("Please type"), std::string::npos);
    EXPECT_NE(screen.find(keywordPrompt + "tide boats\r\r\nPlease wait...\r" + std::string(14, ' ') + "\r" +
                          "Repository: Boats and the sea\r\n\r\n 1  Harbour lights\r\n\r\n1....1" + listTail),
              std::string::npos)
        << screen;
    // The caller's words are marked, between stars without colour.
    EXPECT_NE(screen.find("==> LIGHTS.TXT - 5 Mar 1989\r\n==> Harbour lights\r\n\r\n*Boats* come in at night; mind "
                          "the *tide* at the entrance."),
              std::string::npos)
        << screen;
    const std::string& log = fake.fileText("0.LOG");
    EXPECT_NE(log.find("10:00:00 -- used Boats and the sea\r\n"), std::string::npos) << log;
}

TEST_F(FullTextSession, TheBestMatchComesFirstInTheList) {
    const std::string screen = session(fake, {"+\r", "1\r", "tide\r", "q\r", "q\r", "q\r", "\r"});
    EXPECT_NE(screen.find(" 1  Reading the tide tables\r\n 2  Harbour lights\r\n\r\n1....2" + listTail),
              std::string::npos)
        << screen;
}

TEST_F(FullTextSession, ThePagesHoldTwentyAndTheListAThousand) {
    std::vector<CorpusText> many;
    // 1001 texts are one more than the list holds, so the prompt offers 1....1000 and gives the
    // full number found in brackets.
    for (int n = 1; n <= 1001; ++n) {
        many.push_back({"R" + std::to_string(n) + ".TXT", "Rope " + std::to_string(n), "A coil of rope.\r\n", ""});
    }
    index(many);
    const std::string screen = session(fake, {"+\r", "1\r", "rope\r", "n\r", "p\r", "1000\r", "q\r", "q\r", "q\r", "q\r", "\r"});
    // The list is shown four times: after the search, after n, after p, and again when the item is
    // closed. Entry 1000 can be chosen from the first page, though it is not on it.
    EXPECT_EQ(occurrences(screen, "\r\n1....1000 (1001)" + listTail), 4U) << screen.substr(0, 3000);
    // Entry 21 opens the second page. The match stops after "Rope ", so it does not matter which
    // of the equally good texts stands there.
    const auto second = screen.find("\r\n 21  Rope ");
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(screen.find("\r\n 41  ", second), std::string::npos);  // 20 to a page
    EXPECT_NE(screen.find("==> R"), std::string::npos);               // entry 1000 opens
}

TEST_F(FullTextSession, ANearSpellingIsOfferedAndTakenWithOneKey) {
    const std::string screen = session(fake, {"+\r", "1\r", "sailr\r", "s", "q\r", "sailr\r", "x", "q\r", "\r"});
    const std::string offer = "Nothing found.\r\n[S]earch instead for SAILOR\r\nPress any key";
    EXPECT_EQ(occurrences(screen, offer), 2U) << screen;
    EXPECT_NE(screen.find(" 1  Knots for the sailor\r\n\r\n1....1" + listTail), std::string::npos);
    EXPECT_EQ(occurrences(screen, " 1  Knots for the sailor"), 1U);
}

// A typo that a text shares finds that text, and is offered the word that
// far more texts hold on the line above the list's prompt, taken there.
TEST_F(FullTextSession, ANearSpellingThatFindsFarMoreIsOfferedBesideTheMatches) {
    std::vector<CorpusText> texts = boats;
    for (int n = 1; n <= 25; ++n) {
        texts.push_back({"R" + std::to_string(n) + ".TXT", "Radio " + std::to_string(n), "Boats receive the forecast.\r\n", ""});
    }
    texts.push_back({"SLIP.TXT", "A slip", "The harbour master will recieve you.\r\n", ""});
    index(texts);
    const std::string screen = session(fake, {"+\r", "1\r", "recieve\r", "s\r", "q\r", "q\r", "\r"});
    EXPECT_NE(screen.find(" 1  A slip\r\n[S]earch instead for RECEIVE\r\n1....1" + listTail), std::string::npos) << screen;
    EXPECT_NE(screen.find("\r\n1....25" + listTail), std::string::npos) << screen;
}

TEST_F(FullTextSession, WithoutANearSpellingNotFoundStandsAlone) {
    const std::string screen = session(fake, {"+\r", "1\r", "qwxzqwxz\r", " ", "q\r", "\r"});
    // The key prompt follows the message directly, which shows that no offer line came between.
    EXPECT_NE(screen.find("\rNothing found.\r\nPress any key"), std::string::npos) << screen;
}

TEST_F(FullTextSession, TheLanguageFileNamesTheStemmerAndTheSuggestion) {
    fake.fileText("ENGLISH.CMD") =
        englishLanguage({"DB\\BOATS Boote"}) + dosLines({"STEMMER german", "SUGGEST Suchen nach"});
    // With German stems "haus" matches Häuser. The misspelt "hausr" then brings the offer, in
    // which the ä appears as a plain A and the first letter of the SUGGEST text becomes the key in
    // brackets.
    std::string screen = session(fake, {"+\r", "1\r", "haus\r", "q\r", "hausr\r", " ", "q\r", "\r"});
    EXPECT_NE(screen.find(" 1  Die H\x84user am Hafen\r\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("[S]uchen nach HAUSER\r\n"), std::string::npos);
    EXPECT_EQ(screen.find("Unknown configuration verb"), std::string::npos);
    // Without a STEMMER line the language's own name names it: English
    // stems do not make Haus of Häuser.
    fake.fileText("ENGLISH.CMD") = englishLanguage({"DB\\BOATS Boote"});
    // The first session's output also holds "Nothing found.", for "hausr", and could satisfy the
    // check below if it stayed.
    fake.console.clear();
    screen = session(fake, {"+\r", "1\r", "haus\r", " ", "q\r", "\r"});
    EXPECT_NE(screen.find("\rNothing found.\r\n"), std::string::npos);
}

TEST_F(FullTextSession, AnIndexThatCannotBeOpenedIsNotHereAndTheSysopIsTold) {
    // The path exists but holds no index, so it is the opening that fails.
    writeFile(directory.path() / "BROKEN" / "iamglass", "no database");
    fake.fullTextIndexes["DB\\BOATS\\"] = (directory.path() / "BROKEN").string();
    // The blank answers "Press any key". The caller is then back in the database menu, where 2
    // opens the other database as usual.
    const std::string screen = session(fake, {"+\r", "1\r", " ", "2\r", "all\r", "q\r", "q\r", "\r"});
    EXPECT_NE(screen.find("This database is not available.\r\nPress any key"), std::string::npos) << screen;
    EXPECT_NE(screen.find(" 1  Title 1\r\n"), std::string::npos);  // the classic database next to it
    EXPECT_NE(fake.fileText("0.LOG").find("used Boats and the sea\r\n +++ERROR 57 IN LINE  1300\r\n"),
              std::string::npos)
        << fake.fileText("0.LOG");
    // The caller sees only the short message, while the diagnostics name the index by its database
    // directory.
    EXPECT_NE(fake.diagnostics.find("ZORVA.FTX of DB\\BOATS: "), std::string::npos) << fake.diagnostics;
}

TEST_F(FullTextSession, ADamagedIndexIsNotHereRatherThanWrongAndTheSysopIsToldWhy) {
    std::filesystem::remove(directory.path() / fullTextIndexName / "position.glass");
    const std::string screen = session(fake, {"+\r", "1\r", " ", "q\r", "\r"});
    EXPECT_NE(screen.find("This database is not available.\r\nPress any key"), std::string::npos) << screen;
    EXPECT_NE(fake.diagnostics.find("ZORVA.FTX of DB\\BOATS: the index is damaged: its word positions are gone"),
              std::string::npos)
        << fake.diagnostics;
}

// The count beside the list is counted, not estimated, where the texts are
// few enough to count.
TEST_F(FullTextSession, TheCountBesideTheListIsTrue) {
    std::vector<CorpusText> many;
    for (int n = 1; n <= 1500; ++n) {
        many.push_back({"R" + std::to_string(n) + ".TXT", "Rope " + std::to_string(n), "A coil of rope and line.\r\n", ""});
    }
    index(many);
    fake.fullTextCountSeconds = 60.0;
    const std::string screen = session(fake, {"+\r", "1\r", "rope line\r", "q\r", "q\r", "q\r", "\r"});
    EXPECT_NE(screen.find("\r\n1....1000 (1500)"), std::string::npos) << screen.substr(0, 2000);
}

// In colour: the words yellow in the heading (back to its own colour) and
// in the text, and a word wider than the screen yellow on each of its
// screen lines, which each end in the colour they began with.
TEST_F(FullTextSession, InColourTheWordsAreYellowOnEveryScreenLineTheyStandOn) {
    // (The index keeps no word of more than 64 bytes: the answer finds the
    // text by its other word.)
    const std::string wide(100, 'w');
    std::vector<CorpusText> texts = boats;
    texts.push_back({"WIDE.TXT", "Rigging the " + wide, "The " + wide + " and the rigging.\r\n", ""});
    index(texts);
    const std::string screen =
        session(fake, {"@\r", "+\r", "1\r", "rigging OR " + wide + "\r", "1\r", "q\r", "q\r", "q\r", "\r"});
    const std::string yellow = "\x1b[33;40m";
    const std::string red = "\x1b[31;40m";
    const std::string reset = "\x1b[0m";
    EXPECT_NE(screen.find(red + "==> " + yellow + "Rigging" + red + " the "), std::string::npos) << printable(screen);
    // The word goes to a line of its own, 80 columns of it (a full row,
    // sent without its line end), and the rest on the next.
    EXPECT_NE(screen.find("The\r\n" + yellow + std::string(80, 'w') + reset + yellow + std::string(20, 'w') + reset +
                          " and the " + yellow + "rigging" + reset + ".\r\n"),
              std::string::npos)
        << printable(screen);
    EXPECT_NE(screen.find("[M]atch"), std::string::npos);
}

// A word that stands everywhere in a long text is marked so often, and no
// more: the marks add a bounded amount to the item.
TEST_F(FullTextSession, AnItemIsGivenABoundedNumberOfMarks) {
    std::string body;
    for (int n = 0; n < 3000; ++n) body += "rope rope rope rope rope rope rope rope rope rope\r\n";
    std::vector<CorpusText> texts = boats;
    texts.push_back({"ROPES.TXT", "Ropes", body, ""});
    index(texts);
    Door door(fake);
    fake.addFile("ENGLISH.CMD", englishLanguage());
    door.languageFile = "ENGLISH.CMD";
    door.loadLanguage();
    door.databasePath = "DB\\BOATS\\";
    ASSERT_TRUE(door.openFullText());
    FullTextAnswer answer;
    std::string problem;
    ASSERT_EQ(door.fullText.index->search("ROPE", "english", 10, answer, problem), 0) << problem;
    door.itemRecord = -1;
    door.itemFile = "ROPES.TXT";
    door.loadItem();
    std::size_t stars = 0;
    for (int n = 0; n <= door.lastLine; ++n) stars += occurrences(door.itemLines[static_cast<std::size_t>(n)], "*");
    EXPECT_EQ(stars, 2U * itemMarkLimit);
    EXPECT_EQ(door.marksLeft, 0);
    EXPECT_EQ(door.itemMarks.front(), 0);
}

// A library of two shards that xapian-tcpsrv serves: searched as one index;
// a shard that stops is the database not available, and named.
TEST_F(FullTextSession, ALibraryWhoseShardStopsIsNotAvailableAndTheSysopLearnsWhichShard) {
    if (const std::string missing = shardServerMissing(); !missing.empty()) GTEST_SKIP() << missing;
    const std::vector<CorpusText> first(boats.begin(), boats.begin() + 2);
    const std::vector<CorpusText> second(boats.begin() + 2, boats.end());
    ASSERT_TRUE(buildFullText(directory.path() / "A", first, {"english", "german"}, true, true));
    ASSERT_TRUE(buildFullText(directory.path() / "B", second, {"english", "german"}, true, true));
    ShardServer a(directory.path() / "A" / fullTextIndexName, directory.path() / "A.log");
    ShardServer b(directory.path() / "B" / fullTextIndexName, directory.path() / "B.log");
    ASSERT_TRUE(a.listening() && b.listening());
    const std::filesystem::path library = directory.path() / "LIBRARY" / fullTextIndexName;
    writeFile(library / "XAPIANDB", a.stubLine() + "\n" + b.stubLine() + "\n");
    fake.fullTextIndexes["DB\\BOATS\\"] = library.string();
    // The shard stops as the caller types the second answer, which fails.
    fake.whenTyped = [&](const std::string& bytes) {
        if (bytes == "tide\r") b.stop();
    };
    const std::string screen = session(fake, {"+\r", "1\r", "boats tide\r", "q\r", "tide\r", " ", "q\r", "\r"});
    EXPECT_NE(screen.find(" 1  Harbour lights\r\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("This database is not available.\r\nPress any key"), std::string::npos) << screen;
    EXPECT_NE(fake.fileText("0.LOG").find(" +++ERROR 71 IN LINE  1300\r\n"), std::string::npos) << fake.fileText("0.LOG");
    EXPECT_NE(fake.diagnostics.find("the remote shard " + b.stubLine().substr(7) + " (line 2 of the stub"), std::string::npos)
        << fake.diagnostics;
}

}  // namespace
}  // namespace zorva::testing
