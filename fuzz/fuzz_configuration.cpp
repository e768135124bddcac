// ZORVA.CFG as the sysop might write it, and the first language it names.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorva;
    fuzz::FakePlatform fake;
    fuzz::installSmall(fake);
    fake.fileText("ZORVA.CFG") = fuzz::bytes(data, size);
    Door door(fake);
    fuzz::contained([&] { door.loadConfiguration(); });
    fuzz::require(door.languageCount >= 0 && door.languageCount <= maxLanguages);
    return 0;
}
