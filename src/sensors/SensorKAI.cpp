/*
 * Drives the KAI-family models through a timing generator addressed by 16-bit timing words, plus
 * camera FPGA registers for exposure, gain, flips, black level and per-channel gain and offset.
 * Each timing-word value is kept in a two-bank cache as it is written, and ReadRegister answers
 * from that cache. Initialize loads generated sequencer words with a strobe after each group, then
 * applies trigger mode, gain, exposure, flips and a full window. Exposure is a line count held in
 * the FPGA; exposure times map onto it through the chip's line time, with longer times giving
 * smaller counts.
 */
#include "sensors/SensorKAI.h"

#include <algorithm>
#include <iterator>

#include "usb/ControllerBase.h"

using sensors::SensorClass;

namespace {

constexpr CSensorKai::Chip kChips[] = {
    {SensorClass::ModelM, 15470, 902, false, true},
    {SensorClass::ModelG, 27260, 1712, false, false},
    {SensorClass::ModelK, 40110, 2228, true, false},
};

// Unknown classes fall back to the first row, so chip_ always refers to an entry with static
// lifetime.
const CSensorKai::Chip& ChipFor(SensorClass sensorClass)
{
    for (const auto& chip : kChips) {
        if (chip.sensorClass == sensorClass)
            return chip;
    }
    return kChips[0];
}

// Timing words of the settings; bank 1 (bit 15) mirrors bank 0.
constexpr uint16_t kBank1 = 0x8000;
constexpr uint16_t kWordRun = 0x0000;
constexpr uint16_t kWordGain = 0x0005;
constexpr uint16_t kWordBlack = 0x0006;
constexpr uint16_t kWordWindow = 0x0110; // x, width, y, height in 0x0110-0x0113

// FPGA registers.
constexpr uint8_t kFpgaFlip = 0x3F; // bit 0 horizontal, bit 1 vertical
constexpr uint8_t kFpgaGainLow = 0xA0;
constexpr uint8_t kFpgaBlackLow = 0xA2;
constexpr uint8_t kFpgaExposureLow = 0xE2;
// Channel registers: low byte, high byte at +1, channel n at +2(n-1).
constexpr uint8_t kChannelGainReg = 0x78;
constexpr uint8_t kChannelOffsetReg = 0x70;
constexpr int32_t kChannelMax = 0xFFFF;

// The start-up strobes, one after each group of sequencer words; 0xE0 last.
constexpr uint8_t kStrobes[] = {0x21, 0x20, 0x22, 0x23, 0x1F, 0x24, 0x25, 0xE0};

// Sequencer groups of the timing generator, in the order of their strobes:
// horizontal clocks, vertical transfer, readout, clamp, sample-and-hold,
// electronic shutter, the line counter. Each group holds `count` words from
// `base`; a word places one clock edge, scaled to the model's line length or
// width.
struct SequencerGroup {
    uint16_t base;
    uint16_t count;
    bool scaledByLines; // else by the sensor width
};
// Seven groups, one per strobe before the final 0xE0; the groups at 0x0280, 0x0480 and 0x0500
// scale by line count.
constexpr SequencerGroup kGroups[] = {
    {0x0200, 40, false}, {0x0280, 36, true}, {0x0300, 36, false}, {0x0380, 36, false},
    {0x0400, 36, false}, {0x0480, 32, true}, {0x0500, 32, true},
};

// Entries per bank in the cache; a bank slot is chosen by the low 12 bits of an address.
constexpr uint32_t kBankSize = 4096;

} // namespace

// Builds the load list: the halt word in both banks, then each group's words, each written to bank
// 0 and its bank-1 mirror, recording in strobeAfter the word count where each group ends. A word
// packs the group number, counted from 1, from bit 24 up, an alternating bit 16, and the edge
// position in the low bits. Edges divide the span evenly: group 1 with 40 words and a width of
// 1600 places edge i at 1600·(i+1)/41, so the first is 39.
std::vector<CSensorKai::TimingWord> CSensorKai::StartupWords(SensorClass sensorClass, std::vector<size_t>* strobeAfter)
{
    const sensors::ModelRow& row = sensors::ModelRowFor(sensorClass);
    const Chip& chip = ChipFor(sensorClass);
    std::vector<TimingWord> words;
    // The generator stays halted while its sequencer is loaded.
    words.push_back({kWordRun, 1});
    words.push_back({static_cast<uint16_t>(kWordRun | kBank1), 1});
    for (size_t g = 0; g < std::size(kGroups); ++g) {
        const SequencerGroup& group = kGroups[g];
        const uint32_t span = group.scaledByLines ? chip.lineCount : static_cast<uint32_t>(row.width);
        for (uint16_t i = 0; i < group.count; ++i) {
            const uint32_t edge = span * (i + 1u) / (group.count + 1u);
            const uint32_t value = static_cast<uint32_t>(g + 1) << 24 | static_cast<uint32_t>(i & 1) << 16 | edge;
            const auto address = static_cast<uint16_t>(group.base + i);
            words.push_back({address, value});
            words.push_back({static_cast<uint16_t>(address | kBank1), value});
        }
        if (strobeAfter != nullptr)
            strobeAfter->push_back(words.size());
    }
    return words;
}

