/*
 * Models a sensor chip with byte-wide registers, where multi-byte values are stored low byte
 * first, together with an FPGA whose registers take over exposure timing in trigger mode. The
 * constructor writes power-up frame length, line length, a full-height window, the short-exposure
 * registers and a room-temperature word. frameFormat, exposureUs, readout and framePeriodUs decode
 * these registers again on every call, so any register write takes effect on the next frame.
 * renderFrame always draws through the chip readout.
 */
#include "sim/ModelVodu.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

// celsius = raw x 0.3213 - 287.09; a camera on the desk reads about 25.
constexpr double kRoomCelsius = 25.0;
constexpr double kDegreesPerStep = 0.3213;
// At room temperature the constructor stores lround((25 + 287.09) / 0.3213) = lround(971.3) = 971.
constexpr double kZeroOffset = 287.09;
// The sensor's frame and line length at power-up.
constexpr uint32_t kPowerUpFrameLength = 1054;
constexpr uint32_t kPowerUpLineLength = 1344;
constexpr uint32_t kFullWidth = 1280;
constexpr uint32_t kFullHeight = 1024;

constexpr uint16_t kMode = 0;
constexpr uint8_t kModeTrigger = 0x10;
constexpr uint16_t kRowsReversed = 1; // bit 6
constexpr uint16_t kColumnsReversed = 2; // bit 0
constexpr uint16_t kFrameLength = 5;
constexpr uint16_t kLineLength = 9;
constexpr uint16_t kShutter = 11;
constexpr uint16_t kWindowStart = 22;
constexpr uint16_t kShortExposure = 90; // 90-92
constexpr uint32_t kShortExposureOn = 0x1F2064;
constexpr uint32_t kShortExposureClocks = 120;
constexpr uint16_t kGain = 0x11F;
constexpr uint8_t kFpgaRun = 0x58;
constexpr uint8_t kFpgaLineLength = 0x54;
// These four registers hold the trigger-mode exposure line count, in order from low byte to high
// byte.
constexpr uint8_t kFpgaExposure[4] = {0x85, 0x86, 0x9B, 0x9C};
constexpr double kUnitGain = 2.0;

} // namespace

ModelVodu::ModelVodu(ModelHost& host) : ModelImx(host)
{
    setFpga(kFpgaStatus, kStatusReady);
    for (int i = 0; i < 4; ++i)
        setChipRegister(static_cast<uint16_t>(5 + i), static_cast<uint8_t>(kPowerUpFrameLength >> (8 * i)));
    setChipRegister(9, static_cast<uint8_t>(kPowerUpLineLength));
    setChipRegister(10, static_cast<uint8_t>(kPowerUpLineLength >> 8));
    // Power-up window: all rows (start 0 from the bottom, height + 2 = 1026).
    const uint32_t heightPlus2 = kFullHeight + 2;
    setChipRegister(kWindowStart, 0);
    // Register 23 holds the low 5 bits of height + 2 in its bits 3-7, above the top 3 bits of the
    // start row. For 1026, this stores (1026 & 31) << 3 = 0x10, and register 24 stores 1026 >> 5 =
    // 32.
    setChipRegister(kWindowStart + 1, static_cast<uint8_t>(heightPlus2 << 3));
    setChipRegister(kWindowStart + 2, static_cast<uint8_t>((heightPlus2 >> 5) & 0x3F));
    // Registers 0x5A-0x5C are the short-exposure registers 90-92. Setting all three to 0xFF keeps
    // exposureUs out of the short mode at power-up.
    for (uint16_t reg : {0x5A, 0x5B, 0x5C})
        setChipRegister(reg, 0xFF);
    setTemperatureRaw(static_cast<uint16_t>(std::lround((kRoomCelsius + kZeroOffset) / kDegreesPerStep)));
}

void ModelVodu::setTemperatureRaw(uint16_t raw)
{
    setChipRegister(kTemperatureLow, static_cast<uint8_t>(raw));
    setChipRegister(kTemperatureLow + 1, static_cast<uint8_t>(raw >> 8));
}

// Takes registers 5-8 and keeps the low 28 bits.
uint32_t ModelVodu::sensorFrameLength() const { return chipValue(5, 4) & 0x0FFFFFFF; }

