// Models whose full behaviour lives with their own family sources: the IMX99x
// group, CSensorModelL and CSensorVODU9701. Here they are table rows with
// the shared behaviour of their path, so that every camera opens.
#pragma once

#include "sensors/SensorIMX.h"

// The IMX99x group accepts only its own two variant codes; the first of each
// pair mounts the sensor rotated (orientation 4), the second upright (1).
class CSensorIMX99x : public CSensorIMX {
public:
    CSensorIMX99x(CControllerBase* controller, uint8_t deviceAddress, sensors::SensorClass sensorClass,
                  int32_t firstCode);
    int32_t SetVariantCode(int32_t code) override; // 1

private:
    int32_t firstCode_;
};

class CSensorIMX990 : public CSensorIMX99x {
public:
    CSensorIMX990(CControllerBase* controller, uint8_t deviceAddress)
        : CSensorIMX99x(controller, deviceAddress, sensors::SensorClass::IMX990, 109) {}
};
class CSensorIMX991 : public CSensorIMX99x {
public:
    CSensorIMX991(CControllerBase* controller, uint8_t deviceAddress)
        : CSensorIMX99x(controller, deviceAddress, sensors::SensorClass::IMX991, 111) {}
    int32_t SupportsWideModes(int32_t argument) override; // 131
};
class CSensorIMX992 : public CSensorIMX99x {
public:
    CSensorIMX992(CControllerBase* controller, uint8_t deviceAddress)
        : CSensorIMX99x(controller, deviceAddress, sensors::SensorClass::IMX992, 129) {}
};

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
