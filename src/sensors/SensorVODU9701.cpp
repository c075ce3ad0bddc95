/*
 * Drives a camera whose frame length, line length and exposure are kept both in sensor registers
 * and in FPGA registers, with the FPGA copy updated whenever the sensor copy changes.
 * Free-running, exposure is a shutter count written as the window's frame length minus the lines
 * minus one. Longer exposures stretch the frame instead. Trigger mode stops the sensor timing and
 * loads the exposure, a fixed line length and the frame length into the FPGA, pausing the FPGA run
 * around every exposure change. The short exposure mode writes a fixed three-byte pattern and
 * blocks exposure changes while it is on.
 */
#include "sensors/SensorVODU9701.h"

#include <algorithm>

using sensors::SensorClass;

namespace {

// Sensor registers.
constexpr uint32_t kRegMode = 0;           // 4 free-running, 0x10 trigger
constexpr uint32_t kRegFlipV = 1;          // bit 6
constexpr uint32_t kRegControl = 2;        // bit 0 horizontal flip, bit 6 black-level latch
constexpr uint32_t kRegFrameLength = 5;    // 5-8, 28 bits
constexpr uint32_t kRegLineLength = 9;     // 9-10
constexpr uint32_t kRegShutter = 11;       // 11-14
constexpr uint32_t kRegWindow = 22;        // 22-24
constexpr uint32_t kRegGainModeA = 0x4E;
constexpr uint32_t kRegGainModeB = 0x52;
constexpr uint32_t kRegShortExposure = 0x5A; // 0x5A-0x5C
constexpr uint32_t kRegGain = 0x11F;
constexpr uint32_t kRegBlack = 0x16F;      // 0x16F-0x171
constexpr uint32_t kRegTemperature = 0x188; // low, high

constexpr uint8_t kModeFreeRunning = 4;
constexpr uint8_t kModeTrigger = 0x10;
constexpr uint8_t kBlackLatch = 0x40;

// FPGA registers.
constexpr uint8_t kFpgaVersion2 = 0x13;
constexpr uint8_t kFpgaStatus = 0x21;
constexpr uint8_t kFpgaFrameLength = 0x50; // 0x50-0x53
constexpr uint8_t kFpgaLineLength = 0x54;  // 0x54-0x55
constexpr uint8_t kFpgaTriggerRun = 0x58;
constexpr uint8_t kFpgaColumnOrder = 0x5A; // 1 when not mirrored
// The four bytes of the trigger exposure, low byte first, in the order these registers take them.
constexpr uint8_t kFpgaExposure[] = {0x85, 0x86, 0x9B, 0x9C};
constexpr uint8_t kFpgaOutput = 0xA4;      // bit 1 lets frames out

constexpr uint8_t kStatusReady = 3;
constexpr uint8_t kVersionAlwaysReady = 8;
constexpr uint32_t kShortExposureClocks = 120;
constexpr uint32_t kShortOn[] = {100, 32, 31};
constexpr uint32_t kShortOff[] = {255, 255, 255};
// The word ReadBytes assembles from kShortOn's bytes, low byte first; kShortOffWord does the same
// for kShortOff.
constexpr uint32_t kShortOnWord = 0x1F2064;
constexpr uint32_t kShortOffWord = 0xFFFFFF;

} // namespace

// The frame lengths here match a 1024-line full window: 1024 + 30 and, for windowFrameLength_,
// 1024 + 58.
CSensorVODU9701::CSensorVODU9701(CControllerBase* controller, uint8_t deviceAddress)
    : CSensorModel(controller, deviceAddress, SensorClass::VODU9701)
{
    // Size, clock, limits and defaults come from the model row; what the
    // row has no column for is set here.
    info_.canWindowH = 0;
    info_.frameLength = 1054;
    info_.realExposureMin = 0.000037125;
    info_.realExposure = 0.040132165;
    info_.realExposureDefault = 0.040132165;
}

// --- frame and line length in sensor and FPGA -------------------------------------

