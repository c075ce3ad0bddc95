// The camera core's parameter operations. Most are forwards to the sensor
// driver, which owns units, limits and register layouts; the core adds the
// product-specific FPGA writes, the frame buffer rebuilds, the transfer
// time-out for long exposures and the trigger start-up sequences.
#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include "camera/KymlorV3U2Base.h"
#include "camera/ProductTable.h"

using namespace camera;

namespace {

// A getter that hands the sensor a local out value and returns it (0 without
// a sensor).
template <typename T, typename Sensor, typename Op, typename... Args>
T forwardOut(Sensor* sensor, Op op, Args... args)
{
    // Value-initialised, so a missing sensor yields zero. The op's own return value is never
    // looked at, so a zero result can mean no sensor, a failed read or a real zero.
    T value{};
    if (sensor)
        (sensor->*op)(args..., &value);
    return value;
}

// Tests the product table's kCorrectionRegD1 flag. The correction code below reads and writes FPGA
// registers 0xD0 to 0xD2 only for these products.
bool isCorrectionD1Product(int32_t productId)
{
    return hasFlag(productId, kCorrectionRegD1);
}

} // namespace

// --- sample width, clock, window -----------------------------------------------

int32_t CKymlorV3U2Base::RebuildForSampleWidth(int32_t mode)
{
    // Any non-zero mode, including 2, counts as wide here. The buffers are always rebuilt, even if
    // the width did not change, and their result is returned.
    sampleWidth_ = mode != 0 ? 1 : 0;
    return PrepareFrameBuffers();
}

// Fallback path. Only mode 1 counts as wide here, so mode 2 is treated as narrow. Products without
// an FPGA get the width as a controller transfer mode; the others get FPGA register 0x3C set to 2
// for wide and 1 for narrow.
int32_t CKymlorV3U2Base::SetSampleWidthGeneric(int32_t mode)
{
    const bool wide = mode == 1;
    const bool written = NoFpga() ? controller_->SetTransferMode(wide ? 1 : 0)
                                     : controller_->WriteFpgaRegister(0x3C, wide ? 2 : 1);
    // A failed write returns 0 and leaves sampleWidth_ and the buffers as they were.
    if (!written)
        return 0;
    const uint32_t requested = wide ? 1 : 0;
    // An unchanged width skips the buffer rebuild and reports success.
    if (sampleWidth_ == requested)
        return 1;
    sampleWidth_ = requested;
    return PrepareFrameBuffers();
}

// Dispatches on the product id. Most product-specific cases fall back to SetSampleWidthGeneric
// when their own FPGA write fails, so a failed write still gets a second route.
int32_t CKymlorV3U2Base::SetSampleWidth(int32_t mode)
{
    if (!controller_)
        return 0;
    switch (productId_) {
    // Accepts modes 0 to 2 and writes the mode unchanged to FPGA 0x3D. Out-of-range modes fail
    // before anything is written.
    case 0x3130:
        if (mode < 0 || mode > 2)
            return 0;
        if (controller_->WriteFpgaRegister(0x3D, static_cast<uint8_t>(mode)))
            return RebuildForSampleWidth(mode);
        return SetSampleWidthGeneric(mode);
    case 0x31E0:
    case 0x32D0:
        // Register 0xA3 takes 2 for mode 1 and 1 for any other mode.
        if (controller_->WriteFpgaRegister(0xA3, mode == 1 ? 2 : 1))
            return RebuildForSampleWidth(mode);
        return SetSampleWidthGeneric(mode);
    case 0x3310:
    case 0x3320: {
        // The two products use opposite encodings. Mode 1 writes 2 to 0x6E on 0x3310 but 0 to 0x38
        // on 0x3320. Mode 0 writes 0 on 0x3310 and 1 on 0x3320.
        const uint8_t value = productId_ == 0x3310 ? (mode != 0 ? 2 : 0) : (mode == 0 ? 1 : 0);
        const uint8_t reg = productId_ == 0x3310 ? 0x6E : 0x38;
        if (controller_->WriteFpgaRegister(reg, value)) {
            // Records the width and tells the sensor its bit depth before the rebuild, so the
            // buffers are sized from both.
            sampleWidth_ = mode != 0 ? 1 : 0;
            if (sensor_)
                sensor_->SetBitDepth(mode);
            return PrepareFrameBuffers();
        }
        return SetSampleWidthGeneric(mode);
    }
    // No FPGA write for this product: only the sensor's bit depth changes, and the buffers are
    // always rebuilt.
    case 0x3340:
        sampleWidth_ = mode != 0 ? 1 : 0;
        if (sensor_)
            sensor_->SetBitDepth(mode);
        return PrepareFrameBuffers();
    case 0x3180:
        // The requested mode is ignored; this product is always set wide.
        return SetSampleWidthGeneric(1);
    default:
        // Products flagged kBitDepthFirst tell the sensor the bit depth before the generic FPGA or
        // transfer-mode write.
        if (hasFlag(productId_, kBitDepthFirst) && sensor_)
            sensor_->SetBitDepth(mode);
        return SetSampleWidthGeneric(mode);
    }
}

