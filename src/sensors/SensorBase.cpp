/*
 * Supplies the default behaviour of every sensor driver and the helpers the models share. Most
 * virtual slots answer 0 or echo a stored SensorInfo field, so a model only overrides what its
 * camera supports. Hardware access goes through the controller: WriteFpga and ReadFpga turn its
 * bool answers into 1 or 0. IssueCommand writes the command register 0xA0 and then polls the busy
 * bit in 0x20. ReadLineLength and ReadHardwareInfo issue the latch command before reading the
 * status bank, so they see fresh values. All waiting and timing goes through the SensorClock held
 * in clock_, which starts as the system clock.
 */
#include "sensors/SensorBase.h"

#include <cmath>
#include <cstring>

#include "platform/sync.h"
#include "sensors/ModelTable.h"
#include "usb/ControllerBase.h"

namespace sensors {

namespace {

// Forwards time and sleep to the platform layer; this is the clock each driver holds from
// construction until SetClock replaces it.
class SystemClock final : public SensorClock {
public:
    uint32_t nowMs() override { return platform::tickCount(); }
    void sleepMs(uint32_t ms) override { platform::sleepMs(ms); }
};

} // namespace

SensorClock& SensorClock::system()
{
    // A function-local static is built once, on first use, and then shared by every driver that
    // did not get its own clock.
    static SystemClock clock;
    return clock;
}

} // namespace sensors

CSensorBase::CSensorBase(CControllerBase* controller, uint8_t deviceAddress)
    : info_{}, controller_(controller), deviceAddress_(deviceAddress), clock_(&sensors::SensorClock::system())
{
    // Zeroes every byte of info_, so each limit, flag and current value reads 0 until a model
    // fills it in; GetSensorInfo later copies these bytes out as they are.
    std::memset(&info_, 0, sizeof info_);
}

CSensorBase::~CSensorBase() = default;

// --- slots with base behaviour ---------------------------------------------

int32_t CSensorBase::SetVariantCode(int32_t code)
{
    // Only stored here; PulseSensorReset picks its reset register from this code.
    variantCode_ = code;
    return 1;
}

int32_t CSensorBase::SetTriggerState(uint32_t mode)
{
    triggerState_ = mode;
    return 1;
}

uint32_t CSensorBase::GetTriggerState() { return triggerState_; }

