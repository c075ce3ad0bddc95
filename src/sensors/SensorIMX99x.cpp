/*
 * Drives the IMX990, IMX991 and IMX992 chips through their registers and through the camera FPGA.
 * The constructor picks the chip's constants from kChips. Initialize runs a short start-up write
 * list, then applies the model's default gain, flips, window and exposure. SetWindow programs the
 * readout window and the frame length (VMAX) and records both in info_, and SetExposure reads them
 * to place the shutter line or stretch the frame. Exposure times, given in tenths of a millisecond
 * or in seconds, become lines through ApplyNanoseconds; in trigger mode each exposure change is
 * also mirrored into the FPGA, and the per-chip trigger sequences differ through virtual
 * overrides.
 */
#include "sensors/SensorIMX99x.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "platform/sync.h"

using sensors::SensorClass;

namespace {

// Chip registers (page in the high byte).
constexpr uint32_t kRegStandby = 0x0200;
constexpr uint32_t kRegTriggerSelect = 0x020C;
constexpr uint32_t kRegReadMode = 0x023C;
constexpr uint32_t kRegVmax = 0x02D4;  // three bytes, low first
constexpr uint32_t kRegHmax = 0x02D8;  // two bytes, low first
constexpr uint32_t kRegWindowMode = 0x0304;
constexpr uint32_t kRegFlip = 0x0404;  // bit 0 vertical, bit 1 horizontal
constexpr uint32_t kRegWindowX = 0x0320; // x, y, width, height: two bytes each
constexpr uint32_t kRegShs = 0x0440;   // three bytes, low first
constexpr uint32_t kRegTriggerTiming = 0x0430;
constexpr uint32_t kRegTriggerPolarity = 0x0432;
constexpr uint32_t kRegTriggerEnable = 0x0600;
constexpr uint32_t kRegTemperature = 0x0690; // low byte; high nibble at +1
constexpr uint32_t kRegGain = 0x0714;        // low byte; bit 8 at +1
constexpr uint32_t kRegTemperatureLatch = 0x0788;

// FPGA registers.
constexpr uint8_t kFpgaFirstColumn = 0x4C; // low, high at 0x4D
constexpr uint8_t kFpgaFrameLines = 0x50;  // low, middle, high
constexpr uint8_t kFpgaTriggerDelay = 0x54;
constexpr uint8_t kFpgaTriggerRun = 0x58;
constexpr uint8_t kFpgaChipReset = 0x59;
constexpr uint8_t kFpgaExposureLow = 0x85;
constexpr uint8_t kFpgaExposureMiddle = 0x86;
constexpr uint8_t kFpgaCooler = 0x97;
constexpr uint8_t kFpgaExposureHigh = 0x9B;

// FPGA versions from which the chip is reset after entering trigger mode,
// and from which the chip reset ignores the option word.
constexpr uint16_t kTriggerRestartAbove = 272;
// 0x111 is 273, one above kTriggerRestartAbove, so both FPGA-dependent behaviours switch at the
// same version.
constexpr uint16_t kResetFixedFrom = 0x111;
// The pause after each write of a trigger-mode sequence.
constexpr uint32_t kSequencePauseMs = 100;

// Line times in ns of the full-height frame and of any other window, and the
// fixed part of every exposure.
constexpr double kLineNsFull = 12959.94133284444;
constexpr double kLineNsWindow = 12961.774681455678;
constexpr double kExposureOffsetNs = 7372.0;
// The window line time expressed in milliseconds; SetExposure multiplies it by the frame length it
// wrote to get framePeriodMs_.
constexpr double kFramePeriodMsPerLine = 0.012961774681455677;
// The chip counts VMAX in its own clock; the base is scaled to it.
constexpr double kVmaxScale = 1.30925e-5 / 1.29599e-5;

// Columns follow Chip. For example, the IMX991 has variant codes 111 and 112, a power-up frame
// length of 536, a full-window VMAX base of 556 and a binned base of 292, and the FPGA adds 9
// lines to its frame in trigger mode.
constexpr CSensorIMX99x::Chip kChips[] = {
    {SensorClass::IMX990, 109, 1048, 1068, 552, 0.000020333, 0.0138, 9},
    {SensorClass::IMX991, 111, 536, 556, 292, 0.000020333, 0.007, 9},
    {SensorClass::IMX992, 129, 2140, 2160, 1098, 0.00001304, 0.01370504, 41},
};

// Unknown classes fall back to the IMX990 row, so chip_ always refers to an entry with static
// lifetime.
const CSensorIMX99x::Chip& ChipFor(SensorClass sensorClass)
{
    for (const auto& chip : kChips) {
        if (chip.sensorClass == sensorClass)
            return chip;
    }
    return kChips[0];
}

// Rounds up to a multiple of step using integer division. For example, 13 with step 8 gives
// (13+7)/8*8 = 16, and an exact multiple is unchanged. SetWindow rejects negative inputs before
// calling this.
uint32_t RoundUp(int32_t value, int32_t step) { return static_cast<uint32_t>((value + step - 1) / step * step); }

} // namespace

