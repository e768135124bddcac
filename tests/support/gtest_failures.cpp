// In the tests' binary a fixture's failure is a failure of the running test.
#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace zorva::testing {
namespace {

void failTheTest(const std::string& message) { ADD_FAILURE() << message; }

[[maybe_unused]] const bool reportingToTheTest = [] {
    setFailureReport(failTheTest);
    return true;
}();

}  // namespace
}  // namespace zorva::testing
