// The KAI CCD cameras (CSensorModelM/G/K): no sensor on the bus; the timing
// generator behind the FPGA takes 32-bit timing words, which are cached
// because the generator cannot be read back, and the FPGA holds exposure,
// black level, flips and the gain and offset of the four CCD outputs.
// The exposure register counts down: the exposure lasts (L - e) line times.
#pragma once

#include <cstddef>
#include <vector>

#include "sensors/SensorModel.h"

class CSensorKai : public CSensorModel {
public:
    static constexpr uint32_t kNeverWritten = 0xAAAAAAAAu;
    static constexpr int32_t kChannelDefaultGain = 4096;

    // What the three cameras differ in.
    struct Chip {
        sensors::SensorClass sensorClass;
        int32_t lineTimeK;    // line time in 0.1 ms = K / pixel clock in kHz
        uint32_t lineCount;   // L: exposure e lasts (L - e) lines
        bool gainInFpga;      // gain in FPGA 0xA0/0xA1 instead of timing words
        bool flipSetIsOn;     // a set flip bit in FPGA 0x3F means flipped
    };

    CSensorKai(CControllerBase* controller, uint8_t deviceAddress, sensors::SensorClass sensorClass);

    int32_t Initialize() override;                                                   // 5
    int32_t SetExposure(uint32_t lines) override;                                    // 16
    int32_t SetGain(int32_t value) override;                                         // 18
    int32_t SetChannelGain(int32_t channel, int32_t value) override;                 // 37
    int32_t GetChannelGain(int32_t channel, int32_t* value) override;                // 38
    int32_t GetChannelGainMin(int32_t channel, int32_t* value) override;             // 39
    int32_t GetChannelGainMax(int32_t channel, int32_t* value) override;             // 40
    int32_t GetChannelGainDefault(int32_t channel, int32_t* value) override;         // 41
    int32_t SetChannelOffset(int32_t channel, int32_t value) override;               // 42
    int32_t GetChannelOffset(int32_t channel, int32_t* value) override;              // 43
    int32_t GetChannelOffsetMin(int32_t channel, int32_t* value) override;           // 44
    int32_t GetChannelOffsetMax(int32_t channel, int32_t* value) override;           // 45
    int32_t GetChannelOffsetDefault(int32_t channel, int32_t* value) override;       // 46
    int32_t SetBlackLevel(int32_t value) override;                                   // 48
    int32_t SetExposureTime(int32_t tenthsMs) override;                              // 61
    int32_t WriteRegister(uint32_t address, uint32_t value) override;                // 75
    int32_t ReadRegister(uint32_t address, uint32_t* value) override;                // 76

    // Line time in 0.1 ms.
    double LineTime() const;
    const Chip& ChipConstants() const { return chip_; }
    // The start-up timing words of a model, in the order they are written,
    // and where the strobes fall: strobe i follows word strobeAfter[i] - 1.
    struct TimingWord {
        uint16_t address;
        uint32_t value;
    };
    static std::vector<TimingWord> StartupWords(sensors::SensorClass sensorClass, std::vector<size_t>* strobeAfter);

protected:
    bool ProgramFlip(bool vertical, int32_t on) override;
    bool ProgramWindow(int32_t x, int32_t width, int32_t y, int32_t height, int32_t mode) override;

private:
    int32_t WriteWord(uint8_t lowRegister, int32_t channel, int32_t value);
    int32_t ReadWord(uint8_t lowRegister, int32_t channel, int32_t* value);
    uint32_t& Entry(uint32_t address);

    const Chip& chip_;
    std::vector<uint32_t> cache_; // two banks of 4096 entries
};

#define KYMLOR_KAI_CLASS(Name)                                                                            \
    class CSensor##Name : public CSensorKai {                                                             \
    public:                                                                                               \
        CSensor##Name(CControllerBase* controller, uint8_t deviceAddress)                                 \
            : CSensorKai(controller, deviceAddress, sensors::SensorClass::Name) {}                        \
    };
KYMLOR_KAI_CLASS(ModelM)
KYMLOR_KAI_CLASS(ModelG)
KYMLOR_KAI_CLASS(ModelK)
#undef KYMLOR_KAI_CLASS
