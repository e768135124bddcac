// The telnet filter against arbitrary bytes from a client, cut into reads.
// The first byte chooses the length of the reads and whether the door asks
// for BINARY on the way; the rest is what the client sends.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "line/telnet_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const unsigned control = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t readLength = (control & 0x0F) + 1;
    const std::size_t binaryAt = rest.size() / 3, plainAt = 2 * rest.size() / 3;

    zorva::line::TelnetFilter telnet;
    telnet.open();
    std::size_t done = 0;
    while (done < rest.size()) {
        if ((control & 0x10) && done >= binaryAt && done - binaryAt < readLength) telnet.requestBinary();
        if ((control & 0x20) && done >= plainAt && done - plainAt < readLength) telnet.releaseBinary();
        const std::string_view read = rest.substr(done, readLength);
        done += read.size();
        const std::string forDoor = telnet.feed(read);
        // What goes back out doubles exactly its 0xFF bytes.
        std::size_t ffs = 0;
        for (const char c : forDoor) ffs += static_cast<unsigned char>(c) == 0xFF;
        if (telnet.encode(forDoor).size() != forDoor.size() + ffs) std::abort();
        telnet.takeReplies();
    }
    return 0;
}
