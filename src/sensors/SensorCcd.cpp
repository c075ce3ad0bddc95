#include "sensors/SensorCcd.h"

#include "usb/ControllerBase.h"

using sensors::SensorClass;

namespace {

// ICX274 timing-generator words.
constexpr uint16_t kIcxExposure = 0x10;
constexpr uint16_t kIcxGain = 0x11;
constexpr uint16_t kIcxReadout = 0x12; // bit 0 vertical, bit 1 horizontal flip
constexpr uint16_t kIcxTrigger = 0x13;

// KAI timing words of the settings (bank 0).
constexpr uint16_t kKaiExposure = 0x0100;
constexpr uint16_t kKaiGain = 0x0101;
constexpr uint16_t kKaiBlack = 0x0102;
constexpr uint16_t kKaiReadout = 0x0103;
constexpr uint16_t kKaiWindow = 0x0110; // x, width, y, height in 0x0110-0x0113

// KAI channel registers: low byte, high byte at +1, channel n at +2(n-1).
constexpr uint8_t kChannelGainReg = 0x78;
constexpr uint8_t kChannelOffsetReg = 0x70;
constexpr int32_t kChannelMax = 0xFFFF;

// Start-up of the KAI timing generator: the words of its sequencer in both
// banks, each group closed by a strobe register.
struct TimingWord {
    uint16_t address;
    uint32_t value;
};
constexpr TimingWord kKaiSequence[] = {
    {0x0000, 0x00000001}, {0x8000, 0x00000001}, {0x0001, 0x00000010}, {0x8001, 0x00000010},
    {0x0010, 0x00000200}, {0x8010, 0x00000200}, {0x0020, 0x00001000}, {0x8020, 0x00001000},
};
constexpr uint8_t kKaiStrobes[] = {0x21, 0x20, 0x22, 0x23, 0x1F, 0x24, 0x25, 0xE0};

constexpr uint32_t kBankSize = 4096;

} // namespace

// --- CSensorICX274 ------------------------------------------------------------

bool CSensorICX274::ProgramExposure(uint32_t lines) { return WriteRegister(kIcxExposure, lines) != 0; }
bool CSensorICX274::ProgramGain(int32_t value) { return WriteRegister(kIcxGain, static_cast<uint32_t>(value)) != 0; }

bool CSensorICX274::ProgramFlip(bool vertical, int32_t on)
{
    uint32_t readout = 0;
    if (!ReadRegister(kIcxReadout, &readout))
        return false;
    const uint32_t bit = vertical ? 1u : 2u;
    return WriteRegister(kIcxReadout, on ? (readout | bit) : (readout & ~bit)) != 0;
}

bool CSensorICX274::ProgramTrigger(uint32_t on) { return WriteRegister(kIcxTrigger, on != 0 ? 1 : 0) != 0; }

// --- CSensorKai ---------------------------------------------------------------

CSensorKai::CSensorKai(CControllerBase* controller, uint8_t deviceAddress, SensorClass sensorClass)
    : CSensorModel(controller, deviceAddress, sensorClass), cache_(2 * kBankSize, kNeverWritten)
{
}

uint32_t& CSensorKai::Entry(uint32_t address)
{
    return cache_[((address & 0x8000) != 0 ? kBankSize : 0) + (address & 0xFFF)];
}

int32_t CSensorKai::WriteRegister(uint32_t address, uint32_t value)
{
    Entry(address) = value;
    return controller_ != nullptr &&
                   controller_->WriteTimingRegister(static_cast<uint16_t>(address & 0xFFFF), value, 3000)
               ? 1
               : 0;
}

int32_t CSensorKai::ReadRegister(uint32_t address, uint32_t* value)
{
    const uint32_t cached = Entry(address);
    if (value == nullptr || cached == kNeverWritten)
        return 0;
    *value = cached;
    return 1;
}

