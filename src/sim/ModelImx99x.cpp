#include "sim/ModelImx99x.h"

#include <cmath>

namespace sim {

namespace {

constexpr uint8_t kFpgaVersionLow = 0x10;
constexpr uint8_t kFpgaVersionHigh = 0x11;
// A camera on the desk: 25 degrees.
constexpr double kRoomCelsius = 25.0;
constexpr uint8_t kFpgaTriggerRun = 0x58;
constexpr uint8_t kTriggerRunning = 2;

} // namespace

ModelImx99x::ModelImx99x(ModelHost& host) : ModelImx(host) { setTemperature(kRoomCelsius); }

void ModelImx99x::setTemperature(double celsius)
{
    const long eighths = std::lround(celsius * 8.0);
    setTemperatureBits(static_cast<uint16_t>(eighths & 0x0FFF));
}

void ModelImx99x::setFpgaVersion(uint16_t version)
{
    setFpga(kFpgaVersionLow, static_cast<uint8_t>(version));
    setFpga(kFpgaVersionHigh, static_cast<uint8_t>(version >> 8));
}

bool ModelImx99x::i2cWrite(uint8_t address, const uint8_t* data, uint32_t length)
{
    const bool wasLatched = (chipRegister(kTemperatureLatch) & 1) != 0;
    if (!ModelImx::i2cWrite(address, data, length))
        return false;
    if ((address & 0xFE) == kBusAddress) {
        for (uint32_t i = 2; i < length; ++i)
            chipLog_.push_back({static_cast<uint16_t>((data[0] << 8 | data[1]) + i - 2), data[i]});
    }
    const bool latched = (chipRegister(kTemperatureLatch) & 1) != 0;
    if (latched && !wasLatched) {
        // The sensor samples once per latch; the reading stays until the next.
        setChipRegister(kTemperatureLow, static_cast<uint8_t>(temperatureBits_));
        setChipRegister(kTemperatureHigh, static_cast<uint8_t>(temperatureBits_ >> 8));
        ++latches_;
    }
    return true;
}

bool ModelImx99x::triggerMode() const { return fpga(kFpgaTriggerRun) == kTriggerRunning || ModelImx::triggerMode(); }

std::unique_ptr<CameraModel> createModelImx99x(ModelHost& host) { return std::make_unique<ModelImx99x>(host); }

} // namespace sim