// Mode 2 is lowered to 0 only when an FPGA is present, the speed query succeeds and the link is
// not SuperSpeed. If the query fails, mode 2 is passed through unchanged.
int32_t CKymlorV3U2Base::SetClockMode(int32_t mode)
{
    if (!sensor_)
        return 0;
    int32_t speed = 0;
    if (mode == 2 && controller_ && !NoFpga() && controller_->GetDeviceSpeed(&speed) &&
        speed != fx3::kSpeedSuperSpeed)
        mode = 0;
    return sensor_->SetPixelClockMode(mode);
}

int32_t CKymlorV3U2Base::GetClockMode(int32_t* mode)
{
    if (!sensor_ || !mode)
        return 0;
    // Turns the sensor's boolean result into 1 or 0.
    return sensor_->GetPixelClockMode(mode) ? 1 : 0;
}

// Applies a new window through the sensor, then keeps whatever the sensor actually applied rather
// than the requested values.
int32_t CKymlorV3U2Base::SetCaptureWindow(int32_t x, int32_t y, int32_t width, int32_t height, int32_t mode)
{
    if (!sensor_)
        return 0;
    const SensorInfo& info = sensor_->Info();
    // An identical window and mode is a no-op. Products flagged kCommandRead skip this shortcut
    // and always rewrite the window.
    if (x == info.x && y == info.y && width == info.width && height == info.height && mode == info.windowMode &&
        !hasFlag(productId_, kCommandRead))
        return 1;
    // The sensor takes its arguments in the order x, width, y, height, which differs from this
    // method's order.
    if (!sensor_->SetWindow(x, width, y, height, mode))
        return 0;
    int32_t nx = 0, nw = 0, ny = 0, nh = 0, nm = 0;
    // Reads back the window as applied, since the sensor may have adjusted it, and stores that as
    // the current window.
    sensor_->GetWindow(&nx, &nw, &ny, &nh, &nm);
    sensor_->StoreCurrentWindow(nx, ny, nw, nh, nm);
    // Set last, after the window is stored, so that whoever reads reconfigure_ sees the final
    // window.
    reconfigure_.store(true);
    return 1;
}

// Each out pointer may be null and is then skipped. The values come from the sensor's cached info,
// not from the device.
int32_t CKymlorV3U2Base::GetCaptureWindow(int32_t* x, int32_t* y, int32_t* width, int32_t* height, int32_t* mode)
{
    if (!sensor_)
        return 0;
    const SensorInfo& info = sensor_->Info();
    if (x)
        *x = info.x;
    if (y)
        *y = info.y;
    if (width)
        *width = info.width;
    if (height)
        *height = info.height;
    if (mode)
        *mode = info.windowMode;
    return 1;
}

// --- flips -----------------------------------------------------------------------

int32_t CKymlorV3U2Base::SetHorizontalFlip(int32_t on) { return sensor_ ? sensor_->SetHorizontalFlip(on) : 0; }
int32_t CKymlorV3U2Base::SetVerticalFlip(int32_t on) { return sensor_ ? sensor_->SetVerticalFlip(on) : 0; }
// Returns 0 both without a sensor and when the flip is off.
int32_t CKymlorV3U2Base::GetHorizontalFlip() { return forwardOut<int32_t>(sensor_.get(), &CSensorBase::GetHorizontalFlip); }
int32_t CKymlorV3U2Base::GetVerticalFlip() { return forwardOut<int32_t>(sensor_.get(), &CSensorBase::GetVerticalFlip); }
int32_t CKymlorV3U2Base::GetVerticalFlipDefault() { return sensor_ ? sensor_->GetVerticalFlipDefault() : 0; }
int32_t CKymlorV3U2Base::GetHorizontalFlipDefault() { return sensor_ ? sensor_->GetHorizontalFlipDefault() : 0; }
int32_t CKymlorV3U2Base::IsVerticalFlipSupported() { return sensor_ ? sensor_->IsVerticalFlipSupported() : 0; }
int32_t CKymlorV3U2Base::IsHorizontalFlipSupported() { return sensor_ ? sensor_->IsHorizontalFlipSupported() : 0; }

// --- trigger ---------------------------------------------------------------------

