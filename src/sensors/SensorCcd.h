// CCD models driven through the timing generator: CSensorICX274, written
// straight through and read back from the generator. The KAI family
// (CSensorModelM/G/K) has its own source.
#pragma once

#include "sensors/SensorKAI.h"
#include "sensors/SensorModel.h"

class CSensorICX274 : public CSensorModel {
public:
    CSensorICX274(CControllerBase* controller, uint8_t deviceAddress)
        : CSensorModel(controller, deviceAddress, sensors::SensorClass::ICX274) {}

protected:
    bool ProgramExposure(uint32_t lines) override;
    bool ProgramGain(int32_t value) override;
    bool ProgramFlip(bool vertical, int32_t on) override;
    bool ProgramTrigger(uint32_t on) override;
};