// Starts as the rotated variant with the chip's power-up frame length; the real-exposure limits
// come from the chip table rather than the model row.
CSensorIMX99x::CSensorIMX99x(CControllerBase* controller, uint8_t deviceAddress, SensorClass sensorClass)
    : CSensorModel(controller, deviceAddress, sensorClass), chip_(ChipFor(sensorClass))
{
    variantCode_ = chip_.firstCode;
    info_.orientation = 4;
    info_.frameLength = chip_.frameWord;
    info_.realExposureMin = chip_.realMin;
    info_.realExposureDefault = chip_.realDefault;
    info_.realExposure = chip_.realDefault;
}

// Accepts only the chip's two codes: the first means the rotated mount (orientation 4) and the
// next the upright one (orientation 1), which IsCoolerSupported also keys on. Any other code
// leaves the variant and orientation unchanged.
int32_t CSensorIMX99x::SetVariantCode(int32_t code)
{
    // Codes of other chips are not ours to take.
    if (code != chip_.firstCode && code != chip_.firstCode + 1)
        return 1;
    variantCode_ = code;
    info_.orientation = code == chip_.firstCode ? 4 : 1;
    return 1;
}

int32_t CSensorIMX99x::IsCameraReady() { return 1; }

// Only a failed start-up write aborts with 0; the later setters' results are ignored. SetWindow
// runs before SetExposure, so the exposure is placed within the new frame length.
int32_t CSensorIMX99x::Initialize()
{
    static constexpr uint32_t kStartup[][2] = {{0x0702, 0}, {0x07C0, 60}, {0x07C1, 0}};
    for (const auto& write : kStartup) {
        if (!WriteRegisterChecked(write[0], write[1]))
            return 0;
    }
    SetGain(info_.gainDefault);
    SetHorizontalFlip(info_.horizontalFlipDefault);
    SetVerticalFlip(info_.verticalFlipDefault);
    SetWindow(info_.defaultX, info_.defaultWidth, info_.defaultY, info_.defaultHeight, 0);
    SetExposure(info_.exposureDefault);
    return 1;
}

// --- window and frame length --------------------------------------------------

uint32_t CSensorIMX99x::FrameLengthFor(int32_t mode, int32_t height) const
{
    // Picks the base: vmaxBinned for the binned readout, the height plus 36 lines for any other
    // height, otherwise vmaxFull. The base is then scaled to the chip's clock and floored. For
    // example, the IMX991 at full height gives 556 × 1.01023 ≈ 561.69, so 561.
    uint32_t base = chip_.vmaxFull;
    if (mode == 1)
        base = chip_.vmaxBinned;
    else if (height != info_.defaultHeight)
        base = static_cast<uint32_t>(height) + 36;
    return static_cast<uint32_t>(std::floor(base * kVmaxScale));
}

