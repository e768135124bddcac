// A whole session: the small installation, then whatever the caller and the
// sysop type, on a clock that moves. It must end, and end in order.
//
// The input: one byte of options (bit 0 a caller on PORT:1, bit 1 /ANSI,
// bit 2 MultiLink present, bit 3 a transfer that fails, bit 4 a hang-up
// during the transfer), then steps. A step is a head byte and up to 62 bytes:
// bit 7 of the head says the console (else the line), bit 6 a pause of five
// seconds before the step, the low six bits the count of bytes that follow;
// a count of 63 is a hang-up (remote) or a request to end (local).
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorva;
    if (size == 0) return 0;
    fuzz::FakePlatform fake;
    fuzz::installSmall(fake);
    const std::uint8_t options = data[0];
    const bool remote = (options & 1) != 0;
    fake.tail = std::string(remote ? "PORT:1 " : "") + "TIME:2" + ((options & 2) != 0 ? " /ANSI" : "");
    if ((options & 4) != 0) fake.multiLink = 0x1234;
    if ((options & 8) != 0) fake.transferExit = 1;
    fake.hangUpDuringTransfer = (options & 16) != 0;
    // The session's bounds: two minutes of its clock, and the fake's
    // patience once the script has run out.
    fake.patience = 400;

    for (std::size_t at = 1; at < size;) {
        const std::uint8_t head = data[at++];
        const float delay = (head & 0x40) != 0 ? 5.0F : 0.0F;
        const std::size_t count = head & 0x3F;
        if (count == 0x3F) {
            if (remote) fake.hangUp(delay);
            else fake.terminate(delay);
            continue;
        }
        const std::size_t taken = count < size - at ? count : size - at;
        const std::string keys = fuzz::bytes(data + at, taken);
        at += taken;
        if ((head & 0x80) != 0) fake.typeLocal(keys, delay);
        else fake.type(keys, delay);
    }
    fuzz::require(runDoor(fake) == 0);
    return 0;
}
