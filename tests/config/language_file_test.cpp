/*
 * Checks how a language file fills the door's command keys, labels, messages and database list,
 * and how the prompts are put together from them. `Languages` keeps one door, and each `load` adds
 * a file to the fake disk and reads it into that door. A second `load` therefore shows what is
 * carried over from the first file and what is reset. The error cases read the fake console as
 * well, to see that a failure is reported and the prompts are still built.
 */
#include <gtest/gtest.h>

#include "support/installation.h"

namespace zorva::testing {
namespace {

struct Languages {
    FakePlatform fake;
    Door door{fake};
    void load(const std::string& name, const std::string& text) {
        fake.addFile(name, text);
        door.languageFile = name;
        door.loadLanguage();
    }
};

TEST(LanguageFile, KeysLabelsMessagesAndPrompts) {
    Languages l;
    // The added lines come after the standard ones and replace them, so a later line for the same
    // command wins.
    l.load("ENGLISH.CMD", englishLanguage() + dosLines({"NEXT    next page", "HELP Help me", "QUIT q"}));
    const Door& d = l.door;
    EXPECT_EQ(d.commandKeys[PREV], "P");
    EXPECT_EQ(d.commandLabels[PREV], "[P]revious");
    EXPECT_EQ(d.commandKeys[NEXT], "N");
    EXPECT_EQ(d.commandLabels[NEXT], "[N]ext page");
    // HELP keeps its key "?" and takes the whole text as its label, whereas NEXT takes its key
    // from the first letter of the text, in upper case.
    EXPECT_EQ(d.commandLabels[HELP], "[?]Help me");
    EXPECT_EQ(d.commandKeys[HELP], "?");
    EXPECT_EQ(d.commandKeys[QUIT], "Q");
    EXPECT_EQ(d.commandLabels[QUIT], "[Q]");
    EXPECT_EQ(d.messages[TIMELEFT], " minutes left");
    EXPECT_EQ(d.downloadLabel, " Download: ");
    EXPECT_EQ(d.databaseCount, 2);
    EXPECT_EQ(d.databaseDirectory[1], "DB\\PETS");
    EXPECT_EQ(d.databaseDescription[1], "Pets and their care");
    EXPECT_EQ(d.mainPrompt, "[?]Help me, [!]Bye, [*]Other language, [+]Section, [@]ANSI");
    EXPECT_EQ(d.listPrompt, "[P]revious, [N]ext page, [Q], [!]Bye");
    EXPECT_EQ(d.itemPrompt, "\r\n[D]ownload, [P]revious, [N]ext page, [Q], [!]Bye");
    EXPECT_TRUE(l.fake.console.empty());
}

TEST(LanguageFile, ASecondFileKeepsWhatItDoesNotName) {
    Languages l;
    l.load("ENGLISH.CMD", englishLanguage());
    l.load("SHORT.CMD", dosLines({"QUIT 9 stop", "GOODBYE Tot ziens."}));
    const Door& d = l.door;
    EXPECT_EQ(d.commandLabels[PREV], "[P]revious");
    EXPECT_EQ(d.commandKeys[QUIT], "9");
    EXPECT_EQ(d.messages[GOODBYE], "Tot ziens.");
    EXPECT_EQ(d.messages[SLEEP], "Are you asleep?");
    // Downloads and databases belong to each file alone.
    EXPECT_FALSE(d.downloadEnabled);
    EXPECT_EQ(d.commandKeys[DOWNLOAD], std::string(1, '\xff'));
    EXPECT_EQ(d.itemPrompt, "\r\n[P]revious, [N]ext, [9] stop, [!]Bye");
    EXPECT_EQ(d.databaseCount, 0);
    // Only the count is reset; the old entry stays in the array. `databaseCount` alone tells which
    // entries are valid.
    EXPECT_EQ(d.databaseDirectory[1], "DB\\PETS");
}

TEST(LanguageFile, DescriptionsAreCutAndTheSeventeenthBaseIsDropped) {
    std::string text;
    // Each description has 70 characters, of which 66 are to be kept, and the loop runs one base
    // past the 16 that are stored.
    for (int n = 1; n <= 17; ++n) text += "BASE D" + std::to_string(n) + "   " + std::string(70, 'd') + "\r\n";
    Languages l;
    l.load("MANY.CMD", text);
    EXPECT_EQ(l.door.databaseCount, 16);
    EXPECT_EQ(l.door.databaseDescription[16], std::string(66, 'd'));
    EXPECT_EQ(l.fake.console, "More than 64 databases defined!\r\n");
}

TEST(LanguageFile, ErrorsKeepWhatWasReadAndBuildThePrompts) {
    // The first file fails at a BASE line without a description, the second at a line without a
    // blank. The PREV line behind each must stay unread.
    const std::pair<std::string, std::string> cases[] = {
        {"BROKEN.CMD", dosLines({"QUIT Quit", "BASE DB\\ONLY", "PREV never read"})},
        {"BROKEN.CMD", dosLines({"QUIT Quit", "NOBLANK", "PREV never read"})},
        {"MISSING.CMD", ""},
    };
    for (const auto& [name, text] : cases) {
        Languages l;
        if (name != "MISSING.CMD") l.fake.addFile(name, text);
        // None of these files sets this message, so it is put in by hand to be seen on the
        // console.
        l.door.messages[AARRGGHH] = "Aarrgghh!";
        l.door.languageFile = name;
        l.door.loadLanguage();
        EXPECT_EQ(l.fake.console, " +++Error reading Language file " + name + "\r\nAarrgghh!\r\n");
        EXPECT_EQ(l.door.commandLabels[PREV], "");
        // The list prompt joins four labels with commas, and labels not read stay empty: only QUIT
        // was set before the failure, so it stands alone in third place.
        EXPECT_EQ(l.door.listPrompt, name == "MISSING.CMD" ? ", , , " : ", , [Q]uit, ");
    }
    Languages l;
    l.load("BROKEN.CMD", dosLines({"BASE DB\\ONE One", "BASE DB\\ONLY"}));
    EXPECT_EQ(l.door.databaseCount, 2);  // the failing line was counted
    EXPECT_EQ(l.door.databaseDirectory[2], "");
}

}  // namespace
}  // namespace zorva::testing
