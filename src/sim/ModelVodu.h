// The simulated VODU9701 camera (product 0x32C0): the sensor chip at bus
// address 0x48 with 8-bit registers at 16-bit addresses, an FPGA that reports
// ready in its status register 0x21 once the sensor has started, and a
// temperature word in the chip.
#pragma once

#include "sim/ModelFamilies.h"

namespace sim {

class ModelVodu : public ModelImx {
public:
    static constexpr uint8_t kFpgaStatus = 0x21;
    static constexpr uint8_t kStatusReady = 3;
    static constexpr uint16_t kTemperatureLow = 0x188;

    explicit ModelVodu(ModelHost& host);

    // The raw temperature word the chip reports.
    void setTemperatureRaw(uint16_t raw);
    // Frame length in the chip (registers 5-8) and in the FPGA (0x50-0x53).
    uint32_t sensorFrameLength() const;
    uint32_t fpgaFrameLength() const;
    uint32_t shutter() const { return chipValue(11, 4); }
};

std::unique_ptr<CameraModel> createModelVodu(ModelHost& host);

} // namespace sim
