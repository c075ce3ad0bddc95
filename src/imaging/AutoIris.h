// Image-driven exposure control ("automatic iris"): five rectangles of the raw
// frame are measured, each mean votes for more or less light, and the votes
// give a factor d by which the camera's exposure time or gain is scaled. This
// file only measures and decides; the caller applies the new value to the
// camera.
#pragma once

#include <cstdint>

#include "imaging/DibImage.h"

namespace imaging {

enum class AutoIrisMode : int32_t {
    Off = 0,
    Exposure = 1,
    Gain = 2,
};

struct AutoIrisReading {
    // Mean level (0..255) of each rectangle, in measuring order: upper left,
    // lower left, centre, upper right, lower right (rows as the pixel
    // operations count them, from the end of the buffer).
    int32_t means[5] = {0, 0, 0, 0, 0};
    // 1 + the sum of the five steps, added in order.
    double factor = 1.0;
    // False when 0.6 < factor < 1.2: the picture is bright enough, leave the
    // camera alone.
    bool change = false;
};

// Step of one rectangle's mean: > 200 -0.15; 161..200 -0.10; 100..160 0;
// 50..99 +0.05; < 50 +0.10.
double AutoIrisStep(int32_t mean);

// Factor from five means; the first step is added to 1.0 and the others one
// by one, in double precision.
double AutoIrisFactor(const int32_t means[5]);

// Measures a raw 8-bit frame (samples as they are) or 16-bit frame
// ((sample >> 2) & 0xFF) and decides. A rectangle too small to hold a pixel
// counts as neither bright nor dark (step 0).
AutoIrisReading MeasureAutoIris(const CDibImage& raw);

// The new gain for factor d: g = max(current, 4); value = int(g * d); 4 when
// d > 1 and the value is 4 or less; then kept within [gainMin, gainMax].
int32_t AutoIrisGain(int32_t currentGain, double d, int32_t gainMin, int32_t gainMax);

// The new exposure (units of 100 us) for factor d: the low 16 bits of
// int(current * d), 0 raised to 1, then kept within [exposureMin, exposureMax].
int32_t AutoIrisExposure(int32_t currentExposure, double d, int32_t exposureMin, int32_t exposureMax);

}  // namespace imaging
