// CSensor7700QZ: the monochrome 2048 x 2048 camera (product 0x31E0) whose
// image sensor is run entirely by the camera's FPGA. Every setting is an FPGA
// register; timing values are staged in 0xE0-0xEC and take effect with the
// apply command, read-backs come from the latched status bank 0x60-0x7F.
#pragma once

#include <atomic>
#include <cstdint>

#include "sensors/SensorBase.h"

class CSensor7700QZ : public CSensorCommon {
public:
    static constexpr int32_t kVariantCode = 103;
    static constexpr int32_t kFullSize = 2048;
    // Line lengths (pixel clocks) of readout mode 0 and of the correcting modes.
    static constexpr uint32_t kLineLengthPlain = 560;
    static constexpr uint32_t kLineLengthCorrected = 1280;
    // FPGA register values of the two sensor modes.
    static constexpr uint8_t kSensorModeCode0 = 0x4F;
    static constexpr uint8_t kSensorModeCode1 = 0x5F;

    CSensor7700QZ(CControllerBase* controller, uint8_t deviceAddress);
    ~CSensor7700QZ() override;

    int32_t IsCameraReady() override;                                        // 4
    int32_t Initialize() override;                                           // 5
    int32_t SetWindow(int32_t x, int32_t width, int32_t y, int32_t height, int32_t mode) override; // 8
    int32_t SetTriggerMode(uint32_t on) override;                            // 10
    int32_t GetTriggerMode(uint32_t* on) override;                           // 11
    int32_t SetExposure(uint32_t lines) override;                            // 16
    int32_t GetExposure(uint32_t* lines) override;                           // 17
    int32_t SetGain(int32_t value) override;                                 // 18
    int32_t SetExposureTime(int32_t tenthsMs) override;                      // 61
    int32_t SetVerticalFlip(int32_t on) override;                            // 66
    int32_t SetHorizontalFlip(int32_t on) override;                          // 68
    int32_t SetFrameRate(int32_t mode, int32_t* rate) override;              // 74
    int32_t SetReadoutMode(uint32_t mode) override;                          // 91
    int32_t GetReadoutMode(uint32_t* mode) override;                         // 92
    int32_t IsTemperatureSupported() override;                               // 96
    int32_t GetTemperature(double* celsius) override;                        // 97
    int32_t IsSensorModeSupported() override;                                // 105
    int32_t GetSensorMode(int32_t* mode) override;                           // 106
    int32_t SetSensorMode(int32_t mode) override;                            // 107
    int32_t SetRealExposure(double seconds) override;                        // 118
    int32_t HasHardwareInfo(int32_t useGiven, uint32_t serial) override;     // 122
    int32_t GetHardwareInfo(uint32_t* serial, uint16_t* revision, uint8_t* byte1, uint8_t* byte2) override; // 123
    int32_t IsModeSwitchSupported() override;                                // 124
    uint32_t GetModeSwitch() override;                                       // 125
    int32_t SetModeSwitch(uint32_t on) override;                             // 126
    int32_t IsColorSensor(int32_t argument) override;                        // 132

    // Pixel clocks per line as last read from the camera (0 before).
    uint32_t LineLength() const { return lineLength_; }
    // The second FPGA version word (0x13 high, 0x12 low); 0 until read.
    uint16_t SecondVersion() const { return secondVersion_.load(); }

protected:
    // Celsius of the raw temperature word.
    virtual double TemperatureFromRaw(uint32_t raw) const { return raw * 0.2384 - 300.91; }
    // Waits until the sensor runs after a mode change and answers the high
    // nibble of its parameter 1 that the mode's parameters keep.
    virtual bool AwaitSensorRunning(uint8_t* highNibble);
    // Time in microseconds to lines with the last line length, then SetExposure.
    bool ApplyExposureMicroseconds(uint64_t microseconds);

    // The FPGA's banks (refusing registers outside the bank): fetched sensor
    // parameters (0x40-0x5F, after the fetch command), latched status
    // (0x60-0x7F, after the latch command), and sensor parameters
    // (0xC0-0xDF, handed on with the send command, whose result counts).
    bool FetchRead(uint8_t reg, uint8_t* value);
    bool StatusRead(uint8_t reg, uint8_t* value);
    bool ParameterWrite(uint8_t reg, uint8_t value);
    // Stages the exposure in 0xE2-0xE5 (low byte first, pauseMs after each)
    // and applies it; keeps it when the apply command was taken.
    int32_t StageExposure(uint32_t lines, uint32_t pauseMs);

    uint32_t lineLength_ = 0;

private:
    // Reads and keeps the second version word if it has not been read yet.
    uint16_t EnsureSecondVersion();
    std::atomic<uint16_t> secondVersion_{0};
    std::atomic<bool> secondVersionRead_{false};
};
