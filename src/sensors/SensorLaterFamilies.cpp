#include "sensors/SensorLaterFamilies.h"

CSensorIMX99x::CSensorIMX99x(CControllerBase* controller, uint8_t deviceAddress, sensors::SensorClass sensorClass,
                             int32_t firstCode)
    : CSensorIMX(controller, deviceAddress, sensorClass), firstCode_(firstCode)
{
}

int32_t CSensorIMX99x::SetVariantCode(int32_t code)
{
    if (code != firstCode_ && code != firstCode_ + 1)
        return 1;
    variantCode_ = code;
    info_.orientation = code == firstCode_ ? 4 : 1;
    return 1;
}

int32_t CSensorIMX991::SupportsWideModes(int32_t)
{
    return (FpgaVersion() & 0x4000) != 0 ? 0 : 1;
}

int32_t CSensorVODU9701::EnableOutput()
{
    // Bit 1 of FPGA register 0xA4 lets the camera send frames.
    constexpr uint8_t kRegOutput = 0xA4;
    uint8_t value = 0;
    if (!ReadFpga(kRegOutput, &value))
        return 0;
    return WriteFpga(kRegOutput, static_cast<uint8_t>(value | 0x02));
}
