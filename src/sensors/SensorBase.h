// CSensorBase: the sensor driver interface the camera core drives every camera
// model through, and the block of limits, defaults and current settings
// (SensorInfo) that each driver keeps. A driver reaches the camera only through
// the controller interface it is given; without one every hardware operation
// answers 0.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "sensors/SensorClock.h"

class CControllerBase;

// Limits, defaults and current values of one camera model. Copied out whole
// (344 bytes) by GetSensorInfo; the layout is fixed.
struct SensorInfo {
    struct ColorGain {
        int32_t min;
        int32_t max;
        int32_t current;
        int32_t def;
        int32_t supported;
    };

    int32_t fullWidth;
    int32_t fullHeight;
    int32_t defaultX;
    int32_t defaultY;
    int32_t defaultWidth;
    int32_t defaultHeight;
    int32_t canWindowH;     // 1: a window narrower than the full width is accepted
    int32_t canWindowV;     // 1: a window lower than the full height is accepted
    int32_t x;              // current window
    int32_t y;
    int32_t width;
    int32_t height;
    int32_t lineLength;     // pixel clocks per line
    int32_t frameLength;    // lines per frame, at most 0xFFFF
    int32_t windowMode;
    int32_t reserved15[2];
    int32_t gainMin;
    int32_t gainMax;
    int32_t gain;
    int32_t gainDefault;
    int32_t gainSupported;
    uint32_t exposureMin;   // exposure in lines
    uint32_t exposureMax;
    uint32_t exposure;
    uint32_t exposureDefault;
    int32_t exposureSupported;
    ColorGain colorGain[4]; // red, green-1, green-2, blue
    int32_t exposureTimeMin; // exposure in 0.1 ms
    int32_t exposureTimeMax;
    int32_t exposureTime;
    int32_t exposureTimeDefault;
    int32_t reserved51;
    int32_t blackLevelMin;
    int32_t blackLevelMax;
    int32_t blackLevel;
    int32_t blackLevelDefault;
    int32_t blackLevelSupported;
    int32_t gainStepMin;    // coarse analog gain index
    int32_t gainStepMax;
    int32_t gainStep;
    int32_t gainStepDefault;
    int32_t gainStepSupported;
    double realExposureMin; // exposure in seconds
    double realExposureMax;
    double realExposure;
    double realExposureDefault;
    int32_t realExposureSupported;
    int32_t padding66;      // keeps the next f64 aligned; always 0
    double reserved67;
    int32_t dualRange;      // short-exposure state
    int32_t reserved69;
    int32_t verticalFlip;
    int32_t verticalFlipDefault;
    int32_t verticalFlipSupported;
    int32_t horizontalFlip;
    int32_t horizontalFlipDefault;
    int32_t horizontalFlipSupported;
    int32_t bitDepth;       // transfer bit depth, 8 or 16
    int32_t pixelClockKHz;
    int32_t orientation;    // frame copy: 1 as read, 2 columns mirrored, 3 rows reversed, 4 both
    int32_t reserved79;
};

static_assert(sizeof(SensorInfo) == 344);
static_assert(offsetof(SensorInfo, canWindowH) == 24);
static_assert(offsetof(SensorInfo, x) == 32);
static_assert(offsetof(SensorInfo, lineLength) == 48);
static_assert(offsetof(SensorInfo, windowMode) == 56);
static_assert(offsetof(SensorInfo, gainMin) == 68);
static_assert(offsetof(SensorInfo, exposureMin) == 88);
static_assert(offsetof(SensorInfo, exposureSupported) == 104);
static_assert(offsetof(SensorInfo, colorGain) == 108);
static_assert(offsetof(SensorInfo, exposureTimeMin) == 188);
static_assert(offsetof(SensorInfo, blackLevelMin) == 208);
static_assert(offsetof(SensorInfo, gainStepMin) == 228);
static_assert(offsetof(SensorInfo, realExposureMin) == 248);
static_assert(offsetof(SensorInfo, realExposureSupported) == 280);
static_assert(offsetof(SensorInfo, reserved67) == 288);
static_assert(offsetof(SensorInfo, dualRange) == 296);
static_assert(offsetof(SensorInfo, verticalFlip) == 304);
static_assert(offsetof(SensorInfo, horizontalFlip) == 316);
static_assert(offsetof(SensorInfo, bitDepth) == 328);
static_assert(offsetof(SensorInfo, pixelClockKHz) == 332);
static_assert(offsetof(SensorInfo, orientation) == 336);

