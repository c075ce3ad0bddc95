// The simulated VODU9701 camera (product 0x32C0): the sensor chip at bus
// address 0x48 with 8-bit registers at 16-bit addresses, an FPGA that reports
// ready in its status register 0x21 once the sensor has started, and a
// temperature word in the chip.
//
// The chip decides the picture:
// - rows: registers 22-24 hold the start row counted from the bottom (11
//   bits) and the height + 2 (11 bits); the whole width is always read;
// - free-running, the chip times the exposure: frame length (registers 5-8)
//   - shutter (11-14) - 1 lines of line length (9-10) pixel clocks at
//   37.037 MHz; in trigger mode (chip register 0 = 0x10 and FPGA 0x58 = 1)
//   the FPGA does: 0x85/0x86/0x9B/0x9C lines of 0x54/0x55 clocks; the short
//   exposure mode (90-92 = 100, 32, 31) exposes 120 clocks;
// - analog gain register 0x11F: gain / 2 times;
// - read direction: register 1 bit 6 rows reversed, register 2 bit 0
//   columns reversed.
#pragma once

#include "sim/FamilyPicture.h"
#include "sim/ModelFamilies.h"

namespace sim {

class ModelVodu : public ModelImx {
public:
    static constexpr uint8_t kFpgaStatus = 0x21;
    static constexpr uint8_t kStatusReady = 3;
    static constexpr uint16_t kTemperatureLow = 0x188;

    static constexpr double kPixelClockMHz = 37.037;
    // 12-bit counts per microsecond of exposure at gain 2 (1 x).
    static constexpr double kCountsPerUs = 0.05;

    explicit ModelVodu(ModelHost& host);

    FrameFormat frameFormat() const override;
    bool triggerMode() const override;
    uint32_t framePeriodUs() const override;
    void renderFrame(uint32_t frameNumber, const FrameFormat& format, uint8_t* data, size_t length) override;

    ChipReadout readout() const;
    double exposureUs() const;

    // The raw temperature word the chip reports.
    void setTemperatureRaw(uint16_t raw);
    // Frame length in the chip (registers 5-8) and in the FPGA (0x50-0x53).
    uint32_t sensorFrameLength() const;
    uint32_t fpgaFrameLength() const;
    uint32_t shutter() const { return chipValue(11, 4); }
};

std::unique_ptr<CameraModel> createModelVodu(ModelHost& host);

} // namespace sim
