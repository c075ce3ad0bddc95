/*
 * Drives a camera whose controls are all FPGA registers, reached through the CSensorCommon helpers
 * WriteFpga, ReadFpga and IssueCommand, and fills info_ with its own fixed constants instead of a
 * model-table row. Registers form banks by range. Parameters at 0xC0-0xDF are pushed with
 * kCommandSend. Fetched values at 0x40-0x5F are valid after kCommandFetch, and status at 0x60-0x7F
 * after kCommandLatch. Staged exposure, window and line-length values take effect after
 * kCommandApply is written to kRegCommand. Initialize must run first: it waits for readiness,
 * picks the clock and exposure limits from the cached second version word, and reads lineLength_,
 * which every exposure-time conversion later uses.
 */
#include "sensors/Sensor7700QZ.h"

#include "usb/ControllerBase.h"

namespace {

// FPGA registers of this camera.
constexpr uint8_t kRegFetchedParam1 = 0x41;   // fetched sensor parameter 1
constexpr uint8_t kRegFetchedParam5 = 0x45;   // fetched sensor parameter 5
// Read only through StatusRead, which latches status before reading.
constexpr uint8_t kRegModeEcho = 0x60;        // sensor mode echo (status bank)
// Four bytes, least significant first. GetExposure reads them after RequestReadback.
constexpr uint8_t kRegExposureRead = 0x62;    // 0x62-0x65, exposure in effect
// EnsureSecondVersion reads this word and its high byte once, then caches it.
constexpr uint8_t kRegVersion2Low = 0x12;     // second version word, low
constexpr uint8_t kRegVersion2High = 0x13;    // second version word, high
constexpr uint8_t kRegModeSwitch = 0x80;
constexpr uint8_t kRegGainControl = 0x88;
constexpr uint8_t kRegGainLow = 0x8A;
constexpr uint8_t kRegGainHigh = 0x8B;
// SetReadoutMode writes the selected mode here last, after it has changed the line length.
constexpr uint8_t kRegReadoutMode = 0x90;
constexpr uint8_t kRegTrigger = 0x98;
constexpr uint8_t kRegSetup = 0x99;
constexpr uint8_t kRegHeightLow = 0x9A;
constexpr uint8_t kRegHeightHigh = 0x9B;
// Every staged change in this file is followed by writing a command code here: kCommandApply,
// kCommandSend, or the codes that IssueCommand sends.
constexpr uint8_t kRegCommand = 0xA0;
constexpr uint8_t kRegTemperatureLow = 0xA9;
constexpr uint8_t kRegTemperatureHigh = 0xAA;
constexpr uint8_t kRegParam1 = 0xC1;
constexpr uint8_t kRegParam5 = 0xC5;
constexpr uint8_t kRegSensorMode = 0xE0;
// Byte i goes to 0xE2 + i, least significant first. The value is staged and only takes effect with
// kCommandApply.
constexpr uint8_t kRegExposure = 0xE2;        // 0xE2-0xE5, staged
constexpr uint8_t kRegLineLengthLow = 0xE6;
constexpr uint8_t kRegLineLengthHigh = 0xE7;
constexpr uint8_t kRegStartLineLow = 0xE9;
constexpr uint8_t kRegStartLineHigh = 0xEA;
constexpr uint8_t kRegFrameLinesLow = 0xEB;
constexpr uint8_t kRegFrameLinesHigh = 0xEC;

// Written to kRegSetup early in Initialize.
constexpr uint8_t kSetupAtInitialize = 0x56;
// Written to kRegSetup only after SetSensorMode has verified the new mode.
constexpr uint8_t kSetupAfterModeChange = 0x62;
// SetGain makes sure the control register holds this value before it writes the gain bytes.
constexpr uint8_t kGainControlReady = 7;

// Second version words with one of these bits run the sensor at half the
// pixel clock, which doubles the longest exposure.
constexpr uint16_t kSlowClockBits = 0x9000;

// IsCameraReady reads one status byte from this bus device. It makes up to 20 attempts with 100 ms
// between them, and also stops once 5000 ms have passed, since each read may itself wait up to
// 3000 ms.
constexpr uint8_t kReadyStatusDevice = 0x5F;
constexpr int kReadyAttempts = 20;
constexpr uint32_t kReadyGiveUpMs = 5000;

// Keeps bits 0 to 7. For example, Low(0x1234) is 0x34. Callers shift first to reach higher bytes.
uint8_t Low(uint32_t v) { return static_cast<uint8_t>(v & 0xFF); }

} // namespace