int32_t CKymlorV3U2Base::SetTriggerMode(int32_t mode, int32_t force)
{
    // Every mode change stops capture and opens the frame event first, so each branch below runs
    // with capture stopped.
    if (!sensor_)
        return 0;
    // This value becomes triggerMode_. Only the masked branch stores something other than the raw
    // mode.
    uint32_t stored = static_cast<uint32_t>(mode);
    // A repeated mode returns at once unless force is set. force lets a caller redo the start-up
    // sequence for the same mode.
    if (!force && stored == triggerMode_)
        return 1;
    StopCapture();
    OpenFrameEvent();

    const uint32_t on = mode != 0 ? 1 : 0;
    // FPGA 0x24 gets only 1 or 0, while the sensor gets the full mode.
    if (hasFlag(productId_, kFourByteTrigger)) {
        WriteFpga(0x24, on);
        sensor_->SetTriggerMode(static_cast<uint32_t>(mode));
        if (mode != 0) {
            lastFrameNumber_.store(0);
            // One header-only pass brings the frame counter in step before
            // the triggered capture starts.
            if (StartCapture(kModeHeaderOnly)) {
                // Sleeps 10 ms, then waits up to 5000 ms for the header-only pass to end. If it
                // does not end in time, triggered capture is not started, yet the mode is still
                // stored and 1 returned.
                clock_.sleepMs(10);
                if (WaitThreadEnd(5000)) {
                    clock_.sleepMs(10);
                    StartCapture(kModeTriggered);
                }
            }
        }
    } else if (hasFlag(productId_, kTriggerReg30)) {
        // The sensor is put into trigger mode 1 and FPGA 0x30 is cleared before the choice is
        // made. Any non-zero mode then sets 0x30 to 1, while mode 0 takes the sensor back to 0.
        sensor_->SetTriggerMode(1);
        WriteFpga(0x30, 0);
        if (mode != 0)
            WriteFpga(0x30, 1);
        else
            sensor_->SetTriggerMode(0);
    } else if (hasFlag(productId_, kMaskedTrigger)) {
        // Keeps only bits 0, 1 and 7. For example, mode 0xFF writes and stores 0x83. The sensor is
        // not told in this branch.
        stored = static_cast<uint32_t>(mode) & 0x83;
        WriteFpga(0x24, stored);
    } else if (hasFlag(productId_, kVersionedTrigger)) {
        // Without a controller the version counts as 0, which takes the older-FPGA path.
        const uint16_t version = controller_ ? sensor_->FpgaVersion() : 0;
        if (version <= 0x110) {
            sensor_->SetTriggerMode(static_cast<uint32_t>(mode));
            if (mode == 1)
                SyncFrameCounter();
        } else if (mode == 0) {
            sensor_->SetTriggerMode(0);
        } else if (mode == 1) {
            const int32_t started = StartCapture(kModeTriggered);
            sensor_->SetTriggerMode(1);
            if (started && WaitFrame(60000) == kWaitNewFrame)
                SyncFrameCounter();
        }
    } else {
        sensor_->SetTriggerMode(static_cast<uint32_t>(mode));
        if (mode == 1)
            SyncFrameCounter();
    }
    // Stored whatever the sub-steps returned. Once a sensor exists, this method reports 1.
    triggerMode_ = stored;
    return 1;
}

// Reads the mode from the sensor, not the cached triggerMode_, so a masked or FPGA-only mode may
// read back differently.
int32_t CKymlorV3U2Base::GetTriggerMode(uint32_t* on)
{
    if (!sensor_ || !on)
        return 0;
    return sensor_->GetTriggerMode(on);
}

// --- EEPROM and sensor information ------------------------------------------------

int32_t CKymlorV3U2Base::WriteEeprom(uint16_t address, uint8_t value)
{
    // Fails without a controller; otherwise the controller's boolean result becomes 1 or 0.
    return controller_ && controller_->WriteEeprom(address, value) ? 1 : 0;
}

int32_t CKymlorV3U2Base::ReadEeprom(uint16_t address, uint8_t* value)
{
    return controller_ && value && controller_->ReadEeprom(address, value) ? 1 : 0;
}

int32_t CKymlorV3U2Base::CanWindowH() { return sensor_ ? sensor_->Info().canWindowH : 0; }
int32_t CKymlorV3U2Base::CanWindowV() { return sensor_ ? sensor_->Info().canWindowV : 0; }
int32_t CKymlorV3U2Base::GetFullWidth() { return sensor_ ? sensor_->Info().fullWidth : 0; }
int32_t CKymlorV3U2Base::GetFullHeight() { return sensor_ ? sensor_->Info().fullHeight : 0; }
int32_t CKymlorV3U2Base::GetDefaultWidth() { return sensor_ ? sensor_->Info().defaultWidth : 0; }
int32_t CKymlorV3U2Base::GetDefaultHeight() { return sensor_ ? sensor_->Info().defaultHeight : 0; }
int32_t CKymlorV3U2Base::GetDefaultX() { return sensor_ ? sensor_->Info().defaultX : 0; }
int32_t CKymlorV3U2Base::GetDefaultY() { return sensor_ ? sensor_->Info().defaultY : 0; }

// --- gain and exposure ----------------------------------------------------------------

int32_t CKymlorV3U2Base::SetGain(int32_t value) { return sensor_ ? sensor_->SetGain(value) : 0; }
int32_t CKymlorV3U2Base::GetGain() { return forwardOut<int32_t>(sensor_.get(), &CSensorBase::GetGain); }
int32_t CKymlorV3U2Base::GetGainMin() { return forwardOut<int32_t>(sensor_.get(), &CSensorBase::GetGainMin); }
int32_t CKymlorV3U2Base::GetGainMax() { return forwardOut<int32_t>(sensor_.get(), &CSensorBase::GetGainMax); }
int32_t CKymlorV3U2Base::GetGainDefault() { return forwardOut<int32_t>(sensor_.get(), &CSensorBase::GetGainDefault); }

// Exposure is given in tenths of a millisecond. Up to 50000 (5 s) the default transfer time-out is
// used. Above that, tenthsMs / 5 milliseconds is twice the exposure. For example, 100000 tenths
// (10 s) gives a 20000 ms time-out.
int32_t CKymlorV3U2Base::SetExposureTime(int32_t tenthsMs)
{
    if (!sensor_)
        return 0;
    // A frame of a long exposure takes that long to arrive: allow twice it.
    transferTimeout_.store(tenthsMs <= 50000 ? kDefaultTransferTimeoutMs : static_cast<uint32_t>(tenthsMs / 5));
    // The value is stored before the flag, both with release order. A reader that sees the flag
    // with acquire order therefore also sees the new value. This path returns 1 without the sensor
    // checking the value.
    if (productId_ == product::k3200) {
        // This model takes exposure changes only between frames, from the
        // capture thread.
        pendingExposure_.store(static_cast<uint32_t>(tenthsMs), std::memory_order_release);
        pendingExposureFlag_.store(true, std::memory_order_release);
        return 1;
    }
    // The lock keeps this sensor write apart from the other exposure, real-exposure and frame-rate
    // calls that take exposureLock_.
    std::lock_guard<platform::CriticalSection> guard(exposureLock_);
    return sensor_->SetExposureTime(tenthsMs);
}

