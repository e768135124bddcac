/*
 * Sets up a small installation in a fake platform and runs the door on it. install adds the
 * configuration, language, logo and help files; runSession hands the same fake to runDoor and
 * passes its result back.
 */
#include "support/installation.h"

namespace zorva::testing {

void install(FakePlatform& fake) {
    // The LOGO and LANGUAGE lines go with LOGO.TXT, ENGLISH.CMD and DUTCH.CMD added below, so a
    // change here needs one there too.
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