// These are fixed values for a square sensor kFullSize on a side, with vertical windowing only.
// exposureTimeMax is 10000 tenths of a millisecond, which is 1 s and matches realExposureMax 1.0.
// Initialize may replace the clock and exposure limits.
CSensor7700QZ::CSensor7700QZ(CControllerBase* controller, uint8_t deviceAddress)
    : CSensorCommon(controller, deviceAddress)
{
    info_.fullWidth = kFullSize;
    info_.fullHeight = kFullSize;
    info_.defaultX = 0;
    info_.defaultY = 0;
    info_.defaultWidth = kFullSize;
    info_.defaultHeight = kFullSize;
    info_.canWindowH = 0;
    info_.canWindowV = 1;
    info_.x = 0;
    info_.y = 0;
    info_.width = kFullSize;
    info_.height = kFullSize;
    info_.windowMode = 0;
    info_.lineLength = 2048;
    info_.frameLength = 2048;
    info_.gainMin = 0;
    info_.gainMax = 255;
    info_.gain = 64;
    info_.gainDefault = 64;
    info_.gainSupported = 1;
    info_.exposureMin = 5;
    info_.exposureMax = 0x7FFFFFF;
    info_.exposure = 1240;
    info_.exposureDefault = 1240;
    info_.exposureSupported = 1;
    info_.exposureTimeMin = 1;
    info_.exposureTimeMax = 10000;
    info_.exposureTime = 100;
    info_.exposureTimeDefault = 100;
    info_.realExposureMin = 0.000056;
    info_.realExposureMax = 1.0;
    info_.realExposure = 0.0112;
    info_.realExposureDefault = 0.0112;
    info_.realExposureSupported = 1;
    info_.pixelClockKHz = 50000;
    variantCode_ = kVariantCode;
}

CSensor7700QZ::~CSensor7700QZ() = default;

// The first successful read decides the answer: the camera is ready only when the low nibble of
// the status is 0. Failed reads are retried.
int32_t CSensor7700QZ::IsCameraReady()
{
    if (controller_ == nullptr)
        return 0;
    const uint32_t start = Clock().nowMs();
    for (int attempt = 0; attempt < kReadyAttempts; ++attempt) {
        uint8_t status = 0;
        if (controller_->I2cRead(kReadyStatusDevice, &status, 1, 3000))
            return (status & 0x0F) == 0 ? 1 : 0;
        // Unsigned subtraction gives the elapsed time even if the millisecond counter wraps.
        if (Clock().nowMs() - start > kReadyGiveUpMs)
            return 0;
        Clock().sleepMs(100);
    }
    return 0;
}

// The atomics let frame-copy threads call this alongside control calls. A failed read caches
// nothing, so the next call tries again.
uint16_t CSensor7700QZ::EnsureSecondVersion()
{
    // Read once and kept (also when it is 0): the frame copy asks
    // HasHardwareInfo for every frame.
    if (secondVersionRead_.load() || controller_ == nullptr)
        return secondVersion_.load();
    uint8_t low = 0;
    uint8_t high = 0;
    const bool ok = ReadFpga(kRegVersion2Low, &low) && ReadFpga(kRegVersion2High, &high);
    // Built as high byte then low byte. If the low read fails, high is never read and stays 0.
    const uint16_t version = static_cast<uint16_t>(high << 8 | low);
    if (ok) {
        secondVersion_.store(version);
        secondVersionRead_.store(true);
    }
    return version;
}