// Taken so a read does not interleave with a write that is still in progress.
int32_t CKymlorV3U2Base::GetExposureTime()
{
    std::lock_guard<platform::CriticalSection> guard(exposureLock_);
    return forwardOut<int32_t>(sensor_.get(), &CSensorBase::GetExposureTime);
}
int32_t CKymlorV3U2Base::GetExposureTimeMin() { return forwardOut<int32_t>(sensor_.get(), &CSensorBase::GetExposureTimeMin); }
int32_t CKymlorV3U2Base::GetExposureTimeMax() { return forwardOut<int32_t>(sensor_.get(), &CSensorBase::GetExposureTimeMax); }
int32_t CKymlorV3U2Base::GetExposureTimeDefault() { return forwardOut<int32_t>(sensor_.get(), &CSensorBase::GetExposureTimeDefault); }

// Exposure in the sensor's line units; the same lock serialises it with the time-based setters.
int32_t CKymlorV3U2Base::SetExposure(uint32_t lines)
{
    std::lock_guard<platform::CriticalSection> guard(exposureLock_);
    return sensor_ ? sensor_->SetExposure(lines) : 0;
}

uint32_t CKymlorV3U2Base::GetExposure()
{
    std::lock_guard<platform::CriticalSection> guard(exposureLock_);
    return forwardOut<uint32_t>(sensor_.get(), &CSensorBase::GetExposure);
}
uint32_t CKymlorV3U2Base::GetExposureMin() { return forwardOut<uint32_t>(sensor_.get(), &CSensorBase::GetExposureMin); }
uint32_t CKymlorV3U2Base::GetExposureMax() { return forwardOut<uint32_t>(sensor_.get(), &CSensorBase::GetExposureMax); }
uint32_t CKymlorV3U2Base::GetExposureDefault() { return forwardOut<uint32_t>(sensor_.get(), &CSensorBase::GetExposureDefault); }

int32_t CKymlorV3U2Base::IsRealExposureSupported() { return sensor_ ? sensor_->IsRealExposureSupported() : 0; }

// Only exposures above 2 s change the transfer time-out, to the exposure plus 1 s. For example,
// 3.5 s gives 4500 ms. Shorter exposures leave the time-out as it is.
int32_t CKymlorV3U2Base::SetRealExposure(double seconds)
{
    if (!sensor_)
        return 0;
    if (seconds > 2.0) {
        const double ms = (seconds + 1.0) * 1000.0;
        // A product at or above the uint32_t range would not convert to uint32_t; clamping keeps
        // the largest time-out instead.
        constexpr double kMax = static_cast<double>(std::numeric_limits<uint32_t>::max());
        transferTimeout_.store(ms >= kMax ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(ms));
    }
    std::lock_guard<platform::CriticalSection> guard(exposureLock_);
    return sensor_->SetRealExposure(seconds);
}

int32_t CKymlorV3U2Base::GetRealExposure(double* s)
{
    std::lock_guard<platform::CriticalSection> guard(exposureLock_);
    // Fails when the out pointer is null, as do the min, max and default getters below.
    return sensor_ && s ? sensor_->GetRealExposure(s) : 0;
}
int32_t CKymlorV3U2Base::GetRealExposureMin(double* s) { return sensor_ && s ? sensor_->GetRealExposureMin(s) : 0; }
int32_t CKymlorV3U2Base::GetRealExposureMax(double* s) { return sensor_ && s ? sensor_->GetRealExposureMax(s) : 0; }
int32_t CKymlorV3U2Base::GetRealExposureDefault(double* s) { return sensor_ && s ? sensor_->GetRealExposureDefault(s) : 0; }

// --- channel and colour gains, black level -----------------------------------------------

int32_t CKymlorV3U2Base::SetChannelGain(int32_t c, int32_t v) { return sensor_ ? sensor_->SetChannelGain(c, v) : 0; }
// The channel index is passed before the out pointer. A missing sensor reads as 0 for every
// channel.
int32_t CKymlorV3U2Base::GetChannelGain(int32_t c) { return forwardOut<int32_t>(sensor_.get(), &CSensorBase::GetChannelGain, c); }
int32_t CKymlorV3U2Base::GetChannelGainMin(int32_t c) { return forwardOut<int32_t>(sensor_.get(), &CSensorBase::GetChannelGainMin, c); }
int32_t CKymlorV3U2Base::GetChannelGainMax(int32_t c) { return forwardOut<int32_t>(sensor_.get(), &CSensorBase::GetChannelGainMax, c); }
int32_t CKymlorV3U2Base::GetChannelGainDefault(int32_t c) { return forwardOut<int32_t>(sensor_.get(), &CSensorBase::GetChannelGainDefault, c); }
int32_t CKymlorV3U2Base::SetChannelOffset(int32_t c, int32_t v) { return sensor_ ? sensor_->SetChannelOffset(c, v) : 0; }
int32_t CKymlorV3U2Base::GetChannelOffset(int32_t c) { return forwardOut<int32_t>(sensor_.get(), &CSensorBase::GetChannelOffset, c); }
int32_t CKymlorV3U2Base::GetChannelOffsetMin(int32_t c) { return forwardOut<int32_t>(sensor_.get(), &CSensorBase::GetChannelOffsetMin, c); }
int32_t CKymlorV3U2Base::GetChannelOffsetMax(int32_t c) { return forwardOut<int32_t>(sensor_.get(), &CSensorBase::GetChannelOffsetMax, c); }
int32_t CKymlorV3U2Base::GetChannelOffsetDefault(int32_t c) { return forwardOut<int32_t>(sensor_.get(), &CSensorBase::GetChannelOffsetDefault, c); }

