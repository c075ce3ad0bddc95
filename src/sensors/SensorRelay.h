// The large-format models whose sensor words are relayed through FPGA
// registers 0x20-0x31: the FPGA shifts the staged word out to the chip when
// bit 0 of 0x30 pulses. CSensorModelR sends a 10-bit address with a 22-bit
// value; CSensorModelQ and CSensorModelT send a command byte and a 56-bit word
// (CSensorModelT accepts only commands 11 and 13). Their frames are read
// from camera memory, so the window goes to the FPGA with the sensor.
#pragma once

#include "sensors/SensorModel.h"

class CSensorRelay : public CSensorModel {
public:
    using CSensorModel::CSensorModel;

    int32_t WriteRegister(uint32_t address, uint32_t value) override; // 75

protected:
    bool ProgramExposure(uint32_t lines) override;
    bool ProgramGain(int32_t value) override;
    bool ProgramWindow(int32_t x, int32_t width, int32_t y, int32_t height, int32_t mode) override;
    // Stages `count` bytes in 0x20.., then hands them to the chip; 0 when any
    // register exchange of that failed.
    int32_t Relay(const uint8_t* bytes, int count, uint8_t lengthCode);
    // Addresses of the exposure and gain words.
    virtual uint32_t ExposureAddress() const = 0;
    virtual uint32_t GainAddress() const = 0;
};

class CSensorModelR : public CSensorRelay {
public:
    CSensorModelR(CControllerBase* controller, uint8_t deviceAddress)
        : CSensorRelay(controller, deviceAddress, sensors::SensorClass::ModelR) {}
    int32_t WriteRegister(uint32_t address, uint32_t value) override; // 75

protected:
    uint32_t ExposureAddress() const override;
    uint32_t GainAddress() const override;
};

// Command-byte relay: the top byte of the address is the command.
class CSensorRelayCommand : public CSensorRelay {
public:
    using CSensorRelay::CSensorRelay;
    int32_t WriteRegister(uint32_t address, uint32_t value) override; // 75

protected:
    virtual bool AcceptsCommand(uint8_t) const { return true; }
    uint32_t ExposureAddress() const override;
    uint32_t GainAddress() const override;
};

class CSensorModelQ : public CSensorRelayCommand {
public:
    CSensorModelQ(CControllerBase* controller, uint8_t deviceAddress)
        : CSensorRelayCommand(controller, deviceAddress, sensors::SensorClass::ModelQ) {}
};

class CSensorModelT : public CSensorRelayCommand {
public:
    CSensorModelT(CControllerBase* controller, uint8_t deviceAddress)
        : CSensorRelayCommand(controller, deviceAddress, sensors::SensorClass::ModelT) {}

protected:
    bool AcceptsCommand(uint8_t command) const override { return command == 11 || command == 13; }
};
