// The one wait: descriptors, deadlines, signals and the write that waits for room.
#include "platform/waiter.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>

#include "platform/system_calls.h"

namespace zorva::host {
namespace {

using namespace std::chrono_literals;

// The text is larger than the pipe takes at once, so writeWithin has to wait for room again and
// again while the drain thread empties the other end. The result 0 means that every byte was
// handed over.
TEST(Waiter, AWriteWithinItsStallFinishesShortWritesOnAFullNonBlockingPipe) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    Descriptor reader(ends[0]);
    Descriptor writer(ends[1]);
    ASSERT_TRUE(setNonBlocking(writer.get(), true));
    std::string text;
    // Counting numbers make each stretch of the text different, so a piece that is lost, sent
    // twice or out of order shows in the comparison.
    for (int n = 0; text.size() < 1 << 20; ++n) text += std::to_string(n) + ' ';

    std::string received;
    std::thread drain([&] {
        char buffer[4096];
        for (;;) {
            const long got = readSome(reader.get(), buffer, sizeof buffer);
            if (got <= 0) break;
            received.append(buffer, static_cast<std::size_t>(got));
        }
    });
    Waiter waiter;
    EXPECT_EQ(writeWithin(waiter, writer.get(), text, std::chrono::milliseconds(1000)), 0);
    // Closing the write end lets readSome see the end of the pipe. Without it the drain thread
    // would block for good and join would never return.
    writer.reset();
    drain.join();
    EXPECT_TRUE(received == text) << received.size() << " of " << text.size() << " bytes arrived";
}

TEST(Waiter, AWriteThatTakesNothingWithinItsStallIsEagain) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    Descriptor reader(ends[0]);
    Descriptor writer(ends[1]);
    ASSERT_TRUE(setNonBlocking(writer.get(), true));
    Waiter waiter;
    // Nobody reads, so the pipe fills and then takes nothing more for 50 ms. The reader stays
    // open, as a write to a pipe without one fails with EPIPE instead.
    EXPECT_EQ(writeWithin(waiter, writer.get(), std::string(1 << 20, 'x'), 50ms), EAGAIN);
}

TEST(Waiter, WakesForADescriptorASignalOrTheDeadline) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    Descriptor reader(ends[0]);
    Descriptor writer(ends[1]);
    Waiter waiter;
    Watch input{reader.get(), POLLIN, 0};

    const Moment start = Clock::now();
    EXPECT_EQ(waiter.wait(std::span(&input, 1), start + 30ms), Waiter::Woken::deadline);
    EXPECT_GE(Clock::now(), start + 30ms);
    EXPECT_FALSE(input.fired());

    ASSERT_EQ(writeAll(writer.get(), "k"), 0);
    // There is no deadline here, so the byte has to be in the pipe before the wait starts.
    EXPECT_EQ(waiter.wait(std::span(&input, 1), never), Waiter::Woken::descriptor);
    EXPECT_TRUE(input.revents & POLLIN);
    char byte = 0;
    // The byte is taken out again, or the waits below would report the descriptor instead of the
    // signal.
    ASSERT_EQ(readSome(reader.get(), &byte, 1), 1);

    // A signal ends the longest wait at once; the next wait sleeps again.
    std::thread signaller([] {
        std::this_thread::sleep_for(50ms);
        ::kill(::getpid(), SIGINT);
    });
    EXPECT_EQ(waiter.wait(std::span(&input, 1), Clock::now() + 20s), Waiter::Woken::signal);
    signaller.join();
    EXPECT_TRUE(waiter.signals().endSignalled());
    EXPECT_EQ(waiter.look(std::span(&input, 1)), Waiter::Woken::deadline);
}

TEST(Waiter, ASignalOutsideAWaitThatLooksForOneWakesTheNextWait) {
    Waiter waiter;
    // The Waiter has to exist by now, since SIGHUP by default ends the process.
    std::raise(SIGHUP);
    // With false the wait sleeps its full 20 ms and leaves the signal pending for the next one.
    EXPECT_EQ(waiter.wait({}, Clock::now() + 20ms, false), Waiter::Woken::deadline);
    EXPECT_EQ(waiter.wait({}, Clock::now() + 20s), Waiter::Woken::signal);
    EXPECT_TRUE(waiter.signals().hangupSignalled());
}

TEST(Waiter, MomentsAreBoundedAndRoundedUp) {
    EXPECT_EQ(millisecondsUntil(never), -1);
    EXPECT_EQ(millisecondsUntil(Clock::now() - 1s), 0);
    EXPECT_GE(millisecondsUntil(Clock::now() + 1500us), 1);
    const Moment far = momentAfter(1e9);
    EXPECT_LE(far, Clock::now() + std::chrono::hours(24));
    const Moment past = momentAfter(-5);
    EXPECT_LE(past, Clock::now());
}

#ifndef NDEBUG
// The signal flags and the self-pipe are the program's: a second Waiter (a
// second SignalWatch) while one lives would take them from under it. An
// assertion, so only a build with assertions (the Debug build) has it.
TEST(WaiterDeathTest, ASecondOneWhileOneLivesFailsAnAssertion) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Waiter first;
            Waiter second;
        },
        "one SignalWatch at a time");
    // One after the other is as it should be.
    { Waiter first; }
    Waiter second;
    EXPECT_GE(second.signals().wakeDescriptor(), 0);
}
#endif

}  // namespace
}  // namespace zorva::host
