/*
 * Checks Event with zero time-outs: auto reset releases one wait and clears itself, while manual
 * reset stays set until reset. Also checks Thread: one body runs at a time, a new start succeeds
 * once the previous body has been waited for, and a wait called from inside its own body is
 * refused.
 */
#include "platform/sync.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace platform;

TEST(Event, AutoResetReleasesOneWaitAndResets)
{
    Event event(false, false);
    EXPECT_FALSE(event.wait(0));
    event.set();
    EXPECT_TRUE(event.wait(0));
    EXPECT_FALSE(event.wait(0));
}

TEST(Event, ManualResetStaysSet)
{
    Event event(true, true);
    EXPECT_TRUE(event.wait(0));
    EXPECT_TRUE(event.wait(0));
    event.reset();
    EXPECT_FALSE(event.wait(0));
}

TEST(Thread, RunsBodyAndWaitsForIt)
{
    Thread thread;
    std::atomic<int> ran{0};
    Event go(true, false);
    ASSERT_TRUE(thread.start([&] { go.wait(kInfinite); ran = 1; }, ThreadPriority::TimeCritical));
    // The first body is still blocked on go, so a second start is refused.
    EXPECT_FALSE(thread.start([] {}));
    EXPECT_FALSE(thread.wait(10));
    go.set();
    EXPECT_TRUE(thread.wait(kInfinite));
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(thread.start([&] { ran = 2; }));
    EXPECT_TRUE(thread.wait(kInfinite));
    EXPECT_EQ(ran, 2);
}

TEST(Thread, CannotWaitForItself)
{
    Thread thread;
    std::atomic<bool> selfWait{true};
    // The body waits for its own thread; that wait returns false, which overwrites the initial
    // true.
    ASSERT_TRUE(thread.start([&] { selfWait = thread.wait(0); }));
    ASSERT_TRUE(thread.wait(kInfinite));
    EXPECT_FALSE(selfWait);
}
