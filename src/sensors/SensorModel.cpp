/*
 * Shared behaviour of the table-driven camera models: the constructor copies one ModelRow into
 * info_ and turns the row's ranges into exposure-time, real-exposure and black-level limits. Each
 * public setter checks the value against info_, then calls a virtual Program… hook (here these do
 * nothing and report success), and updates info_ only when the hook succeeds. Register access goes
 * through the row's path: single FPGA bytes, the two-wire bus in one of three address/value
 * formats, or the timing generator; the relay path refuses. The checked variants retry an exchange
 * until FPGA register 0x02 reads 0.
 */
#include "sensors/SensorModel.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>

#include "usb/ControllerBase.h"

using sensors::BusFormat;
using sensors::ModelRow;
using sensors::Path;

namespace {

// 100 tries with 3 ms pauses between them come to about 300 ms of waiting before a checked access
// gives up.
constexpr int kCheckedAttempts = 100;
constexpr uint32_t kCheckedPauseMs = 3;

int32_t TenthsMsForLines(uint64_t lines, const ModelRow& row)
{
    if (row.clockKHz <= 0)
        return 0;
    // lines × lineLength is a count of pixel clocks; ×10 / kHz turns it into tenths of a ms. For
    // example, 1000 lines × 2000 × 10 / 40000 = 500, which is 50 ms. The result is capped at
    // INT32_MAX.
    const uint64_t tenths = lines * static_cast<uint64_t>(row.lineLength) * 10u / static_cast<uint64_t>(row.clockKHz);
    return static_cast<int32_t>(std::min<uint64_t>(tenths, INT32_MAX));
}

} // namespace

CSensorModel::CSensorModel(CControllerBase* controller, uint8_t deviceAddress, sensors::SensorClass sensorClass)
    : CSensorCommon(controller, deviceAddress), row_(sensors::ModelRowFor(sensorClass))
{
    const ModelRow& r = row_;
    info_.fullWidth = r.width;
    info_.fullHeight = r.height;
    // A default size of 0 in the row means the full sensor size.
    info_.defaultWidth = r.defaultWidth != 0 ? r.defaultWidth : r.width;
    info_.defaultHeight = r.defaultHeight != 0 ? r.defaultHeight : r.height;
    info_.canWindowH = 1;
    info_.canWindowV = 1;
    info_.width = info_.defaultWidth;
    info_.height = info_.defaultHeight;
    info_.lineLength = r.lineLength;
    // The frame is 20 lines longer than the window and is capped at 0xFFFF.
    info_.frameLength = std::min(info_.height + 20, 0xFFFF);
    info_.pixelClockKHz = r.clockKHz;
    info_.orientation = r.orientation;
    info_.bitDepth = 8;

    TakeGainAndExposureFromRow(r);
    info_.exposureSupported = r.exposureMax > 0 ? 1 : 0;

    if (Has(sensors::kColorGains)) {
        // All four colour gains start from the row's overall gain range and default.
        for (SensorInfo::ColorGain& g : info_.colorGain)
            g = {r.gainMin, r.gainMax, r.gainDefault, r.gainDefault, 1};
    }

    // The time limits come from the row's own time range if it has one. Otherwise time-in-lines
    // models use the line counts as they are, and the rest convert lines to tenths of a ms with a
    // floor of 1. If none of these applies, the limits stay as they were.
    if (r.exposureTimeMax != 0) {
        info_.exposureTimeMin = r.exposureTimeMin;
        info_.exposureTimeMax = r.exposureTimeMax;
        info_.exposureTimeDefault = r.exposureTimeDefault;
    } else if (Has(sensors::kTimeInLines)) {
        info_.exposureTimeMin = static_cast<int32_t>(r.exposureMin);
        info_.exposureTimeMax = static_cast<int32_t>(r.exposureMax);
        info_.exposureTimeDefault = static_cast<int32_t>(r.exposureDefault);
    } else if (r.exposureMax != 0) {
        info_.exposureTimeMin = std::max(1, TenthsMsForLines(r.exposureMin, r));
        info_.exposureTimeMax = std::max(1, TenthsMsForLines(r.exposureMax, r));
        info_.exposureTimeDefault = std::max(1, TenthsMsForLines(r.exposureDefault, r));
    }
    info_.exposureTime = info_.exposureTimeDefault;

    if (Has(sensors::kRealExposure) && r.clockKHz > 0) {
        // Seconds per line: 2000 clocks at 40000 kHz is 50 µs. The minimum uses at least one line,
        // and a positive realExposureMax in the row overrides lines × line time.
        const double lineSeconds = static_cast<double>(r.lineLength) / (static_cast<double>(r.clockKHz) * 1000.0);
        info_.realExposureMin = std::max<uint32_t>(r.exposureMin, 1) * lineSeconds;
        info_.realExposureMax = r.realExposureMax > 0 ? r.realExposureMax : r.exposureMax * lineSeconds;
        info_.realExposureDefault = r.exposureDefault * lineSeconds;
        info_.realExposure = info_.realExposureDefault;
        info_.realExposureSupported = 1;
    }

    if (Has(sensors::kBlackLevel)) {
        info_.blackLevelMin = r.blackMin;
        info_.blackLevelMax = r.blackMax;
        info_.blackLevelDefault = r.blackDefault;
        info_.blackLevel = r.blackDefault;
        info_.blackLevelSupported = 1;
    }

    info_.verticalFlipSupported = Has(sensors::kFlipV) ? 1 : 0;
    info_.horizontalFlipSupported = Has(sensors::kFlipH) ? 1 : 0;

    if (r.variant != 0)
        variantCode_ = r.variant;
    // Only bus and serial rows get a lock, and BusWrite/BusRead refuse to run without one. So FPGA
    // and timing rows never use the sensor bus, not even in the readiness fallback.
    if (r.path == Path::Bus || r.path == Path::Serial)
        lock_ = std::make_unique<platform::CriticalSection>();
}

