// In the tests' binary a fixture's failure is a failure of the running test.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/fixtures.h"

namespace zorva::testing {
namespace {

void failTheTest(const std::string& message) { ADD_FAILURE() << message; }

[[maybe_unused]] const bool reportingToTheTest = [] {
    setFailureReport(failTheTest);
    // The doors the tests start pause a third of a second at the end, not
    // the 3 seconds a caller's modem line needs; a test of the pause itself
    // sets its own. A developer's ZORVA_END_PAUSE stands.
    ::setenv("ZORVA_END_PAUSE", "0.3", 0);
    return true;
}();

}  // namespace
}  // namespace zorva::testing
