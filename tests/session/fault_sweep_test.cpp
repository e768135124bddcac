// Every call of each kind that can fail, failed in turn, over sessions that
// reach every screen: each run must end by the door's own course.
#include <gtest/gtest.h>

#include "retrieval/retrieval_fixture.h"

namespace zorva::testing {
namespace {

using Call = FakePlatform::Call;

// A fake that notes how many calls of each kind came before the log opened.
class SweptPlatform : public FakePlatform {
public:
    int openForAppending(const std::string& dosName, std::unique_ptr<File>& file) override {
        const int code = FakePlatform::openForAppending(dosName, file);
        if (code == 0 && !logOpened) {
            logOpened = true;
            countsAtLogOpen = callCounts;
        }
        return code;
    }
    bool logOpened = false;
    std::array<int, static_cast<std::size_t>(Call::kinds)> countsAtLogOpen{};
};

struct Script {
    const char* name;
    std::string tail;
    std::vector<std::string> keys;
};

// Main screen, help, the language menu, the database menu, the search, the
// match list, the item viewer and a download, then goodbye.
const std::vector<std::string> everyScreen = {" ",    "?\r",  "q\r", "*\r", "1\r", "+\r", "1\r", "dog\r", "2\r",
                                              "n\r",  "d\r",  "z\r", " ",   "q\r", "q\r", "\r",  "!\r"};

const Script scripts[] = {
    {"a caller on the line", "PORT:1", everyScreen},
    {"the sysop at the console", "", everyScreen},
};

void run(SweptPlatform& fake, const Script& script) {
    install(fake);
    addDatabase(fake, "DB\\PETS", 3, [](int) { return "DOG"; }, [](int r) { return r == 2 ? 30 : 3; });
    fake.tail = script.tail;
    fake.patience = 200;
    for (const auto& keys : script.keys) script.tail.empty() ? fake.typeLocal(keys) : fake.type(keys);
    bool escaped = false;
    try {
        EXPECT_EQ(runDoor(fake), 0);
    } catch (...) {
        escaped = true;
    }
    EXPECT_FALSE(escaped) << "an exception escaped the door";
}

// What the caller is told where the trap continues, by the location in its line.
const std::pair<const char*, const char*> toldAt[] = {
    {" IN LINE  500\r\n", " +++Error reading LOGO file\r\n"},
    {" IN LINE  1300\r\n", "This database is not available.\r\n"},
    {" IN LINE  21000\r\n", " +++Error reading Language file"},
};

const char* kindName(Call kind) {
    static const char* const names[] = {"open", "read", "append", "transmit", "status", "spawn"};
    return names[static_cast<int>(kind)];
}

TEST(FaultSweep, EveryFailingCallEndsTheSessionByItsCourse) {
    for (const Script& script : scripts) {
        SweptPlatform clean;
        run(clean, script);
        const std::string cleanLog = clean.fileText(script.tail.empty() ? "0.LOG" : "1.LOG");
        ASSERT_TRUE(endsWith(cleanLog, " -- Logged off\r\n")) << script.name << ": " << cleanLog;
        // On the line the download runs the transfer program; at the console it is shown.
        ASSERT_EQ(cleanLog.find(" - Download: ") != std::string::npos, !script.tail.empty()) << script.name;
        int runs = 0;
        for (int k = 0; k < static_cast<int>(Call::kinds); ++k) {
            const Call kind = static_cast<Call>(k);
            const int calls = clean.callCounts[static_cast<std::size_t>(k)];
            for (int n = 1; n <= calls; ++n) {
                SCOPED_TRACE(std::string(script.name) + ", " + kindName(kind) + " call " + std::to_string(n) + " of " +
                             std::to_string(calls));
                SweptPlatform fake;
                fake.faultCall = kind;
                fake.faultAt = n;
                run(fake, script);
                ++runs;
                ASSERT_TRUE(fake.faulted);
                const std::string log = fake.fileText(script.tail.empty() ? "0.LOG" : "1.LOG");
                ASSERT_TRUE(log.empty() || endsWith(log, "\r\n")) << "a partial log line: " << log;
                const bool logOpen = fake.logOpened && n > fake.countsAtLogOpen[static_cast<std::size_t>(k)];
                const bool trapLine = log.find(" +++ERROR 57 IN LINE ") != std::string::npos;
                switch (kind) {
                    case Call::open:
                    case Call::read:
                    case Call::spawn:
                        // Files and the transfer program go to the trap, whose
                        // line stands in the log when there is one.
                        EXPECT_TRUE(trapLine || !logOpen) << log;
                        break;
                    case Call::append:
                        // The trap's own line goes out after the one that failed.
                        EXPECT_TRUE(trapLine) << log;
                        break;
                    case Call::transmit:
                        // A driver that takes nothing once is offered the bytes again.
                        EXPECT_EQ(log, cleanLog);
                        break;
                    case Call::status:
                        EXPECT_TRUE(endsWith(log, " -- Carrier dropped...\r\n")) << log;
                        break;
                    case Call::kinds: break;
                }
                for (const auto& [where, told] : toldAt) {
                    const bool trapped = log.find(where) != std::string::npos;
                    EXPECT_TRUE(!trapped || fake.console.find(told) != std::string::npos) << told;
                }
                if (n == 1 && kind == Call::open) {
                    EXPECT_NE(fake.console.find(" +++Error reading Configuration file\r\n"), std::string::npos);
                }
            }
        }
        std::string counts;
        for (int k = 0; k < static_cast<int>(Call::kinds); ++k) {
            counts += std::string(" ") + kindName(static_cast<Call>(k)) + " " +
                      std::to_string(clean.callCounts[static_cast<std::size_t>(k)]);
        }
        std::printf("[ fault sweep ] %s: %d runs (%s)\n", script.name, runs, counts.c_str() + 1);
    }
}

}  // namespace
}  // namespace zorva::testing