int32_t CKymlorV3U2Base::SetRedGain(int32_t v) { return sensor_ ? sensor_->SetRedGain(v) : 0; }
int32_t CKymlorV3U2Base::GetRedGain() { return forwardOut<int32_t>(sensor_.get(), &CSensorBase::GetRedGain); }
int32_t CKymlorV3U2Base::SetGreen1Gain(int32_t v) { return sensor_ ? sensor_->SetGreen1Gain(v) : 0; }
int32_t CKymlorV3U2Base::GetGreen1Gain() { return forwardOut<int32_t>(sensor_.get(), &CSensorBase::GetGreen1Gain); }
int32_t CKymlorV3U2Base::SetGreen2Gain(int32_t v) { return sensor_ ? sensor_->SetGreen2Gain(v) : 0; }
int32_t CKymlorV3U2Base::GetGreen2Gain() { return forwardOut<int32_t>(sensor_.get(), &CSensorBase::GetGreen2Gain); }
int32_t CKymlorV3U2Base::SetBlueGain(int32_t v) { return sensor_ ? sensor_->SetBlueGain(v) : 0; }
int32_t CKymlorV3U2Base::GetBlueGain() { return forwardOut<int32_t>(sensor_.get(), &CSensorBase::GetBlueGain); }
int32_t CKymlorV3U2Base::GetColorGainMin() { return forwardOut<int32_t>(sensor_.get(), &CSensorBase::GetColorGainMin); }
int32_t CKymlorV3U2Base::GetColorGainMax() { return forwardOut<int32_t>(sensor_.get(), &CSensorBase::GetColorGainMax); }
int32_t CKymlorV3U2Base::GetColorGainDefault() { return forwardOut<int32_t>(sensor_.get(), &CSensorBase::GetColorGainDefault); }

int32_t CKymlorV3U2Base::IsBlackLevelSupported() { return sensor_ ? sensor_->IsBlackLevelSupported() : 0; }
int32_t CKymlorV3U2Base::SetBlackLevel(int32_t v) { return sensor_ ? sensor_->SetBlackLevel(v) : 0; }
int32_t CKymlorV3U2Base::GetBlackLevel() { return forwardOut<int32_t>(sensor_.get(), &CSensorBase::GetBlackLevel); }
int32_t CKymlorV3U2Base::GetBlackLevelMin() { return forwardOut<int32_t>(sensor_.get(), &CSensorBase::GetBlackLevelMin); }
int32_t CKymlorV3U2Base::GetBlackLevelMax() { return forwardOut<int32_t>(sensor_.get(), &CSensorBase::GetBlackLevelMax); }
int32_t CKymlorV3U2Base::GetBlackLevelDefault() { return forwardOut<int32_t>(sensor_.get(), &CSensorBase::GetBlackLevelDefault); }

// --- register access -----------------------------------------------------------------------

int32_t CKymlorV3U2Base::WriteRegister(uint32_t address, uint32_t value)
{
    // The address and value are passed to the sensor driver unchanged; it decides their width and
    // meaning.
    return sensor_ ? sensor_->WriteRegister(address, value) : 0;
}

// On failure *ok is left untouched, so a caller that checks it needs to preset it to 0. Compare
// ReadFpga, which clears it.
uint32_t CKymlorV3U2Base::ReadRegister(uint32_t address, int32_t* ok)
{
    uint32_t value = 0;
    if (!sensor_ || !sensor_->ReadRegister(address, &value))
        return 0;
    if (ok)
        *ok = 1;
    return value;
}

// Fails on products without an FPGA. Address and value are cut to their low byte: an address of
// 0x1A5 writes register 0xA5.
int32_t CKymlorV3U2Base::WriteFpga(uint32_t address, uint32_t value)
{
    if (!controller_ || NoFpga())
        return 0;
    return controller_->WriteFpgaRegister(static_cast<uint8_t>(address & 0xFF), static_cast<uint8_t>(value & 0xFF)) ? 1 : 0;
}

// Sets *ok on both outcomes. The address is cut to one byte, as in WriteFpga.
uint32_t CKymlorV3U2Base::ReadFpga(uint32_t address, int32_t* ok)
{
    uint8_t value = 0;
    if (!controller_ || NoFpga() || !controller_->ReadFpgaRegister(static_cast<uint8_t>(address & 0xFF), &value)) {
        if (ok)
            *ok = 0;
        return 0;
    }
    if (ok)
        *ok = 1;
    return value;
}

