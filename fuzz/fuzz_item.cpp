// An item text file, loaded into the viewer's page table.
#include "fuzz_support.h"

// Loads the input as ITEM1.TXT and requires, even after a contained exception, that lastLine is a
// valid index into itemLines.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorva;
    fuzz::FakePlatform fake;
    fuzz::installSmall(fake);
    fake.fileText("DB\\PETS\\ITEM1.TXT") = fuzz::bytes(data, size);
    auto door = fuzz::configuredDoor(fake);
    door->databasePath = "DB\\PETS\\";
    door->itemFile = "ITEM1.TXT";
    fuzz::contained([&] { door->loadItem(); });
    // The sign is tested first because a negative lastLine would wrap in the cast.
    fuzz::require(door->lastLine >= 0 && static_cast<std::size_t>(door->lastLine) < door->itemLines.size());
    return 0;
}
