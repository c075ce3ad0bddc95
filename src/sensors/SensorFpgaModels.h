// Models whose sensor is run by the FPGA alone: the line-scan cameras
// (CSensorModelJ/N/C/H), the small NIR cameras (CSensorModelA/B,
// CSensorG1467x) and the frame-rate-only camera CSensorModelP. Exposure and
// gain are FPGA registers; WriteRegister/ReadRegister reach the FPGA.
#pragma once

#include "sensors/SensorModel.h"

// Exposure and gain as FPGA registers, the exposure low byte first.
class CSensorFpgaModel : public CSensorModel {
public:
    struct Registers {
        uint8_t exposure;      // first of exposureBytes registers
        uint8_t exposureBytes;
        uint8_t gain;
        uint8_t trigger;       // 0: none
    };
    CSensorFpgaModel(CControllerBase* controller, uint8_t deviceAddress, sensors::SensorClass sensorClass,
                     const Registers& regs);

protected:
    bool ProgramExposure(uint32_t lines) override;
    bool ProgramGain(int32_t value) override;
    bool ProgramTrigger(uint32_t on) override;

    const Registers& regs_;
};

class CSensorLineScan : public CSensorFpgaModel {
public:
    CSensorLineScan(CControllerBase* controller, uint8_t deviceAddress, sensors::SensorClass sensorClass);
};

#define KYMLOR_LINE_CLASS(Name)                                                                           \
    class CSensor##Name : public CSensorLineScan {                                                        \
    public:                                                                                               \
        CSensor##Name(CControllerBase* controller, uint8_t deviceAddress)                                 \
            : CSensorLineScan(controller, deviceAddress, sensors::SensorClass::Name) {}                   \
    };
KYMLOR_LINE_CLASS(ModelJ)
KYMLOR_LINE_CLASS(ModelN)
KYMLOR_LINE_CLASS(ModelC)
KYMLOR_LINE_CLASS(ModelH)
#undef KYMLOR_LINE_CLASS

class CSensorNir : public CSensorFpgaModel {
public:
    CSensorNir(CControllerBase* controller, uint8_t deviceAddress, sensors::SensorClass sensorClass);
};

class CSensorModelA : public CSensorNir {
public:
    CSensorModelA(CControllerBase* controller, uint8_t deviceAddress)
        : CSensorNir(controller, deviceAddress, sensors::SensorClass::ModelA) {}
};
class CSensorModelB : public CSensorNir {
public:
    CSensorModelB(CControllerBase* controller, uint8_t deviceAddress)
        : CSensorNir(controller, deviceAddress, sensors::SensorClass::ModelB) {}
};

// The thermo-electrically cooled NIR camera: the cooler set point is a
// thermistor code in FPGA registers 0x50/0x53 behind a small command
// handshake (0x52, 0x54). Every cooler operation first asks the cooler for
// its thermistor reading: a camera whose cooler is missing or silent has no
// cooler to offer.
class CSensorG1467x : public CSensorNir {
public:
    CSensorG1467x(CControllerBase* controller, uint8_t deviceAddress)
        : CSensorNir(controller, deviceAddress, sensors::SensorClass::G1467x) {}

    int32_t IsCoolerSupported() override;                  // 93
    // The cooler regulates whenever it answers: on, and it cannot be
    // switched off.
    int32_t GetCooler(int32_t* on) override;               // 94
    int32_t SetCooler(int32_t on) override;                // 95
    int32_t IsTemperatureSupported() override;             // 96
    int32_t GetTemperature(double* celsius) override;      // 97
    int32_t IsCoolerTargetSupported() override;            // 108
    int32_t GetCoolerTarget(int32_t* celsius) override;    // 111
    int32_t SetCoolerTarget(int32_t celsius) override;     // 112

    // Thermistor code of a temperature and back.
    static uint32_t CodeForCelsius(double celsius);
    static double CelsiusForCode(uint32_t code);
    int32_t StoredTarget() const { return target_; }

private:
    bool ReadCode(uint8_t command, uint32_t* code);
    int32_t target_ = 0;
};

class CSensorModelP : public CSensorModel {
public:
    CSensorModelP(CControllerBase* controller, uint8_t deviceAddress)
        : CSensorModel(controller, deviceAddress, sensors::SensorClass::ModelP) {}
    int32_t Initialize() override;                                                              // 5
    int32_t SetWindow(int32_t x, int32_t width, int32_t y, int32_t height, int32_t mode) override; // 8
    int32_t GetWindow(int32_t* x, int32_t* width, int32_t* y, int32_t* height, int32_t* mode) override; // 9
    int32_t SetFrameRate(int32_t mode, int32_t* rate) override;                                 // 74
};
