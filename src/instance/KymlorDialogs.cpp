// The three settings dialogs as the instance runs them: what is stopped and
// copied before, what is restored or reloaded after, and the instance's side
// of the dialogs' work (KymlorDialogHost).
#include "instance/Kymlor.h"

#include "settings/AnalogDialog.h"
#include "settings/ImageDialog.h"
#include "settings/StreamFormatDialog.h"

#include <atomic>
#include <mutex>

// The instance seen from a dialog: every call takes the instance's locks.
class KymlorDialogHost : public settings::dialogs::DialogHost {
public:
    // The host keeps only a reference to the instance; each dialog run builds it on the stack and
    // drops it before the run's follow-up work.
    explicit KymlorDialogHost(CKymlor& k) : k_(k) {}

    int32_t filterValue(int32_t id) override
    {
        int32_t ok = 0;
        // The success flag is not looked at: the dialog gets whatever GetFilterValue returns.
        return k_.GetFilterValue(id, &ok);
    }

    bool setFilterValue(int32_t id, int32_t value) override
    {
        if (!k_.SetFilterValue(id, value))
            return false;
        // A gain mode chosen here is the camera's from now on: the next
        // capture preparation sets the stored mode again.
        if (id == FilterId::GainMode) {
            std::lock_guard lock(k_.settingsLock_);
            k_.analog_.gainMode = value;
        }
        return true;
    }

    void setWhiteBalance(bool automatic, bool once) override
    {
        std::lock_guard lock(k_.settingsLock_);
        // Both one-shot flags are set to the same value. For example, automatic=true with
        // once=true makes whiteBalanceAutomatic report false, because a pending one-shot wins.
        k_.filter_.bayerGainAuto = automatic ? 1 : 0;
        k_.filter_.bayerGainAutoOnce[0] = once ? 1 : 0;
        k_.filter_.bayerGainAutoOnce[1] = once ? 1 : 0;
    }

    bool whiteBalanceAutomatic() override
    {
        std::lock_guard lock(k_.settingsLock_);
        return k_.filter_.bayerGainAuto != 0 && k_.filter_.bayerGainAutoOnce[0] == 0;
    }

    void setGrayAutoCounter(int32_t frames) override
    {
        std::lock_guard lock(k_.settingsLock_);
        // The count the dialog sets is stored as is in the gray settings. grayAutoCounter reads it
        // back under the same lock.
        k_.gray_.autoGainOnce = frames;
    }

    int32_t grayAutoCounter() override
    {
        std::lock_guard lock(k_.settingsLock_);
        return k_.gray_.autoGainOnce;
    }

    settings::dialogs::AnalogLimits analogLimits() override
    {
        settings::dialogs::AnalogLimits l;
        // All limits are read under one hold of the camera lock, so they describe a single camera
        // state.
        std::lock_guard camera(k_.cameraLock_);
        CKymlorV3U2Base& core = *k_.core_;
        l.gainMin = core.GetGainMin();
        l.gainMax = core.GetGainMax();
        l.gainDefault = core.GetGainDefault();
        l.colorGainMin = core.GetColorGainMin();
        l.colorGainMax = core.GetColorGainMax();
        l.colorGainDefault = core.GetColorGainDefault();
        l.exposureMin = core.GetExposureTimeMin();
        l.exposureMax = core.GetExposureTimeMax();
        l.exposureDefault = core.GetExposureTimeDefault();
        // This is true only when real exposure is supported and all three reads succeed. The reads
        // stop at the first failure, so realMax or realDefault can be left unset.
        l.realExposure = core.IsRealExposureSupported() && core.GetRealExposureMin(&l.realMin) &&
                         core.GetRealExposureMax(&l.realMax) && core.GetRealExposureDefault(&l.realDefault);
        l.blackLevel = core.IsBlackLevelSupported() != 0;
        if (l.blackLevel) {
            l.blackMin = core.GetBlackLevelMin();
            l.blackMax = core.GetBlackLevelMax();
            l.blackDefault = core.GetBlackLevelDefault();
        }
        l.cooler = core.IsCoolerSupported() != 0;
        l.dualRange = core.IsDualRangeSupported() != 0;
        // A mode switch is offered only when supported and the current mode reads as something
        // other than 0xFFFFFFFF.
        l.modeSwitch = core.IsModeSwitchSupported() && core.GetModeSwitch() != 0xFFFFFFFFu;
        l.isColor = core.IsColorSensor(0) != 0;
        return l;
    }

    settings::AnalogSettings analogSettings() override
    {
        std::lock_guard lock(k_.settingsLock_);
        // The dialog gets a copy of the block taken under the settings lock, never the live one.
        return k_.analog_;
    }

    bool setMirror(bool vertical, bool on) override
    {
        return (vertical ? k_.SetMirrorV(on) : k_.SetMirrorH(on)) != 0;
    }

    bool setAutoIris(int32_t mode) override { return k_.SetAutoIris(mode) != 0; }

    bool setExposureSeconds(double seconds) override { return k_.SetExposureTimeEx(seconds) != 0; }

