// A small installation for in-process sessions: ZORVA.CFG, two languages,
// a logo, a help file and two databases, all in the fake's files.
#pragma once

#include <string>

#include "door.h"
#include "support/english.h"
#include "support/fake_platform.h"
#include "support/fixtures.h"

namespace zorva::testing {

// Puts the whole installation into the fake.
void install(FakePlatform& fake);

// Runs one session and returns its exit code.
int runSession(FakePlatform& fake);

// Runs a routine of the door the way the session would, up to its return
// or the end of the session.
template <class Body>
bool endsSession(Body&& body) {
    try {
        body();
        return false;
    } catch (const SessionEnd&) {
        return true;
    }
}

inline bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The texts of the English language file as the screens show them.
inline const std::string mainPromptText = english::mainPrompt;
inline const std::string banner = "\r\n" + std::string(29, ' ') + "Welcome to the archive\r\n";

}  // namespace zorva::testing