// Every operation answers a 32-bit result: 1 for success, 0 for failure or
// "not supported", unless its comment says otherwise. The base implements
// almost nothing; each camera model overrides what its camera supports.
namespace sensors {
struct ModelRow;
}

class CSensorBase {
public:
    // Trigger state written by the core when it arms a camera at start-up.
    static constexpr uint32_t kStartTriggerState = 0x10000;
    // The bounded wait on the FPGA latch-busy bit.
    static constexpr uint32_t kBusyWaitLimitMs = 3000;

    CSensorBase(CControllerBase* controller, uint8_t deviceAddress);
    CSensorBase(const CSensorBase&) = delete;
    CSensorBase& operator=(const CSensorBase&) = delete;

    // --- virtual operations, in their fixed slot order ---------------------
    virtual ~CSensorBase();                                                  // 0
    virtual int32_t SetVariantCode(int32_t code);                            // 1
    virtual int32_t SetTriggerState(uint32_t mode);                          // 2
    virtual uint32_t GetTriggerState();                                      // 3
    virtual int32_t IsCameraReady();                                         // 4
    virtual int32_t Initialize();                                            // 5
    virtual int32_t PrepareSerialLink();                                     // 6
    virtual int32_t EnableOutput();                                          // 7
    virtual int32_t SetWindow(int32_t x, int32_t width, int32_t y, int32_t height, int32_t mode); // 8
    virtual int32_t GetWindow(int32_t* x, int32_t* width, int32_t* y, int32_t* height, int32_t* mode); // 9
    virtual int32_t SetTriggerMode(uint32_t on);                             // 10
    virtual int32_t GetTriggerMode(uint32_t* on);                            // 11
    virtual int32_t SetOptionWord(uint64_t value);                           // 12
    virtual int32_t ResetSensorChip();                                       // 13
    virtual int32_t IsChipResetSupported();                                  // 14
    virtual int32_t SetBitDepth(int32_t wide);                               // 15
    virtual int32_t SetExposure(uint32_t lines);                             // 16
    virtual int32_t GetExposure(uint32_t* lines);                            // 17
    virtual int32_t SetGain(int32_t value);                                  // 18
    virtual int32_t GetGain(int32_t* value);                                 // 19
    virtual int32_t SetRedGain(int32_t value);                               // 20
    virtual int32_t GetRedGain(int32_t* value);                              // 21
    virtual int32_t SetGreen1Gain(int32_t value);                            // 22
    virtual int32_t GetGreen1Gain(int32_t* value);                           // 23
    virtual int32_t SetGreen2Gain(int32_t value);                            // 24
    virtual int32_t GetGreen2Gain(int32_t* value);                           // 25
    virtual int32_t SetBlueGain(int32_t value);                              // 26
    virtual int32_t GetBlueGain(int32_t* value);                             // 27
    virtual int32_t GetExposureMin(uint32_t* lines);                         // 28
    virtual int32_t GetExposureMax(uint32_t* lines);                         // 29
    virtual int32_t GetExposureDefault(uint32_t* lines);                     // 30
    virtual int32_t GetGainMin(int32_t* value);                              // 31
    virtual int32_t GetGainMax(int32_t* value);                              // 32
    virtual int32_t GetGainDefault(int32_t* value);                          // 33
    virtual int32_t GetColorGainMin(int32_t* value);                         // 34
    virtual int32_t GetColorGainMax(int32_t* value);                         // 35
    virtual int32_t GetColorGainDefault(int32_t* value);                     // 36
    virtual int32_t SetChannelGain(int32_t channel, int32_t value);          // 37
    virtual int32_t GetChannelGain(int32_t channel, int32_t* value);         // 38
    virtual int32_t GetChannelGainMin(int32_t channel, int32_t* value);      // 39
    virtual int32_t GetChannelGainMax(int32_t channel, int32_t* value);      // 40
    virtual int32_t GetChannelGainDefault(int32_t channel, int32_t* value);  // 41
    virtual int32_t SetChannelOffset(int32_t channel, int32_t value);        // 42
    virtual int32_t GetChannelOffset(int32_t channel, int32_t* value);       // 43
    virtual int32_t GetChannelOffsetMin(int32_t channel, int32_t* value);    // 44
    virtual int32_t GetChannelOffsetMax(int32_t channel, int32_t* value);    // 45
    virtual int32_t GetChannelOffsetDefault(int32_t channel, int32_t* value); // 46
    virtual int32_t IsBlackLevelSupported();                                 // 47
    virtual int32_t SetBlackLevel(int32_t value);                            // 48
    // 49-52 answer the supported word; the value is written regardless.
    virtual int32_t GetBlackLevel(int32_t* value);                           // 49
    virtual int32_t GetBlackLevelMin(int32_t* value);                        // 50
    virtual int32_t GetBlackLevelMax(int32_t* value);                        // 51
    virtual int32_t GetBlackLevelDefault(int32_t* value);                    // 52
    virtual int32_t IsGainStepSupported();                                   // 53
    // 54-57 answer the supported word; the value is written regardless.
    virtual int32_t GetGainStepMin(int32_t* value);                          // 54
    virtual int32_t GetGainStepMax(int32_t* value);                          // 55
    virtual int32_t GetGainStepDefault(int32_t* value);                      // 56
    virtual int32_t GetGainStep(int32_t* value);                             // 57
    virtual int32_t SetGainStep(int32_t index);                              // 58
    virtual int32_t ReadGainStep(int32_t* index);                            // 59
    // Writes a NUL-terminated label such as "0.66x" into text (size bytes).
    virtual int32_t GetGainStepLabel(int32_t index, char* text, uint32_t size); // 60
    virtual int32_t SetExposureTime(int32_t tenthsMs);                       // 61
    virtual int32_t GetExposureTime(int32_t* tenthsMs);                      // 62
    virtual int32_t GetExposureTimeMin(int32_t* tenthsMs);                   // 63
    virtual int32_t GetExposureTimeMax(int32_t* tenthsMs);                   // 64
    virtual int32_t GetExposureTimeDefault(int32_t* tenthsMs);               // 65
    virtual int32_t SetVerticalFlip(int32_t on);                             // 66
    virtual int32_t GetVerticalFlip(int32_t* on);                            // 67
    virtual int32_t SetHorizontalFlip(int32_t on);                           // 68
    virtual int32_t GetHorizontalFlip(int32_t* on);                          // 69
    virtual int32_t GetVerticalFlipDefault();                                // 70 the default word
    virtual int32_t GetHorizontalFlipDefault();                              // 71 the default word
    virtual int32_t IsVerticalFlipSupported();                               // 72
    virtual int32_t IsHorizontalFlipSupported();                             // 73
    virtual int32_t SetFrameRate(int32_t mode, int32_t* rate);               // 74
    virtual int32_t WriteRegister(uint32_t address, uint32_t value);         // 75
    virtual int32_t ReadRegister(uint32_t address, uint32_t* value);         // 76
    virtual int32_t WriteRegisterChecked(uint32_t address, uint32_t value);  // 77
    virtual int32_t ReadRegisterChecked(uint32_t address, uint32_t* value);  // 78
    virtual int32_t Reserved79(uint32_t value);                              // 79
    virtual int32_t Reserved80();                                            // 80
    virtual int32_t Reserved81();                                            // 81
    virtual int32_t Reserved82();                                            // 82
    virtual int32_t Reserved83();                                            // 83
    virtual int32_t SetPixelClockMode(int32_t mode);                         // 84
    virtual int32_t GetPixelClockMode(int32_t* mode);                        // 85
    virtual int32_t Reserved86();                                            // 86
    virtual int32_t Reserved87();                                            // 87
    // Copies the 344-byte SensorInfo; 0 for a null destination.
    virtual int32_t GetSensorInfo(SensorInfo* destination);                  // 88
    virtual void RestartSensor();                                            // 89
    virtual void ResetAuxDevice();                                           // 90
    virtual int32_t SetReadoutMode(uint32_t mode);                           // 91
    virtual int32_t GetReadoutMode(uint32_t* mode);                          // 92
    virtual int32_t IsCoolerSupported();                                     // 93
    virtual int32_t GetCooler(int32_t* on);                                  // 94 result is the state
    virtual int32_t SetCooler(int32_t on);                                   // 95
    virtual int32_t IsTemperatureSupported();                                // 96
    virtual int32_t GetTemperature(double* celsius);                         // 97
    virtual void StartMonitor();                                             // 98
    virtual void StopMonitor();                                              // 99
    virtual int32_t IsAuxSwitchSupported();                                  // 100
    virtual int32_t GetAuxSwitch(int32_t* on);                               // 101
    virtual int32_t SetAuxSwitch(int32_t on);                                // 102
    // Bytes read into buffer (at most size).
    virtual int32_t SerialReadLine(char* buffer, int32_t size);              // 103
    virtual int32_t SerialWrite(const char* text, int32_t length);           // 104
    virtual int32_t IsSensorModeSupported();                                 // 105
    virtual int32_t GetSensorMode(int32_t* mode);                            // 106
    virtual int32_t SetSensorMode(int32_t mode);                             // 107
    virtual int32_t IsCoolerTargetSupported();                               // 108
    virtual int32_t Reserved109();                                           // 109
    virtual int32_t Reserved110();                                           // 110
    virtual int32_t GetCoolerTarget(int32_t* celsius);                       // 111
    virtual int32_t SetCoolerTarget(int32_t celsius);                        // 112
    virtual int32_t IsRealExposureSupported();                               // 113 the supported word
    virtual int32_t GetRealExposureMin(double* seconds);                     // 114
    virtual int32_t GetRealExposureMax(double* seconds);                     // 115
    virtual int32_t GetRealExposureDefault(double* seconds);                 // 116
    virtual int32_t GetRealExposure(double* seconds);                        // 117 the supported word
    virtual int32_t SetRealExposure(double seconds);                         // 118
    virtual int32_t IsDualRangeSupported();                                  // 119
    virtual int32_t DetectDualRange(int32_t* on);                            // 120
    virtual int32_t SetDualRange(int32_t on);                                // 121
    virtual int32_t HasHardwareInfo(int32_t useGiven, uint32_t serial);      // 122
    virtual int32_t GetHardwareInfo(uint32_t* serial, uint16_t* revision, uint8_t* byte1, uint8_t* byte2); // 123
    virtual int32_t IsModeSwitchSupported();                                 // 124
    // 1 on, 0 off, kUnreadable when the state cannot be read.
    virtual uint32_t GetModeSwitch();                                        // 125
    virtual int32_t SetModeSwitch(uint32_t on);                              // 126
    virtual int32_t IsModeLockSupported();                                   // 127
    // The lock state, kUnreadable when unsupported.
    virtual uint32_t GetModeLock();                                          // 128
    virtual int32_t SetModeLock(uint32_t on);                                // 129
    virtual int32_t Supports8BitModes();                                     // 130
    virtual int32_t SupportsWideModes(int32_t argument);                     // 131
    virtual int32_t IsColorSensor(int32_t argument);                         // 132