    settings::dialogs::StreamCapabilities streamCapabilities() override
    {
        settings::dialogs::StreamCapabilities caps;
        // ColorCaps takes the camera lock itself, so it is called before this function takes that
        // lock.
        caps.colors = k_.ColorCaps();
        std::lock_guard camera(k_.cameraLock_);
        caps.canWindowH = k_.core_->CanWindowH() != 0;
        caps.canWindowV = k_.core_->CanWindowV() != 0;
        return caps;
    }

    int32_t cameraNumber() override { return k_.deviceNumber_; }

private:
    CKymlor& k_;
};

namespace {

// One dialog of each kind in the process at a time: a second one is refused
// while the first is open.
class DialogSlot {
public:
    // held_ is true only for the slot that changed the flag from false to true. A second slot made
    // while the first is alive sees true from exchange and holds nothing.
    explicit DialogSlot(std::atomic<bool>& open) : open_(open), held_(!open.exchange(true)) {}
    ~DialogSlot()
    {
        // Only the holder clears the flag, so a refused second slot cannot reopen the kind while
        // the first dialog is still up.
        if (held_)
            open_.store(false);
    }
    // With no copies, the flag is cleared exactly once.
    DialogSlot(const DialogSlot&) = delete;
    DialogSlot& operator=(const DialogSlot&) = delete;
    explicit operator bool() const { return held_; }

private:
    std::atomic<bool>& open_;
    bool held_;
};

// These flags are per process: every instance shares them, so two cameras cannot open the same
// kind of dialog at once.
std::atomic<bool> streamDialogOpen{false};
std::atomic<bool> analogDialogOpen{false};
std::atomic<bool> imageDialogOpen{false};

} // namespace

bool CKymlor::DialogsAvailable()
{
    return platform::dialog::available();
}

platform::dialog::DialogEnd CKymlor::RunDialog(platform::dialog::Model& dialog, HWND parent)
{
    return platform::dialog::runModal(dialog, parent);
}

void CKymlor::RegisterDialog(DialogKind kind, settings::dialogs::DialogModel* dialog)
{
    // Image goes to imageDialog_ and every other kind to analogDialog_. The pointer is to a stack
    // object, so callers clear it with nullptr before the dialog goes out of scope.
    std::lock_guard lock(dialogLock_);
    (kind == DialogKind::Image ? imageDialog_ : analogDialog_) = dialog;
}

void CKymlor::RefreshDialog(DialogKind kind)
{
    std::lock_guard lock(dialogLock_);
    // Holding dialogLock_ keeps the dialog from being unregistered between the test and
    // requestRefresh.
    if (settings::dialogs::DialogModel* dialog = kind == DialogKind::Image ? imageDialog_ : analogDialog_)
        dialog->requestRefresh();
}

int32_t CKymlor::SetCameraDlg(HWND parent)
{
    // Where there are no dialogs nothing is stopped or changed.
    if (!DialogsAvailable()) {
        RecordError(ERR_NOT_SUPPORTED);
        return 0;
    }
    if (!HasCore())
        return 0;
    DialogSlot slot(streamDialogOpen);
    if (!slot) {
        RecordError(ERR_OPERATION_FAILED);
        return 0;
    }

    // The state is read once, before anything stops, and decides both what is paused and what is
    // resumed after the dialog. Trigger mode is not stopped: workerRun_ holds 2 during the dialog
    // and 1 after.
    const int32_t state = CaptureState();
    if (state == kStatePreview || state == kStateCapture)
        StopPreview();
    else if (state == kStateTrigger)
        workerRun_.store(2);

    platform::dialog::DialogEnd end = platform::dialog::DialogEnd::Cancel;
    {
        // The host and dialog live in this scope and are gone before the stored settings are
        // reread.
        KymlorDialogHost host(*this);
        settings::dialogs::StreamFormatDialog dialog(host);
        end = RunDialog(dialog, parent);
    }

    // Only OK rereads the window and stream settings of deviceNumber_, checked against the open
    // camera's colour capabilities. Cancel leaves geometry_ and stream_ as they were.
    if (end == platform::dialog::DialogEnd::Ok) {
        const settings::ColorCapabilities caps = ColorCaps();
        std::lock_guard lock(settingsLock_);
        settings::loadCaptureWindow(deviceNumber_, caps, geometry_, DefaultWindow());
        settings::loadStreamSettings(deviceNumber_, caps, stream_);
    }

    // Each mode resumes the way it was paused; an idle instance stays idle. The result is 1
    // whether the dialog ended with OK or not.
    if (state == kStatePreview)
        StartPreview();
    else if (state == kStateCapture)
        Capture();
    else if (state == kStateTrigger)
        workerRun_.store(1);
    return 1;
}

