// Finding, naming and selecting cameras, the settings that follow a camera
// number, and the camera's identity: limits, serial number and serial-ROM
// bytes.
#include "instance/Kymlor.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "sim/SimControl.h"

namespace {

// "Kymlor7700QZ-USB3-T2_01": display name, underscore, two digits, zero.
constexpr int32_t kDeviceNameBytes = 24;
constexpr int32_t kTableEntries = 10;
constexpr int32_t kEntryBytes = 256;

// The serial number: up to 32 bytes from this EEPROM address, ended by 0xFF.
constexpr uint16_t kSerialAddress = 0x1040;
constexpr int32_t kSerialBytes = 32;
constexpr int32_t kSerialMinBuffer = 32;
// The camera's EEPROM needs this long after each byte read.
constexpr uint32_t kSerialReadPauseMs = 10;
constexpr uint16_t kSromAddressMask = 0xFFF;

// The camera-info record up to its exposure limits in 100 us units; the
// limits in seconds need the whole record.
constexpr uint32_t kInfoMinBytes = offsetof(KymlorCameraInfo, reserved);
constexpr int32_t kSromVerifyAttempts = 10;

} // namespace

// ---- Settings groups of a camera number ----

settings::ColorCapabilities CKymlor::ColorCaps()
{
    settings::ColorCapabilities caps;
    std::lock_guard camera(cameraLock_);
    if (core_) {
        caps.supports8Bit = core_->Supports8BitModes() != 0;
        caps.supportsWide = core_->SupportsWideModes(0) != 0;
        caps.isColor = core_->IsColorSensor(0) != 0;
    }
    return caps;
}

settings::CoreAnalogValues CKymlor::CoreValues()
{
    settings::CoreAnalogValues values;
    if (!core_)
        return values;
    std::lock_guard camera(cameraLock_);
    CKymlorV3U2Base& core = *core_;
    values.globalGain = core.GetGain();
    values.colorGainG1 = core.GetGreen1Gain();
    values.colorGainR = core.GetRedGain();
    values.colorGainB = core.GetBlueGain();
    values.colorGainG2 = core.GetGreen2Gain();
    values.exposure = core.GetExposureTime();
    values.mirrorV = core.GetVerticalFlip();
    values.mirrorH = core.GetHorizontalFlip();
    values.blackLevel = core.GetBlackLevel();
    double seconds = 0.0;
    if (core.IsRealExposureSupported() && core.GetRealExposure(&seconds))
        values.exposureSeconds = seconds;
    return values;
}

void CKymlor::LoadSettingGroups(int32_t camera)
{
    const settings::CoreAnalogValues values = CoreValues();
    std::lock_guard lock(settingsLock_);
    settings::loadAnalogSettings(camera, values, analog_);
    settings::loadFilterSettings(camera, filter_);
    settings::loadGraySettings(camera, gray_);
}

void CKymlor::SaveSettingGroups(int32_t camera)
{
    std::lock_guard lock(settingsLock_);
    if (analogFromCamera_)
        settings::saveAnalogSettings(camera, analog_);
    settings::saveFilterSettings(camera, filter_);
    settings::saveGraySettings(camera, gray_);
}

void CKymlor::PushExposure(const settings::AnalogSettings& analog, bool low16)
{
    std::lock_guard camera(cameraLock_);
    if (core_->IsRealExposureSupported())
        core_->SetRealExposure(analog.exposureSeconds);
    else
        core_->SetExposureTime(low16 ? analog.exposure & 0xFFFF : analog.exposure);
}

void CKymlor::PushSelectedSettings()
{
    std::lock_guard camera(cameraLock_);
    CKymlorV3U2Base& core = *core_;
    settings::AnalogSettings analog;
    {
        std::lock_guard lock(settingsLock_);
        analog = analog_;
    }
    core.SetGain(analog.globalGain);
    core.SetGreen1Gain(analog.colorGainG1);
    core.SetRedGain(analog.colorGainR);
    core.SetBlueGain(analog.colorGainB);
    core.SetGreen2Gain(analog.colorGainG2);
    PushExposure(analog, true);
    core.SetVerticalFlip(analog.mirrorV);
    core.SetHorizontalFlip(analog.mirrorH);
    if (core.IsBlackLevelSupported())
        core.SetBlackLevel(analog.blackLevel);
    const bool cooler = core.IsCoolerSupported() != 0;
    if (cooler)
        core.SetCooler(1);
    const bool dualRange = core.IsDualRangeSupported() != 0;
    if (dualRange)
        core.SetDualRange(0);
    if (core.IsModeSwitchSupported())
        core.SetModeSwitch(static_cast<uint32_t>(analog.gainMode));

    std::lock_guard lock(settingsLock_);
    if (cooler)
        analog_.peltier = 1;
    if (dualRange)
        analog_.shortExposureMode = 0;
}

