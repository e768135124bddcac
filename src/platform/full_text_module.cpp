// The full-text engine as the module that the door loads when a caller
// first opens a full-text database: Xapian behind the FullTextIndex
// interface, reached through one function. Nothing of Xapian's or of the
// C++ runtime that comes with it is seen outside the module, and nothing
// thrown inside it leaves it.
#include <exception>
#include <memory>
#include <new>
#include <type_traits>

#include "failure.h"
#include "platform/full_text_engine.h"
#include "platform/full_text_xapian.h"

extern "C" __attribute__((visibility("default"))) int zorvaOpenFullTextIndex1(
    const std::string& hostPath, zorva::FullTextIndex*& index, std::string& problem) noexcept {
    try {
        std::unique_ptr<zorva::FullTextIndex> opened;
        const int result = zorva::host::openFullTextIndex(hostPath, opened, problem);
        index = opened.release();
        return result;
    } catch (const std::bad_alloc&) {
        return zorva::code::outOfMemory;
    } catch (const std::exception& error) {
        problem = error.what();
        return zorva::code::deviceError;
    } catch (...) {
        return zorva::code::deviceError;
    }
}

// The entry is of the type the door calls.
static_assert(std::is_convertible_v<decltype(&zorvaOpenFullTextIndex1), zorva::host::FullTextEntry>);