// The stubs from here on answer 0, which callers read as failure or "not supported", until a model
// overrides them.
int32_t CSensorBase::IsCameraReady() { return 0; }
int32_t CSensorBase::Initialize() { return 0; }
int32_t CSensorBase::PrepareSerialLink() { return 0; }
int32_t CSensorBase::EnableOutput() { return 0; }
int32_t CSensorBase::SetWindow(int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t CSensorBase::GetWindow(int32_t*, int32_t*, int32_t*, int32_t*, int32_t*) { return 0; }
int32_t CSensorBase::SetTriggerMode(uint32_t) { return 0; }
int32_t CSensorBase::GetTriggerMode(uint32_t*) { return 0; }
int32_t CSensorBase::SetOptionWord(uint64_t) { return 0; }
int32_t CSensorBase::ResetSensorChip() { return 0; }
int32_t CSensorBase::IsChipResetSupported() { return 0; }
int32_t CSensorBase::SetBitDepth(int32_t) { return 0; }
int32_t CSensorBase::SetExposure(uint32_t) { return 0; }
int32_t CSensorBase::GetExposure(uint32_t*) { return 0; }
int32_t CSensorBase::SetGain(int32_t) { return 0; }
int32_t CSensorBase::GetGain(int32_t*) { return 0; }
int32_t CSensorBase::SetRedGain(int32_t) { return 0; }
int32_t CSensorBase::GetRedGain(int32_t*) { return 0; }
int32_t CSensorBase::SetGreen1Gain(int32_t) { return 0; }
int32_t CSensorBase::GetGreen1Gain(int32_t*) { return 0; }
int32_t CSensorBase::SetGreen2Gain(int32_t) { return 0; }
int32_t CSensorBase::GetGreen2Gain(int32_t*) { return 0; }
int32_t CSensorBase::SetBlueGain(int32_t) { return 0; }
int32_t CSensorBase::GetBlueGain(int32_t*) { return 0; }
int32_t CSensorBase::GetExposureMin(uint32_t*) { return 0; }
int32_t CSensorBase::GetExposureMax(uint32_t*) { return 0; }
int32_t CSensorBase::GetExposureDefault(uint32_t*) { return 0; }
int32_t CSensorBase::GetGainMin(int32_t*) { return 0; }
int32_t CSensorBase::GetGainMax(int32_t*) { return 0; }
int32_t CSensorBase::GetGainDefault(int32_t*) { return 0; }
int32_t CSensorBase::GetColorGainMin(int32_t*) { return 0; }
int32_t CSensorBase::GetColorGainMax(int32_t*) { return 0; }
int32_t CSensorBase::GetColorGainDefault(int32_t*) { return 0; }
int32_t CSensorBase::SetChannelGain(int32_t, int32_t) { return 0; }
int32_t CSensorBase::GetChannelGain(int32_t, int32_t*) { return 0; }
int32_t CSensorBase::GetChannelGainMin(int32_t, int32_t*) { return 0; }
int32_t CSensorBase::GetChannelGainMax(int32_t, int32_t*) { return 0; }
int32_t CSensorBase::GetChannelGainDefault(int32_t, int32_t*) { return 0; }
int32_t CSensorBase::SetChannelOffset(int32_t, int32_t) { return 0; }
int32_t CSensorBase::GetChannelOffset(int32_t, int32_t*) { return 0; }
int32_t CSensorBase::GetChannelOffsetMin(int32_t, int32_t*) { return 0; }
int32_t CSensorBase::GetChannelOffsetMax(int32_t, int32_t*) { return 0; }
int32_t CSensorBase::GetChannelOffsetDefault(int32_t, int32_t*) { return 0; }

int32_t CSensorBase::IsBlackLevelSupported() { return info_.blackLevelSupported; }
int32_t CSensorBase::SetBlackLevel(int32_t) { return 0; }

// The black-level and gain-step getters answer the supported word so that a
// caller can tell "not supported" from a stored 0.
static int32_t ReportIfSupported(int32_t* value, int32_t stored, int32_t supported)
{
    // A null destination skips the write but still returns the supported word, so 1 can come back
    // with nothing written.
    if (value != nullptr)
        *value = stored;
    return supported;
}

int32_t CSensorBase::GetBlackLevel(int32_t* value) { return ReportIfSupported(value, info_.blackLevel, info_.blackLevelSupported); }
int32_t CSensorBase::GetBlackLevelMin(int32_t* value) { return ReportIfSupported(value, info_.blackLevelMin, info_.blackLevelSupported); }
int32_t CSensorBase::GetBlackLevelMax(int32_t* value) { return ReportIfSupported(value, info_.blackLevelMax, info_.blackLevelSupported); }
int32_t CSensorBase::GetBlackLevelDefault(int32_t* value) { return ReportIfSupported(value, info_.blackLevelDefault, info_.blackLevelSupported); }

int32_t CSensorBase::IsGainStepSupported() { return info_.gainStepSupported; }

int32_t CSensorBase::GetGainStepMin(int32_t* value) { return ReportIfSupported(value, info_.gainStepMin, info_.gainStepSupported); }
int32_t CSensorBase::GetGainStepMax(int32_t* value) { return ReportIfSupported(value, info_.gainStepMax, info_.gainStepSupported); }
int32_t CSensorBase::GetGainStepDefault(int32_t* value) { return ReportIfSupported(value, info_.gainStepDefault, info_.gainStepSupported); }
int32_t CSensorBase::GetGainStep(int32_t* value) { return ReportIfSupported(value, info_.gainStep, info_.gainStepSupported); }

int32_t CSensorBase::SetGainStep(int32_t) { return 0; }
int32_t CSensorBase::ReadGainStep(int32_t*) { return 0; }
int32_t CSensorBase::GetGainStepLabel(int32_t, char*, uint32_t) { return 0; }
int32_t CSensorBase::SetExposureTime(int32_t) { return 0; }
int32_t CSensorBase::GetExposureTime(int32_t*) { return 0; }
int32_t CSensorBase::GetExposureTimeMin(int32_t*) { return 0; }
int32_t CSensorBase::GetExposureTimeMax(int32_t*) { return 0; }
int32_t CSensorBase::GetExposureTimeDefault(int32_t*) { return 0; }
int32_t CSensorBase::SetVerticalFlip(int32_t) { return 0; }
int32_t CSensorBase::GetVerticalFlip(int32_t*) { return 0; }
int32_t CSensorBase::SetHorizontalFlip(int32_t) { return 0; }
int32_t CSensorBase::GetHorizontalFlip(int32_t*) { return 0; }
int32_t CSensorBase::GetVerticalFlipDefault() { return info_.verticalFlipDefault; }
int32_t CSensorBase::GetHorizontalFlipDefault() { return info_.horizontalFlipDefault; }
int32_t CSensorBase::IsVerticalFlipSupported() { return info_.verticalFlipSupported; }
int32_t CSensorBase::IsHorizontalFlipSupported() { return info_.horizontalFlipSupported; }
int32_t CSensorBase::SetFrameRate(int32_t, int32_t*) { return 0; }
int32_t CSensorBase::WriteRegister(uint32_t, uint32_t) { return 0; }
int32_t CSensorBase::ReadRegister(uint32_t, uint32_t*) { return 0; }
int32_t CSensorBase::WriteRegisterChecked(uint32_t, uint32_t) { return 0; }
int32_t CSensorBase::ReadRegisterChecked(uint32_t, uint32_t*) { return 0; }
int32_t CSensorBase::Reserved79(uint32_t) { return 0; }
int32_t CSensorBase::Reserved80() { return 0; }
int32_t CSensorBase::Reserved81() { return 0; }
int32_t CSensorBase::Reserved82() { return 0; }
int32_t CSensorBase::Reserved83() { return 0; }
int32_t CSensorBase::SetPixelClockMode(int32_t) { return 0; }
int32_t CSensorBase::GetPixelClockMode(int32_t*) { return 0; }
int32_t CSensorBase::Reserved86() { return 0; }
int32_t CSensorBase::Reserved87() { return 0; }

int32_t CSensorBase::GetSensorInfo(SensorInfo* destination)
{
    if (destination == nullptr)
        return 0;
    // A raw byte copy; the static_asserts in the header pin the 344-byte layout this depends on.
    std::memcpy(destination, &info_, sizeof info_);
    return 1;
}

void CSensorBase::RestartSensor() {}
void CSensorBase::ResetAuxDevice() {}
int32_t CSensorBase::SetReadoutMode(uint32_t) { return 0; }
int32_t CSensorBase::GetReadoutMode(uint32_t*) { return 0; }
int32_t CSensorBase::IsCoolerSupported() { return 0; }
int32_t CSensorBase::GetCooler(int32_t*) { return 0; }
int32_t CSensorBase::SetCooler(int32_t) { return 0; }
int32_t CSensorBase::IsTemperatureSupported() { return 0; }
int32_t CSensorBase::GetTemperature(double*) { return 0; }
void CSensorBase::StartMonitor() {}
void CSensorBase::StopMonitor() {}
int32_t CSensorBase::IsAuxSwitchSupported() { return 0; }
int32_t CSensorBase::GetAuxSwitch(int32_t*) { return 0; }
int32_t CSensorBase::SetAuxSwitch(int32_t) { return 0; }
int32_t CSensorBase::SerialReadLine(char*, int32_t) { return 0; }
int32_t CSensorBase::SerialWrite(const char*, int32_t) { return 0; }
int32_t CSensorBase::IsSensorModeSupported() { return 0; }
int32_t CSensorBase::GetSensorMode(int32_t*) { return 0; }
int32_t CSensorBase::SetSensorMode(int32_t) { return 0; }
int32_t CSensorBase::IsCoolerTargetSupported() { return 0; }
int32_t CSensorBase::Reserved109() { return 0; }
int32_t CSensorBase::Reserved110() { return 0; }
int32_t CSensorBase::GetCoolerTarget(int32_t*) { return 0; }
int32_t CSensorBase::SetCoolerTarget(int32_t) { return 0; }
int32_t CSensorBase::IsRealExposureSupported() { return info_.realExposureSupported; }

int32_t CSensorBase::GetRealExposureMin(double* seconds)
{
    // Unlike the black-level getters, a null destination here answers 0 whatever the supported
    // word says.
    if (seconds == nullptr)
        return 0;
    *seconds = info_.realExposureMin;
    return info_.realExposureSupported;
}

int32_t CSensorBase::GetRealExposureMax(double* seconds)
{
    if (seconds == nullptr)
        return 0;
    *seconds = info_.realExposureMax;
    return info_.realExposureSupported;
}

int32_t CSensorBase::GetRealExposureDefault(double* seconds)
{
    if (seconds == nullptr)
        return 0;
    *seconds = info_.realExposureDefault;
    return info_.realExposureSupported;
}

int32_t CSensorBase::GetRealExposure(double* seconds)
{
    if (seconds == nullptr)
        return 0;
    *seconds = info_.realExposure;
    return info_.realExposureSupported;
}

int32_t CSensorBase::SetRealExposure(double) { return 0; }
int32_t CSensorBase::IsDualRangeSupported() { return 0; }
int32_t CSensorBase::DetectDualRange(int32_t*) { return 0; }
int32_t CSensorBase::SetDualRange(int32_t) { return 0; }
int32_t CSensorBase::HasHardwareInfo(int32_t, uint32_t) { return 0; }
int32_t CSensorBase::GetHardwareInfo(uint32_t*, uint16_t*, uint8_t*, uint8_t*) { return 0; }
int32_t CSensorBase::IsModeSwitchSupported() { return 0; }
// With no mode switch, the sentinel kUnreadable is returned rather than 0, because 0 would read as
// "off".
uint32_t CSensorBase::GetModeSwitch() { return kUnreadable; }
int32_t CSensorBase::SetModeSwitch(uint32_t) { return 0; }
int32_t CSensorBase::IsModeLockSupported() { return 0; }
uint32_t CSensorBase::GetModeLock() { return kUnreadable; }
int32_t CSensorBase::SetModeLock(uint32_t) { return 0; }
// These three answer 1 in the base, so a model whose camera lacks the feature must override them
// to say 0.
int32_t CSensorBase::Supports8BitModes() { return 1; }
int32_t CSensorBase::SupportsWideModes(int32_t) { return 1; }
int32_t CSensorBase::IsColorSensor(int32_t) { return 1; }

// --- register access --------------------------------------------------------

int32_t CSensorBase::WriteFpga(uint8_t address, uint8_t value)
{
    if (controller_ == nullptr)
        return 0;
    // The controller's bool result becomes the 1/0 convention of the driver slots.
    return controller_->WriteFpgaRegister(address, value) ? 1 : 0;
}

int32_t CSensorBase::ReadFpga(uint8_t address, uint8_t* value)
{
    if (controller_ == nullptr)
        return 0;
    return controller_->ReadFpgaRegister(address, value) ? 1 : 0;
}

uint16_t CSensorBase::FpgaVersion()
{
    // Kept once read, even when it is 0, so that callers on the frame path do
    // not cause register traffic.
    if (fpgaVersionRead_.load() || controller_ == nullptr)
        return fpgaVersion_.load();
    // If the read fails, nothing is kept and the flag stays false, so this call returns 0 and the
    // next call tries the read again.
    uint16_t read = 0;
    if (controller_->ReadFpgaVersion(&read)) {
        fpgaVersion_.store(read);
        fpgaVersionRead_.store(true);
    }
    return read;
}

bool CSensorBase::WaitLatchIdle()
{
    if (controller_ == nullptr)
        return false;
    // The elapsed time is taken by unsigned subtraction, so it stays right across a tick wrap:
    // start 0xFFFFFFF0 and now 0x10 give 0x20 = 32 ms.
    const uint32_t start = clock_->nowMs();
    for (;;) {
        uint8_t status = 0;
        if (!controller_->ReadFpgaRegister(0x20, &status) || (status & 0x01) == 0)
            return true;
        if (clock_->nowMs() - start >= kBusyWaitLimitMs)
            return false;
        clock_->sleepMs(5);
    }
}

bool CSensorBase::IssueCommand(uint8_t command)
{
    // If the controller rejects the write, the command fails at once without polling the busy bit.
    if (WriteFpga(0xA0, command) == 0)
        return false;
    return WaitLatchIdle();
}

// --- shared helpers ---------------------------------------------------------

int32_t CSensorBase::WriteFpgaVerified(uint8_t address, uint8_t value)
{
    if (controller_ == nullptr)
        return 0;
    // A rejected write is retried at once with no pause. An accepted write waits 5 ms before its
    // read-back, and a mismatch waits 5 ms more, so ten failed read-backs cost about 100 ms.
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (!controller_->WriteFpgaRegister(address, value))
            continue;
        clock_->sleepMs(5);
        uint8_t readBack = 0;
        if (controller_->ReadFpgaRegister(address, &readBack) && readBack == value)
            return 1;
        clock_->sleepMs(5);
    }
    return 0;
}