bool CSensorVODU9701::ReadBytes(uint32_t first, int count, bool sensor, uint32_t* value)
{
    // Assembles up to four registers low byte first, from the sensor or the FPGA. The first failed
    // read returns false and leaves *value untouched.
    uint32_t result = 0;
    for (int i = 0; i < count; ++i) {
        uint32_t byte = 0;
        if (sensor) {
            if (!ReadRegisterChecked(first + i, &byte))
                return false;
        } else {
            uint8_t reg = 0;
            if (!ReadFpga(static_cast<uint8_t>(first + i), &reg))
                return false;
            byte = reg;
        }
        result |= (byte & 0xFF) << (8 * i);
    }
    *value = result;
    return true;
}

bool CSensorVODU9701::SetSensorFrameLength(uint32_t lines)
{
    // The clamp keeps the value within 2 and 28 bits, so the top register takes only a nibble.
    // frameLength_ records the clamped value, not the request.
    lines = std::clamp(lines, kFrameLengthMin, kFrameLengthMax);
    for (int i = 0; i < 4; ++i) {
        const uint32_t byte = (lines >> (8 * i)) & (i == 3 ? 0x0F : 0xFF);
        if (!WriteRegisterChecked(kRegFrameLength + i, byte))
            return false;
    }
    frameLength_ = lines;
    return true;
}

bool CSensorVODU9701::SetFpgaFrameLength(uint32_t lines)
{
    // Unlike the sensor setter, this does not clamp and does not stop at a failed byte. Every byte
    // is attempted and any failure makes the result false.
    bool ok = true;
    for (int i = 0; i < 4; ++i) {
        const uint32_t byte = (lines >> (8 * i)) & (i == 3 ? 0x0F : 0xFF);
        ok = WriteFpga(static_cast<uint8_t>(kFpgaFrameLength + i), static_cast<uint8_t>(byte)) && ok;
    }
    return ok;
}

bool CSensorVODU9701::SetFpgaLineLength(uint32_t pixelClocks)
{
    return WriteFpga(kFpgaLineLength, static_cast<uint8_t>(pixelClocks)) &&
           WriteFpga(kFpgaLineLength + 1, static_cast<uint8_t>(pixelClocks >> 8));
}

uint32_t CSensorVODU9701::ReadSensorFrameLength()
{
    uint32_t v = 0;
    // A failed read gives 0 rather than an error, so callers storing the result can record 0.
    return ReadBytes(kRegFrameLength, 4, true, &v) ? v & 0x0FFFFFFF : 0;
}

uint32_t CSensorVODU9701::ReadSensorLineLength()
{
    uint32_t v = 0;
    return ReadBytes(kRegLineLength, 2, true, &v) ? v : 0;
}

uint32_t CSensorVODU9701::ReadFpgaFrameLength()
{
    uint32_t v = 0;
    return ReadBytes(kFpgaFrameLength, 4, false, &v) ? v & 0x0FFFFFFF : 0;
}

uint32_t CSensorVODU9701::ReadFpgaLineLength()
{
    uint32_t v = 0;
    return ReadBytes(kFpgaLineLength, 2, false, &v) ? v : 0;
}

void CSensorVODU9701::ProgramTriggerExposure()
{
    // Each exposure byte is written with verification and followed by 100 ms, so this takes at
    // least 400 ms. The FPGA then gets the trigger line length and the current frame length.
    const uint32_t e = info_.exposure;
    for (int i = 0; i < 4; ++i) {
        WriteFpgaVerified(kFpgaExposure[i], static_cast<uint8_t>((e >> (8 * i)) & (i == 3 ? 0x0F : 0xFF)));
        Clock().sleepMs(100);
    }
    SetFpgaLineLength(kTriggerLineLength);
    SetFpgaFrameLength(frameLength_);
}

// --- readiness and start-up ------------------------------------------------------------

