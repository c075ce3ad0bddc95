// Frames per second of one camera, measured over periods of at least one
// second.
#pragma once

#include <cstdint>

namespace camera {

class FrameRateCounter {
public:
    explicit FrameRateCounter(uint32_t periodMs = 1000) : periodMs_(periodMs) {}

    // Counts one frame at time nowMs (milliseconds, wrapping). When a period
    // has passed since the last report, writes the rate to *fps, starts a new
    // period and returns true. The first call only starts the clock.
    bool tick(uint32_t nowMs, float* fps);
    void reset() { started_ = false; count_ = 0; }

private:
    uint32_t periodMs_;
    bool started_ = false;
    uint32_t count_ = 0;
    uint32_t lastReport_ = 0;
};

// Megabits (2^20 bits) per second for bytes moved in seconds; 0 when no time
// was measured.
double transferRateMbit(uint64_t bytes, double seconds);

} // namespace camera