int32_t CSensorBase::PulseSensorReset()
{
    // Variant 103 is CSensor7700QZ's kVariantCode.
    const uint8_t resetRegister = (variantCode_ == 103 || variantCode_ == 115) ? 0x96 : 0x6C;
    // The write results are not checked, and the pulse always reports 1.
    WriteFpga(resetRegister, 1);
    clock_->sleepMs(1);
    WriteFpga(resetRegister, 0);
    clock_->sleepMs(1);
    return 1;
}

int32_t CSensorBase::WaitBusIdle(uint32_t timeoutMs)
{
    if (controller_ == nullptr)
        return 0;
    const uint32_t start = clock_->nowMs();
    for (;;) {
        uint8_t status = 0;
        // Unlike WaitLatchIdle, a failed read here does not end the wait. It counts as busy, and
        // polling goes on every 2 ms until timeoutMs has passed.
        if (controller_->ReadFpgaRegister(0x02, &status) && (status & 0x80) == 0)
            return 1;
        if (clock_->nowMs() - start >= timeoutMs)
            return 0;
        clock_->sleepMs(2);
    }
}

int32_t CSensorBase::ReadLineLength(uint32_t* value)
{
    if (controller_ == nullptr || value == nullptr)
        return 0;
    // The status bank only holds current values after the latch command, so the readback must come
    // before the two reads.
    if (!RequestReadback())
        return 0;
    uint8_t low = 0;
    uint8_t high = 0;
    if (!ReadFpga(0x66, &low) || !ReadFpga(0x67, &high))
        return 0;
    *value = ((static_cast<uint32_t>(high) << 8) & 0x3FFF) | low;
    return 1;
}

