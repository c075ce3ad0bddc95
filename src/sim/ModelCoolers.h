// Simulated cameras whose cooler the library steers:
// - ModelG1467x (0x3220): a thermistor controller behind FPGA registers: a
//   code in 0x50 (low) and 0x53 (high), a command in 0x54 and a strobe in
//   0x52. Strobe 1 with command 0 takes the code as the cooler's set point
//   and the die settles there; strobe 2 puts a code into 0x50/0x53: the set
//   point for command 2, the die's thermistor for command 1. Codes follow
//   the thermistor divider: ratio = exp((1/T - 1/298.15 K) x 3950), code =
//   9994.24 / (10 ratio + 9.76).
// - ModelF (0x3200): the Peltier cooler on bit 0 of FPGA 0x97 (present from
//   FPGA version 0x100), its sensor voltage in 0x04 (low) and 0x05 (high),
//   12 bits of 3.3 V; on, the die is kCoolingDelta below the room.
#pragma once

#include "sim/ModelFamilies.h"

namespace sim {

class ModelG1467x : public DefaultModel {
public:
    static constexpr double kRoomCelsius = 25.0;

    explicit ModelG1467x(ModelHost& host);

    bool writeFpga(uint8_t reg, uint8_t value) override;

    static uint16_t codeForCelsius(double celsius);
    double dieCelsius() const { return dieCelsius_; }

private:
    uint16_t targetCode_ = 0;
    double dieCelsius_ = kRoomCelsius;
};

class ModelF : public ModelImx {
public:
    static constexpr double kRoomCelsius = 25.0;
    static constexpr double kCoolingDelta = 20.0;

    explicit ModelF(ModelHost& host);

    bool readFpga(uint8_t reg, uint8_t& value) override;

    // The sensor voltage's 12-bit reading for a die temperature.
    static uint16_t readingForCelsius(double celsius);
    double dieCelsius() const;
};

std::unique_ptr<CameraModel> createModelG1467x(ModelHost& host);
std::unique_ptr<CameraModel> createModelF(ModelHost& host);

} // namespace sim