// Exposure-time limits derive from the line time: the minimum is one line time (at least 1) and
// the maximum is exposureMax lines. The default is the lines left in a frame of lineCount lines
// after exposureDefault.
CSensorKai::CSensorKai(CControllerBase* controller, uint8_t deviceAddress, SensorClass sensorClass)
    : CSensorModel(controller, deviceAddress, sensorClass), chip_(ChipFor(sensorClass)),
      cache_(2 * kBankSize, kNeverWritten)
{
    const double x = LineTime();
    info_.exposureTimeMin = std::max(1, static_cast<int32_t>(x));
    info_.exposureTimeMax = static_cast<int32_t>(info_.exposureMax * x);
    info_.exposureTimeDefault = static_cast<int32_t>((chip_.lineCount - info_.exposureDefault) * x);
    info_.exposureTime = info_.exposureTimeDefault;
}

double CSensorKai::LineTime() const
{
    // lineTimeK divided by the clock in kHz; 0 when the row has no clock, which SetExposureTime
    // refuses.
    return row_.clockKHz > 0 ? static_cast<double>(chip_.lineTimeK) / row_.clockKHz : 0.0;
}

// --- timing words ---------------------------------------------------------------

uint32_t& CSensorKai::Entry(uint32_t address)
{
    // Bit 15 selects the bank and the low 12 bits the slot, so 0x8005 maps to 4096 + 5; addresses
    // differing only in other bits share a slot.
    return cache_[((address & 0x8000) != 0 ? kBankSize : 0) + (address & 0xFFF)];
}

int32_t CSensorKai::WriteRegister(uint32_t address, uint32_t value)
{
    if (controller_ == nullptr)
        return 0;
    // The cache is updated before the write, so it holds the value even when the controller write
    // fails.
    Entry(address) = value;
    return controller_->WriteTimingRegister(static_cast<uint16_t>(address & 0xFFFF), value, 3000) ? 1 : 0;
}

int32_t CSensorKai::ReadRegister(uint32_t address, uint32_t* value)
{
    const uint32_t cached = Entry(address);
    // Words not written since construction report failure instead of a value.
    if (value == nullptr || cached == kNeverWritten)
        return 0;
    *value = cached;
    return 1;
}

// Strobe k fires, after a 1 ms pause, once the written word count reaches the end of group k; the
// final 0xE0 strobe follows the whole load. A failed word write aborts with 0; after the load,
// only SetWindow's result is returned.
int32_t CSensorKai::Initialize()
{
    if (!IsCameraReady())
        return 0;
    std::vector<size_t> strobeAfter;
    const std::vector<TimingWord> words = StartupWords(row_.sensorClass, &strobeAfter);
    size_t strobe = 0;
    for (size_t i = 0; i < words.size(); ++i) {
        if (!WriteRegister(words[i].address, words[i].value))
            return 0;
        // strobeAfter holds word counts, hence the comparison with i + 1.
        if (strobe < strobeAfter.size() && strobeAfter[strobe] == i + 1) {
            Clock().sleepMs(1);
            WriteFpga(kStrobes[strobe++], 1);
        }
    }
    Clock().sleepMs(1);
    WriteFpga(kStrobes[std::size(kStrobes) - 1], 1);
    SetTriggerMode(0);
    SetGain(info_.gainDefault);
    SetExposure(info_.exposureDefault);
    SetHorizontalFlip(info_.horizontalFlipDefault);
    SetVerticalFlip(info_.verticalFlipDefault);
    return SetWindow(0, info_.fullWidth, 0, info_.fullHeight, 0);
}

// Writes x, width, y and height to four consecutive window words in bank 0; the mode argument is
// not used.
bool CSensorKai::ProgramWindow(int32_t x, int32_t width, int32_t y, int32_t height, int32_t)
{
    const int32_t words[] = {x, width, y, height};
    for (int i = 0; i < 4; ++i) {
        if (!WriteRegister(kWordWindow + i, static_cast<uint32_t>(words[i])))
            return false;
    }
    return true;
}