int32_t CSensorBase::ReadHardwareInfo(uint32_t* serial, uint16_t* revision, uint8_t* byte1, uint8_t* byte2)
{
    if (controller_ == nullptr)
        return 0;
    if (!RequestReadback())
        return 0;
    uint8_t r[8] = {};
    for (int i = 0; i < 8; ++i) {
        if (!ReadFpga(static_cast<uint8_t>(0x74 + i), &r[i]))
            return 0;
    }
    // The serial is little-endian across 0x74-0x77, but the revision is big-endian: r[4] = 0x01
    // and r[5] = 0x02 give 0x0102.
    const uint32_t readSerial = static_cast<uint32_t>(r[3]) << 24 | static_cast<uint32_t>(r[2]) << 16 |
                                static_cast<uint32_t>(r[1]) << 8 | r[0];
    const uint16_t readRevision = static_cast<uint16_t>(r[4] << 8 | r[5]);
    // The model decides whether the serial is accepted. The base HasHardwareInfo answers 0, so
    // without an override nothing is stored or written out.
    if (!HasHardwareInfo(1, readSerial))
        return 0;
    // The fields are stored only after acceptance, so a rejected read leaves the earlier values in
    // place.
    hardwareSerial_ = readSerial;
    hardwareRevision_ = readRevision;
    hardwareByte1_ = r[6];
    hardwareByte2_ = r[7];
    if (serial != nullptr)
        *serial = readSerial;
    if (revision != nullptr)
        *revision = readRevision;
    if (byte1 != nullptr)
        *byte1 = r[6];
    if (byte2 != nullptr)
        *byte2 = r[7];
    return 1;
}

