/*
 * Builds the text of a language file from fixed keyword lines, taking several texts from the
 * `english` constants, so that the file and a test's expectation share one wording.
 */
#include "support/english.h"

#include "support/fixtures.h"

namespace zorva::testing {

std::string englishLanguage(const std::vector<std::string>& bases) {
    std::vector<std::string> lines = {
        "; English texts",
        "HELP Help", "BYE Bye", "OTHER Other language", "SECTION Section", "DOWNLOAD Download",
        "PREV Previous", "NEXT Next", "QUIT Quit",
        "AARRGGHH Aarrgghh!", "ENDITEM " + english::endItem, "GAMEOVER Your time is up.",
        "GOODBYE " + english::goodbye, "INVALID " + english::invalid,
        "NOTFOUND Nothing found.", "OOPS Oops, no such number.", "SLEEP Are you asleep?",
        "TIMELEFT minutes left", "WHAT Keyword", "WAIT Please wait...", "ANYKEY " + english::anyKey,
        "NOTHERE This database is not available.", "HELPFILE HELP.TXT",
        "MONTH JanFebMarAprMayJunJulAugSepOctNovDec",
    };
    // BASE lines come last, in the order of `bases`; an empty vector gives a file without any.
    for (const auto& base : bases) lines.push_back("BASE " + base);
    return dosLines(lines);
}

}  // namespace zorva::testing