    static constexpr uint32_t kUnreadable = 0xFFFFFFFFu;

    // --- shared helpers (not virtual) --------------------------------------

    // Writes an FPGA register and reads it back, up to 10 attempts.
    int32_t WriteFpgaVerified(uint8_t address, uint8_t value);
    // Pulses the FPGA's sensor reset bit (0x96 for variants 103 and 115, else
    // 0x6C). Used by the capture engine after a failed frame read.
    int32_t PulseSensorReset();
    // Waits for bit 7 of FPGA register 0x02 to clear, up to timeoutMs.
    int32_t WaitBusIdle(uint32_t timeoutMs);
    // Latches the status bank and reads the 14-bit line length (0x66/0x67).
    int32_t ReadLineLength(uint32_t* value);
    // Latches the status bank and reads the hardware information
    // (0x74-0x7B); keeps it when the model's HasHardwareInfo accepts the
    // serial number.
    int32_t ReadHardwareInfo(uint32_t* serial, uint16_t* revision, uint8_t* byte1, uint8_t* byte2);
    // Re-synchronises the video link through FPGA register 0x81.
    int32_t ResetVideoLink();

    // The FPGA version word (0x11 high, 0x10 low), read once and kept; 0
    // without a controller.
    uint16_t FpgaVersion();

