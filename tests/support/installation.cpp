#include "support/installation.h"

namespace zorva::testing {

std::string dosLines(std::initializer_list<std::string> lines) {
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    return text;
}

std::string englishLanguage() {
    return dosLines({
        "; English texts",
        "HELP Help", "BYE Bye", "OTHER Other language", "SECTION Section", "DOWNLOAD Download",
        "PREV Previous", "NEXT Next", "QUIT Quit",
        "AARRGGHH Aarrgghh!", "ENDITEM End of item", "GAMEOVER Your time is up.",
        "GOODBYE Goodbye, and thanks for calling.", "INVALID One keyword, please.",
        "NOTFOUND Nothing found.", "OOPS Oops, no such number.", "SLEEP Are you asleep?",
        "TIMELEFT minutes left", "WHAT Keyword", "WAIT Please wait...", "ANYKEY Press any key",
        "NOTHERE This database is not available.", "HELPFILE HELP.TXT",
        "MONTH JanFebMarAprMayJunJulAugSepOctNovDec",
        "BASE DB\\PETS Pets and their care", "BASE DB\\RADIO\\ Radio and modems",
    });
}

void install(FakePlatform& fake) {
    fake.addFile("ZORVA.CFG", dosLines({
                                  "BANNER Welcome to the archive",
                                  "LOGO LOGO.TXT",
                                  "DSZPATH c:\\dsz\\dsz",
                                  "TIMEOUT 120",
                                  "LANGUAGE english",
                                  "LANGUAGE dutch",
                              }));
    fake.addFile("ENGLISH.CMD", englishLanguage());
    fake.addFile("DUTCH.CMD", dosLines({
                                  "HELP Hulp", "BYE Dag", "OTHER Andere taal", "SECTION Rubriek",
                                  "PREV Vorige", "NEXT Volgende", "QUIT Stoppen",
                                  "GOODBYE Tot ziens.", "TIMELEFT minuten over", "ANYKEY Druk op een toets",
                                  "WHAT Trefwoord", "BASE DB\\PETS Huisdieren",
                              }));
    fake.addFile("LOGO.TXT", dosLines({"*** ZORVA ***"}));
    fake.addFile("HELP.TXT", dosLines({"help", "How to search", "Type a keyword."}));
}

int runSession(FakePlatform& fake) { return runDoor(fake); }

}  // namespace zorva::testing
