// CSensorModelE: a CMOS chip with 16-bit registers; the gain is an index into
// the chip's table of gain codes.
#pragma once

#include "sensors/SensorModel.h"

class CSensorModelE : public CSensorModel {
public:
    CSensorModelE(CControllerBase* controller, uint8_t deviceAddress)
        : CSensorModel(controller, deviceAddress, sensors::SensorClass::ModelE) {}

    // The chip's code of a gain index 0-11.
    static uint16_t GainCode(int32_t index);

protected:
    bool ProgramExposure(uint32_t lines) override;
    bool ProgramGain(int32_t value) override;
    bool ProgramFlip(bool vertical, int32_t on) override;
};
