/*
 * Drives the MT9 CMOS cameras through the shared model base by filling in its hooks for exposure,
 * gain, flip and window writes. The constructor binds one of two register maps, a per-chip table
 * of register numbers and format flags, and each hook looks up its register there. The colour-gain
 * setters write the chip and keep the value in info_, and the getters return that kept value. The
 * subclasses for the P001, F002 and J001 chips change the flip row shift, the trigger, restarting,
 * and the pixel-clock modes.
 */
#include "sensors/SensorMT9.h"

#include "usb/ControllerBase.h"

using sensors::SensorClass;

namespace {

// clang-format off
constexpr CSensorMT9::Registers kWideRegs = {
    0x305A, 0x3056, 0x305C, 0x3058, // colour gains
    0x305E, 0x3012,                 // global gain, coarse integration time
    0x3040, 0x8000, 0x4000,         // read mode: vertical, horizontal flip
    0x3002, 0x3004, 0x3006, 0x3008, // y start, x start, y end, x end
    false, true,
};
// Register map for the MT9P001: the end registers take size - 1, and the colour gains are written
// as plain 16-bit words.
constexpr CSensorMT9::Registers kP001Regs = {
    0x2D, 0x2B, 0x2E, 0x2C,
    0x35, 0x09,
    0x20, 0x8000, 0x4000,
    0x01, 0x02, 0x03, 0x04,         // row start, column start, row size, column size
    true, false,
};
// clang-format on

constexpr uint16_t kP001TriggerReg = 0x1E;
constexpr uint16_t kP001TriggerBits = 0x310;
// While the vertical flip is on, the P001 row start is programmed 4 rows past the window's y.
constexpr uint32_t kP001FlipRowShift = 4;

constexpr uint16_t kResetReg = 0x301A;
constexpr uint16_t kRestartBit = 0x0002;
constexpr uint8_t kAuxRestartReg = 0x28;

// Pixel-clock modes of the MT9J001: the value of the PLL divider 0x302 and
// the clock it gives.
constexpr uint16_t kPllFirst = 0x300;
struct ClockMode {
    int32_t mode;
    uint16_t divider;
    int32_t clockKHz;
};
// Mode 0 writes divider 2 and gives 32000 kHz, mode 1 divider 4 gives 16000 kHz, and mode 2
// divider 1 gives 80000 kHz. GetPixelClockMode looks up the mode by the divider it reads back.
constexpr ClockMode kClockModes[] = {{0, 2, 32000}, {1, 4, 16000}, {2, 1, 80000}};
constexpr uint16_t kPllDivider = 0x302;

// Only the MT9P001 has its own map; every other class takes the wide map.
const CSensorMT9::Registers& RegistersOf(SensorClass c)
{
    return c == SensorClass::MT9P001 ? kP001Regs : kWideRegs;
}

} // namespace

CSensorMT9::CSensorMT9(CControllerBase* controller, uint8_t deviceAddress, SensorClass sensorClass)
    : CSensorModel(controller, deviceAddress, sensorClass), regs_(RegistersOf(sensorClass))
{
}

// The MT9 cameras are programmed with plain writes: the chip acknowledges
// every word, and the no-FPGA camera has no bus-busy register to ask.
int32_t CSensorMT9::WriteRegisterChecked(uint32_t address, uint32_t value) { return WriteRegister(address, value); }
int32_t CSensorMT9::ReadRegisterChecked(uint32_t address, uint32_t* value) { return ReadRegister(address, value); }

// Read-modify-write, so bits outside the mask keep their value. If the read fails, nothing is
// written.
bool CSensorMT9::SetBits(uint16_t reg, uint16_t bits, bool on)
{
    uint32_t value = 0;
    if (!ReadRegister(reg, &value))
        return false;
    value = on ? (value | bits) : (value & ~uint32_t(bits));
    return WriteRegister(reg, value & 0xFFFF) != 0;
}

bool CSensorMT9::ProgramExposure(uint32_t lines) { return WriteRegister(regs_.exposure, lines) != 0; }
bool CSensorMT9::ProgramGain(int32_t value) { return WriteRegister(regs_.gain, static_cast<uint32_t>(value)) != 0; }

bool CSensorMT9::ProgramFlip(bool vertical, int32_t on)
{
    return SetBits(regs_.readMode, vertical ? regs_.verticalFlipBit : regs_.horizontalFlipBit, on != 0);
}

bool CSensorMT9::ProgramWindow(int32_t x, int32_t width, int32_t y, int32_t height, int32_t)
{
    // With x = 8 and width = 100, the wide map writes column end 107 and the P001 map writes 99.
    const uint32_t rowEnd = regs_.sizeRegisters ? uint32_t(height - 1) : uint32_t(y + height - 1);
    const uint32_t columnEnd = regs_.sizeRegisters ? uint32_t(width - 1) : uint32_t(x + width - 1);
    // The && chain stops at the first failed write, but the registers written before it keep their
    // new values.
    return WriteRegister(regs_.rowStart, RowStartFor(y)) && WriteRegister(regs_.columnStart, x) &&
           WriteRegister(regs_.rowEnd, rowEnd) && WriteRegister(regs_.columnEnd, columnEnd);
}

