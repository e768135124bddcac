/*
 * Feeds configuration text to a door on a fake platform and compares the resulting settings and
 * console output with what is expected. Most cases go through one helper that loads the text
 * during its construction, so a test only reads the door's fields afterwards. The missing-file
 * case runs a whole session instead, because it also checks that no file is left behind.
 */
#include <gtest/gtest.h>

#include "support/installation.h"

namespace zorva::testing {
namespace {

// Loads ZORVA.CFG (and the first language) into a fresh door.
struct Loaded {
    // The door keeps using this platform, so it must be declared first: members are constructed in
    // declaration order.
    FakePlatform fake;
    Door door{fake};
    bool ended = false;
    explicit Loaded(const std::string& config) {
        fake.addFile("ZORVA.CFG", config);
        fake.addFile("ENGLISH.CMD", englishLanguage());
        fake.addFile(".CMD", "");
        // Loading happens inside the constructor, and `ended` keeps its outcome, so a test can
        // tell a rejected configuration from an accepted one.
        ended = endsSession([&] { door.trapped([&] { door.loadConfiguration(); }); });
    }
};

TEST(Configuration, DirectiveLinesSetEverySetting) {
    Loaded l(dosLines({
        "; a comment", "", "x", "   ;also a comment",
        "  banner   Welcome to the archive  ",
        "LOGFILE C:\\LOGS\\", "logo Art.TXT", "DSZPATH c:\\dsz\\dsz", "HANDSHAKE Slow",
        "TIMEOUT 1 20", "RTS ON", "RTS on", "XON ON", "LANGUAGE english", "language Dutch",
    }));
    ASSERT_FALSE(l.ended);
    const Door& d = l.door;
    // Outer blanks are trimmed before centring: 22 characters remain, and (80 - 22) / 2 gives 29
    // blanks.
    EXPECT_EQ(d.bannerText, "\r\n" + std::string(29, ' ') + "Welcome to the archive\r\n");
    EXPECT_EQ(d.logFilePrefix, "C:\\LOGS\\");
    EXPECT_EQ(d.logoFile, "Art.TXT");
    EXPECT_EQ(d.dszCommand, "C:\\DSZ\\DSZ port ");
    EXPECT_EQ(d.handshakeArgs, " ha slow");
    // The blank inside "1 20" is dropped, so the value reads as 120.
    EXPECT_EQ(d.idleTimeout, 120);
    EXPECT_EQ(d.flowControl, 3);
    EXPECT_EQ(d.languageCount, 2);
    // Languages count from 1 and are stored in capitals. DUTCH has no file here, which does no
    // harm because just the first language is loaded.
    EXPECT_EQ(d.languages[2], "DUTCH");
    EXPECT_EQ(d.languageFile, "ENGLISH.CMD");
    EXPECT_EQ(d.mainPrompt, "[?]Help, [!]Bye, [*]Other language, [+]Section, [@]ANSI");
    // The one-letter line "x" is passed over silently, without an unknown-verb report.
    EXPECT_TRUE(l.fake.console.empty());
}

TEST(Configuration, BannerIsCentredWithHalvesToEven) {
    // The margin is (80 - length) / 2 with ties going to the even number: 11 gives 34.5 and so 34,
    // 13 gives 33.5 and so 34. At 81 the result of -0.5 still rounds to 0, so that banner is
    // accepted.
    const std::pair<int, int> cases[] = {{10, 35}, {11, 34}, {13, 34}, {22, 29}, {23, 28}, {9, 36}, {80, 0}, {81, 0}};
    for (const auto& [length, blanks] : cases) {
        Loaded l(dosLines({"BANNER " + std::string(static_cast<std::size_t>(length), 'b'), "LANGUAGE english"}));
        EXPECT_EQ(l.door.bannerText, "\r\n" + std::string(static_cast<std::size_t>(blanks), ' ') +
                                         std::string(static_cast<std::size_t>(length), 'b') + "\r\n")
            << length;
    }
}

TEST(Configuration, TimeoutValues) {
    // Ties go to the even number here too, text that is no number counts as 0, and a negative
    // value is kept.
    const std::pair<const char*, int> cases[] = {{"120", 120}, {"2.5", 2}, {"3.5", 4}, {"soon", 0}, {"32767", 32767}, {"-3", -3}};
    for (const auto& [value, seconds] : cases) {
        Loaded l(dosLines({std::string("TIMEOUT ") + value, "LANGUAGE english"}));
        EXPECT_FALSE(l.ended) << value;
        EXPECT_EQ(l.door.idleTimeout, seconds) << value;
    }
}

TEST(Configuration, BadLinesEndTheProgramWithTheMessage) {
    // A tab does not separate verb from value, 32767.5 rounds up to 32768 and so leaves the range,
    // and the banner is too long for its margin to round to 0.
    const char* bad[] = {"BANNER", "LOGO\tART.TXT", "TIMEOUT 32768", "TIMEOUT 32767.5", "TIMEOUT 1E400",
                         "BANNER 1234567890123456789012345678901234567890123456789012345678901234567890123456789012"};
    for (const char* line : bad) {
        Loaded l(dosLines({"LOGO ART.TXT", line, "LANGUAGE english"}));
        EXPECT_TRUE(l.ended) << line;
        EXPECT_EQ(l.fake.console, " +++Error reading Configuration file\r\n") << line;
        EXPECT_EQ(l.door.languageCount, 0) << line;  // the rest is not read
        EXPECT_TRUE(l.door.mainPrompt.empty()) << line;
    }
}

TEST(Configuration, MissingFileEndsBeforeAnythingIsLogged) {
    FakePlatform fake;
    fake.typeLocal("!\r");
    runSession(fake);
    EXPECT_EQ(fake.console, "\x1b[0m +++Error reading Configuration file\r\n");
    // The fake starts without files, so an empty collection shows that not even a log was created.
    EXPECT_TRUE(fake.files.empty());
}

TEST(Configuration, UnknownVerbsAndTheSeventeenthLanguageAreReported) {
    std::initializer_list<std::string> lines = {"colour red", "LANGUAGE A", "LANGUAGE B"};
    std::string config = dosLines(lines);
    // With A and B this makes 18 languages, so L17 and L18 are each reported while reading goes
    // on. A.CMD is missing, and its error comes last because languages load after the whole
    // configuration.
    for (int n = 3; n <= 18; ++n) config += "LANGUAGE L" + std::to_string(n) + "\r\n";
    Loaded l(config);
    EXPECT_EQ(l.fake.console,
              "Unknown configuration verb: COLOUR\r\n"
              "More than 16 languages defined!\r\nMore than 16 languages defined!\r\n"
              " +++Error reading Language file A.CMD\r\n\r\n");
    EXPECT_EQ(l.door.languageCount, 16);
    EXPECT_EQ(l.door.languages[16], "L16");
}

TEST(Configuration, DosTextRules) {
    // CR LF, LF and CR each end a line, zero bytes are dropped and Ctrl-Z
    // ends the file.
    std::string text = "BANNER a\nTIMEOUT 9\r\nLANGUAGE eng";
    // Appended as a single character, since a zero inside the literal would cut the string short.
    text += '\0';
    text += "lish\rLOGO x\x1a\r\nLOGO y\r\n";
    Loaded l(text);
    EXPECT_EQ(l.door.bannerText, "\r\n" + std::string(40, ' ') + "a\r\n");
    EXPECT_EQ(l.door.idleTimeout, 9);
    EXPECT_EQ(l.door.languages[1], "ENGLISH");
    // The unfinished line before Ctrl-Z still counts, while the LOGO after it is ignored.
    EXPECT_EQ(l.door.logoFile, "x");
}

TEST(Configuration, LongLinesAreReadWholeUpToTheTextLimit) {
    // The 5 is the length of "LOGO ", which makes the whole line exactly 32767 characters; one
    // more is an error.
    const std::string fits(32767 - 5, 'p');
    Loaded ok(dosLines({"LOGO " + fits, "LANGUAGE english"}));
    EXPECT_EQ(ok.door.logoFile, fits);
    Loaded tooLong(dosLines({"LOGO " + fits + "p", "LANGUAGE english"}));
    EXPECT_TRUE(tooLong.ended);
    EXPECT_EQ(tooLong.fake.console, " +++Error reading Configuration file\r\n");
}

}  // namespace
}  // namespace zorva::testing
