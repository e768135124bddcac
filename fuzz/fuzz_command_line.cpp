// The command line the board passes, with a drop file it may name.
#include "fuzz_support.h"

// Passes the input to readCommandLine as the raw tail; Failure and SessionEnd count as refusals,
// while another exception type would escape and stop the fuzzer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorva;
    fuzz::FakePlatform fake;
    fake.addFile("DOOR32.SYS", testing::dosLines({"2", "115200", "115200", "BBS", "1", "Caller", "Alias", "10", "25", "1", "1"}));
    fake.tail = fuzz::bytes(data, size);
    Door door(fake);
    bool ended = false;
    try {
        door.readCommandLine();
    } catch (const Failure&) {
        ended = true;
    } catch (const SessionEnd&) {
        ended = true;
    }
    // The ranges are required only of an accepted line: port 0 passes, a time limit of 0 does not.
    if (!ended) {
        fuzz::require(door.portNumber >= 0 && door.portNumber <= 8);
        fuzz::require(door.timeLimitMinutes != 0);
    }
    return 0;
}
