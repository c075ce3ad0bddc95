/*
 * Implements the IMX drivers. RegistersOf picks each class's register map. The shared CSensorIMX
 * path programs a window as a frame length (window height plus 42) and a line length, and caches
 * what it wrote in vmax_, windowVmax_ and hmax_, so an exposure can stretch the frame and a later
 * one shrink it back. The IMX250 group first re-synchronises the video link. The IMX252 group
 * moves the exposure into FPGA timing registers with retried writes. The IMX273 group programs
 * windows with its own register sequence, timing tables, binning and first-line handling.
 */
#include "sensors/SensorIMX.h"

#include <algorithm>
#include <cmath>

using sensors::SensorClass;

namespace {

// Register map of the IMX chips without binning modes.
constexpr CSensorIMX::Registers kPlainRegs = {0x0204, 0x0220, 0x0210, 0x0214, 0x020E};
// Register map of the IMX273 group.
constexpr CSensorIMX::Registers kBinningRegs = {0x0404, 0x028D, 0x0210, 0x0214, 0x020E};

constexpr uint16_t kRegWindowEnable = 0x0500;
constexpr uint16_t kRegReadMode = 0x020D;
constexpr uint16_t kRegHPos = 0x0510;
constexpr uint16_t kRegVPos = 0x0512;
constexpr uint16_t kRegWidth = 0x0514;
constexpr uint16_t kRegHeight = 0x0516;
constexpr uint16_t kRegBlackLow = 0x0454;
constexpr uint16_t kRegBlackHigh = 0x0455;
constexpr uint16_t kRegGainLow = 0x0404;
constexpr uint16_t kRegGainHigh = 0x0405;
// Written to the low gain register at start-up, before SetGain programs the default gain.
constexpr uint8_t kInitialGainWord = 8;

constexpr uint8_t kFpgaTrigger = 0x30;
constexpr uint8_t kFpgaFirstLine = 0x48;
constexpr uint8_t kFpgaFirstLineHigh = 0x49;

// FPGA exposure timing of the IMX252 group.
constexpr uint8_t kFpgaRun = 0x58;
// The exposure, line constant and frame values go out low byte first, in array order.
constexpr uint8_t kFpgaExposure[3] = {0x85, 0x86, 0x9B};
constexpr uint8_t kFpgaLineConst[2] = {0x54, 0x55};
constexpr uint8_t kFpgaFrame[3] = {0x50, 0x51, 0x52};
// Attempt count and pause handed to RunChecked for every checked register write of the IMX252
// group.
constexpr int kImx252CheckedAttempts = 1000;
constexpr uint32_t kImx252CheckedPauseMs = 2;

// Shutter offset (µs) of the IMX273 group's time conversion.
constexpr double kShutterOffsetUs = 14.26;

// clang-format off
constexpr CSensorIMX273Group::Timing kImx273Timing = {
    1130, 286, 238, 586, 218,
    208.0, 173.1, 158.5,
    0.00001807, 0.00426622, 0.00001743, 0.00355198, 0.000017165, 0.00325066,
};
// The values follow the field order of Timing.
constexpr CSensorIMX273Group::Timing kImx536Timing = {
    2898, 286, 238, 1474, 218,
    208.0, 173.1, 158.5,
    0.00001807, 0.0110, 0.00001743, 0.0092, 0.000017165, 0.0084,
};
// clang-format on

const CSensorIMX::Registers& RegistersOf(SensorClass c)
{
    // Both maps share the frame, line and flip registers and differ in gain and shutter. Every
    // class not listed gets the plain map.
    switch (c) {
    case SensorClass::IMX273:
    case SensorClass::IMX487:
    case SensorClass::IMX536:
        return kBinningRegs;
    default:
        return kPlainRegs;
    }
}

// Only modes 1 and 17 bin. ProgramWindow treats any other mode as unbinned, and AcceptWindow
// refuses every mode except 0.
bool IsBinning(int32_t mode) { return mode == 1 || mode == 17; }

} // namespace

