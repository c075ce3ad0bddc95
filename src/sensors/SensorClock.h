// Time source of the sensor drivers: the millisecond tick and the sleeps that
// pace register handshakes. The system clock is the default; unit tests give a
// driver a clock of their own so that time-outs expire without waiting.
#pragma once

#include <cstdint>

namespace sensors {

class SensorClock {
public:
    virtual ~SensorClock() = default;
    // Milliseconds since an arbitrary start, wrapping at 2^32.
    virtual uint32_t nowMs() = 0;
    // Blocks the calling thread for ms milliseconds.
    virtual void sleepMs(uint32_t ms) = 0;

    // The process-wide clock backed by the platform's tick and sleep.
    static SensorClock& system();
};

} // namespace sensors
