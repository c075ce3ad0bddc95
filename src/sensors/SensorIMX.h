// The IMX families: CMOS chips whose 8-bit registers sit on pages (high byte
// of the address) of the two-wire bus. Every member keeps the frame length
// (VMAX) and line length (HMAX) it programmed and sets the exposure as a
// shutter line (SHS) counted back from the frame end, lengthening the frame
// when the exposure does not fit. The groups differ in their register map and
// start-up: IMX250/IMX264 and IMX252/IMX265 re-synchronise the video link,
// IMX252/IMX265 hand the exposure to the FPGA as well, and
// IMX273/IMX487/IMX536 have binning modes and a black level.
#pragma once

#include "sensors/SensorModel.h"

class CSensorIMX : public CSensorModel {
public:
    struct Registers {
        uint16_t gain;        // low byte; high byte at gain + 1
        uint16_t shutter;     // SHS, 20 bits low byte first
        uint16_t frameLength; // VMAX, 20 bits
        uint16_t lineLength;  // HMAX, 16 bits
        uint16_t flip;        // bit 0 vertical, bit 1 horizontal
    };
    // Lines between the shutter and the frame end that a frame needs.
    static constexpr uint32_t kShutterMargin = 14;
    // Lines of a frame beyond the window.
    static constexpr uint32_t kFrameMargin = 42;

    CSensorIMX(CControllerBase* controller, uint8_t deviceAddress, sensors::SensorClass sensorClass);

    int32_t Initialize() override; // 5

    uint32_t ProgrammedFrameLength() const { return vmax_; }
    uint32_t WindowFrameLength() const { return windowVmax_; }
    uint32_t ProgrammedLineLength() const { return hmax_; }

protected:
    bool ProgramExposure(uint32_t lines) override;
    bool ProgramGain(int32_t value) override;
    bool ProgramFlip(bool vertical, int32_t on) override;
    bool ProgramWindow(int32_t x, int32_t width, int32_t y, int32_t height, int32_t mode) override;
    // The FPGA starts each exposure on the trigger input while 0x30 bit 0 is set.
    bool ProgramTrigger(uint32_t on) override;
    // Writes the frame and line length of a window.
    bool ProgramFrame(uint32_t vmax, uint32_t hmax);
    bool WriteFrameLength(uint32_t vmax);

    const Registers& regs_;
    uint32_t vmax_ = 0;       // last written frame length
    uint32_t windowVmax_ = 0; // frame length of the current window
    uint32_t hmax_ = 0;
};

#define KYMLOR_IMX_CLASS(Name)                                                                             \
    class CSensor##Name : public CSensorIMX {                                                              \
    public:                                                                                                \
        CSensor##Name(CControllerBase* controller, uint8_t deviceAddress)                                  \
            : CSensorIMX(controller, deviceAddress, sensors::SensorClass::Name) {}                         \
    };

KYMLOR_IMX_CLASS(IMX178)
KYMLOR_IMX_CLASS(IMX174)
KYMLOR_IMX_CLASS(IMX183)
KYMLOR_IMX_CLASS(IMX159)
KYMLOR_IMX_CLASS(IMX226)
KYMLOR_IMX_CLASS(IMX675)
KYMLOR_IMX_CLASS(ModelS)
#undef KYMLOR_IMX_CLASS

// IMX250/IMX264: the video link is re-synchronised before the chip is set up.
class CSensorIMX250Group : public CSensorIMX {
public:
    using CSensorIMX::CSensorIMX;
    int32_t Initialize() override;
};

class CSensorIMX250 : public CSensorIMX250Group {
public:
    CSensorIMX250(CControllerBase* controller, uint8_t deviceAddress)
        : CSensorIMX250Group(controller, deviceAddress, sensors::SensorClass::IMX250) {}
};
class CSensorIMX264 : public CSensorIMX250Group {
public:
    CSensorIMX264(CControllerBase* controller, uint8_t deviceAddress)
        : CSensorIMX250Group(controller, deviceAddress, sensors::SensorClass::IMX264) {}
};