int32_t CSensorBase::ResetVideoLink()
{
    if (controller_ == nullptr)
        return 0;
    uint8_t status = 0;
    // Bit 1 of 0x81 set means the link is already up; in that case no pulse is sent.
    if (ReadFpga(0x81, &status) && (status & 0x02) != 0)
        return 1;

    platform::TimerResolution resolution;
    // The sequence is a 100 ms high pulse, 100 ms settle, then polling every 100 ms for up to 5000
    // ms, so a failure takes a little over five seconds.
    WriteFpga(0x81, 1);
    clock_->sleepMs(100);
    WriteFpga(0x81, 0);
    clock_->sleepMs(100);
    bool ready = false;
    const uint32_t start = clock_->nowMs();
    for (;;) {
        if (ReadFpga(0x81, &status) && (status & 0x02) != 0) {
            ready = true;
            break;
        }
        if (clock_->nowMs() - start >= 5000)
            break;
        clock_->sleepMs(100);
    }
    platform::debugOutput(ready ? "::SerReset:: VD is ready." : "::SerReset:: failure.");
    return ready ? 1 : 0;
}

// The parameter order is x, y, width, height, unlike GetWindow's x, width, y, height; callers must
// reorder.
void CSensorBase::StoreCurrentWindow(int32_t x, int32_t y, int32_t width, int32_t height, int32_t mode)
{
    info_.x = x;
    info_.y = y;
    info_.width = width;
    info_.height = height;
    info_.windowMode = mode;
}