// regs_ refers to one of the static tables above, so it stays valid for the object's whole life.
CSensorIMX::CSensorIMX(CControllerBase* controller, uint8_t deviceAddress, SensorClass sensorClass)
    : CSensorModel(controller, deviceAddress, sensorClass), regs_(RegistersOf(sensorClass))
{
    info_.verticalFlipSupported = Has(sensors::kFlipV) ? 1 : 0;
    info_.horizontalFlipSupported = Has(sensors::kFlipH) ? 1 : 0;
}

int32_t CSensorIMX::Initialize() { return CSensorModel::Initialize(); }

// Only 20 bits reach the chip, but vmax_ keeps the value as passed and changes only after the
// write succeeds. ProgramExposure compares vmax_ with windowVmax_.
bool CSensorIMX::WriteFrameLength(uint32_t vmax)
{
    if (!WriteBytesLowFirst(regs_.frameLength, vmax & 0xFFFFF, 3))
        return false;
    vmax_ = vmax;
    return true;
}

// windowVmax_ is the frame length that short exposures return to. info_.frameLength is capped at
// 0xFFFF, so a vmax of 0x12345 reports 65535.
bool CSensorIMX::ProgramFrame(uint32_t vmax, uint32_t hmax)
{
    if (!WriteFrameLength(vmax) || !WriteBytesLowFirst(regs_.lineLength, hmax & 0xFFFF, 2))
        return false;
    windowVmax_ = vmax;
    hmax_ = hmax;
    info_.frameLength = static_cast<int32_t>(std::min<uint32_t>(vmax, 0xFFFF));
    info_.lineLength = static_cast<int32_t>(hmax);
    return true;
}

// Only the height matters here. A 1080-line window gets a frame of 1122 lines and the row's line
// length; the chip's window position is not written.
bool CSensorIMX::ProgramWindow(int32_t, int32_t, int32_t, int32_t height, int32_t)
{
    return ProgramFrame(static_cast<uint32_t>(height) + kFrameMargin, static_cast<uint32_t>(row_.lineLength));
}

// Example with windowVmax_ 1122: 500 lines fit (500 ≤ 1108), so the shutter is 622, and the frame
// returns to 1122 if a longer exposure had grown it. 2000 lines grow the frame to 2014 with
// shutter 14. Before any window is set, windowVmax_ is 0, so every exposure takes the growing
// branch.
bool CSensorIMX::ProgramExposure(uint32_t lines)
{
    uint32_t shutter;
    if (windowVmax_ < kShutterMargin || lines > windowVmax_ - kShutterMargin) {
        // Longer than the frame: the frame grows to hold it.
        if (!WriteFrameLength(lines + kShutterMargin))
            return false;
        shutter = kShutterMargin;
    } else {
        if (vmax_ != windowVmax_ && !WriteFrameLength(windowVmax_))
            return false;
        shutter = windowVmax_ - lines;
    }
    return WriteRegisterChecked(regs_.shutter, shutter & 0xFF) &&
           WriteRegisterChecked(regs_.shutter + 1, (shutter >> 8) & 0xFF) &&
           WriteRegisterChecked(regs_.shutter + 2, (shutter >> 16) & 0x0F);
}

// Gain goes out as 16 bits, low byte at regs_.gain and high byte at regs_.gain + 1.
bool CSensorIMX::ProgramGain(int32_t value)
{
    return WriteBytesLowFirst(regs_.gain, static_cast<uint32_t>(value) & 0xFFFF, 2);
}

// The read-modify-write keeps the register's other bits, and a failed read writes nothing.
bool CSensorIMX::ProgramFlip(bool vertical, int32_t on)
{
    uint32_t value = 0;
    if (!ReadRegisterChecked(regs_.flip, &value))
        return false;
    const uint32_t bit = vertical ? 0x01 : 0x02;
    value = on ? (value | bit) : (value & ~bit);
    return WriteRegisterChecked(regs_.flip, value) != 0;
}

bool CSensorIMX::ProgramTrigger(uint32_t on) { return WriteFpga(kFpgaTrigger, on != 0 ? 1 : 0) != 0; }

// --- IMX250 group -------------------------------------------------------------