bool CKymlor::Streaming() const
{
    const int32_t state = captureState_.load(std::memory_order_acquire);
    return state == kStatePreview || state == kStateTrigger;
}

// ---- Enumeration and naming ----

int32_t CKymlor::EnumDevice(char (*table)[256])
{
    if (!table) {
        RecordError(ERR_INVALID_PARAM);
        return 0;
    }
    if (!HasCore())
        return 0;
    std::lock_guard camera(cameraLock_);
    const int32_t count = core_->CountCameras(product::kId);
    int32_t n = 0;
    for (int32_t j = 0; j < count && n < kMaxCameras; ++j) {
        if (core_->IsCameraPresent(j)) {
            std::snprintf(table[n], kEntryBytes, "%s_%02d", product::kDisplayName, n + 1);
            ++n;
        }
    }
    for (int32_t i = n; i < kTableEntries; ++i)
        table[i][0] = '\0';
    return n;
}

int32_t CKymlor::GetDeviceName(int32_t index, char* buffer, int32_t length)
{
    if (!buffer || length < kDeviceNameBytes) {
        RecordError(ERR_INVALID_PARAM);
        return 0;
    }
    if (!HasCore())
        return 0;
    std::lock_guard camera(cameraLock_);
    if (index < 0 || index >= core_->GetMaxCameras() || !core_->IsCameraPresent(index)) {
        RecordError(ERR_NO_DEVICE);
        return 0;
    }
    std::snprintf(buffer, static_cast<size_t>(length), "%s_%02d", product::kDisplayName, index + 1);
    return 1;
}

// ---- Selection ----

int32_t CKymlor::SetDeviceNumber(int32_t index)
{
    if (!HasCore())
        return 0;
    std::lock_guard camera(cameraLock_);
    // Opening another camera replaces the stream under a running worker.
    if (Streaming()) {
        RecordError(ERR_NOT_READY);
        return 0;
    }
    if (settingsLoaded_)
        SaveSettingGroups(deviceNumber_);
    settingsLoaded_ = true;

    if (!core_->IsCameraPresent(index) || !core_->OpenCamera(index)) {
        RecordError(ERR_NO_DEVICE);
        return 0;
    }
    LoadSettingGroups(index);
    {
        // The stored colour mode was checked against whatever was open when
        // the settings were read (nothing, with several cameras present);
        // the camera now open decides what it can deliver.
        const settings::ColorCapabilities caps = ColorCaps();
        std::lock_guard lock(settingsLock_);
        stream_.colorMode = settings::sanitizeColorCode(stream_.colorMode, caps);
    }
    {
        // The same for the stored window: one this camera would read
        // otherwise than asked falls back to the whole frame.
        settings::CaptureWindow window;
        int32_t subSample = 0;
        {
            std::lock_guard lock(settingsLock_);
            window = geometry_;
            subSample = stream_.subSample;
        }
        if (WindowUsable(window) && !CameraTakesWindow(window, subSample)) {
            const settings::CaptureWindow whole;
            CameraTakesWindow(whole, subSample);
            std::lock_guard lock(settingsLock_);
            geometry_ = whole;
        }
    }
    settingsRead_ = true;
    analogFromCamera_ = true;
    PushSelectedSettings();
    deviceNumber_ = index;
    return 1;
}

