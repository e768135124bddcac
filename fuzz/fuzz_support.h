// What the fuzz targets share: a fresh door on the in-memory fake platform
// with a small installation, and the outcomes that are the door's own.
//
// A failure for the error trap and the end of the session are how the door
// answers a bad file or a bad line; a target lets them pass. Anything else
// that escapes (another exception, a crash, a sanitizer report, a hang) is a
// finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "door.h"
#include "retrieval/retrieval_fixture.h"
#include "support/fake_platform.h"
#include "support/installation.h"

namespace zorva::fuzz {

using testing::FakePlatform;

inline std::string bytes(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// Runs a routine of the door as the session would, up to its return, a
// failure for the trap or the end of the session.
template <class Body>
void contained(Body&& body) {
    try {
        body();
    } catch (const Failure&) {
    } catch (const SessionEnd&) {
    }
}

// The installation of the tests, two databases with records to list and
// items of more than one page among them.
inline void installSmall(FakePlatform& fake) {
    testing::install(fake);
    testing::addDatabase(
        fake, "DB\\PETS", 24, [](int r) { return r % 3 == 0 ? "DOG CAT" : "DOG"; },
        [](int r) { return r % 8 == 0 ? 30 : 2; });
    testing::addDatabase(fake, "DB\\RADIO", 2, [](int) { return "MODEM"; });
}

// A door whose configuration and first language are read, as start-up
// leaves it, for the targets that drive one routine of a later screen.
inline std::unique_ptr<Door> configuredDoor(FakePlatform& fake) {
    auto door = std::make_unique<Door>(fake);
    contained([&] { door->loadConfiguration(); });
    return door;
}

// Stops the fuzzer at a broken promise of the door, as a crash would.
inline void require(bool holds) {
    if (!holds) __builtin_trap();
}

}  // namespace zorva::fuzz