// --- unit conversions -------------------------------------------------------

bool CSensorBase::LinesForMicroseconds(uint64_t microseconds, uint32_t lineLength, uint32_t* lines) const
{
    // line time = lineLength * 1000 / clock µs, so lines = µs * clock / (lineLength * 1000),
    // evaluated in integers so that an exact multiple of the line time is not
    // lost to rounding.
    if (lineLength == 0 || info_.pixelClockKHz <= 0)
        return false;
    // Worked example: with pixelClockKHz 48000, lineLength 1280 and 10000 µs, the denominator is
    // 1,280,000. whole is 0 and rest is 10000, giving 10000·48000/1,280,000 = 375 lines, a line
    // time of 26.67 µs.
    const uint64_t clock = static_cast<uint32_t>(info_.pixelClockKHz);
    const uint64_t denominator = static_cast<uint64_t>(lineLength) * 1000u;
    const uint64_t whole = microseconds / denominator;
    const uint64_t rest = microseconds % denominator;
    uint64_t count;
    // When whole·clock would pass half of UINT64_MAX, the count saturates instead of wrapping; the
    // clamp below then brings it down to exposureMax.
    if (whole > (UINT64_MAX / 2) / clock)
        count = UINT64_MAX;
    else
        count = whole * clock + (rest * clock) / denominator;
    // The maximum is checked last, so it wins if a model has set exposureMin above exposureMax.
    if (count < info_.exposureMin)
        count = info_.exposureMin;
    if (count > info_.exposureMax)
        count = info_.exposureMax;
    *lines = static_cast<uint32_t>(count);
    return true;
}

uint64_t CSensorBase::NanosecondsForSeconds(double seconds)
{
    // Written as a negated comparison so that NaN, which fails every comparison, returns 0 along
    // with zero and negative values.
    if (!(seconds > 0.0))
        return 0;
    // A decimal value such as 0.0112 s is stored just below itself; the small
    // bias keeps its truncation at 11200000 ns instead of 11199999.
    const double nanoseconds = std::floor(seconds * 1e9 + 1e-3);
    // 2^64 is about 1.845e19, so anything from 1.8e19 up saturates rather than overflowing the
    // conversion.
    if (nanoseconds >= 1.8e19)
        return UINT64_MAX;
    return static_cast<uint64_t>(nanoseconds);
}