int32_t CSensorVODU9701::IsCameraReady()
{
    uint8_t value = 0;
    // An FPGA whose second version register exceeds 8 counts as ready without polling. Otherwise
    // status 3 means ready.
    if (ReadFpga(kFpgaVersion2, &value) && value > kVersionAlwaysReady)
        return 1;
    if (ReadFpga(kFpgaStatus, &value) && value == kStatusReady)
        return 1;
    // Worst case: 7 s, then five rounds of polling, re-enabling output and sleeping 5 s, about 32
    // s before giving up.
    Clock().sleepMs(7000);
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (ReadFpga(kFpgaStatus, &value) && value == kStatusReady)
            return 1;
        EnableOutput();
        Clock().sleepMs(5000);
    }
    return 0;
}

int32_t CSensorVODU9701::EnableOutput()
{
    uint8_t value = 0;
    if (!ReadFpga(kFpgaOutput, &value))
        return 0;
    // Sets bit 1 and keeps the other bits of the output register as read.
    return WriteFpga(kFpgaOutput, static_cast<uint8_t>(value | 0x02));
}

int32_t CSensorVODU9701::Initialize()
{
    // The window is set before the lengths are read back, so the FPGA copies mirror what the
    // window left in the sensor. Exposure comes last, against those lengths.
    SetBlackLevel(info_.blackLevelDefault);
    SetGain(info_.gainDefault);
    SetHorizontalFlip(info_.horizontalFlipDefault);
    SetVerticalFlip(info_.verticalFlipDefault);
    SetWindow(info_.defaultX, info_.defaultWidth, info_.defaultY, info_.defaultHeight, 0);
    // Clears the short exposure flag so the SetExposure below is not refused.
    info_.dualRange = 0;
    // 120 pixel clocks divided by a clock in kHz gives milliseconds, and dividing by 1000 gives
    // seconds; at 50000 kHz that is 2.4 µs.
    info_.reserved67 = static_cast<double>(kShortExposureClocks) / info_.pixelClockKHz / 1000.0;
    frameLength_ = ReadSensorFrameLength();
    info_.lineLength = static_cast<int32_t>(ReadSensorLineLength());
    SetFpgaFrameLength(frameLength_);
    SetFpgaLineLength(static_cast<uint32_t>(info_.lineLength));
    SetExposure(info_.exposureDefault);
    return 1;
}

// --- window and trigger --------------------------------------------------------------------

int32_t CSensorVODU9701::SetWindow(int32_t, int32_t, int32_t y, int32_t height, int32_t mode)
{
    // Only y and height matter: the window always spans the full width, and x and width are
    // ignored.
    if (height < 8 || y < 0 || y + height > info_.fullHeight)
        return 0;
    const bool full = height == info_.fullHeight;
    info_.frameLength = full ? height + 30 : height;
    // For a 1024-line sensor, the full window gives frameLength 1054 and windowFrameLength_ 1082.
    // A 100-line window gives 100 and 128.
    windowFrameLength_ = static_cast<uint32_t>(full ? height + 58 : height + 28);
    const uint32_t s = static_cast<uint32_t>(info_.fullHeight - y - height);
    const uint32_t h2 = static_cast<uint32_t>(height + 2);
    // The start is counted from the bottom as s. Its low 8 bits go in register 22, its bits 8-10
    // under height + 2 shifted left by 3 in register 23, and the rest of height + 2 in register
    // 24. For y 0 and height 1024: 0, 0x10, 32.
    const uint32_t regs[] = {s & 0xFF, ((h2 << 3) | ((s >> 8) & 7)) & 0xFF, (h2 >> 5) & 0x3F};
    auto writeWindow = [&] {
        for (int i = 0; i < 3; ++i)
            WriteRegisterChecked(kRegWindow + i, regs[i]);
    };
    // When the window shrinks below the current height, the exposure is first reprogrammed against
    // the new window frame length. The window is then written and the sensor restarted by writing
    // mode 0, then free-running 10 ms later.
    if (height < info_.height) {
        SetExposure(info_.exposure);
        writeWindow();
        WriteRegisterChecked(kRegMode, 0);
        Clock().sleepMs(10);
        WriteRegisterChecked(kRegMode, kModeFreeRunning);
    } else {
        writeWindow();
        SetExposure(info_.exposure);
    }
    StoreCurrentWindow(0, y, info_.fullWidth, height, mode);
    return 1;
}

