// The wait of product 0x31E0 for its ready status at start-up: the camera may
// take minutes to come up and needs a wake-up write while it does.
#pragma once

#include <cstdint>
#include <functional>

#include "sensors/SensorClock.h"

namespace camera {

struct ReadyWaitRules {
    uint32_t polls = 400;
    uint32_t intervalMs = 500;
    uint32_t wakeEveryMs = 25000;
};

// Polls isReady up to rules.polls times, intervalMs apart, until it answers
// true. Whenever wakeEveryMs have passed since the polling began or since the
// last wake-up, calls wake and starts that clock again. True when ready.
bool waitForReadyStatus(const std::function<bool()>& isReady, const std::function<void()>& wake,
                        sensors::SensorClock& clock, const ReadyWaitRules& rules = {});

} // namespace camera