int32_t CSensorIMX250Group::Initialize()
{
    // The result of ResetVideoLink is not checked; only the ready test can stop start-up.
    if (!IsCameraReady())
        return 0;
    ResetVideoLink();
    return CSensorIMX::Initialize();
}

// --- IMX252 group -------------------------------------------------------------

int32_t CSensorIMX252Group::WriteRegisterChecked(uint32_t address, uint32_t value)
{
    // Because this overrides the checked write, every checked write in the inherited CSensorIMX
    // code also goes through these retries.
    return RunChecked(kImx252CheckedAttempts, kImx252CheckedPauseMs,
                      [&] { return WriteRegister(address, value) != 0; });
}

int32_t CSensorIMX252Group::SetFrameRate(int32_t, int32_t* rate)
{
    // mode is ignored, and a null rate passes 0 to Reserved79.
    return Reserved79(rate != nullptr ? static_cast<uint32_t>(*rate) : 0);
}

// Variant code 58, which CSensorIMX265 sets, gives 19 lines; any other code gives 25.
uint32_t CSensorIMX252Group::FrameConstant() const { return variantCode_ == 58 ? 19 : 25; }

// Example: 1000 lines on a 2048-line window with constant 25 give a frame of 3073. The run
// register is cleared first and set again last. The first failed write stops the sequence and
// leaves the run register cleared. The chip's own shutter and frame length are not written.
bool CSensorIMX252Group::ProgramExposure(uint32_t lines)
{
    const uint32_t frame = lines + static_cast<uint32_t>(info_.height) + FrameConstant();
    const uint32_t lineConst = static_cast<uint32_t>(row_.lineLength);
    bool ok = WriteFpgaVerified(kFpgaRun, 0) != 0;
    for (int i = 0; i < 3 && ok; ++i)
        ok = WriteFpgaVerified(kFpgaExposure[i], static_cast<uint8_t>(lines >> (8 * i))) != 0;
    for (int i = 0; i < 2 && ok; ++i)
        ok = WriteFpgaVerified(kFpgaLineConst[i], static_cast<uint8_t>(lineConst >> (8 * i))) != 0;
    for (int i = 0; i < 3 && ok; ++i)
        ok = WriteFpgaVerified(kFpgaFrame[i], static_cast<uint8_t>(frame >> (8 * i))) != 0;
    return ok && WriteFpgaVerified(kFpgaRun, 1) != 0;
}

// --- IMX273 group -------------------------------------------------------------

namespace {
const CSensorIMX273Group::Timing& TimingOf(SensorClass c)
{
    // Every class other than IMX273, IMX487 included, gets the IMX536 table.
    return c == SensorClass::IMX273 ? kImx273Timing : kImx536Timing;
}
} // namespace

// The full-frame exposure limits apply until a window is programmed.
CSensorIMX273Group::CSensorIMX273Group(CControllerBase* controller, uint8_t deviceAddress, SensorClass sensorClass)
    : CSensorIMX(controller, deviceAddress, sensorClass), timing_(TimingOf(sensorClass))
{
    info_.realExposureMin = timing_.fullMin;
    info_.realExposureDefault = timing_.fullDefault;
    info_.realExposure = timing_.fullDefault;
}

// The setters' results are ignored: once the camera is ready, start-up reports 1. The window comes
// last, in mode 0 with the default geometry.
int32_t CSensorIMX273Group::Initialize()
{
    if (!IsCameraReady())
        return 0;
    WriteRegisterChecked(kRegGainLow, kInitialGainWord);
    SetBlackLevel(info_.blackLevelDefault);
    SetGain(info_.gainDefault);
    SetRealExposure(info_.realExposureDefault);
    SetHorizontalFlip(info_.horizontalFlipDefault);
    SetVerticalFlip(info_.verticalFlipDefault);
    SetWindow(info_.defaultX, info_.defaultWidth, info_.defaultY, info_.defaultHeight, 0);
    return 1;
}

