/*
 * Measures the mean brightness of five fixed rectangles of a raw 8- or 16-bit frame, turns each
 * mean into a step, and sums the steps onto 1.0 as a correction factor d. MeasureAutoIris runs
 * measureRect through ApplyPixelOp once per rectangle and flags a change when d leaves the open
 * range 0.6..1.2. AutoIrisGain and AutoIrisExposure then scale the current settings by d and clamp
 * them to the given limits.
 */
#include "imaging/AutoIris.h"

#include <algorithm>

#include "imaging/PixelOps.h"

namespace imaging {

namespace {

// Running sum and pixel count; measureRect adds to both, so the mean is sum / count.
struct RectMean {
    uint64_t sum = 0;
    uint64_t count = 0;
};

// 16-bit samples contribute bits 2..9 of each value, which brings them to the 0..255 scale
// AutoIrisStep expects.
template <typename T>
int measureRect(const PixelOpArgs& a)
{
    auto* out = static_cast<RectMean*>(a.out);
    for (int32_t y = a.rect.top; y < a.rect.bottom; ++y) {
        const T* row = reinterpret_cast<const T*>(a.src + static_cast<ptrdiff_t>(y) * a.srcStride);
        uint64_t s = 0;
        for (int32_t x = a.rect.left; x < a.rect.right; ++x) {
            if constexpr (sizeof(T) == 1)
                s += row[x];
            else
                s += (row[x] >> 2) & 0xFF;
        }
        out->sum += s;
    }
    out->count += static_cast<uint64_t>(a.rect.width()) * static_cast<uint64_t>(a.rect.height());
    return 1;
}

}  // namespace

// Means over 200 get the largest negative step, 100..160 get none, and means below 50 get the
// largest positive step.
double AutoIrisStep(int32_t mean)
{
    if (mean > 200)
        return -0.15;
    if (mean > 160)
        return -0.10;
    if (mean >= 100)
        return 0.0;
    if (mean >= 50)
        return 0.05;
    return 0.10;
}

// Example: means 220, 180, 120, 60 and 30 give -0.15, -0.10, 0, +0.05 and +0.10, so d = 0.90.
double AutoIrisFactor(const int32_t means[5])
{
    double d = 1.0 + AutoIrisStep(means[0]);
    for (int i = 1; i < 5; ++i)
        d += AutoIrisStep(means[i]);
    return d;
}

AutoIrisReading MeasureAutoIris(const CDibImage& raw)
{
    AutoIrisReading reading;
    if (raw.empty() || (raw.bitCount() != 8 && raw.bitCount() != 16))
        return reading;
    const double W = raw.width();
    const double H = raw.height();
    // Rectangles are fractions of width and height: four corners at 10-20% or 80-90%, and the
    // centre at 45-55%.
    static constexpr double kCorners[5][4] = {
        {0.1, 0.1, 0.2, 0.2},     {0.1, 0.8, 0.2, 0.9}, {0.45, 0.45, 0.55, 0.55},
        {0.8, 0.1, 0.9, 0.2},     {0.8, 0.8, 0.9, 0.9},
    };
    const PixelOp op = raw.bitCount() == 8 ? measureRect<uint8_t> : measureRect<uint16_t>;
    double d = 1.0;
    for (int i = 0; i < 5; ++i) {
        PixelRect r;
        r.left = static_cast<int32_t>(kCorners[i][0] * W);
        r.top = static_cast<int32_t>(kCorners[i][1] * H);
        r.right = static_cast<int32_t>(kCorners[i][2] * W);
        r.bottom = static_cast<int32_t>(kCorners[i][3] * H);
        RectMean m;
        // The measurement only reads; the destination is the frame itself.
        CDibImage& frame = const_cast<CDibImage&>(raw);
        const bool measured = ApplyPixelOp(frame, op, raw, &r, r.left, r.top, 0, 0, nullptr, &m) != 0 && m.count > 0;
        // A rectangle that could not be measured, such as one of zero width in a tiny frame,
        // records mean 0 but adds no step.
        reading.means[i] = measured ? static_cast<int32_t>(m.sum / m.count) : 0;
        const double step = measured ? AutoIrisStep(reading.means[i]) : 0.0;
        if (i == 0)
            d = 1.0 + step;
        else
            d += step;
    }
    reading.factor = d;
    // d lies between 0.25 and 1.5; values at or beyond 0.6 or 1.2 set change.
    reading.change = !(d > 0.6 && d < 1.2);
    return reading;
}

int32_t AutoIrisGain(int32_t currentGain, double d, int32_t gainMin, int32_t gainMax)
{
    // Gains below 4 scale from 4, and a raising d never yields less than 4. Example: current 2
    // with d = 1.1 gives 4.4, which truncates to 4. gainMin and gainMax are applied last and win.
    const int32_t g = std::max(currentGain, 4);
    int32_t value = static_cast<int32_t>(g * d);
    if (d > 1 && value <= 4)
        value = 4;
    if (value < gainMin)
        value = gainMin;
    if (value > gainMax)
        value = gainMax;
    return value;
}

int32_t AutoIrisExposure(int32_t currentExposure, double d, int32_t exposureMin, int32_t exposureMax)
{
    const double scaled = currentExposure * d;
    // Out-of-range products keep only their low 16 bits, as the value is
    // carried in 16 bits; the conversion goes through 64 bits to stay defined.
    const auto whole = static_cast<int64_t>(std::clamp(scaled, -9.0e18, 9.0e18));
    int32_t value = static_cast<int32_t>(static_cast<uint16_t>(whole & 0xFFFF));
    // A zero result becomes 1 before the limits apply. Example: current 1000 with d = 1.1 gives
    // 1100.
    if (value == 0)
        value = 1;
    if (value < exposureMin)
        value = exposureMin;
    if (value > exposureMax)
        value = exposureMax;
    return value;
}

}  // namespace imaging
