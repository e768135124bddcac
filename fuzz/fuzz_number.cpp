// The number reader and the rounding into a 16-bit field.
#include <cmath>
#include <cstring>

#include "config/config.h"
#include "fuzz_support.h"

namespace {

// The rounding's promises for any value, an arbitrary bit pattern among them.
void checkRounding(double value) {
    using namespace zorva;
    const double rounded = roundHalfEven(value);
    if (std::isfinite(value)) {
        fuzz::require(std::fabs(rounded - value) <= 0.5);
        fuzz::require(rounded == std::floor(rounded));
        // A half goes to the even neighbour.
        if (std::fabs(rounded - value) == 0.5) fuzz::require(std::fmod(rounded, 2.0) == 0.0);
    }
    bool stored = true;
    int field = 0;
    try {
        field = toInt16(value);
    } catch (const Failure& failure) {
        fuzz::require(failure.code == 6);
        stored = false;
    }
    const bool fits = rounded >= -32768.0 && rounded <= 32767.0;
    fuzz::require(stored == fits);
    if (stored) fuzz::require(static_cast<double>(field) == rounded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorva;
    const std::string text = fuzz::bytes(data, size);
    double value = 0;
    bool read = true;
    try {
        value = numericValue(text);
    } catch (const Failure& failure) {
        fuzz::require(failure.code == 6);
        read = false;
    }
    if (read) {
        fuzz::require(!std::isinf(value));
        checkRounding(value);
    }
    if (size >= sizeof(double)) {
        double raw = 0;
        std::memcpy(&raw, data, sizeof raw);
        checkRounding(raw);
    }
    return 0;
}