    // The core records the window that GetWindow reported here.
    void StoreCurrentWindow(int32_t x, int32_t y, int32_t width, int32_t height, int32_t mode);
    const SensorInfo& Info() const { return info_; }
    CControllerBase* Controller() const { return controller_; }
    uint8_t DeviceAddress() const { return deviceAddress_; }
    int32_t VariantCode() const { return variantCode_; }
    uint64_t OptionWord() const { return optionWord_; }

    // Replaces the time source (the clock must outlive the driver).
    void SetClock(sensors::SensorClock& clock) { clock_ = &clock; }

protected:
    // --- unit conversions --------------------------------------------------

    // Exposure lines for a time in microseconds: lines = floor(us / line time)
    // with line time = lineLength * 1000 / pixelClockKHz microseconds, then
    // clamped to the exposure limits in lines. False when the line time is 0.
    bool LinesForMicroseconds(uint64_t microseconds, uint32_t lineLength, uint32_t* lines) const;
    // Whole nanoseconds of an exposure in seconds (truncated, tolerant of
    // the representation error of decimal fractions).
    static uint64_t NanosecondsForSeconds(double seconds);
    // Whole 0.1 ms units of an exposure in seconds (truncated likewise).
    static int32_t TenthsMsForSeconds(double seconds);

    // Gain and exposure limits, defaults and current values of a model row
    // (exposure in lines); the rest of the row is each family's to take.
    void TakeGainAndExposureFromRow(const sensors::ModelRow& row);

