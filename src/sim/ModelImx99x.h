// Simulated IMX99x cameras (0x3260-0x3290, 0x3370, 0x3380): the IMX chip with
// a temperature sensor that is sampled while bit 0 of its latch register is
// set, and the FPGA's cooler switch (bit 0 of 0x97) on the upright variant:
// switching it on cools the die by kCoolingDelta, off warms it back.
//
// The chip decides the picture:
// - window 0x0320-0x0327 (x, y, width, height; low byte, then bits 8 and up),
//   with the rows shifted down by 4 while 0x0304 reports a reduced height;
//   read mode 0x023C 0x11 bins 2 x 2 (twice the level), the window registers
//   then counting output pixels;
// - frame length VMAX 0x02D4-0x02D6, line length HMAX 0x02D8/0x02D9 in 75 MHz
//   clocks, shutter SHS 0x0440-0x0442: exposure VMAX - SHS lines plus a
//   fixed 7.372 us; while the FPGA runs the trigger (0x58 = 2) it times the
//   exposure instead: 0x85/0x86/0x9B lines of 0x54/0x55 clocks at 54.545 MHz;
// - gain 0x0714 (bits 0-7), 0x0715 bit 0 (bit 8), in 0.1 dB steps;
// - read direction 0x0404: bit 0 rows reversed, bit 1 columns reversed.
#pragma once

#include <vector>

#include "sim/FamilyPicture.h"
#include "sim/ModelFamilies.h"

namespace sim {

class ModelImx99x : public ModelImx {
public:
    // Chip registers of the temperature sensor.
    static constexpr uint16_t kTemperatureLatch = 0x0788;
    static constexpr uint16_t kTemperatureLow = 0x0690;
    static constexpr uint16_t kTemperatureHigh = 0x0691;
    static constexpr uint8_t kFpgaCooler = 0x97;

    static constexpr double kCoolingDelta = 30.0;
    static constexpr double kShutterOffsetUs = 7.372;
    static constexpr double kLineClockMHz = 75.0;
    static constexpr double kPixelClockMHz = 54.545;
    // 12-bit counts per microsecond of exposure at 0 dB.
    static constexpr double kCountsPerUs = 0.15;

    explicit ModelImx99x(ModelHost& host);

    bool writeFpga(uint8_t reg, uint8_t value) override;
    bool i2cWrite(uint8_t address, const uint8_t* data, uint32_t length) override;
    // The FPGA times exposure and frame itself while 0x58 holds 2.
    bool triggerMode() const override;
    FrameFormat frameFormat() const override;
    uint32_t framePeriodUs() const override;
    void renderFrame(uint32_t frameNumber, const FrameFormat& format, uint8_t* data, size_t length) override;

    ChipReadout readout() const;
    uint32_t exposureLines() const;
    double exposureUs() const;
    uint32_t gainSteps() const;

    // The die temperature the next latch samples, in 1/8 degree steps.
    void setTemperature(double celsius);
    // The raw 12-bit reading the next latch samples.
    void setTemperatureBits(uint16_t bits) { temperatureBits_ = bits & 0x0FFF; }
    bool coolerOn() const { return (fpga(kFpgaCooler) & 1) != 0; }
    // Latches seen (rising edges of bit 0 of the latch register).
    int latches() const { return latches_; }
    // The FPGA version word as the camera reports it at 0x11 (high) / 0x10.
    void setFpgaVersion(uint16_t version);
    // Chip register writes in the order they arrived.
    struct ChipWrite {
        uint16_t address;
        uint8_t value;
        bool operator==(const ChipWrite&) const = default;
    };
    const std::vector<ChipWrite>& chipLog() const { return chipLog_; }
    void clearChipLog() { chipLog_.clear(); }

private:
    uint32_t fullWidth_ = 1280;
    uint32_t fullHeight_ = 1024;
    std::vector<ChipWrite> chipLog_;
    uint16_t temperatureBits_;
    int latches_ = 0;
};

std::unique_ptr<CameraModel> createModelImx99x(ModelHost& host);

} // namespace sim