int32_t CSensorVODU9701::SetTriggerMode(uint32_t on)
{
    if (controller_ == nullptr)
        return 0;
    // Only 1 turns triggering on; any other value turns it off, though triggerState_ keeps the raw
    // value. Each side first takes its lengths from the copy that will time frames: the FPGA when
    // triggered, the sensor otherwise.
    if (on == 1) {
        frameLength_ = ReadFpgaFrameLength();
        info_.lineLength = static_cast<int32_t>(ReadFpgaLineLength());
        WriteRegisterChecked(kRegMode, kModeTrigger);
        triggerOn_ = 1;
        ProgramTriggerExposure();
        WriteFpgaVerified(kFpgaTriggerRun, 1);
    } else {
        frameLength_ = ReadSensorFrameLength();
        info_.lineLength = static_cast<int32_t>(ReadSensorLineLength());
        WriteFpgaVerified(kFpgaTriggerRun, 0);
        WriteRegisterChecked(kRegMode, kModeFreeRunning);
        triggerOn_ = 0;
    }
    trigger_ = triggerOn_;
    triggerState_ = on;
    return 1;
}

// --- exposure -------------------------------------------------------------------------------

int32_t CSensorVODU9701::SetExposure(uint32_t lines)
{
    if (info_.dualRange != 0)
        return 0;
    // The FPGA run is stopped while the shutter and lengths change, and restarted with
    // reprogrammed trigger values at the end.
    if (triggerOn_)
        WriteFpgaVerified(kFpgaTriggerRun, 0);
    bool ok = true;
    // Exposures shorter than the window frame fit inside it. With windowFrameLength_ 1082 and 100
    // lines, the shutter is 981.
    if (lines >= 1 && lines <= windowFrameLength_ - 1) {
        // The frame is lengthened first so the new shutter fits. After the shutter is written, any
        // other length, such as one stretched by an earlier long exposure, is set back to the
        // window length.
        if (frameLength_ < windowFrameLength_) {
            SetSensorFrameLength(windowFrameLength_);
            SetFpgaFrameLength(windowFrameLength_);
        }
        const uint32_t shutter = windowFrameLength_ - lines - 1;
        for (int i = 0; i < 4; ++i) {
            const uint32_t byte = (shutter >> (8 * i)) & (i == 3 ? 0x07 : 0xFF);
            ok = WriteRegisterChecked(kRegShutter + i, byte) && ok;
        }
        if (windowFrameLength_ != frameLength_) {
            SetSensorFrameLength(windowFrameLength_);
            SetFpgaFrameLength(windowFrameLength_);
        }
    } else {
        // The frame grows with the exposure.
        for (int i = 0; i < 4; ++i) {
            const bool written = WriteRegisterChecked(kRegShutter + i, 0) != 0;
            if (i < 2)
                ok = ok && written;
        }
        SetSensorFrameLength(lines + 1);
        SetFpgaFrameLength(lines + 1);
    }
    // info_.exposure changes only when the shutter writes succeeded. A failed frame length write
    // does not affect the result.
    if (ok)
        info_.exposure = lines;
    if (triggerOn_) {
        ProgramTriggerExposure();
        WriteFpgaVerified(kFpgaTriggerRun, 1);
    }
    return ok ? 1 : 0;
}

bool CSensorVODU9701::ApplyNanoseconds(uint64_t ns)
{
    if (info_.dualRange != 0 || info_.pixelClockKHz <= 0)
        return false;
    // Nanoseconds per line are the line length in pixel clocks times 10^6 over the clock in kHz.
    // With 1375 clocks at 50000 kHz that is 27500 ns, so 1 ms becomes 36 lines. The result is
    // rounded down but never below 1.
    const uint64_t lineNs = static_cast<uint64_t>(info_.lineLength) * 1000000u / static_cast<uint64_t>(info_.pixelClockKHz);
    if (lineNs == 0)
        return false;
    const uint64_t lines = std::max<uint64_t>(1, ns / lineNs);
    return SetExposure(static_cast<uint32_t>(std::min<uint64_t>(lines, 0xFFFFFFFFu))) != 0;
}

