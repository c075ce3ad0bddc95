// The MT9 family: CMOS chips with 16-bit registers on the two-wire bus,
// four colour gains and flips in a read-mode register. CSensorMT9P001 uses
// 8-bit register addresses and a register map of its own; CSensorMT9J001 has
// pixel-clock modes; CSensorMT9F002 can be restarted.
#pragma once

#include "sensors/SensorModel.h"

class CSensorMT9 : public CSensorModel {
public:
    // Register numbers of one chip.
    struct Registers {
        uint16_t red, green1, green2, blue;  // colour gains
        uint16_t gain, exposure;
        uint16_t readMode;                   // flips
        uint16_t verticalFlipBit, horizontalFlipBit;
        uint16_t rowStart, columnStart, rowEnd, columnEnd;
        bool sizeRegisters;                  // rowEnd/columnEnd hold size - 1
        bool packedColorGain;                // (value & 0x7F) | 0x1100
    };

    CSensorMT9(CControllerBase* controller, uint8_t deviceAddress, sensors::SensorClass sensorClass);

    int32_t SetRedGain(int32_t value) override;                              // 20
    int32_t GetRedGain(int32_t* value) override;                             // 21
    int32_t SetGreen1Gain(int32_t value) override;                           // 22
    int32_t GetGreen1Gain(int32_t* value) override;                          // 23
    int32_t SetGreen2Gain(int32_t value) override;                           // 24
    int32_t GetGreen2Gain(int32_t* value) override;                          // 25
    int32_t SetBlueGain(int32_t value) override;                             // 26
    int32_t GetBlueGain(int32_t* value) override;                            // 27
    int32_t WriteRegisterChecked(uint32_t address, uint32_t value) override; // 77
    int32_t ReadRegisterChecked(uint32_t address, uint32_t* value) override; // 78

protected:
    bool ProgramExposure(uint32_t lines) override;
    bool ProgramGain(int32_t value) override;
    bool ProgramFlip(bool vertical, int32_t on) override;
    bool ProgramWindow(int32_t x, int32_t width, int32_t y, int32_t height, int32_t mode) override;
    // Row start as programmed for a window row (the flip moves it).
    virtual uint32_t RowStartFor(int32_t y) const { return static_cast<uint32_t>(y); }

    int32_t SetColorGain(int index, uint16_t reg, int32_t value);
    bool SetBits(uint16_t reg, uint16_t bits, bool on);

    const Registers& regs_;
};

class CSensorMT9F001 : public CSensorMT9 {
public:
    CSensorMT9F001(CControllerBase* controller, uint8_t deviceAddress)
        : CSensorMT9(controller, deviceAddress, sensors::SensorClass::MT9F001) {}
};

class CSensorMT9F002 : public CSensorMT9 {
public:
    CSensorMT9F002(CControllerBase* controller, uint8_t deviceAddress)
        : CSensorMT9(controller, deviceAddress, sensors::SensorClass::MT9F002) {}
    void RestartSensor() override; // 89
};

class CSensorMT9P001 : public CSensorMT9 {
public:
    CSensorMT9P001(CControllerBase* controller, uint8_t deviceAddress)
        : CSensorMT9(controller, deviceAddress, sensors::SensorClass::MT9P001) {}
    int32_t GetPixelClockMode(int32_t* mode) override; // 85

protected:
    bool ProgramFlip(bool vertical, int32_t on) override;
    bool ProgramTrigger(uint32_t on) override;
    uint32_t RowStartFor(int32_t y) const override;
};

class CSensorMT9J001 : public CSensorMT9 {
public:
    CSensorMT9J001(CControllerBase* controller, uint8_t deviceAddress)
        : CSensorMT9(controller, deviceAddress, sensors::SensorClass::MT9J001) {}
    int32_t IsCameraReady() override;                  // 4
    int32_t SetPixelClockMode(int32_t mode) override;  // 84
    int32_t GetPixelClockMode(int32_t* mode) override; // 85
};