int32_t CSensorBase::TenthsMsForSeconds(double seconds)
{
    if (!(seconds > 0.0))
        return 0;
    // 0.0112 s gives about 111.99999999 before the bias; adding 1e-9 lifts it past 112, so floor
    // yields 112 rather than 111.
    const double tenths = std::floor(seconds * 10000.0 + 1e-9);
    if (tenths >= 2147483647.0)
        return INT32_MAX;
    return static_cast<int32_t>(tenths);
}

// --- common getters ---------------------------------------------------------

int32_t CSensorCommon::GetWindow(int32_t* x, int32_t* width, int32_t* y, int32_t* height, int32_t* mode)
{
    // All five pointers are required; if any is null, nothing is written.
    if (x == nullptr || width == nullptr || y == nullptr || height == nullptr || mode == nullptr)
        return 0;
    *x = info_.x;
    *width = info_.width;
    *y = info_.y;
    *height = info_.height;
    *mode = info_.windowMode;
    return 1;
}

// Answer casts the stored field to the caller's type and answers 0 only for a null pointer.
int32_t CSensorCommon::GetExposure(uint32_t* lines) { return Answer(lines, info_.exposure); }
int32_t CSensorCommon::GetGain(int32_t* value) { return Answer(value, info_.gain); }
int32_t CSensorCommon::GetExposureMin(uint32_t* lines) { return Answer(lines, info_.exposureMin); }
int32_t CSensorCommon::GetExposureMax(uint32_t* lines) { return Answer(lines, info_.exposureMax); }
int32_t CSensorCommon::GetExposureDefault(uint32_t* lines) { return Answer(lines, info_.exposureDefault); }
int32_t CSensorCommon::GetGainMin(int32_t* value) { return Answer(value, info_.gainMin); }
int32_t CSensorCommon::GetGainMax(int32_t* value) { return Answer(value, info_.gainMax); }
int32_t CSensorCommon::GetGainDefault(int32_t* value) { return Answer(value, info_.gainDefault); }
// The colour-gain range is reported from channel 0 (red) alone.
int32_t CSensorCommon::GetColorGainMin(int32_t* value) { return Answer(value, info_.colorGain[0].min); }
int32_t CSensorCommon::GetColorGainMax(int32_t* value) { return Answer(value, info_.colorGain[0].max); }
int32_t CSensorCommon::GetColorGainDefault(int32_t* value) { return Answer(value, info_.colorGain[0].def); }
int32_t CSensorCommon::GetExposureTime(int32_t* tenthsMs) { return Answer(tenthsMs, info_.exposureTime); }
int32_t CSensorCommon::GetExposureTimeMin(int32_t* tenthsMs) { return Answer(tenthsMs, info_.exposureTimeMin); }
int32_t CSensorCommon::GetExposureTimeMax(int32_t* tenthsMs) { return Answer(tenthsMs, info_.exposureTimeMax); }
int32_t CSensorCommon::GetExposureTimeDefault(int32_t* tenthsMs) { return Answer(tenthsMs, info_.exposureTimeDefault); }
int32_t CSensorCommon::GetVerticalFlip(int32_t* on) { return Answer(on, info_.verticalFlip); }
int32_t CSensorCommon::GetHorizontalFlip(int32_t* on) { return Answer(on, info_.horizontalFlip); }

void CSensorBase::TakeGainAndExposureFromRow(const sensors::ModelRow& row)
{
    info_.gainMin = row.gainMin;
    info_.gainMax = row.gainMax;
    info_.gainDefault = row.gainDefault;
    // The current gain and exposure are reset to the row's defaults, dropping any earlier setting.
    info_.gain = row.gainDefault;
    // Support is inferred from gainMax, so a row with gainMax 0 reports no gain control.
    // exposureSupported is left for the family to set.
    info_.gainSupported = row.gainMax > 0 ? 1 : 0;
    info_.exposureMin = row.exposureMin;
    info_.exposureMax = row.exposureMax;
    info_.exposureDefault = row.exposureDefault;
    info_.exposure = row.exposureDefault;
}