// --- exposure, gain, black level, flips --------------------------------------------

int32_t CSensorKai::SetExposure(uint32_t lines)
{
    // A 16-bit line count in two FPGA registers. Only the low-byte write decides the result, and
    // the value is not clamped here.
    if (!WriteFpga(kFpgaExposureLow, static_cast<uint8_t>(lines)))
        return 0;
    WriteFpga(kFpgaExposureLow + 1, static_cast<uint8_t>(lines >> 8));
    info_.exposure = lines;
    return 1;
}

// Longer times give a smaller value: e = lineCount − tenthsMs / x. For example, with 902 lines and
// x = 2, a request of 400 gives 702. A result below exposureMin is pinned there and the stored
// time becomes exposureMax·x. A result above exposureMax, meaning a time under one line, is capped
// there and the stored time becomes exposureMin·x.
int32_t CSensorKai::SetExposureTime(int32_t tenthsMs)
{
    const double x = LineTime();
    if (tenthsMs <= 0 || x <= 0)
        return 0;
    int64_t e = static_cast<int64_t>(chip_.lineCount - tenthsMs / x);
    int32_t stored = tenthsMs;
    if (e < static_cast<int64_t>(info_.exposureMin)) {
        // Longer than the sensor can expose: the longest exposure it makes.
        e = info_.exposureMin;
        stored = static_cast<int32_t>(info_.exposureMax * x);
    }
    const bool shorterThanALine = e > static_cast<int64_t>(info_.exposureMax);
    if (!SetExposure(static_cast<uint32_t>(std::min<int64_t>(info_.exposureMax, e))))
        return 0;
    info_.exposureTime = shorterThanALine ? static_cast<int32_t>(info_.exposureMin * x) : stored;
    return 1;
}

int32_t CSensorKai::SetGain(int32_t value)
{
    // With gainInFpga, the value is split over two FPGA bytes shifted left by 6: bits 0-1 go to
    // the top of the low byte and bits 2-9 to the high byte, so 5 writes 0x40 and 0x01. Otherwise
    // the gain is limited to 10 bits and written to bank 1, then bank 0.
    if (chip_.gainInFpga) {
        if (!WriteFpga(kFpgaGainLow, static_cast<uint8_t>((value << 6) & 0xFF)) ||
            !WriteFpga(kFpgaGainLow + 1, static_cast<uint8_t>((value >> 2) & 0xFF)))
            return 0;
        info_.gain = value;
        return 1;
    }
    const uint32_t v = static_cast<uint32_t>(value) & 0x3FF;
    if (!WriteRegister(kWordGain | kBank1, v) || !WriteRegister(kWordGain, v))
        return 0;
    info_.gain = static_cast<int32_t>(v);
    return 1;
}

int32_t CSensorKai::SetBlackLevel(int32_t value)
{
    // The FPGA receives the value unchecked, and the timing words receive only its low 10 bits.
    // Only the timing-word writes decide the result.
    WriteFpga(kFpgaBlackLow, static_cast<uint8_t>(value));
    WriteFpga(kFpgaBlackLow + 1, static_cast<uint8_t>(value >> 8));
    const uint32_t v = static_cast<uint32_t>(value) & 0x3FF;
    if (!WriteRegister(kWordBlack | kBank1, v) || !WriteRegister(kWordBlack, v))
        return 0;
    info_.blackLevel = static_cast<int32_t>(v);
    return 1;
}

bool CSensorKai::ProgramFlip(bool vertical, int32_t on)
{
    uint8_t flips = 0;
    if (!ReadFpga(kFpgaFlip, &flips))
        return false;
    const uint8_t bit = vertical ? 0x02 : 0x01;
    // flipSetIsOn decides whether turning a flip on sets or clears its bit; the register's other
    // bits are read first and kept.
    const bool set = (on != 0) == chip_.flipSetIsOn;
    return WriteFpga(kFpgaFlip, static_cast<uint8_t>(set ? (flips | bit) : (flips & ~bit))) != 0;
}

// --- output channels -----------------------------------------------------------------

int32_t CSensorKai::WriteWord(uint8_t lowRegister, int32_t channel, int32_t value)
{
    // Channels 1..4 take two bytes each from lowRegister, so channel 3 gain uses 0x7C and 0x7D.
    // Offsets occupy 0x70-0x77 and gains 0x78-0x7F. Values outside 0..0xFFFF are refused.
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

// Reports a fixed limit or default for a valid channel without touching the hardware.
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
