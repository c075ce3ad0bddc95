// CKymlor's life: construction, initialisation, the capture preparation every
// capture path runs first, close and destruction; and the error history.
#include "instance/Kymlor.h"

#include "platform/messages.h"
#include "usb/Fx3Api.h"

#include <algorithm>
#include <mutex>

namespace {

// Makes image the given size and depth unless it already is; a fresh image
// is zero-filled and an 8-bit one carries the gray palette.
bool ensureImage(imaging::CDibImage& image, int32_t width, int32_t height, uint16_t bits)
{
    // A buffer of the right shape is kept as it is, pixels included, so preparing again does not
    // reallocate it; create reports success as nonzero.
    if (!image.empty() && image.width() == width && image.height() == height && image.bitCount() == bits)
        return true;
    return image.create(width, height, bits) != 0;
}

} // namespace

CKymlor::CKymlor() = default;

const sensors::ProductFrame& CKymlor::Frame()
{
    // A function-local static: the frame of product::kId is looked up once, on the first call, and
    // shared by every instance afterwards.
    static const sensors::ProductFrame frame = sensors::ProductFrameFor(static_cast<uint16_t>(product::kId));
    return frame;
}

settings::CaptureWindow CKymlor::DefaultWindow()
{
    // The totals are the full frame and the size is the model's default; every other field keeps
    // the CaptureWindow default.
    settings::CaptureWindow window;
    window.th = Frame().width;
    window.tv = Frame().height;
    window.eh = Frame().defaultWidth;
    window.ev = Frame().defaultHeight;
    return window;
}

CKymlor::~CKymlor()
{
    try {
        // The device subscription goes first, so no arrival or removal message follows. Settings
        // are saved only when they were read. Close stops preview and capture before the core is
        // closed under cameraLock_.
        deviceChanges_.reset();
        if (settingsRead_) {
            std::lock_guard lock(settingsLock_);
            SaveSettingGroups(deviceNumber_);
        }
        Close();
        if (core_) {
            std::lock_guard camera(cameraLock_);
            core_->CloseCamera();
            core_.reset();
        }
    } catch (...) {
        // Nothing may leave a destructor; the members free themselves.
    }
}

std::unique_ptr<CKymlorUSB3T2SimpleSdk> CKymlor::MakeCore()
{
    return std::make_unique<CKymlorUSB3T2SimpleSdk>();
}

bool CKymlor::HasCore()
{
    if (core_)
        return true;
    RecordError(ERR_NOT_READY);
    return false;
}

bool CKymlor::Initialize(HWND notifyWindow)
{
    // A second initialisation starts over with a new core and no pixels.
    deviceChanges_.reset();
    if (core_) {
        core_->CloseCamera();
        core_.reset();
    }
    {
        std::lock_guard frame(frameLock_);
        std::lock_guard mask(maskLock_);
        // frameLock_ before maskLock_, as the lock order requires; every buffer is emptied so that
        // PrepareCapture and the mask setup below size them afresh.
        for (imaging::CDibImage* image : {&mono8_, &mono16_, &rgb24_, &rgb32_, &rgb48_, &rgb64_, &sharpenSource_,
                                          &masks_.dark8, &masks_.white8, &masks_.dark16, &masks_.white16,
                                          &defectMaps_.hot8, &defectMaps_.dead8, &defectMaps_.hot16,
                                          &defectMaps_.dead16, &defects8_, &defects16_})
            image->release();
    }

    try {
        // A throwing allocation leaves core_ null, which is reported as ERR_BUFFER below.
        core_ = MakeCore();
    } catch (...) {
        core_.reset();
    }
    // Set before the failure check, so the ERR_BUFFER of a failed core is already posted to this
    // window.
    notifyWindow_ = notifyWindow;
    if (!core_) {
        RecordError(ERR_BUFFER);
        return false;
    }

    {
        std::lock_guard mask(maskLock_);
        // Failure here returns false without recording an error code.
        if (!settings::createMaskReferences(masks_) || !settings::createDefectMaps(defectMaps_) ||
            !defects8_.create(settings::kMaskWidth, settings::kMaskHeight, 8) ||
            !defects16_.create(settings::kMaskWidth, settings::kMaskHeight, 16))
            return false;
    }

    {
        // Gathered before settingsLock_ is taken, since that lock is innermost.
        const settings::ColorCapabilities caps = ColorCaps();
        std::lock_guard lock(settingsLock_);
        // Loaded into a copy, so that a failed load or an unusable stored window leaves geometry_
        // untouched.
        settings::CaptureWindow stored = geometry_;
        // A stored window outside the frame or without pixels is not taken:
        // the default stays. What the camera itself can read is checked
        // once a camera is open.
        if (settings::loadCaptureWindow(deviceNumber_, caps, stored, DefaultWindow()) && WindowUsable(stored))
            geometry_ = stored;
    }

    core_->SetProductId(product::kId);
    core_->CreateController(&fx3::kDefaultInterfaceGuid);

    // The device backend (system driver or simulated camera) is settled once
    // the controller exists, so the window is registered for arrivals and
    // removals now.
    if (notifyWindow_) {
        deviceChanges_ = platform::notifyWindowOfDeviceChanges(fx3::kDefaultInterfaceGuid, notifyWindow_);
        if (!deviceChanges_)
            return false;
    }

    // Only when exactly one camera is present is it selected; with none or several the device
    // number stays and the settings below are read for it.
    if (core_->CountCameras(product::kId) == 1)
        SetDeviceNumber(0);

    const settings::CoreAnalogValues coreValues = CoreValues();
    const settings::ColorCapabilities caps = ColorCaps();
    std::lock_guard lock(settingsLock_);
    settings::loadFilterSettings(deviceNumber_, filter_);
    settings::loadGraySettings(deviceNumber_, gray_);
    settings::loadAnalogSettings(deviceNumber_, coreValues, analog_);
    settings::loadStreamSettings(deviceNumber_, caps, stream_);
    // From here the destructor writes the setting groups back.
    settingsRead_ = true;
    return true;
}

