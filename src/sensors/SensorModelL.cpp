/*
 * Adapts a camera built on the 7700QZ driver to its own model row, window sizes and FPGA
 * registers. Settings arrive in three ways: FPGA writes followed by an apply command,
 * WriteVerifiedSlow for the mode switch register, and FetchRead then ParameterWrite where black
 * level and gain step share bytes. SetWindow chooses a full or half readout and drives the mode
 * lock; while the lock is set, SetModeSwitch refuses to change the gain mode.
 */
#include "sensors/SensorModelL.h"

#include <algorithm>
#include <cstring>

#include "usb/ControllerBase.h"

namespace {

constexpr uint8_t kRegBlackLowFetched = 0x53;
constexpr uint8_t kRegBlackHighFetched = 0x54;
constexpr uint8_t kRegGainStepFetchedA = 0x59; // bit 7: lowest bit of the step
constexpr uint8_t kRegGainStepFetchedB = 0x5A; // bits 2-4: the step
constexpr uint8_t kRegModeEcho = 0x60;
constexpr uint8_t kRegModeSwitch = 0x80;
constexpr uint8_t kRegSetup = 0x99;
constexpr uint8_t kRegHeightLow = 0x9A;
constexpr uint8_t kRegHeightHigh = 0x9B;
constexpr uint8_t kRegCommand = 0xA0;
constexpr uint8_t kRegReady = 0xBB;
constexpr uint8_t kRegBlackLow = 0xD3;
constexpr uint8_t kRegBlackHigh = 0xD4;
constexpr uint8_t kRegFlipV = 0xD8;
constexpr uint8_t kRegFlipH = 0xD9; // shared with the lowest gain-step bit
constexpr uint8_t kRegGainStepB = 0xDA;
constexpr uint8_t kRegSensorMode = 0xE0;
constexpr uint8_t kRegStartLineLow = 0xE9;
constexpr uint8_t kRegStartLineHigh = 0xEA;
constexpr uint8_t kRegFrameLinesLow = 0xEB;
constexpr uint8_t kRegFrameLinesHigh = 0xEC;

// Codes of register 0xE0: the two gain modes of the 2048-line readout and
// the full-resolution readout.
constexpr uint8_t kModeLowGain = 0x4F;
constexpr uint8_t kModeHighGain = 0x5F;
constexpr uint8_t kModeFull = 0x6F;

constexpr uint8_t kSetupAtInitialize = 0x56;
constexpr uint8_t kReadyStatusDevice = 0x5F;
constexpr uint32_t kReadyGiveUpMs = 30000;
constexpr uint32_t kReadyPollMs = 100;
constexpr int kVerifiedAttempts = 100;
constexpr uint32_t kVerifiedPauseMs = 100;

constexpr const char* kGainStepLabels[] = {"0.66x", "1.85x", "2.49x", "3.68x", "1.29x", "3.70x", "4.95x", "7.25x"};

} // namespace

CSensorModelL::CSensorModelL(CControllerBase* controller, uint8_t deviceAddress)
    : CSensor7700QZ(controller, deviceAddress), row_(sensors::ModelRowFor(sensors::SensorClass::ModelL))
{
    // Size, clock, limits and defaults from the model row; the frame length
    // word, the gain steps and the real-exposure minimum and default have no
    // column there.
    const sensors::ModelRow& r = row_;
    variantCode_ = r.variant;
    info_.fullWidth = r.width;
    info_.fullHeight = r.height;
    info_.defaultWidth = r.width;
    info_.defaultHeight = r.height;
    info_.width = r.width;
    info_.height = r.height;
    info_.lineLength = r.lineLength;
    info_.frameLength = 2048;
    info_.pixelClockKHz = r.clockKHz;
    info_.orientation = r.orientation;
    TakeGainAndExposureFromRow(r);
    info_.exposureTimeMin = r.exposureTimeMin;
    info_.exposureTimeMax = r.exposureTimeMax;
    info_.exposureTime = r.exposureTimeDefault;
    info_.exposureTimeDefault = r.exposureTimeDefault;
    info_.realExposureMin = 0.00002052;
    info_.realExposureMax = r.realExposureMax;
    info_.realExposureDefault = 0.0112;
    info_.realExposure = 0.0112;
    info_.realExposureSupported = (r.caps & sensors::kRealExposure) != 0 ? 1 : 0;
    info_.blackLevelMin = r.blackMin;
    info_.blackLevelMax = r.blackMax;
    info_.blackLevelDefault = r.blackDefault;
    info_.blackLevel = r.blackDefault;
    info_.blackLevelSupported = (r.caps & sensors::kBlackLevel) != 0 ? 1 : 0;
    info_.gainStepMin = 0;
    info_.gainStepMax = 7;
    info_.gainStep = 4;
    info_.gainStepDefault = 4;
    info_.gainStepSupported = 1;
    info_.verticalFlipSupported = (r.caps & sensors::kFlipV) != 0 ? 1 : 0;
    info_.horizontalFlipSupported = (r.caps & sensors::kFlipH) != 0 ? 1 : 0;
}