// Fixed placeholders that always report 0.
int32_t CKymlorV3U2Base::Reserved115() { return 0; }
int32_t CKymlorV3U2Base::Reserved116() { return 0; }

// The sensor's own outcome is not checked: this returns 1 whenever a sensor exists. ResetAuxDevice
// below does the same.
int32_t CKymlorV3U2Base::RestartSensor()
{
    if (!sensor_)
        return 0;
    sensor_->RestartSensor();
    return 1;
}

int32_t CKymlorV3U2Base::ResetAuxDevice()
{
    if (!sensor_)
        return 0;
    sensor_->ResetAuxDevice();
    return 1;
}

int32_t CKymlorV3U2Base::SetFrameRateAt(int32_t index, int32_t mode, int32_t* rate)
{
    // Only the camera's own sensor driver (index 0) has a frame rate.
    if (index != 0 || !sensor_)
        return 0;
    // Some models re-apply the exposure for the new frame length.
    std::lock_guard<platform::CriticalSection> guard(exposureLock_);
    // Runs under exposureLock_, like the exposure setters, so a frame-rate change and an exposure
    // write do not interleave.
    return sensor_->SetFrameRate(mode, rate);
}

int32_t CKymlorV3U2Base::IsModeSwitchSupported() { return sensor_ ? sensor_->IsModeSwitchSupported() : 0; }
int32_t CKymlorV3U2Base::SetModeSwitch(uint32_t on) { return sensor_ ? sensor_->SetModeSwitch(on) : 0; }
// Without a sensor this returns the sensor class's unreadable marker, not 0; GetModeLock does the
// same.
uint32_t CKymlorV3U2Base::GetModeSwitch() { return sensor_ ? sensor_->GetModeSwitch() : CSensorBase::kUnreadable; }

// The option byte also holds the 0x31E0 camera's preferred correction mode; see
// SetInternalCorrection.
int32_t CKymlorV3U2Base::SetEepromOption(uint8_t value) { return WriteEeprom(kOptionByteAddress, value); }
int32_t CKymlorV3U2Base::GetEepromOption(uint8_t* value) { return ReadEeprom(kOptionByteAddress, value); }

// --- internal correction ---------------------------------------------------------------------

namespace {
// Readout modes of the 0x31E0 camera that correct the picture.
constexpr uint8_t kFirstCorrectionMode = 1;
// Modes 1 to 8 inclusive are the valid correction selections.
constexpr uint8_t kLastCorrectionMode = 8;
} // namespace

// kCorrectionReg90 products and the 0x31E0 camera always support correction. D1 products need a
// controller, a sensor and FPGA version bit 15: 0x8012 qualifies, 0x0012 does not.
int32_t CKymlorV3U2Base::IsInternalCorrectionSupported()
{
    if (hasFlag(productId_, kCorrectionReg90) || productId_ == product::k31E0)
        return 1;
    if (isCorrectionD1Product(productId_)) {
        if (!controller_ || !sensor_)
            return 0;
        return (sensor_->FpgaVersion() & 0x8000) != 0 ? 1 : 0;
    }
    return 0;
}

// Reports 1 only when correction is confirmed on. Read failures and unsupported products report 0.
int32_t CKymlorV3U2Base::GetInternalCorrection()
{
    if (!IsInternalCorrectionSupported() || !sensor_)
        return 0;
    int32_t ok = 0;
    if (hasFlag(productId_, kCorrectionReg90)) {
        const uint32_t value = ReadFpga(0x90, &ok);
        // Only the exact value 15 counts as on; SetInternalCorrection writes 15 for on and 8 for
        // off.
        return ok && value == 15 ? 1 : 0;
    }
    if (productId_ == product::k31E0) {
        uint32_t mode = 0;
        // Correction is on when the readout mode is 1 to 8; mode 0 or a failed read means off.
        if (!sensor_->GetReadoutMode(&mode) || mode < 1 || mode > 8)
            return 0;
        // Remember the selection in use as the camera's preferred one when
        // none is stored yet.
        uint8_t option = 0;
        // An option byte of 0 or above 8, for example an erased 0xFF, is replaced by the mode in
        // use. A plain read can therefore write the EEPROM.
        if (GetEepromOption(&option) && (option == 0 || option > 8))
            SetEepromOption(static_cast<uint8_t>(mode));
        return 1;
    }
    if (isCorrectionD1Product(productId_)) {
        const uint32_t value = ReadFpga(0xD1, &ok);
        // Only bit 0 of register 0xD1 holds the correction state.
        return ok ? static_cast<int32_t>(value & 1) : 0;
    }
    return 0;
}

