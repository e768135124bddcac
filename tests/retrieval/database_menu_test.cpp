/*
 * Scripted callers walk through the database menu on a fake platform, and the tests compare the
 * screen, the log or the Door's own fields with what each answer should lead to. In the scripts
 * "+" at the main prompt opens the menu and the next answer goes to its question. An answer is
 * read as a number first: above the count it is refused and asked again, a whole number within it
 * chooses, and the rest lead back to the main prompt.
 */
#include <gtest/gtest.h>

#include "retrieval/retrieval_fixture.h"

namespace zorva::testing {
namespace {

const std::string menu = banner + "\r\n" + " 1  Pets and their care\r\n" + " 2  Radio and modems\r\n" + "\r\n" +
                         "1....2, [Q]uit? ";

TEST(DatabaseMenu, ListsTheDatabasesAndAsksForANumber) {
    FakePlatform fake;
    install(fake);
    const std::string screen = session(fake, {"+\r", "q\r"});
    // The screen includes the echo of the keys, so "+\r" is the caller's and the "\r\n" after it
    // the door's. The banner at the end shows that q led back to the main screen.
    EXPECT_NE(screen.find(mainPromptText + "+\r\r\n" + menu + "q\r\r\n\r\n" + banner), std::string::npos) << screen;
}

TEST(DatabaseMenu, ColourMarksNumbersAndDescriptions) {
    FakePlatform fake;
    install(fake);
    fake.tail = "/ANSI";
    const std::string screen = session(fake, {"+\r", "\r"});
    EXPECT_NE(screen.find("\x1b[2J" + banner + "\r\n\x1b[31;40m 1  \x1b[32;40mPets and their care\r\n"), std::string::npos);
}

TEST(DatabaseMenu, AnswersAboveTheCountGetOopsAndTheQuestionAgain) {
    // Two databases are listed. 2.5 is not rounded down to 2, and 1E3 counts as 1000, so both are
    // too high.
    for (const char* answer : {"9\r", "2.5\r", "1E3\r"}) {
        FakePlatform fake;
        install(fake);
        const std::string screen = session(fake, {"+\r", answer, "0\r"});
        EXPECT_NE(screen.find(std::string(answer) + "\r\nOops, no such number.\r\n1....2, [Q]uit? 0\r\r\n\r\n"),
                  std::string::npos) << answer;
        // A refused answer repeats only the question line, not the list.
        EXPECT_EQ(occurrences(screen, " 1  Pets and their care"), 1U) << answer;
    }
}

TEST(DatabaseMenu, AnswersThatAreNoDatabaseLeaveTheMenu) {
    // 1.5 is not above the count of 2 but names no entry either, so it leaves the menu like a
    // blank does.
    for (const char* answer : {"0\r", "-1\r", "q\r", "\r", "!\r", "1.5\r"}) {
        FakePlatform fake;
        install(fake);
        const std::string screen = session(fake, {"+\r", answer});
        // This holds for "!" too: in the menu it only leads back to the main prompt, where a
        // second one says goodbye.
        EXPECT_TRUE(endsWith(screen, mainPromptText + "!\r\r\n\r\n\r\nGoodbye, and thanks for calling.\r\n")) << answer;
        EXPECT_EQ(fake.fileText("0.LOG").find(" -- used "), std::string::npos);
    }
}

TEST(DatabaseMenu, ChosenDirectoryEndsInABackslash) {
    const std::pair<std::string, std::string> cases[] = {
        {"BASE DB\\PETS Pets", "DB\\PETS\\"}, {"BASE DB\\PETS\\ Pets", "DB\\PETS\\"}, {"BASE 3X Pets", "3X\\"}};
    for (const auto& [line, path] : cases) {
        FakePlatform fake;
        install(fake);
        // The two BASE lines follow the two databases already in the language text, so the line
        // under test is number 4. The answer "4x" below still chooses it, by its leading digits.
        fake.fileText("ENGLISH.CMD") = englishLanguage() + dosLines({"BASE D3 Three", line});
        Door door(fake);
        fake.typeLocal(" ");
        fake.typeLocal("+\r");
        fake.typeLocal("4x\r");
        endsSession([&] { door.startUp(); });
        EXPECT_EQ(door.databasePath, path);
        EXPECT_EQ(door.selectedDatabase, 4);
    }
}

TEST(DatabaseMenu, WithoutDatabasesEveryPositiveAnswerIsOops) {
    FakePlatform fake;
    install(fake);
    fake.fileText("DUTCH.CMD") = dosLines({"QUIT Stoppen"});
    // After "*" and "2" the texts come from DUTCH.CMD, which has no BASE line. The count is then
    // 0, so 1 and even 0.1 are above it, and the blank leaves.
    const std::string screen = session(fake, {"*\r", "2\r", "+\r", "1\r", "0.1\r", "\r"});
    EXPECT_NE(screen.find(banner + "\r\n\r\n1....0, [S]toppen? 1\r\r\nOops, no such number.\r\n"), std::string::npos);
    EXPECT_EQ(occurrences(screen, "Oops, no such number."), 2U);
}

}  // namespace
}  // namespace zorva::testing