int32_t CSensorKai::Initialize()
{
    if (!IsCameraReady())
        return 0;
    size_t strobe = 0;
    for (size_t i = 0; i < std::size(kKaiSequence); ++i) {
        if (!WriteRegister(kKaiSequence[i].address, kKaiSequence[i].value))
            return 0;
        if (i % 2 == 1 && strobe + 1 < std::size(kKaiStrobes)) {
            Clock().sleepMs(1);
            WriteFpga(kKaiStrobes[strobe++], 1);
        }
    }
    while (strobe < std::size(kKaiStrobes)) {
        Clock().sleepMs(1);
        WriteFpga(kKaiStrobes[strobe++], 1);
    }
    SetGain(info_.gainDefault);
    SetExposure(info_.exposureDefault);
    SetHorizontalFlip(info_.horizontalFlipDefault);
    SetVerticalFlip(info_.verticalFlipDefault);
    return SetWindow(0, info_.fullWidth, 0, info_.fullHeight, 0);
}

bool CSensorKai::ProgramExposure(uint32_t lines) { return WriteRegister(kKaiExposure, lines) != 0; }
bool CSensorKai::ProgramGain(int32_t value) { return WriteRegister(kKaiGain, static_cast<uint32_t>(value)) != 0; }
bool CSensorKai::ProgramBlackLevel(int32_t value) { return WriteRegister(kKaiBlack, static_cast<uint32_t>(value)) != 0; }

bool CSensorKai::ProgramFlip(bool vertical, int32_t on)
{
    uint32_t readout = 0;
    ReadRegister(kKaiReadout, &readout); // never written: all flips off
    const uint32_t bit = vertical ? 1u : 2u;
    return WriteRegister(kKaiReadout, on ? (readout | bit) : (readout & ~bit)) != 0;
}

bool CSensorKai::ProgramWindow(int32_t x, int32_t width, int32_t y, int32_t height, int32_t)
{
    const int32_t words[] = {x, width, y, height};
    for (int i = 0; i < 4; ++i) {
        if (!WriteRegister(kKaiWindow + i, static_cast<uint32_t>(words[i])))
            return false;
    }
    return true;
}

int32_t CSensorKai::WriteWord(uint8_t lowRegister, int32_t channel, int32_t value)
{
    if (channel < 1 || channel > 4 || value < 0 || value > kChannelMax)
        return 0;
    const uint8_t reg = static_cast<uint8_t>(lowRegister + 2 * (channel - 1));
    return WriteFpga(reg, static_cast<uint8_t>(value)) && WriteFpga(reg + 1, static_cast<uint8_t>(value >> 8)) ? 1 : 0;
}

int32_t CSensorKai::ReadWord(uint8_t lowRegister, int32_t channel, int32_t* value)
{
    if (channel < 1 || channel > 4 || value == nullptr)
        return 0;
    const uint8_t reg = static_cast<uint8_t>(lowRegister + 2 * (channel - 1));
    uint8_t low = 0;
    uint8_t high = 0;
    if (!ReadFpga(reg, &low) || !ReadFpga(reg + 1, &high))
        return 0;
    *value = high << 8 | low;
    return 1;
}

static int32_t ChannelValue(int32_t channel, int32_t* out, int32_t value)
{
    if (channel < 1 || channel > 4 || out == nullptr)
        return 0;
    *out = value;
    return 1;
}

int32_t CSensorKai::SetChannelGain(int32_t channel, int32_t value) { return WriteWord(kChannelGainReg, channel, value); }
int32_t CSensorKai::GetChannelGain(int32_t channel, int32_t* value) { return ReadWord(kChannelGainReg, channel, value); }
int32_t CSensorKai::GetChannelGainMin(int32_t channel, int32_t* value) { return ChannelValue(channel, value, 0); }
int32_t CSensorKai::GetChannelGainMax(int32_t channel, int32_t* value) { return ChannelValue(channel, value, kChannelMax); }
int32_t CSensorKai::GetChannelGainDefault(int32_t channel, int32_t* value)
{
    return ChannelValue(channel, value, kChannelDefaultGain);
}
int32_t CSensorKai::SetChannelOffset(int32_t channel, int32_t value) { return WriteWord(kChannelOffsetReg, channel, value); }
int32_t CSensorKai::GetChannelOffset(int32_t channel, int32_t* value) { return ReadWord(kChannelOffsetReg, channel, value); }
int32_t CSensorKai::GetChannelOffsetMin(int32_t channel, int32_t* value) { return ChannelValue(channel, value, 0); }
int32_t CSensorKai::GetChannelOffsetMax(int32_t channel, int32_t* value) { return ChannelValue(channel, value, kChannelMax); }
int32_t CSensorKai::GetChannelOffsetDefault(int32_t channel, int32_t* value) { return ChannelValue(channel, value, 0); }