// Compares with the current state first, so an unchanged request writes nothing. On the 0x31E0
// camera that check may itself store the option byte.
int32_t CKymlorV3U2Base::SetInternalCorrection(int32_t on)
{
    if (!IsInternalCorrectionSupported())
        return 0;
    const int32_t wanted = on ? 1 : 0;
    if (GetInternalCorrection() == wanted)
        return 1;
    if (hasFlag(productId_, kCorrectionReg90))
        return WriteFpga(0x90, wanted ? 15 : 8);
    if (productId_ == product::k31E0) {
        if (!sensor_)
            return 0;
        if (!wanted)
            return sensor_->SetReadoutMode(0);
        uint8_t option = 0;
        if (!GetEepromOption(&option))
            return 0;
        // A camera whose option byte was never written (erased 0xFF, or 0)
        // has no preferred selection: take the first one and keep it, so that
        // switching correction on neither fails nor leaves it off.
        if (option < kFirstCorrectionMode || option > kLastCorrectionMode) {
            option = kFirstCorrectionMode;
            SetEepromOption(option);
        }
        // Switching on restores the mode kept in the EEPROM option byte, 1 to 8.
        return sensor_->SetReadoutMode(option);
    }
    if (isCorrectionD1Product(productId_)) {
        int32_t ok = 0;
        const uint32_t value = ReadFpga(0xD1, &ok);
        if (!ok)
            return 0;
        // Read-modify-write changes only bit 0. For example, 0x06 becomes 0x07 when switching on,
        // and 0x07 becomes 0x06 when switching off.
        return WriteFpga(0xD1, wanted ? (value | 1u) : (value & ~1u));
    }
    return 0;
}

int32_t CKymlorV3U2Base::IsCorrectionValueSupported()
{
    // Only D1 products whose FPGA reports correction support have an adjustable value.
    return isCorrectionD1Product(productId_) && IsInternalCorrectionSupported() ? 1 : 0;
}

int32_t CKymlorV3U2Base::SetCorrectionValue(uint16_t value)
{
    if (!IsCorrectionValueSupported())
        return 0;
    // Splits the 16-bit value: 0x1234 writes 0x34 to 0xD0 and 0x12 to 0xD2. Both writes are
    // attempted, so one byte may change even when the result is 0.
    const int32_t low = WriteFpga(0xD0, value & 0xFF);
    const int32_t high = WriteFpga(0xD2, (value >> 8) & 0xFF);
    return low && high ? 1 : 0;
}

int32_t CKymlorV3U2Base::GetCorrectionValue(uint16_t* value)
{
    if (!value || !IsCorrectionValueSupported())
        return 0;
    int32_t lowOk = 0;
    int32_t highOk = 0;
    const uint32_t low = ReadFpga(0xD0, &lowOk);
    const uint32_t high = ReadFpga(0xD2, &highOk);
    // Both bytes must read; otherwise *value is left unchanged.
    if (!lowOk || !highOk)
        return 0;
    *value = static_cast<uint16_t>((high << 8) | low);
    // Returns 1 after the bytes read back from 0xD0 and 0xD2 have been put together into *value.
    return 1;
}

int32_t CKymlorV3U2Base::GetCorrectionValueMin()
{
    // Always 0, even where the value is not supported.
    return 0;
}

int32_t CKymlorV3U2Base::GetCorrectionValueMax()
{
    // The full 16-bit range when supported, and 0 otherwise, so an unsupported value reads back as
    // min = max = 0.
    return IsCorrectionValueSupported() ? 0xFFFF : 0;
}

// --- serial link -------------------------------------------------------------------------------

int32_t CKymlorV3U2Base::SerialReadLine(char* buffer, int32_t length)
{
    // Reads into a 256-byte local line. It copies at most length bytes and adds no terminator. The
    // return value is the byte count the line held, which can exceed length. A negative driver
    // count becomes 0.
    if (!hasFlag(productId_, kSerialLink) || !sensor_)
        return 0;
    char line[256] = {};
    const int32_t count = sensor_->SerialReadLine(line, static_cast<int32_t>(sizeof line));
    if (count <= 0)
        return count < 0 ? 0 : count;
    // Caps the count at the local buffer's size in case the driver reports more than it stored.
    const int32_t bytes = std::min<int32_t>(count, static_cast<int32_t>(sizeof line));
    if (buffer && length > 0)
        std::memcpy(buffer, line, static_cast<size_t>(std::min(length, bytes)));
    return bytes;
}

// Sends the text with a terminating zero added: "AB" with length 2 goes out as three bytes, 'A',
// 'B', '\0'. A null text is accepted only with length 0, which sends the zero alone.
int32_t CKymlorV3U2Base::SerialWrite(const char* text, int32_t length)
{
    if (!hasFlag(productId_, kSerialLink) || !sensor_ || length < 0 || (!text && length > 0))
        return 0;
    std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
    if (length > 0)
        std::memcpy(buffer.data(), text, static_cast<size_t>(length));
    return sensor_->SerialWrite(buffer.data(), length + 1);
}

// --- cooling, temperature, auxiliary switch, sensor mode ------------------------------------------