CSensorModel::~CSensorModel() = default;

// --- readiness and start-up --------------------------------------------------

int32_t CSensorModel::IsCameraReady()
{
    if (controller_ == nullptr)
        return 0;
    uint8_t version = 0;
    // A readable FPGA version register (0x10) is enough to count as ready.
    if (ReadFpga(0x10, &version))
        return 1;
    // A camera without FPGA answers on the sensor bus only.
    uint32_t value = 0;
    return row_.bus != BusFormat::None && BusRead(0, &value) ? 1 : 0;
}

int32_t CSensorModel::Initialize()
{
    if (!IsCameraReady())
        return 0;
    // Models flagged kNoInitialize report success without programming anything.
    if (Has(sensors::kNoInitialize))
        return 1;
    // Only the window result can fail start-up; the setters that follow are called in this fixed
    // order and their results are ignored.
    if (!SetWindow(0, info_.defaultWidth, 0, info_.defaultHeight, 0))
        return 0;
    if (info_.gainSupported)
        SetGain(info_.gainDefault);
    if (info_.exposureSupported)
        SetExposure(info_.exposureDefault);
    if (info_.blackLevelSupported)
        SetBlackLevel(info_.blackLevelDefault);
    if (info_.verticalFlipSupported)
        SetVerticalFlip(info_.verticalFlipDefault);
    if (info_.horizontalFlipSupported)
        SetHorizontalFlip(info_.horizontalFlipDefault);
    return 1;
}

// --- window ----------------------------------------------------------------

bool CSensorModel::AcceptWindow(int32_t x, int32_t width, int32_t y, int32_t height, int32_t mode) const
{
    if (mode != 0 || x < 0 || y < 0 || width <= 0 || height <= 0)
        return false;
    // The sums are done in 64 bits, so a large x + width cannot wrap past the full-size check.
    return int64_t(x) + width <= info_.fullWidth && int64_t(y) + height <= info_.fullHeight;
}

bool CSensorModel::ProgramWindow(int32_t, int32_t, int32_t, int32_t, int32_t) { return true; }

int32_t CSensorModel::SetWindow(int32_t x, int32_t width, int32_t y, int32_t height, int32_t mode)
{
    if (!AcceptWindow(x, width, y, height, mode))
        return 0;
    if (!ProgramWindow(x, width, y, height, mode))
        return 0;
    // Takes its arguments as x, y, width, height, in a different order from SetWindow.
    StoreCurrentWindow(x, y, width, height, mode);
    return 1;
}

// --- trigger, bit depth -------------------------------------------------------

bool CSensorModel::ProgramTrigger(uint32_t) { return true; }

int32_t CSensorModel::SetTriggerMode(uint32_t on)
{
    if (!Has(sensors::kTrigger))
        return 0;
    if (!ProgramTrigger(on))
        return 0;
    // Both trigger fields take the new state, and only after the hook succeeds.
    trigger_ = on;
    triggerState_ = on;
    return 1;
}

int32_t CSensorModel::GetTriggerMode(uint32_t* on)
{
    if (!Has(sensors::kTrigger))
        return 0;
    return Answer(on, trigger_);
}

int32_t CSensorModel::SetBitDepth(int32_t wide)
{
    if (Has(sensors::kBitDepthIgnored))
        return 1;
    if (!Has(sensors::kBitDepth))
        return 0;
    info_.bitDepth = wide != 0 ? 16 : 8;
    // Re-applies the stored window, scaled by StoredWindowScale(), through SetWindow. The depth
    // stays changed even if the window call fails.
    const int32_t scale = StoredWindowScale();
    return SetWindow(info_.x, info_.width * scale, info_.y, info_.height * scale, info_.windowMode);
}