    // The exposure bookkeeping of every model: an exposure time (0.1 ms) or
    // a real exposure (seconds) is clamped to its own unit's limits (a value
    // that is not a number counts as the shortest), handed to apply as
    // nanoseconds, and once apply reports that the camera took it, stored
    // together with the other unit. apply programs the lines and keeps them.
    template <typename Apply>
    int32_t ApplyExposureTime(int32_t tenthsMs, Apply&& apply)
    {
        if (tenthsMs < info_.exposureTimeMin)
            tenthsMs = info_.exposureTimeMin;
        if (tenthsMs > info_.exposureTimeMax)
            tenthsMs = info_.exposureTimeMax;
        if (tenthsMs < 0 || !apply(static_cast<uint64_t>(tenthsMs) * 100000u))
            return 0;
        info_.exposureTime = tenthsMs;
        info_.realExposure = tenthsMs / 10000.0;
        return 1;
    }
    template <typename Apply>
    int32_t ApplyRealExposure(double seconds, Apply&& apply)
    {
        if (!(seconds >= info_.realExposureMin))
            seconds = info_.realExposureMin;
        if (seconds > info_.realExposureMax)
            seconds = info_.realExposureMax;
        if (!apply(NanosecondsForSeconds(seconds)))
            return 0;
        info_.realExposure = seconds;
        info_.exposureTime = TenthsMsForSeconds(seconds);
        return 1;
    }