// Validates and aligns the window, writes it, then writes the frame and line lengths and stores
// both in info_ for SetExposure. Binned mode halves width and height before alignment. Starts
// round up to 8, width rounds down to 4 and height down to 8. For example, x 5 with width 1001,
// unbinned, gives xs 8 and ws 1000. The window is rejected when alignment leaves a zero size or it
// runs past the full sensor.
int32_t CSensorIMX99x::SetWindow(int32_t x, int32_t width, int32_t y, int32_t height, int32_t mode)
{
    if (x < 0 || y < 0 || width <= 0 || height <= 0)
        return 0;
    const bool binned = mode == 1;
    // Reduced means a non-binned window whose height differs from the default. Only that case uses
    // window mode 2, the 4-row offset and the height-based frame length.
    const bool reduced = !binned && height != info_.defaultHeight;
    const int32_t divisor = binned ? 2 : 1;
    const uint32_t xs = RoundUp(x, 8);
    const uint32_t ws = static_cast<uint32_t>(width / divisor) / 4 * 4;
    const uint32_t ys = RoundUp(y, 8);
    const uint32_t hs = static_cast<uint32_t>(height / divisor) / 8 * 8;
    if (ws == 0 || hs == 0 || xs + ws > static_cast<uint32_t>(info_.fullWidth) ||
        ys + hs > static_cast<uint32_t>(info_.fullHeight))
        return 0;
    // A reduced window starts 4 rows lower on the chip.
    const uint32_t chipY = reduced ? ys + 4 : ys;

    // The results of the register writes below are not checked; once validation has passed, the
    // method returns 1.
    WriteRegisterChecked(kRegReadMode, binned ? 0x11 : 0);
    WriteRegisterChecked(kRegWindowMode, reduced ? 2 : 0);
    const uint32_t words[] = {xs, chipY, ws, hs};
    // The high register takes bits 8-11: with three bits (up to 2047) the
    // IMX992's whole width of 2560 would reach the chip as 512 columns.
    for (size_t i = 0; i < std::size(words); ++i) {
        WriteRegisterChecked(kRegWindowX + 2 * i, words[i] & 0xFF);
        WriteRegisterChecked(kRegWindowX + 2 * i + 1, (words[i] >> 8) & 0x0F);
    }
    // VMAX gets its low and middle bytes here; SetExposure later writes all three bytes again,
    // from info_.frameLength or the stretched length.
    const uint32_t vmax = FrameLengthFor(mode, height);
    WriteRegisterChecked(kRegVmax, vmax & 0xFF);
    WriteRegisterChecked(kRegVmax + 1, (vmax >> 8) & 0xFF);
    // HMAX is the same 972 for every window and mode.
    WriteRegisterChecked(kRegHmax, kLineLength & 0xFF);
    WriteRegisterChecked(kRegHmax + 1, kLineLength >> 8);

    info_.lineLength = static_cast<int32_t>(kLineLength);
    info_.frameLength = static_cast<int32_t>(vmax);
    // The window is kept as asked (before the chip's row offset), so that
    // applying it again lands on the same rows.
    StoreCurrentWindow(static_cast<int32_t>(xs), static_cast<int32_t>(ys), static_cast<int32_t>(ws),
                       static_cast<int32_t>(hs), mode);
    return 1;
}

// Refused when the model lacks the bit-depth capability or the base class rejects the change;
// otherwise the stored exposure in lines is written again through SetExposure.
int32_t CSensorIMX99x::SetBitDepth(int32_t wide)
{
    if (!Has(sensors::kBitDepth) || CSensorModel::SetBitDepth(wide) == 0)
        return 0;
    return SetExposure(info_.exposure);
}

// --- exposure -----------------------------------------------------------------

bool CSensorIMX99x::WritePaced(uint32_t address, uint32_t value, uint32_t pauseMs)
{
    if (!WriteRegisterChecked(address, value))
        return false;
    // Sleeps even after the last write of a sequence, so every write is followed by the full
    // pause.
    Clock().sleepMs(pauseMs);
    return true;
}

