// CSensorVODU9701: the 1280 x 1024 monochrome camera (product 0x32C0) with a
// sensor on bus address 0x48. Free-running, the sensor times the exposure as
// a shutter counted back from its frame length; in trigger mode the FPGA
// times it. Frame length and line length live in both sensor and FPGA and
// every change keeps the two in step. It has a short exposure mode of a fixed
// 120 pixel clocks, during which exposure changes are refused.
#pragma once

#include "sensors/SensorModel.h"

class CSensorVODU9701 : public CSensorModel {
public:
    static constexpr uint32_t kFrameLengthMin = 2;
    static constexpr uint32_t kFrameLengthMax = 0x0FFFFFFF;
    static constexpr uint32_t kTriggerLineLength = 1375;

    CSensorVODU9701(CControllerBase* controller, uint8_t deviceAddress);

    int32_t IsCameraReady() override;                                                              // 4
    int32_t Initialize() override;                                                                 // 5
    int32_t EnableOutput() override;                                                               // 7
    int32_t SetWindow(int32_t x, int32_t width, int32_t y, int32_t height, int32_t mode) override; // 8
    int32_t SetTriggerMode(uint32_t on) override;                                                  // 10
    int32_t SetExposure(uint32_t lines) override;                                                  // 16
    int32_t SetGain(int32_t value) override;                                                       // 18
    int32_t SetBlackLevel(int32_t value) override;                                                 // 48
    int32_t GetBlackLevel(int32_t* value) override;                                                // 49
    int32_t SetExposureTime(int32_t tenthsMs) override;                                            // 61
    int32_t SetVerticalFlip(int32_t on) override;                                                  // 66
    int32_t SetHorizontalFlip(int32_t on) override;                                                // 68
    int32_t IsTemperatureSupported() override;                                                     // 96
    int32_t GetTemperature(double* celsius) override;                                              // 97
    int32_t GetRealExposure(double* seconds) override;                                             // 117
    int32_t SetRealExposure(double seconds) override;                                              // 118
    int32_t IsDualRangeSupported() override;                                                       // 119
    int32_t DetectDualRange(int32_t* on) override;                                                 // 120
    int32_t SetDualRange(int32_t on) override;                                                     // 121
    uint32_t GetModeSwitch() override;                                                             // 125
    int32_t SetModeSwitch(uint32_t on) override;                                                   // 126

    uint32_t WindowFrameLength() const { return windowFrameLength_; }
    uint32_t CurrentFrameLength() const { return frameLength_; }

    bool SetSensorFrameLength(uint32_t lines);
    bool SetFpgaFrameLength(uint32_t lines);
    bool SetFpgaLineLength(uint32_t pixelClocks);
    uint32_t ReadSensorFrameLength();
    uint32_t ReadSensorLineLength();
    uint32_t ReadFpgaFrameLength();
    uint32_t ReadFpgaLineLength();

private:
    // The FPGA's exposure, line and frame length for trigger mode.
    void ProgramTriggerExposure();
    bool ApplyNanoseconds(uint64_t ns);
    // Runs body with the sensor's black-level latch (register 2 bit 6) set.
    template <typename Body>
    bool WithBlackLevelLatch(Body body);
    bool ReadBytes(uint32_t first, int count, bool sensor, uint32_t* value);

    uint32_t windowFrameLength_ = 1082;
    uint32_t frameLength_ = 1054;
    uint32_t triggerOn_ = 0;
};