int32_t CSensorVODU9701::SetExposureTime(int32_t tenthsMs)
{
    return ApplyExposureTime(tenthsMs, [this](uint64_t ns) { return ApplyNanoseconds(ns); });
}

int32_t CSensorVODU9701::SetRealExposure(double seconds)
{
    return ApplyRealExposure(seconds, [this](uint64_t ns) { return ApplyNanoseconds(ns); });
}

int32_t CSensorVODU9701::GetRealExposure(double* seconds)
{
    if (seconds == nullptr)
        return 0;
    // In short exposure mode the fixed duration from Initialize is reported instead of the stored
    // real exposure.
    if (info_.dualRange != 0) {
        *seconds = info_.reserved67;
        return 1;
    }
    *seconds = info_.realExposure;
    return info_.realExposureSupported;
}

// --- short exposure mode -----------------------------------------------------------------------

int32_t CSensorVODU9701::IsDualRangeSupported() { return 1; }

int32_t CSensorVODU9701::DetectDualRange(int32_t* on)
{
    uint32_t v = 0;
    if (!ReadBytes(kRegShortExposure, 3, true, &v))
        return 0;
    // A pattern matching neither known word leaves the mode as the caller says through *on. With
    // no caller value it is left unchanged.
    if (v == kShortOffWord) {
        if (on != nullptr)
            *on = 0;
        info_.dualRange = 0;
    } else if (v == kShortOnWord) {
        if (on != nullptr)
            *on = 1;
        info_.dualRange = 1;
    } else if (on != nullptr) {
        info_.dualRange = *on;
    }
    return 1;
}

int32_t CSensorVODU9701::SetDualRange(int32_t on)
{
    const uint32_t* values = on != 0 ? kShortOn : kShortOff;
    for (int i = 0; i < 3; ++i) {
        if (!WriteRegisterChecked(kRegShortExposure + i, values[i]))
            return 0;
    }
    info_.dualRange = on != 0 ? 1 : 0;
    // Turning the mode on rewrites the current frame length. Turning it off reapplies the stored
    // exposure, which SetExposure refused while the mode was on.
    if (on != 0)
        SetSensorFrameLength(frameLength_);
    else
        SetExposure(info_.exposure);
    return 1;
}

// --- gain, black level, flips, temperature, gain mode ----------------------------------------------

int32_t CSensorVODU9701::SetGain(int32_t value)
{
    // The range comes from info_; the value is written as is to one register.
    if (value < info_.gainMin || value > info_.gainMax)
        return 0;
    if (!WriteRegisterChecked(kRegGain, static_cast<uint32_t>(value)))
        return 0;
    info_.gain = value;
    return 1;
}

template <typename Body>
bool CSensorVODU9701::WithBlackLevelLatch(Body body)
{
    // The latch bit is set before the black-level registers are touched and cleared afterwards,
    // even if the body failed. A failed read of register 2 skips that write.
    uint32_t control = 0;
    if (ReadRegisterChecked(kRegControl, &control))
        WriteRegisterChecked(kRegControl, control | kBlackLatch);
    const bool ok = body();
    if (ReadRegisterChecked(kRegControl, &control))
        WriteRegisterChecked(kRegControl, control & ~uint32_t(kBlackLatch));
    return ok;
}