// The exposure is the count of lines from the shutter line SHS to the frame end, so SHS = frame
// length − lines while that stays at least kShutterMargin. For example, frame 561 and 300 lines
// give SHS 261. Longer exposures stretch VMAX to lines + 15 and pin SHS at 15, so 1000 lines write
// VMAX 1015. info_.frameLength is left as the window set it, so a later shorter exposure returns
// to the window's frame.
int32_t CSensorIMX99x::SetExposure(uint32_t lines)
{
    lines = std::clamp(lines, info_.exposureMin, info_.exposureMax);
    platform::TimerResolution resolution;
    // The pause in milliseconds is info_.exposureTime / 1,000,000, truncated, with a floor of 1.
    // For example, 2,500,000 gives 2.
    const uint32_t pause = std::max<uint32_t>(1, static_cast<uint32_t>(info_.exposureTime / 1000000));
    const uint32_t stored = static_cast<uint32_t>(info_.frameLength);
    uint32_t written = stored;
    if (lines > stored - kShutterMargin) {
        written = lines + kShutterMargin;
        const uint32_t middle = (written >> 8) & 0xFF;
        const uint32_t high = (written >> 16) & 0xFF;
        // Bytes go in the order that never leaves the chip a frame shorter
        // than the shutter line in between.
        if (high == 0 && middle < ((stored >> 8) & 0xFF)) {
            // Shrinking within 16 bits: the middle byte is written first, then the high byte is
            // cleared.
            if (!WritePaced(kRegVmax + 1, middle, pause) || !WritePaced(kRegVmax + 2, 0, pause))
                return 0;
        } else if (!WritePaced(kRegVmax + 2, high, pause) || !WritePaced(kRegVmax + 1, middle, pause)) {
            return 0;
        }
        // The low VMAX byte follows the upper bytes; SHS is then set to the margin byte by byte,
        // low byte first.
        if (!WritePaced(kRegVmax, written & 0xFF, pause) || !WritePaced(kRegShs, kShutterMargin, pause) ||
            !WritePaced(kRegShs + 1, 0, pause) || !WritePaced(kRegShs + 2, 0, pause))
            return 0;
    } else {
        // For example, 561 − 300 = 261, which writes the SHS bytes 0x05, 0x01 and 0x00.
        const uint32_t shs = stored - lines;
        if (!WritePaced(kRegVmax + 2, (stored >> 16) & 0xFF, pause) ||
            !WritePaced(kRegVmax + 1, (stored >> 8) & 0xFF, pause) || !WritePaced(kRegVmax, stored & 0xFF, pause) ||
            !WritePaced(kRegShs, shs & 0xFF, pause) || !WritePaced(kRegShs + 1, (shs >> 8) & 0xFF, pause) ||
            !WritePaced(kRegShs + 2, (shs >> 16) & 0xFF, pause))
            return 0;
    }
    info_.exposure = lines;
    // In external-trigger mode the FPGA times the exposure itself, so it receives the new value
    // too. State 1 leaves its run register untouched.
    if (triggerState_ == 1)
        ProgramTriggerTiming(1);
    // written is either the stretched length or the stored frame, so framePeriodMs_ follows the
    // frame actually programmed. SetTriggerMode waits one such period after a restart.
    framePeriodMs_ = written * kFramePeriodMsPerLine;
    return 1;
}

namespace {

// Subtracts the fixed 7372 ns, divides by the line time, floors, and clamps to 1..UINT32_MAX. For
// example, 1,000,000 ns in a full-height window gives floor(992628 / 12959.94) = 76 lines.
uint32_t LinesForNs(uint64_t ns, bool fullHeight)
{
    const double lines =
        std::floor((static_cast<double>(ns) - kExposureOffsetNs) / (fullHeight ? kLineNsFull : kLineNsWindow));
    return lines < 1 ? 1u : lines > 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(lines);
}

} // namespace

bool CSensorIMX99x::ApplyNanoseconds(uint64_t ns)
{
    // The full-height line time applies only when the current height equals the default height.
    return SetExposure(LinesForNs(ns, info_.height == info_.defaultHeight)) != 0;
}