// The order matters. The version decides the clock before lineLength_ is read, and the full window
// is programmed before the hardware info is read.
int32_t CSensor7700QZ::Initialize()
{
    if (!IsCameraReady())
        return 0;
    WriteFpga(kRegSetup, kSetupAtInitialize);

    const uint16_t version = EnsureSecondVersion();
    if (controller_ != nullptr) {
        // Example: version 0x1000 matches 0x9000, so the clock becomes 25000 kHz and the longest
        // exposure becomes 20000 tenths (2 s). Version 0x0001 keeps 50000 kHz and 1 s.
        if ((version & kSlowClockBits) != 0) {
            info_.pixelClockKHz = 25000;
            info_.exposureTimeMax = 20000;
            info_.realExposureMin = 0.000112;
            info_.realExposureMax = 2.0;
        } else {
            info_.pixelClockKHz = 50000;
            info_.exposureTimeMax = 10000;
            info_.realExposureMin = 0.000056;
            info_.realExposureMax = 1.0;
        }
    }

    // Line length, window and hardware information are best effort: a camera
    // that cannot report them still runs with the values it has.
    ReadLineLength(&lineLength_);
    SetWindow(0, kFullSize, 0, kFullSize, 0);
    ReadHardwareInfo(nullptr, nullptr, nullptr, nullptr);
    return 1;
}

int32_t CSensor7700QZ::SetWindow(int32_t /*x*/, int32_t /*width*/, int32_t y, int32_t height, int32_t /*mode*/)
{
    // The camera reads whole lines: only the start line and the height count,
    // both rounded up to even.
    if (y < 0 || height <= 0)
        return 0;
    // Adding 1 and then clearing bit 0 rounds up to even. The 64-bit type keeps y near INT32_MAX
    // from overflowing.
    const int64_t start = (static_cast<int64_t>(y) + 1) & ~int64_t{1};
    const int64_t lines = (static_cast<int64_t>(height) + 1) & ~int64_t{1};
    if (info_.fullWidth < kFullSize || start + lines > info_.fullHeight)
        return 0;

    if (controller_ != nullptr) {
        const uint32_t h = static_cast<uint32_t>(lines);
        const uint32_t y0 = static_cast<uint32_t>(start);
        WriteFpga(kRegHeightLow, Low(h));
        // The height field is 12 bits, the low byte plus 4 bits here, so at most 4095.
        WriteFpga(kRegHeightHigh, Low((h >> 8) & 0x0F));
        if (!WaitLatchIdle())
            return 0;
        // The frame length is the height plus 2. For example, 2048 lines give 2050 = 0x802: low
        // byte 0x02, high bits 0x8.
        WriteFpga(kRegFrameLinesLow, Low(h + 2));
        WriteFpga(kRegFrameLinesHigh, Low(((h + 2) >> 8) & 0x0F));
        // The height/frame-length pair and the start-line pair are each applied with their own
        // command.
        WriteFpga(kRegCommand, kCommandApply);
        WriteFpga(kRegStartLineLow, Low(y0));
        WriteFpga(kRegStartLineHigh, Low((y0 >> 8) & 0x0F));
        WriteFpga(kRegCommand, kCommandApply);
    }
    // info_ is updated even without a controller, so the stored window follows the request.
    info_.x = 0;
    info_.y = static_cast<int32_t>(start);
    info_.width = kFullSize;
    info_.height = static_cast<int32_t>(lines);
    return 1;
}

int32_t CSensor7700QZ::SetTriggerMode(uint32_t on)
{
    // Any non-zero argument is stored as 1.
    return WriteFpga(kRegTrigger, on != 0 ? 1 : 0);
}

int32_t CSensor7700QZ::GetTriggerMode(uint32_t* on)
{
    uint8_t value = 0;
    if (on == nullptr || !ReadFpga(kRegTrigger, &value))
        return 0;
    *on = value;
    return 1;
}