uint32_t ModelVodu::fpgaFrameLength() const
{
    // FPGA 0x50 is the low byte. Only the low nibble of 0x53 counts, which gives 28 bits like the
    // chip value.
    return (fpga(0x50) | fpga(0x51) << 8 | fpga(0x52) << 16 | (fpga(0x53) & 0x0F) << 24);
}

FrameFormat ModelVodu::frameFormat() const
{
    FrameFormat format;
    // Samples are 2 bytes only when FPGA 0x3C is exactly 2; any other value gives 1 byte.
    format.bytesPerSample = fpga(0x3C) == 2 ? 2 : 1;
    format.width = kFullWidth;
    const uint8_t r22 = chipRegister(kWindowStart);
    const uint8_t r23 = chipRegister(kWindowStart + 1);
    const uint8_t r24 = chipRegister(kWindowStart + 2);
    const uint32_t fromBottom = r22 | (r23 & 7u) << 8;
    const uint32_t heightPlus2 = (r23 >> 3) | (r24 & 0x3Fu) << 5;
    // A stored height + 2 of 0-2 leaves no rows, so the frame has height 0.
    if (heightPlus2 <= 2) {
        format.height = 0;
        return format;
    }
    const uint32_t height = std::min(heightPlus2 - 2, kFullHeight);
    // Converts the start row from the bottom into a top row, clamping at the sensor. Start 100
    // with height 200 gives top 1024 - 300 = 724, and the power-up window gives top 0 with height
    // 1024.
    const uint32_t top = kFullHeight - std::min(fromBottom + height, kFullHeight);
    format.height = height;
    format.y = top;
    return format;
}

bool ModelVodu::triggerMode() const
{
    // Both the chip mode and the FPGA run register must agree; either one alone leaves the camera
    // free-running.
    return chipRegister(kMode) == kModeTrigger && fpga(kFpgaRun) == 1;
}

double ModelVodu::exposureUs() const
{
    // The short-exposure setting takes priority over both timing paths: 120 / 37.037 = 3.24 us.
    if (chipValue(kShortExposure, 3) == kShortExposureOn)
        return kShortExposureClocks / kPixelClockMHz;
    if (triggerMode()) {
        uint32_t lines = 0;
        // Walks from the highest register down, shifting, so 0x9C ends up as the most significant
        // byte.
        for (int i = 3; i >= 0; --i)
            lines = lines << 8 | fpga(kFpgaExposure[i]);
        lines &= 0x0FFFFFFF;
        const uint32_t clocks = fpga(kFpgaLineLength) | fpga(kFpgaLineLength + 1) << 8;
        return lines * (clocks / kPixelClockMHz);
    }
    const uint32_t frame = sensorFrameLength();
    const uint32_t shutter = chipValue(kShutter, 4) & 0x07FFFFFF;
    // Clamps to zero lines when the shutter reaches the frame length, so the subtraction cannot
    // wrap. For example, frame 1054 with shutter 53 gives 1000 lines of 1344 / 37.037 = 36.29 us,
    // about 36288 us.
    const uint32_t lines = shutter + 1 < frame ? frame - shutter - 1 : 0;
    const uint32_t clocks = chipValue(kLineLength, 2);
    return lines * (clocks / kPixelClockMHz);
}

ChipReadout ModelVodu::readout() const
{
    ChipReadout r;
    r.mirrorRows = (chipRegister(kRowsReversed) & 0x40) != 0;
    r.mirrorColumns = (chipRegister(kColumnsReversed) & 0x01) != 0;
    // A gain register of 2 gives factor 1.
    r.level = lightLevel(exposureUs(), chipRegister(kGain) / kUnitGain, kCountsPerUs);
    return r;
}

uint32_t ModelVodu::framePeriodUs() const
{
    const double us = sensorFrameLength() * (chipValue(kLineLength, 2) / kPixelClockMHz);
    // At power-up this is 1054 x 36.29 = 38247 us. The clamp keeps the result within uint32_t and
    // never 0, even for a zero frame length.
    return static_cast<uint32_t>(std::clamp(us, 1.0, 4.0e9));
}

void ModelVodu::renderFrame(uint32_t frameNumber, const FrameFormat& format, uint8_t* data, size_t length)
{
    // Mirroring and light level are read from the registers when the frame is drawn, not when it
    // is armed.
    renderChipFrame(host().scene(), format, frameNumber, readout(), data, length);
}

std::unique_ptr<CameraModel> createModelVodu(ModelHost& host) { return std::make_unique<ModelVodu>(host); }

} // namespace sim