int32_t CSensorIMX99x::SetExposureTime(int32_t tenthsMs)
{
    // Both time-based entry points end in ApplyNanoseconds, so the chip always receives a line
    // count computed from the current window's line time.
    return ApplyExposureTime(tenthsMs, [this](uint64_t ns) { return ApplyNanoseconds(ns); });
}

int32_t CSensorIMX99x::SetRealExposure(double seconds)
{
    return ApplyRealExposure(seconds, [this](uint64_t ns) { return ApplyNanoseconds(ns); });
}

// Mirrors the exposure into the FPGA's three exposure bytes and sets its frame to exposure +
// window height + the chip's trigger margin. For example, 300 lines, height 1048 and margin 9 give
// 1357. State 0 stops the trigger run first and restarts it with 2 afterwards. Every write is
// attempted even after one fails, and the result is false if any write failed.
bool CSensorIMX99x::ProgramTriggerTiming(uint32_t state)
{
    const uint32_t exposure = info_.exposure;
    const uint32_t frame = exposure + static_cast<uint32_t>(info_.height) + chip_.triggerMargin;
    bool ok = true;
    if (state == 0)
        ok = WriteFpgaVerified(kFpgaTriggerRun, 0) && ok;
    ok = WriteFpgaVerified(kFpgaExposureLow, static_cast<uint8_t>(exposure)) && ok;
    ok = WriteFpgaVerified(kFpgaExposureMiddle, static_cast<uint8_t>(exposure >> 8)) && ok;
    ok = WriteFpgaVerified(kFpgaExposureHigh, static_cast<uint8_t>(exposure >> 16)) && ok;
    ok = WriteFpgaVerified(kFpgaTriggerDelay, 0xC3) && ok;
    ok = WriteFpgaVerified(kFpgaTriggerDelay + 1, 0x02) && ok;
    for (int i = 0; i < 3; ++i)
        ok = WriteFpgaVerified(static_cast<uint8_t>(kFpgaFrameLines + i), static_cast<uint8_t>(frame >> (8 * i))) && ok;
    if (state == 0)
        ok = WriteFpgaVerified(kFpgaTriggerRun, 2) && ok;
    return ok;
}

// --- gain and flips -------------------------------------------------------------

bool CSensorIMX99x::ProgramGain(int32_t value)
{
    // Only the low-byte write decides the result; bit 8 goes to the next register, so the gain
    // spans 9 bits.
    if (!WriteRegisterChecked(kRegGain, static_cast<uint32_t>(value) & 0xFF))
        return false;
    WriteRegisterChecked(kRegGain + 1, (static_cast<uint32_t>(value) >> 8) & 1);
    return true;
}

bool CSensorIMX99x::ProgramFlip(bool vertical, int32_t on)
{
    // One register holds both flips, so the axis not being changed is taken from info_. For
    // example, setting horizontal on while vertical is on writes 3.
    const bool v = vertical ? on != 0 : info_.verticalFlip != 0;
    const bool h = vertical ? info_.horizontalFlip != 0 : on != 0;
    if (!WriteRegisterChecked(kRegFlip, (v ? 1u : 0u) | (h ? 2u : 0u)))
        return false;
    if (vertical)
        return true;
    // The first valid column moves with the horizontal flip.
    const bool binned = info_.windowMode == 1;
    // The binned offsets are half the unbinned ones.
    const uint16_t column = binned ? (h ? 0x34 : 0x04) : (h ? 0x68 : 0x08);
    return WriteFpga(kFpgaFirstColumn, static_cast<uint8_t>(column)) &&
           WriteFpga(kFpgaFirstColumn + 1, static_cast<uint8_t>(column >> 8));
}

// --- trigger --------------------------------------------------------------------

bool CSensorIMX99x::WriteSequence(const uint32_t (*writes)[2], size_t count, uint32_t pauseMs)
{
    // Stops at the first failed write.
    for (size_t i = 0; i < count; ++i) {
        if (!WritePaced(writes[i][0], writes[i][1], pauseMs))
            return false;
    }
    return true;
}