int32_t CKymlor::SetAnalogDlg(HWND parent)
{
    if (!DialogsAvailable()) {
        RecordError(ERR_NOT_SUPPORTED);
        return 0;
    }
    if (!HasCore())
        return 0;
    DialogSlot slot(analogDialogOpen);
    if (!slot) {
        RecordError(ERR_OPERATION_FAILED);
        return 0;
    }

    // The camera's values now, and a copy to send back unless OK ends it.
    settings::AnalogSettings copy;
    int32_t bayerMode = 0;
    {
        std::lock_guard camera(cameraLock_);
        CKymlorV3U2Base& core = *core_;
        const int32_t gain = core.GetGain();
        const int32_t g1 = core.GetGreen1Gain();
        const int32_t r = core.GetRedGain();
        const int32_t b = core.GetBlueGain();
        const int32_t g2 = core.GetGreen2Gain();
        const int32_t exposure = core.GetExposureTime();
        double seconds = 0.0;
        const bool real = core.IsRealExposureSupported() && core.GetRealExposure(&seconds);
        const int32_t mirrorV = core.GetVerticalFlip();
        const int32_t mirrorH = core.GetHorizontalFlip();
        // The settings lock is taken inside the camera lock, the same order PushSelectedSettings
        // uses.
        std::lock_guard lock(settingsLock_);
        analog_.globalGain = gain;
        analog_.colorGainG1 = g1;
        analog_.colorGainR = r;
        analog_.colorGainB = b;
        analog_.colorGainG2 = g2;
        analog_.exposure = exposure;
        if (real)
            analog_.exposureSeconds = seconds;
        // The flip values are stored as 0 or 1 whatever nonzero value the camera reports.
        analog_.mirrorV = mirrorV != 0 ? 1 : 0;
        analog_.mirrorH = mirrorH != 0 ? 1 : 0;
        copy = analog_;
        // bayerMode is kept with the analog copy, and Cancel restores both together.
        bayerMode = filter_.bayerMode;
    }

    platform::dialog::DialogEnd end = platform::dialog::DialogEnd::Cancel;
    {
        KymlorDialogHost host(*this);
        settings::dialogs::AnalogDialog dialog(host);
        // While the dialog is registered, RefreshDialog can reach it. It is unregistered before
        // the scope destroys it.
        RegisterDialog(DialogKind::Analog, &dialog);
        end = RunDialog(dialog, parent);
        RegisterDialog(DialogKind::Analog, nullptr);
    }

    // Any end other than OK, including a failed run, sends the copy back to the camera.
    if (end != platform::dialog::DialogEnd::Ok) {
        std::lock_guard camera(cameraLock_);
        CKymlorV3U2Base& core = *core_;
        core.SetGain(copy.globalGain);
        core.SetGreen1Gain(copy.colorGainG1);
        core.SetRedGain(copy.colorGainR);
        core.SetBlueGain(copy.colorGainB);
        core.SetGreen2Gain(copy.colorGainG2);
        // Here the full stored exposure is pushed, whereas PushSelectedSettings masks it to the
        // low 16 bits.
        PushExposure(copy, false);
        core.SetVerticalFlip(copy.mirrorV);
        core.SetHorizontalFlip(copy.mirrorH);
        // The dialog's other switches go back too, so that the camera and
        // the stored block agree after Cancel.
        if (core.IsBlackLevelSupported())
            core.SetBlackLevel(copy.blackLevel);
        if (core.IsCoolerSupported())
            core.SetCooler(copy.peltier);
        if (core.IsDualRangeSupported())
            core.SetDualRange(copy.shortExposureMode);
        if (core.IsModeSwitchSupported())
            core.SetModeSwitch(static_cast<uint32_t>(copy.gainMode));
        // The block is replaced only after the camera calls, with the camera lock still held.
        std::lock_guard lock(settingsLock_);
        analog_ = copy;
        filter_.bayerMode = bayerMode;
    }
    return 1;
}

int32_t CKymlor::SetImageDlg(HWND parent)
{
    if (!DialogsAvailable()) {
        RecordError(ERR_NOT_SUPPORTED);
        return 0;
    }
    if (!HasCore())
        return 0;
    DialogSlot slot(imageDialogOpen);
    if (!slot) {
        RecordError(ERR_OPERATION_FAILED);
        return 0;
    }

    settings::FilterSettings filter;
    settings::GraySettings gray;
    bool monochrome = false;
    {
        std::lock_guard lock(settingsLock_);
        filter = filter_;
        gray = gray_;
        // Colour modes 0 and 1 count as monochrome for the image dialog; every other mode does
        // not.
        monochrome = stream_.colorMode == 0 || stream_.colorMode == 1;
    }

    platform::dialog::DialogEnd end = platform::dialog::DialogEnd::Cancel;
    {
        KymlorDialogHost host(*this);
        settings::dialogs::ImageDialog dialog(host, monochrome);
        RegisterDialog(DialogKind::Image, &dialog);
        end = RunDialog(dialog, parent);
        RegisterDialog(DialogKind::Image, nullptr);
    }

    // On Cancel the filter and gray blocks return to their values from before the dialog, except
    // for the three filters handled below. The result is still 1.
    if (end != platform::dialog::DialogEnd::Ok) {
        std::lock_guard lock(settingsLock_);
        // The filters the dialog does not show keep any change made meanwhile.
        filter.configFilter = filter_.configFilter;
        filter.maskFilter = filter_.maskFilter;
        filter.dotFilter = filter_.dotFilter;
        filter_ = filter;
        gray_ = gray;
    }
    return 1;
}
