// The full-text engine as the module that the door loads when a caller
// first opens a full-text database: Xapian behind the FullTextIndex
// interface, reached through two functions (engine_loader.h). Nothing of
// Xapian's or of the C++ runtime that comes with it is seen outside the
// module, and nothing thrown inside it leaves it.
#include <exception>
#include <memory>
#include <new>
#include <type_traits>

#include "failure.h"
#include "full_text/engine_loader.h"
#include "full_text/xapian_glue.h"
#include "full_text/xapian_index.h"

#ifndef ZORVA_FULL_TEXT_INTERFACE
#error "ZORVA_FULL_TEXT_INTERFACE, the hash of full_text.h, comes from the build"
#endif

extern "C" __attribute__((visibility("default"))) const char* zorvaFullTextInterface() noexcept {
    try {
        static const std::string text = zorva::full_text::engineInterface(ZORVA_FULL_TEXT_INTERFACE);
        return text.c_str();
    } catch (...) {
        return "unknown: the module could not tell its interface";
    }
}

extern "C" __attribute__((visibility("default"))) int zorvaOpenFullTextIndex(
    const std::string& hostPath, zorva::FullTextIndex*& index, std::string& problem) noexcept {
    try {
        std::unique_ptr<zorva::FullTextIndex> opened;
        const int result = zorva::full_text::openFullTextIndex(hostPath, opened, problem);
        index = opened.release();
        return result;
    } catch (const std::bad_alloc&) {
        return zorva::code::outOfMemory;
    } catch (const std::exception& error) {
        zorva::full_text::tell(problem, [&] { return error.what(); });
        return zorva::code::deviceError;
    } catch (...) {
        zorva::full_text::tell(problem, [] { return "the full-text engine failed without saying why"; });
        return zorva::code::deviceError;
    }
}

// The entries are of the types the door calls.
static_assert(std::is_convertible_v<decltype(&zorvaFullTextInterface), zorva::full_text::InterfaceEntry>);
static_assert(std::is_convertible_v<decltype(&zorvaOpenFullTextIndex), zorva::full_text::OpenEntry>);