// Both directions enter standby, set the trigger timing and enable with paced writes, and then
// leave standby with one final unpaced write.
bool CSensorIMX99x::RunTriggerSequence(bool external)
{
    if (external) {
        static constexpr uint32_t kOn[][2] = {{kRegStandby, 1}, {kRegTriggerTiming, 0x13}, {kRegTriggerEnable, 1}};
        return WriteSequence(kOn, std::size(kOn), kSequencePauseMs) && WriteRegisterChecked(kRegStandby, 0);
    }
    static constexpr uint32_t kOff[][2] = {{kRegStandby, 1}, {kRegTriggerTiming, 0x11}, {kRegTriggerEnable, 0}};
    return WriteSequence(kOff, std::size(kOff), kSequencePauseMs) && WriteRegisterChecked(kRegStandby, 0);
}

void CSensorIMX99x::RestartForTrigger()
{
    // The base order pulses the sensor reset, then resets the chip through the FPGA, and clears
    // register 0x59 last; the IMX991 override runs the steps in a different order.
    PulseSensorReset();
    ResetSensorChip();
    WriteFpga(kFpgaChipReset, 0);
}

// On entry, the FPGA timing is programmed before the chip switches. FPGAs above version 272 also
// get a restart followed by a wait of one frame period plus 10 ms. On exit, the FPGA trigger run
// stops before the chip's sequence. trigger_ and triggerState_ change only when the chip sequence
// succeeds, so a failed switch leaves SetExposure's FPGA mirroring as it was.
int32_t CSensorIMX99x::SetTriggerMode(uint32_t on)
{
    const uint16_t version = FpgaVersion();
    if (on == 1) {
        // triggerState_ still holds the previous state here; coming from 0, the FPGA run is
        // stopped and restarted around the writes.
        ProgramTriggerTiming(triggerState_);
        if (!RunTriggerSequence(true))
            return 0;
        if (version > kTriggerRestartAbove) {
            RestartForTrigger();
            Clock().sleepMs(static_cast<uint32_t>(framePeriodMs_) + 10);
        }
    } else {
        WriteFpgaVerified(kFpgaTriggerRun, 0);
        if (version > kTriggerRestartAbove)
            WriteFpga(kFpgaChipReset, 0);
        if (!RunTriggerSequence(false))
            return 0;
    }
    trigger_ = on;
    triggerState_ = on;
    return 1;
}

// --- temperature and cooler ------------------------------------------------------

double CSensorIMX99x::TemperatureFromBytes(uint8_t high, uint8_t low)
{
    // Bits 0-2 of high and all of low form a 12-bit value in 1/8 degree, and bit 3 of high is the
    // sign, worth −256. For example, high 0x01 and low 0x44 give 32 + 8 + 0.5 = 40.5.
    return (high & 7) * 32 + low / 8 - 256.0 * ((high >> 3) & 1) + 0.5 * ((low >> 2) & 1) + 0.25 * ((low >> 1) & 1) +
           0.125 * (low & 1);
}

int32_t CSensorIMX99x::IsTemperatureSupported() { return 1; }

int32_t CSensorIMX99x::GetTemperature(double* celsius)
{
    if (celsius == nullptr)
        return 0;
    uint32_t latch = 0;
    uint32_t low = 0;
    uint32_t high = 0;
    // Bit 0 of the latch is set before the two bytes are read and cleared afterwards, even when a
    // read failed; the latch's other bits are preserved.
    if (!ReadRegisterChecked(kRegTemperatureLatch, &latch) ||
        !WriteRegisterChecked(kRegTemperatureLatch, latch | 1))
        return 0;
    const bool read = ReadRegisterChecked(kRegTemperature, &low) && ReadRegisterChecked(kRegTemperature + 1, &high);
    WriteRegisterChecked(kRegTemperatureLatch, latch & ~1u);
    if (!read)
        return 0;
    *celsius = TemperatureFromBytes(static_cast<uint8_t>(high), static_cast<uint8_t>(low));
    return 1;
}

