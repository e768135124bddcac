// A database's index ZORVA.IDX, loaded and searched for a keyword.
#include "fuzz_support.h"

// Loads the input as the PETS index and requires a record count within 0 to maxRecords, even when
// a contained exception cut the loading short.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorva;
    fuzz::FakePlatform fake;
    fuzz::installSmall(fake);
    fake.fileText("DB\\PETS\\ZORVA.IDX") = fuzz::bytes(data, size);
    auto door = fuzz::configuredDoor(fake);
    // No menu runs here, so the database selection is set by hand.
    door->selectedDatabase = 1;
    door->databasePath = "DB\\PETS\\";
    fuzz::contained([&] { door->loadIndex(); });
    fuzz::require(door->recordCount >= 0 && door->recordCount <= maxRecords);
    return 0;
}
