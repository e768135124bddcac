// Databases for the retrieval tests, and a session driven through them.
#pragma once

#include <functional>

#include "support/installation.h"

namespace zorva::testing {

// An index of `count` records in `directory`: record r names ITEMr.TXT, has
// the keywords line `keywords(r)` and the title "Title r"; each item file has
// `lines(r)` text lines "Line r.i".
inline void addDatabase(FakePlatform& fake, const std::string& directory, int count,
                        const std::function<std::string(int)>& keywords = [](int) { return "ALL"; },
                        const std::function<int(int)>& lines = [](int) { return 3; }) {
    std::string index;
    for (int r = 1; r <= count; ++r) {
        const std::string n = std::to_string(r);
        index += "ITEM" + n + ".TXT\r\n" + keywords(r) + "\r\nTitle " + n + "\r\n";
        std::string item = "skipped\r\nHeading " + n + "\r\n";
        for (int i = 1; i <= lines(r); ++i) item += "Line " + n + "." + std::to_string(i) + "\r\n";
        fake.addFile(directory + "\\ITEM" + n + ".TXT", item, DosDate{9, 3, 5});
    }
    fake.addFile(directory + "\\ZORVA.IDX", index);
}

// A local session: the any-key wait, then the given answers, then "!".
inline std::string session(FakePlatform& fake, std::initializer_list<std::string> answers) {
    fake.typeLocal(" ");
    for (const auto& a : answers) fake.typeLocal(a);
    fake.typeLocal("!\r");
    runSession(fake);
    return fake.console;
}

inline std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace zorva::testing
