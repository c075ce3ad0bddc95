#include "sim/ModelVodu.h"

#include <cmath>

namespace sim {

namespace {

// celsius = raw x 0.3213 - 287.09; a camera on the desk reads about 25.
constexpr double kRoomCelsius = 25.0;
constexpr double kDegreesPerStep = 0.3213;
constexpr double kZeroOffset = 287.09;
// The sensor's frame and line length at power-up.
constexpr uint32_t kPowerUpFrameLength = 1054;
constexpr uint32_t kPowerUpLineLength = 1344;

} // namespace

ModelVodu::ModelVodu(ModelHost& host) : ModelImx(host)
{
    setFpga(kFpgaStatus, kStatusReady);
    for (int i = 0; i < 4; ++i)
        setChipRegister(static_cast<uint16_t>(5 + i), static_cast<uint8_t>(kPowerUpFrameLength >> (8 * i)));
    setChipRegister(9, static_cast<uint8_t>(kPowerUpLineLength));
    setChipRegister(10, static_cast<uint8_t>(kPowerUpLineLength >> 8));
    for (uint16_t reg : {0x5A, 0x5B, 0x5C})
        setChipRegister(reg, 0xFF);
    setTemperatureRaw(static_cast<uint16_t>(std::lround((kRoomCelsius + kZeroOffset) / kDegreesPerStep)));
}

void ModelVodu::setTemperatureRaw(uint16_t raw)
{
    setChipRegister(kTemperatureLow, static_cast<uint8_t>(raw));
    setChipRegister(kTemperatureLow + 1, static_cast<uint8_t>(raw >> 8));
}

uint32_t ModelVodu::sensorFrameLength() const { return chipValue(5, 4) & 0x0FFFFFFF; }

uint32_t ModelVodu::fpgaFrameLength() const
{
    return (fpga(0x50) | fpga(0x51) << 8 | fpga(0x52) << 16 | (fpga(0x53) & 0x0F) << 24);
}

std::unique_ptr<CameraModel> createModelVodu(ModelHost& host) { return std::make_unique<ModelVodu>(host); }

} // namespace sim
