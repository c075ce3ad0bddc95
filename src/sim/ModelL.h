// The simulated 4096-line camera (product 0x32D0): the FPGA design of the
// 7700QZ camera with a ready bit of its own (0xBB bit 0, set once the sensor
// has started), a full-resolution readout code (0x6F) beside the two gain
// modes, no restart of the sensor on a mode change, and its own temperature
// scale. The sensor chip's parameters (sent from 0xC0-0xDF) decide:
// - the gain step: parameter 0x1A bits 2-4 (its bits 0-1 and bit 7 of
//   parameter 0x19 repeat parts of it), factors 0.66, 1.85, 2.49, 3.68, 1.29,
//   3.70, 4.95, 7.25 for steps 0-7;
// - the read direction: parameter 0x18 = 105 reverses the rows (109 not),
//   parameter 0x19 (without bit 7) = 58 the columns (42 not).
#pragma once

#include "sim/FamilyPicture.h"
#include "sim/Model31E0.h"

namespace sim {

class ModelL : public Model31E0 {
public:
    static constexpr uint8_t kRegReady = 0xBB;
    static constexpr uint8_t kRegTemperatureLow = 0xA9;
    static constexpr uint8_t kRegTemperatureHigh = 0xAA;

    explicit ModelL(ModelHost& host);

    bool readFpga(uint8_t reg, uint8_t& value) override;
    void renderFrame(uint32_t frameNumber, const FrameFormat& format, uint8_t* data, size_t length) override;
    double sceneScale() const override;

    // The gain step the sensor runs with, and its factor.
    int gainStep() const;
    static double gainStepFactor(int step);

    // The raw temperature word the camera reports.
    void setTemperatureRaw(uint16_t raw) { temperatureRaw_ = raw; }
    // The sensor has not started yet: 0xBB bit 0 reads clear.
    void setStarting(bool starting) { setFpga(kRegReady, starting ? 0 : 1); }

protected:
    // The two gain modes of the 2048-line readout and the full readout.
    bool isModeCode(uint8_t code) const override { return code == 0x4F || code == 0x5F || code == 0x6F; }
    // The sensor keeps running through a mode change.
    int restartFetches() const override { return 0; }

private:
    uint16_t temperatureRaw_;
};

std::unique_ptr<CameraModel> createModelL(ModelHost& host);

} // namespace sim
