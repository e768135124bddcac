// The door's loader of the full-text engine: the module of its own build is
// taken, one of another build is refused with a notice and never called,
// and where none is the places looked in are named.
#include "full_text/engine_loader.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zorva::full_text {
namespace {

namespace fs = std::filesystem;

const fs::path buildDir = ZORVA_BUILD_DIR;

TEST(EngineLoader, TakesTheModuleOfItsOwnBuildAndRefusesAnotherWithTheReason) {
    std::string problem;
    EXPECT_NE(loadEngine({buildDir / moduleName}, problem), nullptr) << problem;

    problem.clear();
    const fs::path other = buildDir / "other-build" / moduleName;
    EXPECT_EQ(loadEngine({other}, problem), nullptr);
    EXPECT_NE(problem.find("the full-text engine " + other.string() + " is of another build of ZORVA: its interface "
                           "of-another-build"),
              std::string::npos)
        << problem;
    EXPECT_NE(problem.find("the door's interface "), std::string::npos) << problem;

    problem.clear();
    const fs::path none = buildDir / "no-such-place" / moduleName;
    EXPECT_EQ(loadEngine({none, buildDir / "nor-here" / moduleName}, problem), nullptr);
    EXPECT_EQ(problem, "the full-text engine is not installed (no " + none.string() + ", " +
                           (buildDir / "nor-here" / moduleName).string() + ")");
}

// An installation moved to another prefix finds the engine in the library
// directory beside the programs' own.
TEST(EngineLoader, LooksBesideTheProgramThenBesideItsDirectoryThenInTheInstallation) {
    const auto places = modulePlaces();
    const fs::path program = fs::read_symlink("/proc/self/exe").parent_path();
    ASSERT_GE(places.size(), 3U);
    EXPECT_EQ(places[0], (program / moduleName).lexically_normal());
    EXPECT_NE(std::find(places.begin(), places.end(), (program / "../lib/zorva" / moduleName).lexically_normal()),
              places.end());
}

}  // namespace
}  // namespace zorva::full_text
