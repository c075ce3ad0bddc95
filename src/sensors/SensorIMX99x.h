// The IMX99x cameras (IMX990, IMX991, IMX992): monochrome chips on bus
// address 0x48 whose exposure is a shutter line (SHS) counted back from the
// frame end (VMAX), with the frame stretched when the exposure does not fit.
// Each camera comes in two variants: the first mounts the chip rotated
// (orientation 4), the second upright (orientation 1) with a cooler in FPGA
// register 0x97. In external-trigger mode the FPGA times the exposure and
// the frame itself, so every exposure change is also written there.
#pragma once

#include "sensors/SensorModel.h"

class CSensorIMX99x : public CSensorModel {
public:
    // Constants of one chip that the model table has no column for; the
    // table holds the rest (line length, limits and defaults).
    struct Chip {
        sensors::SensorClass sensorClass;
        int32_t firstCode;          // variant code of the rotated variant
        int32_t frameWord;          // frame length at power-up
        uint32_t vmaxFull;          // frame length base of a full window
        uint32_t vmaxBinned;        // and of the binned readout (mode 1)
        double realMin, realDefault; // seconds
        uint32_t triggerMargin;     // lines the FPGA adds to exposure + height
    };
    static constexpr uint32_t kLineLength = 972;   // HMAX of every window
    static constexpr uint32_t kShutterMargin = 15; // SHS never goes below

    CSensorIMX99x(CControllerBase* controller, uint8_t deviceAddress, sensors::SensorClass sensorClass);

    int32_t SetVariantCode(int32_t code) override;                                                 // 1
    int32_t IsCameraReady() override;                                                              // 4
    int32_t Initialize() override;                                                                 // 5
    int32_t SetWindow(int32_t x, int32_t width, int32_t y, int32_t height, int32_t mode) override; // 8
    int32_t SetTriggerMode(uint32_t on) override;                                                  // 10
    int32_t SetBitDepth(int32_t wide) override;                                                    // 15
    int32_t SetExposure(uint32_t lines) override;                                                  // 16
    int32_t SetExposureTime(int32_t tenthsMs) override;                                            // 61
    int32_t IsCoolerSupported() override;                                                          // 93
    int32_t GetCooler(int32_t* on) override;                                                       // 94
    int32_t SetCooler(int32_t on) override;                                                        // 95
    int32_t IsTemperatureSupported() override;                                                     // 96
    int32_t GetTemperature(double* celsius) override;                                              // 97
    int32_t SetRealExposure(double seconds) override;                                              // 118

    // Celsius of the chip's temperature bytes: signed 12 bits in 1/8 degree.
    static double TemperatureFromBytes(uint8_t high, uint8_t low);
    // Frame length a window of this mode and height programs.
    uint32_t FrameLengthFor(int32_t mode, int32_t height) const;
    double FramePeriodMs() const { return framePeriodMs_; }
    const Chip& ChipConstants() const { return chip_; }

protected:
    bool ProgramGain(int32_t value) override;
    bool ProgramFlip(bool vertical, int32_t on) override;
    int32_t StoredWindowScale() const override { return info_.windowMode == 1 ? 2 : 1; }
    // The chip's trigger-mode register sequence; false when a write fails.
    virtual bool RunTriggerSequence(bool external);
    // After the sequence into external trigger on FPGA versions above 272.
    virtual void RestartForTrigger();
    // The FPGA's trigger timing for the current exposure and window.
    bool ProgramTriggerTiming(uint32_t state);
    // A checked write followed by the pause an exposure write needs.
    bool WritePaced(uint32_t address, uint32_t value, uint32_t pauseMs);
    bool WriteSequence(const uint32_t (*writes)[2], size_t count, uint32_t pauseMs);
    // An exposure time in nanoseconds as lines with the window's line time.
    bool ApplyNanoseconds(uint64_t ns);

    const Chip& chip_;
    double framePeriodMs_ = 0;
};

// IMX990/IMX991: the chip reset through FPGA register 0x59, whose bit 2 the
// option word selects on older FPGAs.
class CSensorIMX99xResettable : public CSensorIMX99x {
public:
    using CSensorIMX99x::CSensorIMX99x;
    int32_t SetOptionWord(uint64_t value) override;  // 12
    int32_t ResetSensorChip() override;              // 13
    int32_t IsChipResetSupported() override;         // 14
};

class CSensorIMX990 : public CSensorIMX99xResettable {
public:
    CSensorIMX990(CControllerBase* controller, uint8_t deviceAddress)
        : CSensorIMX99xResettable(controller, deviceAddress, sensors::SensorClass::IMX990) {}
};

class CSensorIMX991 : public CSensorIMX99xResettable {
public:
    CSensorIMX991(CControllerBase* controller, uint8_t deviceAddress)
        : CSensorIMX99xResettable(controller, deviceAddress, sensors::SensorClass::IMX991) {}
    int32_t SupportsWideModes(int32_t argument) override; // 131

protected:
    void RestartForTrigger() override;
};

class CSensorIMX992 : public CSensorIMX99x {
public:
    CSensorIMX992(CControllerBase* controller, uint8_t deviceAddress)
        : CSensorIMX99x(controller, deviceAddress, sensors::SensorClass::IMX992) {}

protected:
    bool RunTriggerSequence(bool external) override;
};
