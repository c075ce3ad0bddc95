/*
 * Counts frames against a wrapping millisecond clock and reports the rate once per period. tick
 * keeps started_, count_ and lastReport_ from one call to the next. transferRateMbit converts a
 * byte count moved over some seconds into a bit rate.
 */
#include "camera/FrameRateCounter.h"

namespace camera {

bool FrameRateCounter::tick(uint32_t nowMs, float* fps)
{
    if (!started_) {
        started_ = true;
        count_ = 0;
        lastReport_ = nowMs;
        return false;
    }
    ++count_;
    // Unsigned subtraction stays right across the clock's wrap: lastReport_ 4294967290 and nowMs 5
    // give 11.
    const uint32_t elapsed = nowMs - lastReport_;
    if (elapsed < periodMs_)
        return false;
    if (fps)
        *fps = static_cast<float>(static_cast<double>(count_) * 1000.0 / elapsed);
    count_ = 0;
    lastReport_ = nowMs;
    return true;
}

double transferRateMbit(uint64_t bytes, double seconds)
{
    if (seconds <= 0.0)
        return 0.0;
    // Dividing by 1024 and multiplying by 0.0078125 equals bytes*8/2^20. For example, 1048576
    // bytes in 1 second gives 8.
    return (static_cast<double>(bytes) / 1024.0) * 0.0078125 / seconds;
}

} // namespace camera
