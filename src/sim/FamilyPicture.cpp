/*
 * Produces frames of a register-programmed chip from a ChipReadout: a flat field of one flatSample
 * value, or for the Ramp scene the ramp value of every sensor pixel read. Rows go out bottom
 * first, limited to the whole rows the buffer holds. Unbinned and unmirrored, each value equals
 * renderRamp's: 2 × row + column + 16 × frame, modulo 4096.
 */
#include "sim/FamilyPicture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace sim {

namespace {

constexpr uint32_t kRampPeriod = 4096;
constexpr uint32_t kFullScale = 4095;

// One byte or any width other than two repeats the top eight of the 12 bits in every byte.
void putSample(uint8_t* out, uint32_t bytesPerSample, uint16_t value12)
{
    if (bytesPerSample == 2) {
        out[0] = static_cast<uint8_t>(value12);
        out[1] = static_cast<uint8_t>(value12 >> 8);
    } else {
        std::memset(out, value12 >> 4, bytesPerSample);
    }
}

} // namespace

uint16_t flatSample(const ChipReadout& readout)
{
    // Level 100.7 with black level 64 gives 164. Level 5000 clips to 4095, and a negative level
    // counts as 0.
    const double level = std::clamp(std::floor(readout.level), 0.0, double(kFullScale));
    return static_cast<uint16_t>(std::min<uint32_t>(static_cast<uint32_t>(level) + readout.blackLevel, kFullScale));
}

void renderChipFrame(Scene scene, const FrameFormat& format, uint32_t frameNumber, const ChipReadout& readout,
                     uint8_t* data, size_t length)
{
    const uint32_t bytesPerSample = format.bytesPerSample;
    const size_t rowBytes = size_t(format.width) * bytesPerSample;
    if (rowBytes == 0)
        return;
    const uint32_t rows = static_cast<uint32_t>(std::min<size_t>(format.height, length / rowBytes));
    if (scene != Scene::Ramp) {
        std::vector<uint8_t> row(rowBytes);
        const uint16_t value = flatSample(readout);
        for (uint32_t c = 0; c < format.width; ++c)
            putSample(row.data() + size_t(c) * bytesPerSample, bytesPerSample, value);
        for (uint32_t i = 0; i < rows; ++i)
            std::memcpy(data + size_t(i) * rowBytes, row.data(), rowBytes);
        return;
    }
    // Binning 0 counts as 1. With binning 2, output column c reads sensor column x + 2c.
    const uint32_t step = std::max<uint32_t>(readout.binning, 1);
    for (uint32_t i = 0; i < rows; ++i) {
        // Bottom row first; a mirrored row order starts at the window's top.
        const uint32_t r = format.height - 1 - i;
        const uint32_t rowInWindow = readout.mirrorRows ? format.height - 1 - r : r;
        const uint32_t sensorRow = format.y + step * rowInWindow;
        uint8_t* out = data + size_t(i) * rowBytes;
        for (uint32_t c = 0; c < format.width; ++c) {
            const uint32_t colInWindow = readout.mirrorColumns ? format.width - 1 - c : c;
            const uint32_t sensorCol = format.x + step * colInWindow;
            // For example, frame 0, y 0, height 4, binning 2, unmirrored: output row 0 is window
            // row 3, sensor row 6, and its column 0 holds 12.
            const uint16_t value = static_cast<uint16_t>((2u * sensorRow + sensorCol + 16u * frameNumber) % kRampPeriod);
            putSample(out + size_t(c) * bytesPerSample, bytesPerSample, value);
        }
    }
}

} // namespace sim