// The fetch runs before the read so the value is fresh. Registers outside 0x40-0x5F are refused
// without any bus traffic.
bool CSensor7700QZ::FetchRead(uint8_t reg, uint8_t* value)
{
    return reg >= 0x40 && reg <= 0x5F && IssueCommand(kCommandFetch) && ReadFpga(reg, value);
}

// Like FetchRead, but for the status bank 0x60-0x7F and preceded by a latch.
bool CSensor7700QZ::StatusRead(uint8_t reg, uint8_t* value)
{
    return reg >= 0x60 && reg <= 0x7F && IssueCommand(kCommandLatch) && ReadFpga(reg, value);
}

bool CSensor7700QZ::ParameterWrite(uint8_t reg, uint8_t value)
{
    // Only the parameter bank 0xC0-0xDF is accepted.
    if (reg < 0xC0 || reg > 0xDF)
        return false;
    WriteFpga(reg, value);
    // The result of writing the parameter itself is not checked. The result is that of the send
    // command.
    return WriteFpga(kRegCommand, kCommandSend) != 0;
}

// Example: 1240 lines = 0x4D8 is written as 0xD8, 0x04, 0x00, 0x00. info_.exposure changes only if
// the apply write succeeds.
int32_t CSensor7700QZ::StageExposure(uint32_t lines, uint32_t pauseMs)
{
    if (controller_ == nullptr)
        return 0;
    for (int i = 0; i < 4; ++i) {
        WriteFpga(static_cast<uint8_t>(kRegExposure + i), Low(lines >> (8 * i)));
        if (pauseMs != 0)
            Clock().sleepMs(pauseMs);
    }
    if (!WriteFpga(kRegCommand, kCommandApply))
        return 0;
    info_.exposure = lines;
    return 1;
}

int32_t CSensor7700QZ::SetExposure(uint32_t lines)
{
    // Values above exposureMax are clamped to it. The 10 ms pause after each byte makes a call
    // take about 40 ms.
    return StageExposure(lines > info_.exposureMax ? info_.exposureMax : lines, 10);
}

int32_t CSensor7700QZ::GetExposure(uint32_t* lines)
{
    // Nothing is written when nothing could be read: the caller's value,
    // usually the stored exposure, stays.
    if (lines == nullptr || controller_ == nullptr)
        return 0;
    if (!RequestReadback())
        return 0;
    uint32_t value = 0;
    bool anyRead = false;
    // A byte that fails to read counts as 0. Success needs only one byte read.
    for (int i = 0; i < 4; ++i) {
        uint8_t byte = 0;
        if (ReadFpga(static_cast<uint8_t>(kRegExposureRead + i), &byte)) {
            value |= static_cast<uint32_t>(byte) << (8 * i);
            anyRead = true;
        }
    }
    if (!anyRead)
        return 0;
    *lines = value;
    return 1;
}

int32_t CSensor7700QZ::SetGain(int32_t value)
{
    if (controller_ == nullptr)
        return 0;
    uint8_t control = 0;
    // The control register is rewritten only when it can be read and differs from the ready value.
    if (ReadFpga(kRegGainControl, &control) && control != kGainControlReady)
        WriteFpga(kRegGainControl, kGainControlReady);
    // The gain is sent as 16 bits, low byte first, and is not limited to gainMin..gainMax here.
    const uint32_t raw = static_cast<uint32_t>(value);
    WriteFpga(kRegGainLow, Low(raw));
    WriteFpga(kRegGainHigh, Low(raw >> 8));
    info_.gain = value;
    return 1;
}

bool CSensor7700QZ::ApplyExposureMicroseconds(uint64_t microseconds)
{
    uint32_t lines = 0;
    // The conversion uses lineLength_ as read from the camera, not info_.lineLength.
    if (!LinesForMicroseconds(microseconds, lineLength_, &lines))
        return false;
    return SetExposure(lines) != 0;
}

int32_t CSensor7700QZ::SetExposureTime(int32_t tenthsMs)
{
    // The callback receives nanoseconds and passes microseconds on. For example, 100 tenths is 10
    // ms = 10,000,000 ns, which becomes 10,000 µs.
    return ApplyExposureTime(tenthsMs, [this](uint64_t ns) { return ApplyExposureMicroseconds(ns / 1000u); });
}