// Mode 0 needs x and width in steps of 8, y and height in steps of 2, at least 4 lines, and at
// least 260 columns at 16 bits (516 otherwise), all inside the full frame. The sums are taken in
// 64 bits so they cannot wrap. Binning modes need the origin at 0,0, a width that is a multiple of
// 8 and a height that is a multiple of 4, with no size bound checked here.
bool CSensorIMX273Group::AcceptWindow(int32_t x, int32_t width, int32_t y, int32_t height, int32_t mode) const
{
    if (x < 0 || y < 0 || width <= 0 || height <= 0)
        return false;
    if (mode == 0) {
        const int32_t minWidth = info_.bitDepth == 16 ? 260 : 516;
        if (x % 8 != 0 || width % 8 != 0 || y % 2 != 0 || height % 2 != 0 || height < 4 || width < minWidth)
            return false;
        return int64_t(x) + width <= info_.fullWidth && int64_t(y) + height <= info_.fullHeight;
    }
    if (IsBinning(mode))
        return x == 0 && y == 0 && width % 8 == 0 && height % 4 == 0;
    return false;
}

// Binning halves what is stored, so a binned 1440×1080 request is kept as 720×540.
// StoreCurrentWindow takes x, y, width and height in that order, unlike SetWindow.
int32_t CSensorIMX273Group::SetWindow(int32_t x, int32_t width, int32_t y, int32_t height, int32_t mode)
{
    if (!AcceptWindow(x, width, y, height, mode) || !ProgramWindow(x, width, y, height, mode))
        return 0;
    if (IsBinning(mode))
        StoreCurrentWindow(x / 2, y / 2, width / 2, height / 2, mode);
    else
        StoreCurrentWindow(x, y, width, height, mode);
    return 1;
}

// Stored binned windows are half size, so callers scale them by 2 to get chip coordinates.
int32_t CSensorIMX273Group::StoredWindowScale() const { return IsBinning(info_.windowMode) ? 2 : 1; }

// Binning reads the whole frame with fixed timing and a fixed position. Otherwise a full-size
// window takes the full-frame timing, and a smaller one keeps vmax = height + 42 with the window
// line length. The exposure limits are replaced before any register write.
bool CSensorIMX273Group::ProgramWindow(int32_t x, int32_t width, int32_t y, int32_t height, int32_t mode)
{
    const Timing& t = timing_;
    const int32_t W = info_.fullWidth;
    const int32_t H = info_.fullHeight;
    uint32_t vmax = static_cast<uint32_t>(height) + kFrameMargin;
    uint32_t hmax;
    int32_t hpos, vpos;
    uint32_t enable;
    uint32_t readMode = 0;
    if (IsBinning(mode)) {
        vmax = t.binVmax;
        hmax = t.binHmax;
        info_.realExposureMin = t.binMin;
        info_.realExposureDefault = t.binDefault;
        hpos = 4;
        vpos = 2;
        width = W;
        height = H;
        enable = 0;
        readMode = mode == 1 ? 0x11 : 0x22;
    } else {
        const bool full = width == W && height == H;
        if (full) {
            vmax = t.fullVmax;
            hmax = t.fullHmax;
            info_.realExposureMin = t.fullMin;
            info_.realExposureDefault = t.fullDefault;
        } else {
            hmax = t.windowHmax;
            info_.realExposureMin = t.windowMin;
            info_.realExposureDefault = t.windowDefault;
        }
        // Positions count from the far edges. With a 1440-wide frame, x 8 and width 512 give hpos
        // 1440 − 8 − 512 + 8 = 928. Enable bit 0 marks a cut width and bit 1 a cut height.
        hpos = W - x - width + 8;
        vpos = H - y - height + 4;
        enable = (width != W ? 1u : 0u) + 2u * (height != H ? 1u : 0u);
    }
    // High bytes are masked to 5 bits horizontally and 4 bits vertically. windowMode is stored
    // only after these writes succeed and before the frame lengths, because LineConstant and
    // ProgramFirstLine read it.
    const bool ok = WriteRegisterChecked(kRegWindowEnable, enable) && WriteRegisterChecked(kRegReadMode, readMode) &&
                    WriteRegisterChecked(kRegHPos, hpos & 0xFF) &&
                    WriteRegisterChecked(kRegHPos + 1, (hpos >> 8) & 0x1F) &&
                    WriteRegisterChecked(kRegVPos, vpos & 0xFF) &&
                    WriteRegisterChecked(kRegVPos + 1, (vpos >> 8) & 0x0F) &&
                    WriteRegisterChecked(kRegWidth, width & 0xFF) &&
                    WriteRegisterChecked(kRegWidth + 1, (width >> 8) & 0x1F) &&
                    WriteRegisterChecked(kRegHeight, height & 0xFF) &&
                    WriteRegisterChecked(kRegHeight + 1, (height >> 8) & 0x0F);
    if (!ok)
        return false;
    info_.windowMode = mode;
    return ProgramFrame(vmax, hmax);
}

