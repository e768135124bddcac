// A language command file: command keys, labels, messages and databases,
// then the prompts built from them.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorva;
    fuzz::FakePlatform fake;
    fuzz::installSmall(fake);
    fake.fileText("ENGLISH.CMD") = fuzz::bytes(data, size);
    auto door = fuzz::configuredDoor(fake);
    fuzz::require(door->databaseCount >= 0 && door->databaseCount <= maxDatabases);
    // The menus read the tables the file filled.
    fake.typeLocal("1\r");
    fake.patience = 50;
    fuzz::contained([&] { door->chooseLanguage(); });
    return 0;
}
