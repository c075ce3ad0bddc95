#include "sim/ModelL.h"

#include <cmath>

namespace sim {

namespace {

// The sensor's temperature word: celsius = raw x 0.5031 - 295.64. A camera
// on the desk reads about 25 degrees.
constexpr double kRoomCelsius = 25.0;
constexpr double kDegreesPerStep = 0.5031;
constexpr double kZeroOffset = 295.64;

} // namespace

ModelL::ModelL(ModelHost& host)
    : Model31E0(host),
      temperatureRaw_(static_cast<uint16_t>(std::lround((kRoomCelsius + kZeroOffset) / kDegreesPerStep)))
{
    setFpga(kRegReady, 1);
}

bool ModelL::readFpga(uint8_t reg, uint8_t& value)
{
    if (!Model31E0::readFpga(reg, value))
        return false;
    if (reg == kRegTemperatureLow)
        value = static_cast<uint8_t>(temperatureRaw_);
    else if (reg == kRegTemperatureHigh)
        value = static_cast<uint8_t>(temperatureRaw_ >> 8);
    return true;
}

std::unique_ptr<CameraModel> createModelL(ModelHost& host) { return std::make_unique<ModelL>(host); }

} // namespace sim