// --- exposure and gain --------------------------------------------------------

bool CSensorModel::ProgramExposure(uint32_t) { return true; }
bool CSensorModel::ProgramGain(int32_t) { return true; }
bool CSensorModel::ProgramBlackLevel(int32_t) { return true; }
bool CSensorModel::ProgramFlip(bool, int32_t) { return true; }

int32_t CSensorModel::SetExposure(uint32_t lines)
{
    if (!info_.exposureSupported)
        return 0;
    // Out-of-range exposure is clamped rather than rejected, unlike the black level, which refuses
    // values outside its limits.
    lines = std::clamp(lines, info_.exposureMin, info_.exposureMax);
    if (!ProgramExposure(lines))
        return 0;
    info_.exposure = lines;
    return 1;
}

int32_t CSensorModel::SetGain(int32_t value)
{
    if (!info_.gainSupported)
        return 0;
    value = std::clamp(value, info_.gainMin, info_.gainMax);
    if (!ProgramGain(value))
        return 0;
    info_.gain = value;
    return 1;
}

int32_t CSensorModel::SetBlackLevel(int32_t value)
{
    if (!info_.blackLevelSupported || value < info_.blackLevelMin || value > info_.blackLevelMax)
        return 0;
    if (!ProgramBlackLevel(value))
        return 0;
    info_.blackLevel = value;
    return 1;
}

bool CSensorModel::LinesFor(uint64_t microseconds, uint32_t* lines) const
{
    return LinesForMicroseconds(microseconds, LineLengthForTime(), lines);
}

int32_t CSensorModel::SetExposureTime(int32_t tenthsMs)
{
    if (!info_.exposureSupported)
        return 0;
    return ApplyExposureTime(tenthsMs, [this](uint64_t ns) {
        uint32_t lines = 0;
        // Models whose time range is the line range take the value as lines.
        if (Has(sensors::kTimeInLines))
            lines = static_cast<uint32_t>(ns / 100000u);
        else if (!LinesFor(ns / 1000u, &lines))
            return false;
        return SetExposure(lines) != 0;
    });
}

int32_t CSensorModel::SetRealExposure(double seconds)
{
    if (!info_.realExposureSupported || !info_.exposureSupported)
        return 0;
    return ApplyRealExposure(seconds, [this](uint64_t ns) {
        uint32_t lines = 0;
        return LinesFor(ns / 1000u, &lines) && SetExposure(lines) != 0;
    });
}

// --- flips, frame rate ----------------------------------------------------------

int32_t CSensorModel::SetVerticalFlip(int32_t on)
{
    // Stored-only models record the flip without checking support or touching hardware.
    if (!Has(sensors::kFlipStoredOnly)) {
        if (!info_.verticalFlipSupported || !ProgramFlip(true, on))
            return 0;
    }
    info_.verticalFlip = on;
    return 1;
}

int32_t CSensorModel::SetHorizontalFlip(int32_t on)
{
    if (!Has(sensors::kFlipStoredOnly)) {
        if (!info_.horizontalFlipSupported || !ProgramFlip(false, on))
            return 0;
    }
    info_.horizontalFlip = on;
    return 1;
}

int32_t CSensorModel::SetFrameRate(int32_t, int32_t*)
{
    // Both arguments are ignored; the result only tells whether frame rate applies to this model.
    return Has(sensors::kFrameRate) || row_.path == Path::Fpga ? 1 : 0;
}

// --- register access ------------------------------------------------------------

bool CSensorModel::BusWrite(uint32_t address, uint32_t value)
{
    if (controller_ == nullptr || !lock_)
        return false;
    uint8_t data[4];
    uint32_t length = 0;
    switch (row_.bus) {
    case BusFormat::Addr16Value8:
        // Big-endian on the wire: Addr16Value16 with address 0x3012 and value 0x0400 sends 30 12
        // 04 00.
        data[0] = static_cast<uint8_t>(address >> 8);
        data[1] = static_cast<uint8_t>(address);
        data[2] = static_cast<uint8_t>(value);
        length = 3;
        break;
    case BusFormat::Addr16Value16:
        data[0] = static_cast<uint8_t>(address >> 8);
        data[1] = static_cast<uint8_t>(address);
        data[2] = static_cast<uint8_t>(value >> 8);
        data[3] = static_cast<uint8_t>(value);
        length = 4;
        break;
    case BusFormat::Addr8Value16:
        data[0] = static_cast<uint8_t>(address);
        data[1] = static_cast<uint8_t>(value >> 8);
        data[2] = static_cast<uint8_t>(value);
        length = 3;
        break;
    case BusFormat::None:
        return false;
    }
    // The lock covers only the transfer; the bytes are formatted before it is taken.
    std::lock_guard<platform::CriticalSection> guard(*lock_);
    return controller_->I2cWrite(deviceAddress_, data, length, 3000);
}