int32_t CSensorVODU9701::SetBlackLevel(int32_t value)
{
    if (value < 0 || value > 0x3FFF)
        return 0;
    // The 14-bit value is split across three registers. Bits 0-2 go to bits 5-7 of 0x16F, bits
    // 3-10 to 0x170, and bits 11-13 to bits 0-2 of 0x171. The other bits of 0x16F and 0x171 are
    // kept. For 0x3FFF: top three bits of 0x16F set, 0xFF, low three bits of 0x171 set.
    const uint32_t b = static_cast<uint32_t>(value);
    const bool ok = WithBlackLevelLatch([&] {
        uint32_t r0 = 0;
        uint32_t r1 = 0;
        uint32_t r2 = 0;
        if (!ReadRegisterChecked(kRegBlack, &r0) || !ReadRegisterChecked(kRegBlack + 1, &r1) ||
            !ReadRegisterChecked(kRegBlack + 2, &r2))
            return false;
        return WriteRegisterChecked(kRegBlack, ((b & 7) << 5) | (r0 & 0x1F)) &&
               WriteRegisterChecked(kRegBlack + 1, (b >> 3) & 0xFF) &&
               WriteRegisterChecked(kRegBlack + 2, (r2 & ~7u) | ((b >> 11) & 7));
    });
    if (!ok)
        return 0;
    info_.blackLevel = value;
    return 1;
}

int32_t CSensorVODU9701::GetBlackLevel(int32_t* value)
{
    uint32_t v = 0;
    const bool ok = WithBlackLevelLatch([&] {
        uint32_t r0 = 0;
        uint32_t r1 = 0;
        uint32_t r2 = 0;
        if (!ReadRegisterChecked(kRegBlack, &r0) || !ReadRegisterChecked(kRegBlack + 1, &r1) ||
            !ReadRegisterChecked(kRegBlack + 2, &r2))
            return false;
        // This reverses the split that SetBlackLevel writes.
        v = ((r2 & 7) << 11) | ((r1 & 0xFF) << 3) | ((r0 >> 5) & 7);
        return true;
    });
    if (!ok)
        return 0;
    info_.blackLevel = static_cast<int32_t>(v);
    return Answer(value, v);
}

int32_t CSensorVODU9701::SetVerticalFlip(int32_t on)
{
    uint32_t r = 0;
    if (!ReadRegisterChecked(kRegFlipV, &r))
        return 0;
    // The write's result is not checked: once the read succeeds, the flag is stored and 1 is
    // returned.
    WriteRegisterChecked(kRegFlipV, on != 0 ? (r | 0x40) : (r & ~0x40u));
    info_.verticalFlip = on;
    return 1;
}

int32_t CSensorVODU9701::SetHorizontalFlip(int32_t on)
{
    uint32_t r = 0;
    if (!ReadRegisterChecked(kRegControl, &r))
        return 0;
    WriteRegisterChecked(kRegControl, on != 0 ? (r | 1u) : (r & ~1u));
    info_.horizontalFlip = on;
    // After horizontal mirroring, the vertical flip is written again from the stored flag. The
    // FPGA column order is 1 only when not mirrored.
    SetVerticalFlip(info_.verticalFlip);
    WriteFpga(kFpgaColumnOrder, on != 0 ? 0 : 1);
    return 1;
}

int32_t CSensorVODU9701::IsTemperatureSupported() { return 1; }

int32_t CSensorVODU9701::GetTemperature(double* celsius)
{
    uint32_t raw = 0;
    if (celsius == nullptr || !ReadBytes(kRegTemperature, 2, true, &raw))
        return 0;
    *celsius = raw * 0.3213 - 287.09;
    return 1;
}

uint32_t CSensorVODU9701::GetModeSwitch()
{
    uint32_t a = 0;
    uint32_t b = 0;
    if (!ReadRegisterChecked(kRegGainModeA, &a) || !ReadRegisterChecked(kRegGainModeB, &b))
        return kUnreadable;
    // Register 0x4E is the low byte. Only the two patterns SetModeSwitch writes are recognized:
    // 0xFF/0x06 reads as 0 and 0x06/0xFF as 1. Anything else is unreadable.
    const uint32_t v = (a & 0xFF) | (b & 0xFF) << 8;
    return v == 0x06FF ? 0 : v == 0xFF06 ? 1 : kUnreadable;
}

int32_t CSensorVODU9701::SetModeSwitch(uint32_t on)
{
    return WriteRegisterChecked(kRegGainModeA, on != 0 ? 6 : 255) &&
                   WriteRegisterChecked(kRegGainModeB, on != 0 ? 255 : 6)
               ? 1
               : 0;
}
