// The UTF-8 side of the character-set filter against arbitrary bytes typed
// by a caller. The first byte chooses where the input is cut into two
// feeds; the decoding must not depend on the cut.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "line/charset_filter.h"

using zorva::line::Charset;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string_view typed(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t cut = typed.empty() ? 0 : data[0] % (typed.size() + 1);

    zorva::line::CharsetDecoder whole(Charset::utf8);
    const std::string once = whole.feed(typed);
    zorva::line::CharsetDecoder pieces(Charset::utf8);
    std::string twice = pieces.feed(typed.substr(0, cut));
    twice += pieces.feed(typed.substr(cut));
    if (once != twice || whole.holding() != pieces.holding()) std::abort();
    // Never more characters than bytes.
    if (once.size() > typed.size()) std::abort();
    // What the door got goes back out as UTF-8 and decodes to itself.
    const zorva::line::CharsetEncoder encoder(Charset::utf8);
    zorva::line::CharsetDecoder again(Charset::utf8);
    if (again.feed(encoder.feed(once)) != once || again.holding()) std::abort();

    zorva::line::CharsetDecoder ascii(Charset::ascii);
    for (const char c : ascii.feed(typed))
        if (static_cast<unsigned char>(c) >= 0x80) std::abort();
    return 0;
}
