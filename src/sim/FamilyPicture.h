// The picture of a family camera whose chip is programmed through registers:
// what the chip was told (window, binning, read direction, exposure, gain,
// black level) decides what leaves the camera, so a register written wrong
// shows in the frame.
//
// Ramp scene: the ramp of CameraModel.h at the sensor pixels the chip reads,
// in the order it reads them: a mirrored read direction reverses the columns
// (or rows) of the window, and binning by 2 reads every second pixel of the
// ramp (the cell's first one), so that a test can tell which pixels arrived.
// Other scenes: a flat field at the level exposure and gain give, plus the
// black level; binning raises it by the chip's binning gain.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/CameraModel.h"

namespace sim {

struct ChipReadout {
    bool mirrorColumns = false;
    bool mirrorRows = false;
    // Sensor pixels per output pixel along each axis (1 or 2).
    uint32_t binning = 1;
    // Light level of the flat field in 12-bit counts (before clipping).
    double level = 0.0;
    // Offset added to every 12-bit sample.
    uint32_t blackLevel = 0;
};

// The 12-bit sample of the flat field: the level truncated, plus the black
// level, clipped to 4095.
uint16_t flatSample(const ChipReadout& readout);

// Writes one frame (rows bottom row first, as the camera sends them).
void renderChipFrame(Scene scene, const FrameFormat& format, uint32_t frameNumber, const ChipReadout& readout,
                     uint8_t* data, size_t length);

// Light level in 12-bit counts: exposure in microseconds times gain factor
// times the model's counts per microsecond at unit gain.
inline double lightLevel(double exposureUs, double gainFactor, double countsPerUs)
{
    return exposureUs * gainFactor * countsPerUs;
}

} // namespace sim
