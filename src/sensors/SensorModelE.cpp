/*
 * Programs a chip with 16-bit registers. Exposure is written directly, gain as a code looked up
 * from an index, and flips by read-modify-write of one readout register.
 */
#include "sensors/SensorModelE.h"

#include <iterator>

namespace {

constexpr uint16_t kRegExposure = 0x0F;
constexpr uint16_t kRegGainA = 0x23;
constexpr uint16_t kRegGainB = 0x24;
constexpr uint16_t kRegReadout = 0x20; // bit 0 vertical, bit 1 horizontal flip
constexpr uint16_t kGainCodes[] = {2, 3, 20, 21, 22, 23, 56, 57, 58, 59, 60, 61};

} // namespace

uint16_t CSensorModelE::GainCode(int32_t index)
{
    // Out-of-range indices clamp to the ends of the 12-entry table: -3 gives 2, and 20 gives 61.
    if (index < 0)
        index = 0;
    if (index >= static_cast<int32_t>(std::size(kGainCodes)))
        index = static_cast<int32_t>(std::size(kGainCodes)) - 1;
    return kGainCodes[index];
}

bool CSensorModelE::ProgramExposure(uint32_t lines) { return WriteRegister(kRegExposure, lines & 0xFFFF) != 0; }

bool CSensorModelE::ProgramGain(int32_t value)
{
    // Multiplying by 0x101 puts the code in both bytes: index 6 gives 56, that is word 0x3838,
    // written to both gain registers.
    const uint32_t word = GainCode(value) * 0x101u;
    return WriteRegister(kRegGainA, word) && WriteRegister(kRegGainB, word);
}

bool CSensorModelE::ProgramFlip(bool vertical, int32_t on)
{
    uint32_t readout = 0;
    if (!ReadRegister(kRegReadout, &readout))
        return false;
    const uint32_t bit = vertical ? 1u : 2u;
    return WriteRegister(kRegReadout, on ? (readout | bit) : (readout & ~bit)) != 0;
}