// IMX252/IMX265: the FPGA times the exposure; every change goes through
// verified FPGA writes bracketed by its run register.
class CSensorIMX252Group : public CSensorIMX250Group {
public:
    using CSensorIMX250Group::CSensorIMX250Group;
    int32_t WriteRegisterChecked(uint32_t address, uint32_t value) override; // 77
    int32_t SetFrameRate(int32_t mode, int32_t* rate) override;              // 74

protected:
    bool ProgramExposure(uint32_t lines) override;
    // Lines the FPGA adds to exposure + window height for the frame.
    uint32_t FrameConstant() const;
};

class CSensorIMX252 : public CSensorIMX252Group {
public:
    static constexpr int32_t kVariantCode = 56;
    CSensorIMX252(CControllerBase* controller, uint8_t deviceAddress)
        : CSensorIMX252Group(controller, deviceAddress, sensors::SensorClass::IMX252) { variantCode_ = kVariantCode; }
};
class CSensorIMX265 : public CSensorIMX252Group {
public:
    static constexpr int32_t kVariantCode = 58;
    CSensorIMX265(CControllerBase* controller, uint8_t deviceAddress)
        : CSensorIMX252Group(controller, deviceAddress, sensors::SensorClass::IMX265) { variantCode_ = kVariantCode; }
};

// IMX273/IMX487/IMX536: binning modes 1 and 17, black level, the first line
// told to the FPGA with the vertical flip.
class CSensorIMX273Group : public CSensorIMX {
public:
    // Timing of one member: frame and line lengths, line time constants and
    // the real-exposure limits per window kind.
    struct Timing {
        uint32_t fullVmax, fullHmax, windowHmax, binVmax, binHmax;
        double fullC, windowC, binC;
        double fullMin, fullDefault, windowMin, windowDefault, binMin, binDefault;
    };

    CSensorIMX273Group(CControllerBase* controller, uint8_t deviceAddress, sensors::SensorClass sensorClass);

    int32_t Initialize() override;                                            // 5
    int32_t SetWindow(int32_t x, int32_t width, int32_t y, int32_t height, int32_t mode) override; // 8
    int32_t SetBlackLevel(int32_t value) override;                            // 48
    int32_t SetFrameRate(int32_t mode, int32_t* rate) override;               // 74

protected:
    bool AcceptWindow(int32_t x, int32_t width, int32_t y, int32_t height, int32_t mode) const override;
    bool ProgramWindow(int32_t x, int32_t width, int32_t y, int32_t height, int32_t mode) override;
    bool ProgramGain(int32_t value) override;
    bool ProgramExposure(uint32_t lines) override;
    bool ProgramFlip(bool vertical, int32_t on) override;
    bool LinesFor(uint64_t microseconds, uint32_t* lines) const override;
    int32_t StoredWindowScale() const override;
    // Tells the FPGA the first line of the picture.
    bool ProgramFirstLine();
    // Line time constant of the current window (pixel clocks x 1000 / clock = µs).
    double LineConstant() const;

    const Timing& timing_;
};

class CSensorIMX273 : public CSensorIMX273Group {
public:
    CSensorIMX273(CControllerBase* controller, uint8_t deviceAddress)
        : CSensorIMX273Group(controller, deviceAddress, sensors::SensorClass::IMX273) {}
};
class CSensorIMX487 : public CSensorIMX273Group {
public:
    CSensorIMX487(CControllerBase* controller, uint8_t deviceAddress)
        : CSensorIMX273Group(controller, deviceAddress, sensors::SensorClass::IMX487) {}
};
class CSensorIMX536 : public CSensorIMX273Group {
public:
    CSensorIMX536(CControllerBase* controller, uint8_t deviceAddress)
        : CSensorIMX273Group(controller, deviceAddress, sensors::SensorClass::IMX536) {}
};