bool CSensorModel::BusRead(uint32_t address, uint32_t* value)
{
    if (controller_ == nullptr || !lock_ || value == nullptr)
        return false;
    uint8_t select[2] = {static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    uint32_t selectLength = 2;
    uint32_t replyLength = 2;
    switch (row_.bus) {
    case BusFormat::Addr16Value8:
        replyLength = 1;
        break;
    case BusFormat::Addr16Value16:
        break;
    case BusFormat::Addr8Value16:
        select[0] = static_cast<uint8_t>(address);
        selectLength = 1;
        break;
    case BusFormat::None:
        return false;
    }
    uint8_t reply[2] = {};
    // One lock holds over both the select write and the read, so no other transfer on this model
    // can come between them.
    std::lock_guard<platform::CriticalSection> guard(*lock_);
    if (!controller_->I2cWrite(deviceAddress_, select, selectLength, 3000))
        return false;
    // The read is sent to the device address with bit 0 set.
    if (!controller_->I2cRead(static_cast<uint8_t>(deviceAddress_ | 1), reply, replyLength, 3000))
        return false;
    *value = replyLength == 1 ? reply[0] : static_cast<uint32_t>(reply[0] << 8 | reply[1]);
    return true;
}

bool CSensorModel::WriteBytesLowFirst(uint32_t address, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        // Sends byte i of value to address + i, lowest byte first: 0x123456 over 3 bytes writes
        // 0x56, 0x34, 0x12. Each byte goes through the virtual checked write.
        if (!WriteRegisterChecked(address + i, (value >> (8 * i)) & 0xFF))
            return false;
    }
    return true;
}

int32_t CSensorModel::WriteRegister(uint32_t address, uint32_t value)
{
    switch (row_.path) {
    case Path::Fpga:
        // FPGA registers are 8 bits wide: the address and value are cut to their low byte.
        return WriteFpga(static_cast<uint8_t>(address), static_cast<uint8_t>(value));
    case Path::Bus:
    case Path::Serial:
        return BusWrite(address, value) ? 1 : 0;
    case Path::Timing:
        return controller_ != nullptr &&
                       controller_->WriteTimingRegister(static_cast<uint16_t>(address), value, 3000)
                   ? 1
                   : 0;
    case Path::Relay:
        return 0;
    }
    return 0;
}

int32_t CSensorModel::ReadRegister(uint32_t address, uint32_t* value)
{
    if (value == nullptr)
        return 0;
    switch (row_.path) {
    case Path::Fpga: {
        uint8_t byte = 0;
        if (!ReadFpga(static_cast<uint8_t>(address), &byte))
            return 0;
        *value = byte;
        return 1;
    }
    case Path::Bus:
    case Path::Serial:
        return BusRead(address, value) ? 1 : 0;
    case Path::Timing:
        return controller_ != nullptr &&
                       controller_->ReadTimingRegister(static_cast<uint16_t>(address), value, 3000)
                   ? 1
                   : 0;
    case Path::Relay:
        return 0;
    }
    return 0;
}

int32_t CSensorModel::RunChecked(int attempts, uint32_t pauseMs, const std::function<bool()>& exchange)
{
    if (controller_ == nullptr)
        return 0;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        uint8_t busy = 1;
        // busy starts at 1, so a failed read of 0x02 counts as busy. The exchange runs only when
        // the FPGA reports idle, and a failed exchange is retried like a busy one.
        if (ReadFpga(0x02, &busy) && busy == 0 && exchange())
            return 1;
        // The pause comes after every failed try, the last one included.
        Clock().sleepMs(pauseMs);
    }
    return 0;
}

int32_t CSensorModel::WriteRegisterChecked(uint32_t address, uint32_t value)
{
    return RunChecked(kCheckedAttempts, kCheckedPauseMs, [&] { return WriteRegister(address, value) != 0; });
}

int32_t CSensorModel::ReadRegisterChecked(uint32_t address, uint32_t* value)
{
    return RunChecked(kCheckedAttempts, kCheckedPauseMs, [&] { return ReadRegister(address, value) != 0; });
}

// --- capability flags -------------------------------------------------------------

int32_t CSensorModel::Supports8BitModes() { return Has(sensors::kNo8BitModes) ? 0 : 1; }
// These report a capability unless the row carries the matching negative flag; the argument is
// ignored.
int32_t CSensorModel::SupportsWideModes(int32_t) { return Has(sensors::kNoWideModes) ? 0 : 1; }
int32_t CSensorModel::IsColorSensor(int32_t) { return Has(sensors::kMono) ? 0 : 1; }
