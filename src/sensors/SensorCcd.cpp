/*
 * Implements the ICX274 hooks by writing each value straight into a timing-generator register;
 * flip alone reads the readout register first, so that setting or clearing one bit keeps the
 * other.
 */
#include "sensors/SensorCcd.h"

#include "usb/ControllerBase.h"

using sensors::SensorClass;

namespace {

// ICX274 timing-generator words.
constexpr uint16_t kIcxExposure = 0x10;
constexpr uint16_t kIcxGain = 0x11;
constexpr uint16_t kIcxReadout = 0x12; // bit 0 vertical, bit 1 horizontal flip
constexpr uint16_t kIcxTrigger = 0x13;

} // namespace

// --- CSensorICX274 ------------------------------------------------------------

bool CSensorICX274::ProgramExposure(uint32_t lines) { return WriteRegister(kIcxExposure, lines) != 0; }
bool CSensorICX274::ProgramGain(int32_t value) { return WriteRegister(kIcxGain, static_cast<uint32_t>(value)) != 0; }

bool CSensorICX274::ProgramFlip(bool vertical, int32_t on)
{
    uint32_t readout = 0;
    if (!ReadRegister(kIcxReadout, &readout))
        return false;
    // Vertical uses mask 1 and horizontal mask 2; for example, a readout value of 1 with a
    // horizontal flip turned on is written back as 3.
    const uint32_t bit = vertical ? 1u : 2u;
    return WriteRegister(kIcxReadout, on ? (readout | bit) : (readout & ~bit)) != 0;
}

bool CSensorICX274::ProgramTrigger(uint32_t on) { return WriteRegister(kIcxTrigger, on != 0 ? 1 : 0) != 0; }