// --- verified writes --------------------------------------------------------------

bool CSensorModelL::WriteVerifiedSlow(uint8_t reg, uint8_t value)
{
    // Each attempt writes, waits 100 ms and reads back. A mismatch waits another 100 ms, while a
    // failed write retries at once. Over 100 attempts the worst case is about 20 seconds.
    for (int attempt = 0; attempt < kVerifiedAttempts; ++attempt) {
        if (!WriteFpga(reg, value))
            continue;
        Clock().sleepMs(kVerifiedPauseMs);
        uint8_t back = 0;
        if (ReadFpga(reg, &back) && back == value)
            return true;
        Clock().sleepMs(kVerifiedPauseMs);
    }
    return false;
}

// --- readiness and start-up --------------------------------------------------------

int32_t CSensorModelL::IsCameraReady()
{
    if (controller_ == nullptr)
        return 0;
    uint8_t status = 0xFF;
    bool answered = false;
    // First the status device 0x5F must answer, with up to 301 reads and 100 ms pauses after
    // failures, each read having its own 3000 timeout. Its low four bits must then be 0. After
    // that, bit 0 of FPGA register 0xBB must be set within the same number of polls.
    for (uint32_t waited = 0; waited <= kReadyGiveUpMs && !answered; waited += kReadyPollMs) {
        answered = controller_->I2cRead(kReadyStatusDevice, &status, 1, 3000);
        if (!answered)
            Clock().sleepMs(kReadyPollMs);
    }
    if (!answered || (status & 0x0F) != 0)
        return 0;
    for (uint32_t waited = 0; waited <= kReadyGiveUpMs; waited += kReadyPollMs) {
        uint8_t ready = 0;
        if (ReadFpga(kRegReady, &ready) && (ready & 1) != 0)
            return 1;
        Clock().sleepMs(kReadyPollMs);
    }
    return 0;
}

int32_t CSensorModelL::Initialize()
{
    if (!IsCameraReady())
        return 0;
    // Once the camera is ready, the results of these steps are not checked and 1 is returned.
    WriteFpga(kRegSetup, kSetupAtInitialize);
    ReadLineLength(&lineLength_);
    SetWindow(0, kHalfSize, 0, kHalfSize, 0);
    ReadHardwareInfo(nullptr, nullptr, nullptr, nullptr);
    return 1;
}

// --- window and mode lock -------------------------------------------------------------