// Only the second, upright variant code has the cooler.
int32_t CSensorIMX99x::IsCoolerSupported() { return variantCode_ == chip_.firstCode + 1 ? 1 : 0; }

int32_t CSensorIMX99x::GetCooler(int32_t* on)
{
    uint8_t value = 0;
    if (!IsCoolerSupported() || !ReadFpga(kFpgaCooler, &value))
        return 0;
    // Bit 0 of the FPGA cooler register is the state. The return is 0 both when the cooler is off
    // and when it is unsupported or unreadable.
    const int32_t state = value & 1;
    if (on != nullptr)
        *on = state;
    return state;
}

int32_t CSensorIMX99x::SetCooler(int32_t on)
{
    if (!IsCoolerSupported())
        return 0;
    // Any positive value turns the cooler on; zero and negative values turn it off.
    return WriteFpga(kFpgaCooler, on > 0 ? 1 : 0);
}

// --- chip reset (IMX990, IMX991) ----------------------------------------------------

int32_t CSensorIMX99xResettable::SetOptionWord(uint64_t value)
{
    // Only stored here; ResetSensorChip reads it.
    optionWord_ = value;
    return 1;
}

// Offered on FPGA versions above 4.
int32_t CSensorIMX99xResettable::IsChipResetSupported() { return FpgaVersion() > 4 ? 1 : 0; }

// Writes the base value, then the same value with bit 7 set, then the base again, 1 ms apart. The
// base has bit 2 set except on FPGAs below 0x111 with option word 0. Any failed write returns 0 at
// once.
int32_t CSensorIMX99xResettable::ResetSensorChip()
{
    // Older FPGAs take bit 2 from the option word; any word but 0 keeps it set.
    const uint8_t first = FpgaVersion() < kResetFixedFrom && optionWord_ == 0 ? 0x00 : 0x04;
    if (!WriteFpga(kFpgaChipReset, first))
        return 0;
    Clock().sleepMs(1);
    if (!WriteFpga(kFpgaChipReset, static_cast<uint8_t>(first | 0x80)))
        return 0;
    Clock().sleepMs(1);
    const int32_t result = WriteFpga(kFpgaChipReset, first);
    Clock().sleepMs(1);
    return result;
}

// The IMX991 resets the chip and clears register 0x59 before pulsing the sensor reset.
void CSensorIMX991::RestartForTrigger()
{
    ResetSensorChip();
    WriteFpga(kFpgaChipReset, 0);
    PulseSensorReset();
}

// Wide modes are refused when bit 14 of the FPGA version is set.
int32_t CSensorIMX991::SupportsWideModes(int32_t) { return (FpgaVersion() & 0x4000) != 0 ? 0 : 1; }

// The IMX992 also selects trigger source 0 in both directions and sets polarity on entry. On exit,
// the enable is cleared with a plain checked write followed by the same 100 ms wait before leaving
// standby.
bool CSensorIMX992::RunTriggerSequence(bool external)
{
    if (external) {
        static constexpr uint32_t kOn[][2] = {{kRegStandby, 1},          {kRegTriggerSelect, 0},
                                              {kRegTriggerTiming, 0x2B}, {kRegTriggerPolarity, 1},
                                              {kRegTriggerEnable, 1}};
        return WriteSequence(kOn, std::size(kOn), kSequencePauseMs) && WriteRegisterChecked(kRegStandby, 0);
    }
    static constexpr uint32_t kOff[][2] = {{kRegStandby, 1}, {kRegTriggerSelect, 0}, {kRegTriggerTiming, 0x29}};
    if (!WriteSequence(kOff, std::size(kOff), kSequencePauseMs) || !WriteRegisterChecked(kRegTriggerEnable, 0))
        return false;
    Clock().sleepMs(kSequencePauseMs);
    return WriteRegisterChecked(kRegStandby, 0);
}