int32_t CSensor7700QZ::SetRealExposure(double seconds)
{
    return ApplyRealExposure(seconds, [this](uint64_t ns) { return ApplyExposureMicroseconds(ns / 1000u); });
}

// Flips have no effect on this camera; the value is kept for the settings.
int32_t CSensor7700QZ::SetVerticalFlip(int32_t on)
{
    // Returning 0 tells the caller the flip was not applied, even though the value is stored.
    info_.verticalFlip = on;
    return 0;
}

int32_t CSensor7700QZ::SetHorizontalFlip(int32_t on)
{
    info_.horizontalFlip = on;
    return 0;
}

// Accepts any rate and leaves the output pointer untouched.
int32_t CSensor7700QZ::SetFrameRate(int32_t, int32_t*) { return 1; }

int32_t CSensor7700QZ::SetReadoutMode(uint32_t mode)
{
    // Only the low byte counts, and it must be 0 to 8. Any non-zero selection uses the corrected
    // line length.
    const uint32_t selection = mode & 0xFF;
    if (selection > 8 || controller_ == nullptr)
        return 0;

    const uint32_t length = selection != 0 ? kLineLengthCorrected : kLineLengthPlain;
    WriteFpga(kRegLineLengthLow, Low(length));
    // The line-length field is 14 bits: the low byte plus 6 bits here.
    WriteFpga(kRegLineLengthHigh, Low((length >> 8) & 0x3F));
    if (WriteFpga(kRegCommand, kCommandApply))
        ReadLineLength(&lineLength_);

    // The longer line raises the shortest exposure; re-applying the exposure
    // keeps it the same in seconds under the new line time.
    info_.realExposureMin = selection != 0 ? 0.000128 : 0.000056;
    SetRealExposure(info_.realExposure);

    // The result is only that of this final write, not of the line-length or exposure steps.
    return WriteFpga(kRegReadoutMode, Low(selection));
}

int32_t CSensor7700QZ::GetReadoutMode(uint32_t* mode)
{
    uint8_t value = 0;
    if (mode == nullptr || !ReadFpga(kRegReadoutMode, &value))
        return 0;
    *mode = value;
    return 1;
}

int32_t CSensor7700QZ::IsTemperatureSupported() { return 1; }

int32_t CSensor7700QZ::GetTemperature(double* celsius)
{
    if (celsius == nullptr)
        return 0;
    if (controller_ == nullptr) {
        *celsius = 0.0;
        return 0;
    }
    // Send then fetch the sensor's parameters: the fetch refreshes the
    // temperature registers.
    if (!WriteFpga(kRegCommand, kCommandSend) || !IssueCommand(kCommandFetch))
        return 0;
    uint8_t low = 0;
    uint8_t high = 0;
    if (!ReadFpga(kRegTemperatureLow, &low) || !ReadFpga(kRegTemperatureHigh, &high))
        return 0;
    // Example: high 0x01 and low 0x20 give a raw value of 288.
    const uint32_t raw = static_cast<uint32_t>(high) * 256u + low;
    *celsius = TemperatureFromRaw(raw);
    return 1;
}

// Sensor modes need an FPGA version above 22.
int32_t CSensor7700QZ::IsSensorModeSupported() { return FpgaVersion() > 22 ? 1 : 0; }

int32_t CSensor7700QZ::GetSensorMode(int32_t* mode)
{
    if (mode == nullptr || controller_ == nullptr)
        return 0;
    uint8_t echo = 0;
    if (!StatusRead(kRegModeEcho, &echo))
        return 0;
    *mode = (echo >> 4) == 5 ? 1 : 0;
    return 1;
}