int32_t CSensorModelL::SetWindow(int32_t, int32_t width, int32_t y, int32_t height, int32_t)
{
    // x and mode are ignored. Any width or height other than kFullSize becomes kHalfSize, and y is
    // rounded up to even: 3 gives 4, while 4 stays 4. The window must fit the full size.
    const int32_t w = width == kFullSize ? kFullSize : kHalfSize;
    const int32_t h = height == kFullSize ? kFullSize : kHalfSize;
    if (y < 0)
        return 0;
    const int32_t ys = (y + 1) / 2 * 2;
    if (w > info_.fullWidth || int64_t(ys) + h > info_.fullHeight)
        return 0;
    // A full window sets the mode lock, whose own SetModeSwitch call is then refused, and selects
    // the full readout. A half window clears the lock and selects high gain through
    // SetModeSwitch(0).
    if (w == kFullSize || h == kFullSize) {
        SetModeLock(1);
        if (WriteFpga(kRegSensorMode, kModeFull))
            WriteFpga(kRegCommand, kCommandApply);
        WriteVerifiedSlow(kRegModeSwitch, 2);
    } else {
        SetModeLock(0);
        SetModeSwitch(0);
    }
    // Height is written as a zero low byte plus the high nibble of h. Frame lines are written as
    // low byte 2 plus the high nibble of h + 2, so h = 2048 gives 0x08 and 0x0802 = 2050 lines.
    // Each group is followed by kCommandApply.
    WriteFpga(kRegHeightLow, 0);
    WriteFpga(kRegHeightHigh, static_cast<uint8_t>((h >> 8) & 0x0F));
    WaitLatchIdle();
    WriteFpga(kRegFrameLinesLow, 2);
    WriteFpga(kRegFrameLinesHigh, static_cast<uint8_t>(((h + 2) >> 8) & 0x0F));
    WriteFpga(kRegCommand, kCommandApply);
    WriteFpga(kRegStartLineLow, static_cast<uint8_t>(ys & 0xFF));
    WriteFpga(kRegStartLineHigh, static_cast<uint8_t>((ys >> 8) & 0x0F));
    WriteFpga(kRegCommand, kCommandApply);
    StoreCurrentWindow(0, ys, w, h, 0);
    return 1;
}

int32_t CSensorModelL::IsModeLockSupported() { return 1; }
uint32_t CSensorModelL::GetModeLock() { return modeLock_; }

int32_t CSensorModelL::SetModeLock(uint32_t on)
{
    if (on > 1)
        return 0;
    // The lock is stored before SetModeSwitch(0), so locking leaves the mode alone and unlocking
    // switches to high gain.
    modeLock_ = on;
    SetModeSwitch(0);
    return 1;
}

int32_t CSensorModelL::SetModeSwitch(uint32_t on)
{
    // on = 1 selects the low-gain code with default step 4 and writes 0 to 0x80. on = 0 selects
    // high gain with default 7 and writes 1 there. The result reflects only the verified write.
    if (modeLock_ == 1 || on > 1)
        return 0;
    info_.gainStepDefault = on == 1 ? 4 : 7;
    if (WriteFpga(kRegSensorMode, on == 1 ? kModeLowGain : kModeHighGain))
        WriteFpga(kRegCommand, kCommandApply);
    return WriteVerifiedSlow(kRegModeSwitch, on == 1 ? 0 : 1) ? 1 : 0;
}

uint32_t CSensorModelL::GetModeSwitch()
{
    uint8_t status = 0;
    if (!StatusRead(kRegModeEcho, &status))
        return kUnreadable;
    Clock().sleepMs(100);
    uint8_t reg = 0;
    if (!ReadFpga(kRegModeSwitch, &reg))
        return kUnreadable;
    // The answer comes from the echo code: 0x4F gives 1, 0x5F gives 0, and anything else or a
    // failed read gives kUnreadable.
    return status == kModeLowGain ? 1 : status == kModeHighGain ? 0 : kUnreadable;
}

// --- exposure, gain, black level ---------------------------------------------------------

// Staged like the 7700QZ's, without its pauses.
int32_t CSensorModelL::SetExposure(uint32_t lines)
{
    return StageExposure(std::clamp(lines, info_.exposureMin, info_.exposureMax), 0);
}

int32_t CSensorModelL::SetGain(int32_t) { return 1; }