int32_t CKymlor::FireSimulatedTrigger()
{
    // The trigger loop counts away pulses that came before its first read,
    // so a pulse right after Kymlor_Trigger waits for the camera to be armed
    // instead of being lost. The loop arms after one exposure (in units of
    // 0.1 ms) and 100 ms; the wait allows ten seconds more, since a pulse
    // fired early is lost for good and a loaded machine (sanitizers, parallel
    // builds) can hold the loop up for more than a second.
    if (!core_)
        return 0;
    int32_t exposure = 0;
    {
        std::lock_guard camera(cameraLock_);
        exposure = std::max(core_->GetExposureTime(), 0);
    }
    const uint32_t armWaitMs = static_cast<uint32_t>(exposure / 10) + 10000;
    const uint32_t start = platform::tickCount();
    while (CaptureState() == kStateTrigger && !core_->IsCapturing() && platform::tickCount() - start < armWaitMs)
        platform::sleepMs(1);
    std::string path;
    {
        std::lock_guard camera(cameraLock_);
        if (!core_ || !core_->Sensor() || !core_->Controller())
            return 0;
        const CBexCy3Cam& controller = *core_->Controller();
        const DeviceTableEntry entry = controller.GetDeviceEntry(controller.GetDeviceIndex());
        path.assign(entry.path, strnlen(entry.path, sizeof entry.path));
    }
    return !path.empty() && sim::SimControl::fireTriggerAt(path) ? 1 : 0;
}

// ---- Identity ----

int32_t CKymlor::GetCameraInfo(KymlorCameraInfo* info)
{
    if (!HasCore())
        return 0;
    if (!info) {
        RecordError(ERR_INVALID_PARAM);
        return 0;
    }
    const uint32_t size = info->size;
    if (size < kInfoMinBytes) {
        RecordError(ERR_BUFFER);
        return 0;
    }
    std::lock_guard camera(cameraLock_);
    CKymlorV3U2Base& core = *core_;
    info->maxWidth = Frame().width;
    info->maxHeight = Frame().height;
    info->gainMin = core.GetGainMin();
    info->gainMax = core.GetGainMax();
    info->colorGainMin = core.GetColorGainMin();
    info->colorGainMax = core.GetColorGainMax();
    info->exposureMin = core.GetExposureTimeMin();
    info->exposureMax = core.GetExposureTimeMax();
    if (size >= sizeof(KymlorCameraInfo)) {
        core.GetRealExposureMin(&info->exposureMinSeconds);
        core.GetRealExposureMax(&info->exposureMaxSeconds);
    }
    return 1;
}

int32_t CKymlor::ReadSerialNumberA(char* buffer, int32_t length)
{
    if (!buffer || length < kSerialMinBuffer) {
        RecordError(ERR_INVALID_PARAM);
        return 0;
    }
    if (!HasCore())
        return 0;
    char collected[kSerialBytes + 1] = {};
    int32_t count = 0;
    for (int32_t i = 0; i < kSerialBytes; ++i) {
        uint8_t byte = 0;
        bool read = false;
        {
            std::lock_guard camera(cameraLock_);
            read = core_->ReadEeprom(static_cast<uint16_t>(kSerialAddress + i), &byte) != 0;
        }
        if (!read) {
            if (i == 0) {
                RecordError(ERR_DEVICE_IO);
                return 0;
            }
            break;
        }
        if (byte == 0xFF)
            break;
        collected[count++] = static_cast<char>(byte);
        platform::sleepMs(kSerialReadPauseMs);
    }
    // A blank ROM (first byte 0xFF or 0) leaves the caller's buffer alone.
    if (count > 0 && collected[0] != '\0') {
        collected[kSerialBytes - 1] = '\0';
        std::memcpy(buffer, collected, std::strlen(collected) + 1);
    }
    return 1;
}

int32_t CKymlor::ReadSromID(int32_t address, int32_t* success)
{
    std::lock_guard camera(cameraLock_);
    uint8_t byte = 0;
    if (!core_ || !core_->ReadEeprom(static_cast<uint16_t>(address & kSromAddressMask), &byte)) {
        if (success)
            *success = 0;
        PostError(ERR_NOT_READY);
        return 0;
    }
    if (success)
        *success = 1;
    return byte;
}

int32_t CKymlor::WriteSromID(int32_t address, int32_t value)
{
    std::lock_guard camera(cameraLock_);
    const uint16_t at = static_cast<uint16_t>(address & kSromAddressMask);
    const uint8_t byte = static_cast<uint8_t>(value & 0xFF);
    if (!core_ || !core_->WriteEeprom(at, byte)) {
        PostError(ERR_NOT_READY);
        return 0;
    }
    for (int32_t attempt = 0; attempt < kSromVerifyAttempts; ++attempt) {
        uint8_t back = 0;
        if (core_->ReadEeprom(at, &back)) {
            if (back == byte)
                break;
        } else {
            PostError(ERR_NOT_READY);
        }
        core_->WriteEeprom(at, byte);
    }
    return 1;
}
