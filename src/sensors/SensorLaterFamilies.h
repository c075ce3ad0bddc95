// Models whose full behaviour lives with their own family sources:
// CSensorModelL and CSensorVODU9701. Here they are table rows with the shared
// behaviour of their path, so that every camera opens.
#pragma once

#include "sensors/SensorIMX99x.h"

class CSensorModelL : public CSensorModel {
public:
    CSensorModelL(CControllerBase* controller, uint8_t deviceAddress)
        : CSensorModel(controller, deviceAddress, sensors::SensorClass::ModelL) {}
};

class CSensorVODU9701 : public CSensorModel {
public:
    CSensorVODU9701(CControllerBase* controller, uint8_t deviceAddress)
        : CSensorModel(controller, deviceAddress, sensors::SensorClass::VODU9701) {}
    int32_t EnableOutput() override; // 7
};