int32_t CKymlorV3U2Base::IsCoolerSupported() { return sensor_ ? sensor_->IsCoolerSupported() : 0; }
int32_t CKymlorV3U2Base::GetCooler(int32_t* on) { return sensor_ ? sensor_->GetCooler(on) : 0; }
int32_t CKymlorV3U2Base::SetCooler(int32_t on) { return sensor_ ? sensor_->SetCooler(on) : 0; }
int32_t CKymlorV3U2Base::IsTemperatureSupported() { return sensor_ ? sensor_->IsTemperatureSupported() : 0; }
int32_t CKymlorV3U2Base::GetTemperature(double* celsius) { return sensor_ ? sensor_->GetTemperature(celsius) : 0; }
int32_t CKymlorV3U2Base::IsAuxSwitchSupported() { return sensor_ ? sensor_->IsAuxSwitchSupported() : 0; }
int32_t CKymlorV3U2Base::GetAuxSwitch(int32_t* on) { return sensor_ ? sensor_->GetAuxSwitch(on) : 0; }
int32_t CKymlorV3U2Base::SetAuxSwitch(int32_t on) { return sensor_ ? sensor_->SetAuxSwitch(on) : 0; }
int32_t CKymlorV3U2Base::IsSensorModeSupported() { return sensor_ ? sensor_->IsSensorModeSupported() : 0; }
int32_t CKymlorV3U2Base::GetSensorMode(int32_t* mode) { return sensor_ ? sensor_->GetSensorMode(mode) : 0; }
int32_t CKymlorV3U2Base::SetSensorMode(int32_t mode) { return sensor_ ? sensor_->SetSensorMode(mode) : 0; }
int32_t CKymlorV3U2Base::IsCoolerTargetSupported() { return sensor_ ? sensor_->IsCoolerTargetSupported() : 0; }
int32_t CKymlorV3U2Base::Reserved147() { return sensor_ ? sensor_->Reserved109() : 0; }
int32_t CKymlorV3U2Base::Reserved148() { return sensor_ ? sensor_->Reserved110() : 0; }
int32_t CKymlorV3U2Base::GetCoolerTarget(int32_t* celsius) { return sensor_ ? sensor_->GetCoolerTarget(celsius) : 0; }
int32_t CKymlorV3U2Base::SetCoolerTarget(int32_t celsius) { return sensor_ ? sensor_->SetCoolerTarget(celsius) : 0; }

// --- hardware information, chip reset, dual range -----------------------------------------------------

int32_t CKymlorV3U2Base::HasHardwareInfo(int32_t useGiven, uint32_t serial)
{
    // The serial argument and the useGiven flag are passed on; the sensor driver decides how they
    // are used.
    return sensor_ ? sensor_->HasHardwareInfo(useGiven, serial) : 0;
}

int32_t CKymlorV3U2Base::GetHardwareInfo(uint32_t* serial, uint16_t* revision, uint8_t* byte1, uint8_t* byte2)
{
    return sensor_ ? sensor_->GetHardwareInfo(serial, revision, byte1, byte2) : 0;
}

int32_t CKymlorV3U2Base::SetOptionWord(uint64_t value) { return sensor_ ? sensor_->SetOptionWord(value) : 0; }
int32_t CKymlorV3U2Base::ResetSensorChip() { return sensor_ ? sensor_->ResetSensorChip() : 0; }
int32_t CKymlorV3U2Base::IsChipResetSupported() { return sensor_ ? sensor_->IsChipResetSupported() : 0; }
int32_t CKymlorV3U2Base::IsDualRangeSupported() { return sensor_ ? sensor_->IsDualRangeSupported() : 0; }
int32_t CKymlorV3U2Base::DetectDualRange(int32_t* on) { return sensor_ ? sensor_->DetectDualRange(on) : 0; }
int32_t CKymlorV3U2Base::SetDualRange(int32_t on) { return sensor_ ? sensor_->SetDualRange(on) : 0; }

// --- gain step, mode lock, capabilities ---------------------------------------------------------------

int32_t CKymlorV3U2Base::IsGainStepSupported() { return sensor_ ? sensor_->IsGainStepSupported() : 0; }
int32_t CKymlorV3U2Base::GetGainStepMin() { return forwardOut<int32_t>(sensor_.get(), &CSensorBase::GetGainStepMin); }
int32_t CKymlorV3U2Base::GetGainStepMax() { return forwardOut<int32_t>(sensor_.get(), &CSensorBase::GetGainStepMax); }
int32_t CKymlorV3U2Base::GetGainStepDefault() { return forwardOut<int32_t>(sensor_.get(), &CSensorBase::GetGainStepDefault); }
int32_t CKymlorV3U2Base::ReadGainStep() { return forwardOut<int32_t>(sensor_.get(), &CSensorBase::ReadGainStep); }
int32_t CKymlorV3U2Base::SetGainStep(int32_t index) { return sensor_ ? sensor_->SetGainStep(index) : 0; }

int32_t CKymlorV3U2Base::GetGainStepLabel(int32_t index, char* text, uint32_t size)
{
    return sensor_ ? sensor_->GetGainStepLabel(index, text, size) : 0;
}

int32_t CKymlorV3U2Base::IsModeLockSupported() { return sensor_ ? sensor_->IsModeLockSupported() : 0; }
int32_t CKymlorV3U2Base::SetModeLock(uint32_t on) { return sensor_ ? sensor_->SetModeLock(on) : 0; }
uint32_t CKymlorV3U2Base::GetModeLock() { return sensor_ ? sensor_->GetModeLock() : CSensorBase::kUnreadable; }
// With no sensor this and the next two return 1, unlike the other capability checks here, which
// return 0.
int32_t CKymlorV3U2Base::Supports8BitModes() { return sensor_ ? sensor_->Supports8BitModes() : 1; }
int32_t CKymlorV3U2Base::SupportsWideModes(int32_t argument) { return sensor_ ? sensor_->SupportsWideModes(argument) : 1; }
int32_t CKymlorV3U2Base::IsColorSensor(int32_t argument) { return sensor_ ? sensor_->IsColorSensor(argument) : 1; }