bool CKymlor::WindowInFrame(const settings::CaptureWindow& g)
{
    const auto in = [](int32_t v, int32_t size) { return v >= 0 && v <= size; };
    const int32_t w = Frame().width;
    const int32_t h = Frame().height;
    // Bounding each value by the frame first keeps the sums below from overflowing. With a frame
    // 2048 wide, ehs 1000 and eh 1048 pass; eh 1049 fails.
    if (!in(g.eh, w) || !in(g.ev, h) || !in(g.ehs, w) || !in(g.evs, h))
        return false;
    return g.ehs + g.eh <= w && g.evs + g.ev <= h;
}

bool CKymlor::WindowUsable(const settings::CaptureWindow& g)
{
    return WindowInFrame(g) && g.eh > 0 && g.ev > 0;
}

bool CKymlor::CameraTakesWindow(const settings::CaptureWindow& g, int32_t subSample)
{
    // Without a core or sensor there is nothing to ask, so any window passes.
    if (!core_ || !core_->Sensor())
        return true;
    if (!core_->SetCaptureWindow(g.ehs, g.evs, g.eh, g.ev, subSample))
        return false;
    int32_t x = -1, y = -1, width = -1, height = -1;
    // The camera may round the window; any difference in the read-back, such as a start of 3 read
    // back as 2, makes this false.
    return core_->GetCaptureWindow(&x, &y, &width, &height, nullptr) && x == g.ehs && y == g.evs &&
           width == g.eh && height == g.ev;
}

bool CKymlor::GeometryValid() const
{
    std::lock_guard lock(settingsLock_);
    if (!WindowInFrame(geometry_))
        return false;
    switch (stream_.subSample) {
    // These subsample modes are refused outright; all others pass.
    case 1: case 2: case 3: case 17: case 18: case 19:
        return false;
    default:
        return true;
    }
}

