// The door32.sys drop file of the board.
#include "fuzz_support.h"

// Feeds the input to a door as its DOOR32.SYS. Only a read that reports success must leave 1 to
// 32767 minutes and a node of 0 to 999; a contained failure keeps `read` false.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorva;
    fuzz::FakePlatform fake;
    fake.addFile("DOOR32.SYS", fuzz::bytes(data, size));
    Door door(fake);
    DropFile drop;
    bool read = false;
    fuzz::contained([&] { read = door.readDropFile("DOOR32.SYS", drop); });
    if (read) fuzz::require(drop.minutesLeft >= 1 && drop.minutesLeft <= 32767 && drop.node >= 0 && drop.node <= 999);
    return 0;
}