int32_t CSensorModelL::SetBlackLevel(int32_t value)
{
    // The level is 14 bits, and bits 6-7 of the high register are read back and kept. For example,
    // 0x1234 writes low 0x34 and high 0x12 plus the kept bits.
    if (value < 0 || value > 0x3FFF)
        return 0;
    uint8_t high = 0;
    if (!FetchRead(kRegBlackHighFetched, &high))
        return 0;
    if (!ParameterWrite(kRegBlackLow, static_cast<uint8_t>(value & 0xFF)) ||
        !ParameterWrite(kRegBlackHigh, static_cast<uint8_t>(((value >> 8) & 0x3F) | (high & 0xC0))))
        return 0;
    info_.blackLevel = value;
    return 1;
}

int32_t CSensorModelL::GetBlackLevel(int32_t* value)
{
    uint8_t low = 0;
    uint8_t high = 0;
    if (!FetchRead(kRegBlackLowFetched, &low) || !FetchRead(kRegBlackHighFetched, &high))
        return 0;
    info_.blackLevel = (high & 0x3F) * 256 + low;
    return Answer(value, info_.blackLevel);
}

int32_t CSensorModelL::SetGainStep(int32_t step)
{
    if (step < 0 || step > 7)
        return 0;
    uint8_t a = 0;
    uint8_t b = 0;
    if (!FetchRead(kRegGainStepFetchedA, &a) || !FetchRead(kRegGainStepFetchedB, &b))
        return 0;
    // Bit 0 of the step goes to bit 7 of 0xD9, keeping its other bits. 0xDA gets the step in bits
    // 2-4 and step >> 1 in bits 0-1, keeping bits 5-7. Step 5 gives 0x16 plus the kept bits, which
    // ReadGainStep reads back as 5.
    const auto newA = static_cast<uint8_t>(((step << 7) & 0xFF) | (a & 0x7F));
    const auto newB = static_cast<uint8_t>(((step << 2) & 0x1F) | ((step >> 1) & 3) | (b & 0xE0));
    if (!ParameterWrite(kRegFlipH, newA) || !ParameterWrite(kRegGainStepB, newB))
        return 0;
    info_.gainStep = step;
    return 1;
}

int32_t CSensorModelL::ReadGainStep(int32_t* index)
{
    uint8_t b = 0;
    if (!FetchRead(kRegGainStepFetchedB, &b))
        return 0;
    info_.gainStep = (b >> 2) & 7;
    return Answer(index, info_.gainStep);
}

int32_t CSensorModelL::GetGainStepLabel(int32_t index, char* text, uint32_t size)
{
    if (index < 0 || index > 7 || text == nullptr || size < 6)
        return 0;
    // Copies the five label characters and their NUL, so size must be at least 6; index 4 gives
    // "1.29x".
    std::memcpy(text, kGainStepLabels[index], 6);
    return 1;
}

// --- flips and sensor mode ------------------------------------------------------------------

// The flips reach the sensor with the next send command.
int32_t CSensorModelL::SetVerticalFlip(int32_t on)
{
    if (!WriteFpga(kRegFlipV, on != 0 ? 105 : 109))
        return 0;
    info_.verticalFlip = on;
    return 1;
}

int32_t CSensorModelL::SetHorizontalFlip(int32_t on)
{
    // Writes the whole of 0xD9, which SetGainStep also uses for the step's lowest bit; both codes
    // have bit 7 clear.
    if (!WriteFpga(kRegFlipH, on != 0 ? 58 : 42))
        return 0;
    info_.horizontalFlip = on;
    return 1;
}

// Qualified calls reach CSensorBase's versions directly, so no intermediate override runs.
int32_t CSensorModelL::SetReadoutMode(uint32_t mode) { return CSensorBase::SetReadoutMode(mode); }
int32_t CSensorModelL::GetReadoutMode(uint32_t* mode) { return CSensorBase::GetReadoutMode(mode); }

// Unlike the 7700QZ, this camera is not a monochrome model.
int32_t CSensorModelL::IsColorSensor(int32_t) { return (row_.caps & sensors::kMono) != 0 ? 0 : 1; }

// Reports 0x70 and success at once, with no register read.
bool CSensorModelL::AwaitSensorRunning(uint8_t* highNibble)
{
    *highNibble = 0x70;
    return true;
}