bool CKymlor::PrepareCapture()
{
    if (!HasCore())
        return false;
    // frameLock_ then cameraLock_, as the lock order requires; settingsLock_ is taken only inside,
    // briefly.
    std::lock_guard frame(frameLock_);
    std::lock_guard camera(cameraLock_);
    CKymlorV3U2Base& core = *core_;
    // A core without a sensor has no camera open: nothing to prepare.
    if (!core.Sensor() || !core.IsCameraPresent(core.GetCameraNumber())) {
        RecordError(ERR_NO_DEVICE);
        return false;
    }
    if (!GeometryValid()) {
        RecordError(ERR_GEOMETRY);
        return false;
    }

    // Copied under settingsLock_ and used after its release, so that no camera call below runs
    // with the innermost lock held.
    settings::CaptureWindow window;
    settings::StreamSettings stream;
    settings::AnalogSettings analog;
    {
        std::lock_guard lock(settingsLock_);
        window = geometry_;
        stream = stream_;
        analog = analog_;
    }
    // An out-of-range code is clamped: 9 is prepared as mode 5 and -1 as mode 0.
    const int32_t mode = std::clamp(stream.colorMode, 0, 5);
    const int32_t bits = imaging::BitsOfColorMode(mode);

    {
        const int32_t w = window.eh;
        const int32_t h = window.ev;
        struct Need {
            imaging::CDibImage* image;
            uint16_t bits;
            bool used;
        };
        // Which buffers each output depth works through. With bits 32, mono8, rgb24 and rgb32 are
        // sized, while mono16, rgb48 and rgb64 are released.
        const Need needs[] = {
            {&mono8_, 8, bits == 8 || bits == 16 || bits == 24 || bits == 32},
            {&mono16_, 16, bits == 16 || bits == 48 || bits == 64},
            {&rgb24_, 24, bits == 8 || bits == 24 || bits == 32 || bits == 48 || bits == 64},
            {&rgb32_, 32, bits == 32},
            {&rgb48_, 48, bits == 48},
            {&rgb64_, 64, bits == 64},
        };
        bool allocated = true;
        for (const Need& need : needs) {
            if (!need.used)
                need.image->release();
            else if (!ensureImage(*need.image, w, h, need.bits))
                allocated = false;
        }
        imaging::CDibImage* output = nullptr;
        switch (bits) {
        case 8: output = &mono8_; break;
        case 16: output = &mono16_; break;
        case 24: output = &rgb24_; break;
        case 32: output = &rgb32_; break;
        case 48: output = &rgb48_; break;
        // Any depth other than 8, 16, 24, 32 or 48 takes the 64-bit buffer.
        default: output = &rgb64_; break;
        }
        // sharpenSource_ takes the output's shape, and only once every needed buffer exists.
        if (allocated && !output->empty() &&
            !ensureImage(sharpenSource_, output->width(), output->height(), output->bitCount()))
            allocated = false;
        if (!allocated) {
            RecordError(ERR_BUFFER);
            return false;
        }
        // Set only after every buffer exists, under frameLock_, so the worker never sees a code
        // whose buffers are missing.
        preparedColorMode_ = mode;
    }

    // 1 selects the wider raw samples that some colour modes need.
    core.SetSampleWidth(imaging::ColorModeUses16BitRaw(mode) ? 1 : 0);
    if (!core.SetCaptureWindow(window.ehs, window.evs, window.eh, window.ev, stream.subSample)) {
        RecordError(ERR_GEOMETRY);
        return false;
    }

    core.SetVerticalFlip(analog.mirrorV);
    core.SetHorizontalFlip(analog.mirrorH);
    core.SetTriggerMode(0, 1);
    core.SetGain(analog.globalGain);
    core.SetGreen1Gain(analog.colorGainG1);
    core.SetRedGain(analog.colorGainR);
    core.SetBlueGain(analog.colorGainB);
    core.SetGreen2Gain(analog.colorGainG2);
    PushExposure(analog, false);
    {
        std::lock_guard lock(settingsLock_);
        // The stored exposure times 100, clamped to the int32 range: 30000 becomes 3000000, and
        // 30000000 becomes INT32_MAX.
        analog_.realExposureReported =
            static_cast<int32_t>(std::clamp<int64_t>(int64_t{analog.exposure} * 100, INT32_MIN, INT32_MAX));
    }
    if (core.IsSensorModeSupported())
        core.SetSensorMode(stream.clock);
    if (core.IsModeSwitchSupported()) {
        core.SetModeSwitch(0);
        core.SetModeSwitch(static_cast<uint32_t>(analog.gainMode));
    }
    if (core.IsBlackLevelSupported())
        core.SetBlackLevel(analog.blackLevel);
    // The sensor restarts after all of its settings are given.
    core.RestartSensor();

    // The display buffer is sized last, for the prepared depth.
    preview_.prepareDisplayBuffer(bits);
    return true;
}

int32_t CKymlor::Close()
{
    // Counted for the whole close, so a start arriving meanwhile gives up instead of waiting.
    StopInProgress closing(*this);
    preview_.destroy();
    StopPreview();
    imageAvailable_.store(0);
    if (core_) {
        // The stop reaches the sensor driver, which opening a camera replaces.
        std::lock_guard camera(cameraLock_);
        core_->StopCapture();
    }
    // Always 1, whether or not a core exists.
    return 1;
}

void CKymlor::RecordError(uint32_t code)
{
    {
        std::lock_guard lock(historyLock_);
        // Moves every entry one slot older; the oldest (index kHistoryDepth-1) is overwritten and
        // the new code takes index 0.
        std::copy_backward(errors_.begin(), errors_.end() - 1, errors_.end());
        errors_[0] = code;
    }
    // Posted after historyLock_ is released.
    if (notifyWindow_)
        platform::postMessage(notifyWindow_, WM_CAMERA_ERROR, 0, static_cast<intptr_t>(code));
}

uint32_t CKymlor::PopError()
{
    std::lock_guard lock(historyLock_);
    const uint32_t newest = errors_[0];
    // The remaining entries move one slot newer and the last slot is zeroed; an empty history
    // therefore keeps returning 0.
    std::copy(errors_.begin() + 1, errors_.end(), errors_.begin());
    errors_.back() = 0;
    return newest;
}

void CKymlor::PostError(uint32_t code)
{
    // Nothing is recorded, and there is no check of notifyWindow_ before the post.
    platform::postMessage(notifyWindow_, WM_CAMERA_ERROR, 0, static_cast<intptr_t>(code));
}