int32_t CSensorMT9::SetColorGain(int index, uint16_t reg, int32_t value)
{
    // The caller checks the limits; the packed word keeps the low 7 bits.
    SensorInfo::ColorGain& g = info_.colorGain[index];
    // With the packed format, a value of 200 becomes (200 & 0x7F) | 0x1100 = 0x1148. The unmasked
    // 200 is what gets stored as current.
    const uint32_t word = regs_.packedColorGain ? ((static_cast<uint32_t>(value) & 0x7F) | 0x1100)
                                                : (static_cast<uint32_t>(value) & 0xFFFF);
    if (!WriteRegister(reg, word))
        return 0;
    // The cached value is updated only after the chip accepted the write.
    g.current = value;
    return 1;
}

int32_t CSensorMT9::SetRedGain(int32_t value) { return SetColorGain(0, regs_.red, value); }
int32_t CSensorMT9::SetGreen1Gain(int32_t value) { return SetColorGain(1, regs_.green1, value); }
int32_t CSensorMT9::SetGreen2Gain(int32_t value) { return SetColorGain(2, regs_.green2, value); }
int32_t CSensorMT9::SetBlueGain(int32_t value) { return SetColorGain(3, regs_.blue, value); }
// The getters report the cached value and do not read the chip.
int32_t CSensorMT9::GetRedGain(int32_t* value) { return Answer(value, info_.colorGain[0].current); }
int32_t CSensorMT9::GetGreen1Gain(int32_t* value) { return Answer(value, info_.colorGain[1].current); }
int32_t CSensorMT9::GetGreen2Gain(int32_t* value) { return Answer(value, info_.colorGain[2].current); }
int32_t CSensorMT9::GetBlueGain(int32_t* value) { return Answer(value, info_.colorGain[3].current); }

// --- CSensorMT9F002 ---------------------------------------------------------

void CSensorMT9F002::RestartSensor()
{
    if (controller_ == nullptr)
        return;
    SetBits(kResetReg, kRestartBit, true);
    Clock().sleepMs(100);
    // The result of the restart-bit write is not checked; the auxiliary write and the waits follow
    // either way.
    controller_->WriteAuxRegister(kAuxRestartReg, 3);
    // The chip needs two frame times after the restart before it streams.
    const uint32_t frameMs = static_cast<uint32_t>(uint64_t(info_.lineLength) *
                                                   static_cast<uint32_t>(info_.frameLength) /
                                                   static_cast<uint32_t>(info_.pixelClockKHz));
    // lineLength times frameLength is the number of pixel clocks in a frame; dividing by kHz gives
    // ms. For example, 3000 × 2000 / 80000 = 75 ms, so the wait is 500 + 150 = 650 ms.
    Clock().sleepMs(500 + frameMs + frameMs);
}

// --- CSensorMT9P001 ---------------------------------------------------------

bool CSensorMT9P001::ProgramFlip(bool vertical, int32_t on)
{
    // Horizontal flips use the shared read-mode path.
    if (!vertical)
        return CSensorMT9::ProgramFlip(false, on);
    uint32_t mode = 0;
    if (!ReadRegister(regs_.readMode, &mode))
        return false;
    mode = on ? (mode | regs_.verticalFlipBit) : (mode & ~uint32_t(regs_.verticalFlipBit));
    // This uses `on` rather than info_.verticalFlip, because SetVerticalFlip stores the flag only
    // after this call returns.
    const uint32_t rowStart = static_cast<uint32_t>(info_.y) + (on ? kP001FlipRowShift : 0);
    return WriteRegister(regs_.readMode, mode) && WriteRegister(regs_.rowStart, rowStart);
}

uint32_t CSensorMT9P001::RowStartFor(int32_t y) const
{
    // Window writes read the stored flip flag, so a window set while flipped keeps the 4-row
    // shift.
    return static_cast<uint32_t>(y) + (info_.verticalFlip ? kP001FlipRowShift : 0);
}

bool CSensorMT9P001::ProgramTrigger(uint32_t on) { return SetBits(kP001TriggerReg, kP001TriggerBits, on != 0); }

int32_t CSensorMT9P001::GetPixelClockMode(int32_t* mode)
{
    // The clock this chip runs at is fixed: report the mode of its clock.
    return Answer(mode, 2);
}

// --- CSensorMT9J001 ---------------------------------------------------------

int32_t CSensorMT9J001::IsCameraReady()
{
    uint32_t value = 0;
    // This camera is checked only on the sensor bus (register 0); there is no FPGA version read.
    return controller_ != nullptr && BusRead(0, &value) ? 1 : 0;
}

int32_t CSensorMT9J001::SetPixelClockMode(int32_t mode)
{
    for (const ClockMode& m : kClockModes) {
        if (m.mode != mode)
            continue;
        // vt_pix_clk_div, vt_sys_clk_div, pre_pll_clk_div, pll_multiplier,
        // op_pix_clk_div, op_sys_clk_div
        const uint16_t pll[] = {8, m.divider, 2, 40, 8, 1};
        for (int i = 0; i < 6; ++i) {
            // Writes the six words to 0x300, 0x302 … 0x30A, so the divider lands in 0x302. If a
            // write fails, the words already written stay and pixelClockKHz keeps its old value.
            if (!WriteRegister(kPllFirst + 2 * i, pll[i]))
                return 0;
        }
        info_.pixelClockKHz = m.clockKHz;
        return 1;
    }
    // An unknown mode writes nothing.
    return 0;
}

int32_t CSensorMT9J001::GetPixelClockMode(int32_t* mode)
{
    uint32_t divider = 0;
    if (mode == nullptr || !ReadRegister(kPllDivider, &divider))
        return 0;
    for (const ClockMode& m : kClockModes) {
        if (m.divider == divider) {
            *mode = m.mode;
            return 1;
        }
    }
    // A divider that is not in the table reports failure, and *mode is left untouched.
    return 0;
}
