// CCD models driven through the timing generator: CSensorICX274 (written
// straight through, read back from the generator) and the KAI family
// (CSensorModelM/G/K), whose timing words are cached because the generator
// cannot be read, plus four output channels with gain and offset in FPGA
// registers.
#pragma once

#include <array>
#include <vector>

#include "sensors/SensorModel.h"

class CSensorICX274 : public CSensorModel {
public:
    CSensorICX274(CControllerBase* controller, uint8_t deviceAddress)
        : CSensorModel(controller, deviceAddress, sensors::SensorClass::ICX274) {}

protected:
    bool ProgramExposure(uint32_t lines) override;
    bool ProgramGain(int32_t value) override;
    bool ProgramFlip(bool vertical, int32_t on) override;
    bool ProgramTrigger(uint32_t on) override;
};

class CSensorKai : public CSensorModel {
public:
    static constexpr uint32_t kNeverWritten = 0xAAAAAAAAu;
    static constexpr int32_t kChannelDefaultGain = 4096;

    CSensorKai(CControllerBase* controller, uint8_t deviceAddress, sensors::SensorClass sensorClass);

    int32_t Initialize() override;                                                   // 5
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
    int32_t WriteRegister(uint32_t address, uint32_t value) override;                // 75
    int32_t ReadRegister(uint32_t address, uint32_t* value) override;                // 76

protected:
    bool ProgramExposure(uint32_t lines) override;
    bool ProgramGain(int32_t value) override;
    bool ProgramBlackLevel(int32_t value) override;
    bool ProgramFlip(bool vertical, int32_t on) override;
    bool ProgramWindow(int32_t x, int32_t width, int32_t y, int32_t height, int32_t mode) override;

private:
    int32_t WriteWord(uint8_t lowRegister, int32_t channel, int32_t value);
    int32_t ReadWord(uint8_t lowRegister, int32_t channel, int32_t* value);
    uint32_t& Entry(uint32_t address);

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
