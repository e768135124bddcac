// The English language file of every installation the tests and the
// benchmarks make, in memory or on disk, and its texts as the screens show
// them.
#pragma once

#include <string>
#include <vector>

namespace zorva::testing {

// The file, every line ended by CR LF. `bases` are the values of its BASE
// lines: a database's directory, then its description.
std::string englishLanguage(const std::vector<std::string>& bases = {"DB\\PETS Pets and their care",
                                                                     "DB\\RADIO\\ Radio and modems"});

namespace english {

inline const std::string anyKey = "Press any key";
inline const std::string goodbye = "Goodbye, and thanks for calling.";
inline const std::string invalid = "One keyword, please.";
inline const std::string endItem = "End of item";
inline const std::string mainPrompt = "[?]Help, [!]Bye, [*]Other language, [+]Section, [@]ANSI? ";
inline const std::string keywordPrompt = "Keyword, [Q]uit, [!]Bye? ";
// The file names no NOTSENT: the door's own English stands in.
inline const std::string notSent = "Sorry, this file cannot be sent now. Please tell the sysop.";

}  // namespace english

}  // namespace zorva::testing
