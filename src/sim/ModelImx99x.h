// Simulated IMX99x cameras (0x3260-0x3290, 0x3370, 0x3380): the IMX chip with
// a temperature sensor that is sampled while bit 0 of its latch register is
// set, and the FPGA's cooler switch (bit 0 of 0x97) on the upright variant.
#pragma once

#include <vector>

#include "sim/ModelFamilies.h"

namespace sim {

class ModelImx99x : public ModelImx {
public:
    // Chip registers of the temperature sensor.
    static constexpr uint16_t kTemperatureLatch = 0x0788;
    static constexpr uint16_t kTemperatureLow = 0x0690;
    static constexpr uint16_t kTemperatureHigh = 0x0691;
    static constexpr uint8_t kFpgaCooler = 0x97;

    explicit ModelImx99x(ModelHost& host);

    bool i2cWrite(uint8_t address, const uint8_t* data, uint32_t length) override;
    // The FPGA times exposure and frame itself while 0x58 holds 2.
    bool triggerMode() const override;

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
    std::vector<ChipWrite> chipLog_;
    uint16_t temperatureBits_;
    int latches_ = 0;
};

std::unique_ptr<CameraModel> createModelImx99x(ModelHost& host);

} // namespace sim
