// CSensorModelL: the 4096 x 4096 camera (product 0x32D0) on the FPGA design of
// the 7700QZ camera, whose operations it shares. It reads out either the full
// 4096 lines or 2048 x 2048, sets gain in coarse steps through the sensor's
// parameters, and ties its gain-mode switch to the readout size: a 4096-line
// window locks the switch.
#pragma once

#include "sensors/ModelTable.h"
#include "sensors/Sensor7700QZ.h"

class CSensorModelL : public CSensor7700QZ {
public:
    // The two readout sizes: the full sensor, or 2048 x 2048.
    static constexpr int32_t kFullSize = 4096;
    static constexpr int32_t kHalfSize = 2048;

    CSensorModelL(CControllerBase* controller, uint8_t deviceAddress);

    int32_t IsCameraReady() override;                                                              // 4
    int32_t Initialize() override;                                                                 // 5
    int32_t SetWindow(int32_t x, int32_t width, int32_t y, int32_t height, int32_t mode) override; // 8
    int32_t SetExposure(uint32_t lines) override;                                                  // 16
    int32_t SetGain(int32_t value) override;                                                       // 18
    int32_t SetBlackLevel(int32_t value) override;                                                 // 48
    int32_t GetBlackLevel(int32_t* value) override;                                                // 49
    int32_t SetGainStep(int32_t index) override;                                                   // 58
    int32_t ReadGainStep(int32_t* index) override;                                                 // 59
    int32_t GetGainStepLabel(int32_t index, char* text, uint32_t size) override;                   // 60
    int32_t SetVerticalFlip(int32_t on) override;                                                  // 66
    int32_t SetHorizontalFlip(int32_t on) override;                                                // 68
    // The readout-mode correction is the 7700QZ's alone: this camera answers
    // as a model without it.
    int32_t SetReadoutMode(uint32_t mode) override;                                                // 91
    int32_t GetReadoutMode(uint32_t* mode) override;                                               // 92
    uint32_t GetModeSwitch() override;                                                             // 125
    int32_t SetModeSwitch(uint32_t on) override;                                                   // 126
    int32_t IsModeLockSupported() override;                                                        // 127
    uint32_t GetModeLock() override;                                                               // 128
    int32_t SetModeLock(uint32_t on) override;                                                     // 129
    int32_t IsColorSensor(int32_t argument) override;                                              // 132

protected:
    double TemperatureFromRaw(uint32_t raw) const override { return raw * 0.5031 - 295.64; }
    // This sensor needs no wait after a mode change and keeps a fixed nibble.
    bool AwaitSensorRunning(uint8_t* highNibble) override;

private:
    // Writes and reads back, up to 100 times, 100 ms apart.
    bool WriteVerifiedSlow(uint8_t reg, uint8_t value);

    const sensors::ModelRow& row_;
    uint32_t modeLock_ = 0;
};
