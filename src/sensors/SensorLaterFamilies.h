// CSensorVODU9701 as a table row with the shared behaviour of its path, so
// that the camera opens.
#pragma once

#include "sensors/SensorIMX99x.h"
#include "sensors/SensorModelL.h"

class CSensorVODU9701 : public CSensorModel {
public:
    CSensorVODU9701(CControllerBase* controller, uint8_t deviceAddress)
        : CSensorModel(controller, deviceAddress, sensors::SensorClass::VODU9701) {}
    int32_t EnableOutput() override; // 7
};