// Gain is 9 bits. Bit 8 goes first, then the low byte after 50 ms; 0x1A0 writes 1, then 0xA0.
bool CSensorIMX273Group::ProgramGain(int32_t value)
{
    if (!WriteRegisterChecked(kRegGainHigh, (static_cast<uint32_t>(value) >> 8) & 1))
        return false;
    Clock().sleepMs(50);
    return WriteRegisterChecked(kRegGainLow, static_cast<uint32_t>(value) & 0xFF) != 0;
}

// Uses the chip's shutter path, not the FPGA path of the IMX252 group.
bool CSensorIMX273Group::ProgramExposure(uint32_t lines) { return CSensorIMX::ProgramExposure(lines); }

int32_t CSensorIMX273Group::SetBlackLevel(int32_t value)
{
    if (value < info_.blackLevelMin || value > info_.blackLevelMax)
        return 0;
    if (!WriteRegisterChecked(kRegBlackLow, static_cast<uint32_t>(value) & 0xFF) ||
        !WriteRegisterChecked(kRegBlackHigh, (static_cast<uint32_t>(value) >> 8) & 0x0F))
        return 0;
    info_.blackLevel = value;
    return 1;
}

int32_t CSensorIMX273Group::SetFrameRate(int32_t, int32_t* rate)
{
    return Reserved79(rate != nullptr ? static_cast<uint32_t>(*rate) : 0);
}

bool CSensorIMX273Group::ProgramFirstLine()
{
    const bool flipped = info_.verticalFlip != 0;
    uint8_t first;
    if (IsBinning(info_.windowMode))
        first = flipped ? 11 : 15;
    else {
        const bool windowed = info_.width != info_.fullWidth || info_.height != info_.fullHeight;
        first = (windowed || flipped) ? 11 : 19;
    }
    return WriteFpga(kFpgaFirstLine, first) && WriteFpga(kFpgaFirstLineHigh, 0);
}

bool CSensorIMX273Group::ProgramFlip(bool vertical, int32_t on)
{
    if (!CSensorIMX::ProgramFlip(vertical, on))
        return false;
    if (!vertical)
        return true;
    // ProgramFirstLine reads info_.verticalFlip, so the new value is set for that call and the old
    // one is put back. This method leaves the stored flag unchanged.
    const int32_t before = info_.verticalFlip;
    info_.verticalFlip = on;
    const bool ok = ProgramFirstLine();
    info_.verticalFlip = before;
    return ok;
}

// Binned windows use binC. Unbinned windows use fullC only when the stored size equals the full
// frame, and windowC otherwise.
double CSensorIMX273Group::LineConstant() const
{
    const Timing& t = timing_;
    if (IsBinning(info_.windowMode))
        return t.binC;
    return info_.width == info_.fullWidth && info_.height == info_.fullHeight ? t.fullC : t.windowC;
}

// Example: constant 208 at 74250 kHz gives about 2.8014 µs per line, so 10000 µs become
// floor((10000 − 14.26) / 2.8014) = 3564 lines. Counts below 1 become 1 before the clamp to the
// exposure limits, and the method always returns true.
bool CSensorIMX273Group::LinesFor(uint64_t microseconds, uint32_t* lines) const
{
    const double lineUs = LineConstant() * 1000.0 / info_.pixelClockKHz;
    double count = std::floor((static_cast<double>(microseconds) - kShutterOffsetUs) / lineUs);
    if (count < 1)
        count = 1;
    const double limited = std::clamp(count, double(info_.exposureMin), double(info_.exposureMax));
    *lines = static_cast<uint32_t>(limited);
    return true;
}

