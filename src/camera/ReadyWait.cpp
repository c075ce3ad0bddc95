/*
 * Polls isReady with a sleep between tries and calls wake whenever rules.wakeEveryMs pass on the
 * clock; it gives up after rules.polls tries.
 */
#include "camera/ReadyWait.h"

namespace camera {

bool waitForReadyStatus(const std::function<bool()>& isReady, const std::function<void()>& wake,
                        sensors::SensorClock& clock, const ReadyWaitRules& rules)
{
    uint32_t wakeClock = clock.nowMs();
    // With polls 0 the result is false and isReady is never called.
    for (uint32_t poll = 0; poll < rules.polls; ++poll) {
        if (isReady())
            return true;
        if (clock.nowMs() - wakeClock >= rules.wakeEveryMs) {
            wake();
            wakeClock = clock.nowMs();
        }
        clock.sleepMs(rules.intervalMs);
    }
    return false;
}

} // namespace camera
