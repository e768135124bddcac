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
    telnet.takeReplies();
    std::size_t done = 0;
    std::size_t notices = 0;
    while (done < rest.size()) {
        std::size_t asked = 0;  // the door's own requests: two of three bytes
        if ((control & 0x10) && done >= binaryAt && done - binaryAt < readLength) {
            telnet.requestBinary();
            asked = 6;
        }
        if ((control & 0x20) && done >= plainAt && done - plainAt < readLength) {
            telnet.releaseBinary();
            asked = 6;
        }
        const std::string_view read = rest.substr(done, readLength);
        done += read.size();
        const std::string forDoor = telnet.feed(read);
        // No more data and answers than the read's bound.
        if (forDoor.size() > read.size()) std::abort();
        if (telnet.takeReplies().size() > zorva::line::TelnetFilter::answersAtMost(read.size()) + asked) std::abort();
        notices += telnet.takeNotices().size();
        if (notices > 5) std::abort();
        // What goes back out doubles exactly its 0xFF bytes.
        std::size_t ffs = 0;
        for (const char c : forDoor) ffs += static_cast<unsigned char>(c) == 0xFF;
        if (telnet.encode(forDoor).size() != forDoor.size() + ffs) std::abort();
    }
    return 0;
}
