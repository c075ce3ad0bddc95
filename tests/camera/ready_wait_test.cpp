// The start-up wait for the ready status, on a clock that does not sleep.
#include <gtest/gtest.h>

#include <vector>

#include "camera/ReadyWait.h"

using namespace camera;

namespace {

class FakeClock final : public sensors::SensorClock {
public:
    uint32_t nowMs() override { return now; }
    void sleepMs(uint32_t ms) override { now += ms; }
    uint32_t now = 1000;
};

} // namespace

TEST(ReadyWait, WakesTheCameraEveryTwentyFiveSeconds)
{
    FakeClock clock;
    std::vector<uint32_t> wakes;
    int polls = 0;
    // Ready at the 121st poll, 60 s after the start.
    const bool ready = waitForReadyStatus([&] { return ++polls > 120; },
                                          [&] { wakes.push_back(clock.now - 1000); }, clock);
    EXPECT_TRUE(ready);
    EXPECT_EQ(polls, 121);
    EXPECT_EQ(wakes, (std::vector<uint32_t>{25000, 50000}));
}

TEST(ReadyWait, GivesUpAfterFourHundredPolls)
{
    FakeClock clock;
    int polls = 0;
    int wakes = 0;
    EXPECT_FALSE(waitForReadyStatus([&] { ++polls; return false; }, [&] { ++wakes; }, clock));
    EXPECT_EQ(polls, 400);
    // 400 polls 500 ms apart: wake-ups at 25 s, 50 s, ... 175 s.
    EXPECT_EQ(wakes, 7);
}

TEST(ReadyWait, ReadyAtOnceNeedsNoWakeUp)
{
    FakeClock clock;
    int wakes = 0;
    EXPECT_TRUE(waitForReadyStatus([] { return true; }, [&] { ++wakes; }, clock));
    EXPECT_EQ(wakes, 0);
    EXPECT_EQ(clock.now, 1000u);
}