int32_t CSensor7700QZ::SetSensorMode(int32_t mode)
{
    if (!IsSensorModeSupported())
        return 0;
    // Any non-zero mode is treated as mode 1.
    const bool mode0 = mode == 0;

    // 1. Stage the mode code, apply it and check the FPGA's echo.
    const uint8_t code = mode0 ? kSensorModeCode0 : kSensorModeCode1;
    WriteFpga(kRegSensorMode, code);
    WriteFpga(kRegCommand, kCommandApply);
    uint8_t echo = 0;
    if (!StatusRead(kRegModeEcho, &echo) || echo != code)
        return 0;

    // 2. Wait for the sensor to come up.
    uint8_t highNibble = 0;
    if (!AwaitSensorRunning(&highNibble))
        return 0;

    // 3. Send the mode's parameters and fetch them back.
    const uint8_t p = static_cast<uint8_t>((mode0 ? 5 : 1) | highNibble);
    const uint8_t q = mode0 ? 0x29 : 0xD9;
    WriteFpga(kRegParam1, p);
    WriteFpga(kRegParam5, q);
    WriteFpga(kRegCommand, kCommandSend);

    // 4. The sensor must hold what was sent.
    uint8_t back1 = 0;
    uint8_t back5 = 0;
    // Parameter 5 is read right after the same fetch that refreshed parameter 1.
    if (!FetchRead(kRegFetchedParam1, &back1) || !ReadFpga(kRegFetchedParam5, &back5))
        return 0;
    if (back1 != p || back5 != q)
        return 0;

    WriteFpga(kRegSetup, kSetupAfterModeChange);
    return 1;
}

// Makes up to five fetch-and-read rounds with no pause between them.
bool CSensor7700QZ::AwaitSensorRunning(uint8_t* highNibble)
{
    // Parameter 1 shows a non-zero high nibble once the sensor runs.
    // A fetch that does not finish ends the wait at once.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!IssueCommand(kCommandFetch))
            return false;
        uint8_t param1 = 0;
        if (ReadFpga(kRegFetchedParam1, &param1) && (param1 & 0xF0) != 0) {
            *highNibble = static_cast<uint8_t>(param1 & 0xF0);
            return true;
        }
    }
    return false;
}

int32_t CSensor7700QZ::HasHardwareInfo(int32_t useGiven, uint32_t serial)
{
    if (controller_ == nullptr)
        return 0;
    if (useGiven == 0)
        serial = hardwareSerial_;
    const uint16_t version = EnsureSecondVersion();
    // (version >> 8) & 0x10 tests bit 0x1000, one of the kSlowClockBits. For example, version
    // 0x1003 answers 1 whatever the serial.
    if (((version >> 8) & 0x10) != 0 || serial > 7)
        return 1;
    return 0;
}

// Each output pointer is optional. The values are the stored hardware fields, reported only when
// HasHardwareInfo answers 1 for the stored serial.
int32_t CSensor7700QZ::GetHardwareInfo(uint32_t* serial, uint16_t* revision, uint8_t* byte1, uint8_t* byte2)
{
    if (!HasHardwareInfo(0, 0))
        return 0;
    if (serial != nullptr)
        *serial = hardwareSerial_;
    if (revision != nullptr)
        *revision = hardwareRevision_;
    if (byte1 != nullptr)
        *byte1 = hardwareByte1_;
    if (byte2 != nullptr)
        *byte2 = hardwareByte2_;
    return 1;
}

int32_t CSensor7700QZ::IsModeSwitchSupported() { return 1; }

uint32_t CSensor7700QZ::GetModeSwitch()
{
    uint8_t value = 0;
    // A failed read gives kUnreadable. Otherwise the register is folded to 0 or 1.
    if (!ReadFpga(kRegModeSwitch, &value))
        return kUnreadable;
    return value != 0 ? 1 : 0;
}

int32_t CSensor7700QZ::SetModeSwitch(uint32_t on)
{
    return WriteFpga(kRegModeSwitch, on != 0 ? 1 : 0);
}

// Always reports a monochrome sensor, whatever the argument.
int32_t CSensor7700QZ::IsColorSensor(int32_t) { return 0; }