    // --- FPGA command register (0xA0) handshake ----------------------------

    static constexpr uint8_t kCommandSend = 1;    // parameter bank -> sensor
    static constexpr uint8_t kCommandFetch = 2;   // sensor -> bank 0x40-0x5F
    static constexpr uint8_t kCommandApply = 4;   // staged timing takes effect
    static constexpr uint8_t kCommandLatch = 8;   // refresh status bank 0x60-0x7F

    // Polls register 0x20 every 5 ms while bit 0 (busy) reads set. A failed
    // read ends the wait as done; false when the busy bit stays set for
    // kBusyWaitLimitMs.
    bool WaitLatchIdle();
    // Writes a command to 0xA0, then waits for the busy bit to clear.
    bool IssueCommand(uint8_t command);
    // The readback request: command 8 and the wait.
    bool RequestReadback() { return IssueCommand(kCommandLatch); }

    int32_t WriteFpga(uint8_t address, uint8_t value);
    int32_t ReadFpga(uint8_t address, uint8_t* value);

    sensors::SensorClock& Clock() { return *clock_; }

    // Common getter: writes the stored value and answers 1.
    template <typename T, typename U>
    static int32_t Answer(T* out, U value)
    {
        if (out == nullptr)
            return 0;
        *out = static_cast<T>(value);
        return 1;
    }

    SensorInfo info_;
    uint64_t scratch_[4] = {};
    CControllerBase* controller_;
    uint8_t deviceAddress_;
    uint32_t triggerState_ = 0;
    std::atomic<uint16_t> fpgaVersion_{0};
    std::atomic<bool> fpgaVersionRead_{false};
    int32_t variantCode_ = 0;
    uint64_t optionWord_ = 1;
    // Hardware information kept by ReadHardwareInfo.
    uint32_t hardwareSerial_ = 0;
    uint16_t hardwareRevision_ = 0;
    uint8_t hardwareByte1_ = 0;
    uint8_t hardwareByte2_ = 0;

private:
    sensors::SensorClock* clock_;
};

// Drivers of models that report their settings straight from SensorInfo: the
// common getters that nearly every model shares.
class CSensorCommon : public CSensorBase {
public:
    using CSensorBase::CSensorBase;

    int32_t GetWindow(int32_t* x, int32_t* width, int32_t* y, int32_t* height, int32_t* mode) override;
    int32_t GetExposure(uint32_t* lines) override;
    int32_t GetGain(int32_t* value) override;
    int32_t GetExposureMin(uint32_t* lines) override;
    int32_t GetExposureMax(uint32_t* lines) override;
    int32_t GetExposureDefault(uint32_t* lines) override;
    int32_t GetGainMin(int32_t* value) override;
    int32_t GetGainMax(int32_t* value) override;
    int32_t GetGainDefault(int32_t* value) override;
    int32_t GetColorGainMin(int32_t* value) override;
    int32_t GetColorGainMax(int32_t* value) override;
    int32_t GetColorGainDefault(int32_t* value) override;
    int32_t GetExposureTime(int32_t* tenthsMs) override;
    int32_t GetExposureTimeMin(int32_t* tenthsMs) override;
    int32_t GetExposureTimeMax(int32_t* tenthsMs) override;
    int32_t GetExposureTimeDefault(int32_t* tenthsMs) override;
    int32_t GetVerticalFlip(int32_t* on) override;
    int32_t GetHorizontalFlip(int32_t* on) override;
};
