#include "sensors/SensorLaterFamilies.h"

int32_t CSensorVODU9701::EnableOutput()
{
    // Bit 1 of FPGA register 0xA4 lets the camera send frames.
    constexpr uint8_t kRegOutput = 0xA4;
    uint8_t value = 0;
    if (!ReadFpga(kRegOutput, &value))
        return 0;
    return WriteFpga(kRegOutput, static_cast<uint8_t>(value | 0x02));
}
