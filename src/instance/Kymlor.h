// CKymlor: the object behind one handle of the exported interface. It owns
// the camera core, the image buffers, the preview window, the worker and
// recording threads and the settings pushed to the camera, and keeps the
// error history that Kymlor_GetLastError pops.
//
// Every export forwards to the member of the same name here (the wide forms
// convert their strings and call the narrow member). Members report failure
// as the export's failure value and record one error code; lower layers only
// return failure.
#pragma once

#include "KymlorSdk.h"
#include "camera/KymlorV3U2Base.h"
#include "imaging/AutoIris.h"
#include "imaging/AviRecorder.h"
#include "imaging/DibImage.h"
#include "imaging/ImagePipeline.h"
#include "instance/FrameDelivery.h"
#include "instance/PreviewWindow.h"
#include "platform/device.h"
#include "platform/dialog.h"
#include "platform/sync.h"
#include "product/Product.h"
#include "sensors/SensorFactory.h"
#include "settings/MaskFiles.h"
#include "settings/RegistrySettings.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace settings::dialogs {
class DialogModel;
}
class KymlorDialogHost;

class CKymlor {
public:
    // Depth of the error history: older codes are dropped.
    static constexpr int32_t kHistoryDepth = 20;
    // The model this library drives (product/Product.h holds its id and
    // names) and its sensor's frame: the capture window lies inside the
    // frame, and a camera starts with the model's default window.
    static const sensors::ProductFrame& Frame();
    static settings::CaptureWindow DefaultWindow();
    // Capture states.
    static constexpr int32_t kStateIdle = 0;
    static constexpr int32_t kStatePreview = 1;
    static constexpr int32_t kStateCapture = 2;
    static constexpr int32_t kStateTrigger = 3;
    // Device table size: camera numbers lie in 0..kMaxCameras-1.
    static constexpr int32_t kMaxCameras = 32;

    CKymlor();
    virtual ~CKymlor();
    CKymlor(const CKymlor&) = delete;
    CKymlor& operator=(const CKymlor&) = delete;

    // ---- Lifecycle and error history (Kymlor.cpp) ----

    // Second half of Kymlor_Initialize. False when initialisation stopped
    // early; the handle is handed out all the same.
    bool Initialize(HWND notifyWindow);
    // Always 0: the status query has no content.
    int32_t GetStatus() const { return 0; }
    HWND NotifyWindow() const { return notifyWindow_; }

    // Keeps code as the newest entry of the history and posts
    // WM_CAMERA_ERROR(0, code) to the notification window when there is one.
    void RecordError(uint32_t code);
    // Takes the newest code off the history (Kymlor_GetLastError); 0 when empty.
    uint32_t PopError();
    // Posts WM_CAMERA_ERROR(0, code) without recording it. With a null
    // notification window the message lands in the calling thread's queue.
    void PostError(uint32_t code);

    // ---- Devices and identity ----
    // table: at least 10 entries, and one per present device beyond 10
    // (never more than kMaxCameras).
    int32_t EnumDevice(char (*table)[256]);
    int32_t EnumDeviceW(wchar_t (*table)[256]);
    int32_t GetDeviceName(int32_t index, char* buffer, int32_t length);
    int32_t GetDeviceNameW(int32_t index, wchar_t* buffer, int32_t length);
    int32_t SetDeviceNumber(int32_t index);
    int32_t Close();
    int32_t GetCameraInfo(KymlorCameraInfo* info);
    int32_t ReadSerialNumberA(char* buffer, int32_t length);
    int32_t ReadSerialNumberW(wchar_t* buffer, int32_t length);
    int32_t ReadSromID(int32_t address, int32_t* success);
    int32_t WriteSromID(int32_t address, int32_t value);

    // ---- Capture and delivery ----
    int32_t Preview();
    int32_t CallBackPreview(HWND frameWindow, uint8_t* buffer, int32_t size, int32_t rowOrder);
    int32_t StartPreview();
    int32_t StopPreview();
    int32_t Capture();
    int32_t SnapShot(uint8_t* buffer, int32_t size, int32_t rowOrder);
    int32_t GetImage(uint8_t* buffer, int32_t size, int32_t rowOrder);
    int32_t Trigger(HWND frameWindow, uint8_t* buffer, int32_t size, int32_t rowOrder);
    // A pulse on the trigger input of the simulated camera this instance has
    // open: 1 when it took it (it is in trigger mode), 0 otherwise. Records
    // nothing: a test bench's signal, not a camera operation.
    int32_t FireSimulatedTrigger();
    int32_t Record(const char* file, int32_t durationMs, int32_t showWindow);
    int32_t RecordW(const wchar_t* file, int32_t durationMs, int32_t showWindow);
    int32_t SaveImage(const char* file, int32_t format);
    int32_t SaveImageW(const wchar_t* file, int32_t format);
    int32_t SetWaitTime(int32_t ms);
    int32_t GetWaitTime();                 // failure value -1
    // The preview window while one exists (null otherwise).
    HWND PreviewWindowHandle() const { return preview_.window(); }

    // ---- Preview window and capture geometry ----
    int32_t SetPreviewWindow(HWND parent, int32_t x, int32_t y, int32_t width, int32_t height);
    int32_t SetCaptureWindow(int32_t width, int32_t height);
    int32_t SetCaptureWindowEx(int32_t TH, int32_t EHS, int32_t EH, int32_t TV, int32_t EVS, int32_t EV);
    int32_t GetCaptureWindowEx(int32_t* TH, int32_t* EHS, int32_t* EH, int32_t* TV, int32_t* EVS, int32_t* EV);
    int32_t Width();
    int32_t Height();

    // ---- Filter values (ids in instance/FilterId.h) ----
    int32_t GetFilterValue(int32_t id, int32_t* success);
    int32_t SetFilterValue(int32_t id, int32_t value);
    // Channels 1..4 map to filter ids; any other channel returns 0 and
    // records nothing.
    int32_t GetChannelGain(int32_t channel, int32_t* success);
    int32_t GetChannelOffset(int32_t channel, int32_t* success);
    int32_t SetChannelGain(int32_t channel, int32_t value);
    int32_t SetChannelOffset(int32_t channel, int32_t value);

    // ---- Other settings ----
    int32_t SetExposureTimeEx(double seconds);
    double GetExposureTimeEx(int32_t* success);       // failure value 0.0 at the frame, -1.0 unread
    int32_t SetRealExposureTime(int32_t microseconds);
    int32_t GetRealExposureTime(int32_t* success);
    double GetTemperatureEx(int32_t* success);        // failure value 0.0
    int32_t SetMirrorH(int32_t on);
    int32_t SetMirrorV(int32_t on);
    int32_t GetMirrorH();
    int32_t GetMirrorV();
    int32_t SetColorMode(int32_t bits);
    int32_t GetColorMode();                // failure value -1
    int32_t SetSubSample(int32_t mode);
    int32_t GetSubSample();                // failure value -1
    int32_t SetConfigFilter(int32_t on);
    int32_t GetConfigFilter();
    int32_t SetAutoIris(int32_t mode);
    int32_t GetAutoIris(int32_t* success);
    int32_t SetIOPort(uint8_t value);
    int32_t GetIOPort(uint8_t* value);
    int32_t SetSamplingRate(int32_t rate);
    int32_t SetInternalCorrection(int32_t value);
    // Kymlor_GetSamplingRate and Kymlor_GetVideoFormat: 0 through the pointer.
    int32_t ZeroQuery(int32_t* value);
    // Kymlor_SendText and Kymlor_ReceiveText: records ERR_NOT_SUPPORTED.
    int32_t TextNotSupported();
    // Kymlor_Fps, Kymlor_GetHalfClock, Kymlor_GetInternalCorrection,
    // Kymlor_SetCrossbar, Kymlor_SetHalfClock: posts ERR_NOT_SUPPORTED.
    int32_t NotSupported();

    // ---- Register access (addresses and values already narrowed by the export) ----
    int32_t FpgaReadRegister(uint8_t address, int32_t* success);
    int32_t FpgaWriteRegister(uint8_t address, uint16_t value);
    int32_t ReadRegister(uint8_t address, int32_t* success);
    int32_t ReadRegisterEx(int32_t address, int32_t* success);
    int32_t WriteRegister(uint8_t address, uint16_t value);
    int32_t WriteRegisterEx(int32_t address, int32_t value);

    // ---- Dialogs, mask and config files ----
    int32_t SetCameraDlg(HWND parent);
    int32_t SetAnalogDlg(HWND parent);
    int32_t SetImageDlg(HWND parent);
    int32_t LoadConfigFileA(const char* file);
    int32_t LoadConfigFileW(const wchar_t* file);
    int32_t LoadMaskFile(const char* file);
    int32_t LoadMaskFileW(const wchar_t* file);
    int32_t SaveMaskFile(const char* file);
    int32_t SaveMaskFileW(const wchar_t* file);
    int32_t UpdateMaskData(int32_t which);

    // ---- Capture preparation and the per-frame hooks (shared by the capture paths) ----

    // Runs before any transfer: camera present, geometry valid, image buffers
    // sized for the colour mode, sample width, capture window and every
    // stored setting pushed to the core, display buffer sized. Records
    // ERR_NO_DEVICE, ERR_GEOMETRY or ERR_BUFFER and returns false on failure;
    // never changes the capture state. Takes frameLock_ (then cameraLock_)
    // itself; a caller may already hold frameLock_.
    bool PrepareCapture();
    // True when the camera core exists; otherwise records ERR_NOT_READY.
    bool HasCore();
    // The capture geometry passes the frame bounds and the subsample mode is
    // one the frame copy supports.
    bool GeometryValid() const;
    // The window's size and start lie inside the largest frame.
    static bool WindowInFrame(const settings::CaptureWindow& window);
    // Inside the frame and at least one pixel in each direction: the least a
    // window must be, stored or set, before a camera is asked.
    static bool WindowUsable(const settings::CaptureWindow& window);
    // Gives the window to the open camera; true when the camera reads exactly
    // that window (models round starts and sizes to their own steps), or
    // when no camera is open to ask. Caller holds cameraLock_.
    bool CameraTakesWindow(const settings::CaptureWindow& window, int32_t subSample);
    // Copies the current image settings into params (everything but the
    // images, masks and the automatic-iris callback, which the caller sets).
    void FillPipelineParams(imaging::PipelineParams& params);
    // Takes back what the pipeline measured (white-balance gains, gray gains,
    // one-shot counters).
    void StorePipelineResults(const imaging::PipelineParams& params, const imaging::FrameReport& report);
    // The automatic iris's decision for one frame, applied to the camera:
    // exposure (mode 1) or global gain (mode 2). Runs on the worker thread.
    void ApplyAutoIris(int32_t mode, const imaging::AutoIrisReading& reading);

    CKymlorV3U2Base* Core() const { return core_.get(); }
    int32_t CaptureState() const { return captureState_.load(std::memory_order_acquire); }
    int32_t DeviceNumber() const { return deviceNumber_; }
    // True from a successful Kymlor_Record until its file is finished.
    bool Recording() const { return recording_.load(); }

protected:
    // Makes the camera core at initialisation; tests give cameras with other
    // capabilities through an override.
    virtual std::unique_ptr<CKymlorUSB3T2SimpleSdk> MakeCore();
    // Opens the file a recording writes, unbuffered so that a recording cut
    // short by a full medium can still be given its index; null when it
    // cannot be created. Tests give a medium that fills up.
    virtual std::unique_ptr<imaging::WriterSink> OpenRecordingFile(const char* path);
    // Whether this system shows the settings dialogs, and the showing of one
    // over parent until the user closes it. Tests stand in for the user here.
    virtual bool DialogsAvailable();
    virtual platform::dialog::DialogEnd RunDialog(platform::dialog::Model& dialog, HWND parent);

private:
    friend class KymlorDialogHost;

    // ---- Settings dialogs (KymlorDialogs.cpp) ----
    // The open image or analog dialog is told to refresh itself after the
    // pipeline measured white balance or gray gains, or the automatic iris
    // changed the camera. Never blocks: the dialog refreshes on its own thread.
    enum class DialogKind { Image, Analog };
    void RegisterDialog(DialogKind kind, settings::dialogs::DialogModel* dialog);
    void RefreshDialog(DialogKind kind);
    // The pipeline's measurements into the settings (StorePipelineResults).
    void StoreMeasurements(const imaging::PipelineParams& params, const imaging::FrameReport& report);
    platform::CriticalSection dialogLock_;     // innermost; guards the two pointers
    settings::dialogs::DialogModel* imageDialog_ = nullptr;
    settings::dialogs::DialogModel* analogDialog_ = nullptr;

    // ---- Capture paths and the worker thread (KymlorCapture.cpp) ----
    // Where each processed frame goes: the frame window, the caller's buffer
    // with its size and row order. Written under frameLock_, so that a frame
    // being copied never meets a half-changed destination.
    struct Delivery {
        HWND window = nullptr;
        uint8_t* buffer = nullptr;
        int32_t size = 0;
        int32_t rowOrder = 0;
    };
    void SetDelivery(const Delivery& delivery);
    Delivery CurrentDelivery() const;          // caller holds frameLock_
    // Creates the preview window when one is requested; records ERR_WINDOW.
    bool ShowPreviewWindow();
    // Starts the worker on the current state (Preview or Trigger); false
    // when the thread could not be started.
    bool StartWorker();
    // The worker's run flag cleared, the transfer stopped and the worker
    // awaited; the first half of StopPreview.
    void StopWorker();
    void WorkerMain();
    void PreviewLoop();
    void TriggerLoop();
    // Takes the newest frame under frameLock_, runs the pipeline and hands
    // it out: record, caller's buffer, frame message, preview window. In
    // preview (not triggered) it also counts the frame rate and wakes the
    // recorder.
    void DeliverNewestFrame(bool preview);
    // Sleeps up to ms on the worker; returns early when StopPreview asks.
    void WorkerPause(uint32_t ms);
    // Under frameLock_: the newest frame into the raw buffer of the code,
    // rows spread to the stride, then the pipeline into the code's output.
    // False (nothing processed) when no frame could be taken.
    // A frame that needs no pixel work is not copied here: it stays pinned
    // in the camera core's ring (heldFrame_) and is copied once, by
    // DeliverToCaller or, when anything else reads the buffers, by
    // SettleHeldFrame.
    bool ProcessNextFrame(int32_t code);
    // The raw and output buffers of a colour-mode code, holding the newest
    // frame (a held frame is settled into them first); null for an unknown
    // code. Under frameLock_.
    imaging::CDibImage* RawImage(int32_t code);
    imaging::CDibImage* OutputImage(int32_t code);
    // The same buffers as they are, for their size and shape.
    imaging::CDibImage* RawBuffer(int32_t code);
    imaging::CDibImage* OutputBuffer(int32_t code);
    // Under frameLock_: copies a held frame into its raw buffer, upright, and
    // lets the ring have its slot back. A frame whose shape no longer fits
    // the buffer (prepared again meanwhile) is dropped.
    void SettleHeldFrame();
    // Under frameLock_: the held frame of a code as upright rows where it
    // lies, when its plan only orders the rows (no mirroring, no row left
    // out); false otherwise or when no frame of the code is held.
    bool HeldFrameRows(int32_t code, imaging::RowsView& rows) const;
    // The copy to the caller of every delivery path: on a short or missing
    // buffer posts WM_CAMERA_FRAME(0, ERR_BUFFER) to frameWindow (when set),
    // records ERR_BUFFER and returns false.
    bool CopyToCaller(const imaging::CDibImage& image, uint8_t* buffer, int32_t size, int32_t rowOrder,
                      HWND frameWindow);
    // CopyToCaller of the newest frame of a code: straight from the ring
    // when the frame is held there, else from the output buffer.
    bool DeliverToCaller(int32_t code, uint8_t* buffer, int32_t size, int32_t rowOrder, HWND frameWindow);
    // Paints the newest frame of a code into the preview window, if any.
    void PaintNewestFrame(int32_t code);
    int32_t WaitTimeMs() const;

    // ---- Recording (KymlorFiles.cpp) ----
    // Ends a recording and waits without limit for the recording thread;
    // StopPreview calls it after the worker has ended. Must not take
    // controlLock_ or wait for anything that the worker holds.
    void StopRecording();
    // The recording thread: appends each newly processed frame until the
    // duration has passed after the first one, the recording is stopped or
    // the worker ends, then finishes the file.
    void RecordingMain(int32_t durationMs);
    // A private copy of the current output image taken under frameLock_, so
    // that slow encoding runs without the lock. ERR_NONE on success, else the
    // code to record (ERR_NOT_READY: no image, ERR_BUFFER: no memory).
    uint32_t CopyOutputImage(imaging::CDibImage& copy);

    // ---- Helpers of device selection and settings (KymlorDevices.cpp) ----
    settings::ColorCapabilities ColorCaps();
    settings::CoreAnalogValues CoreValues();
    // Loads the Gain, Filter and Gray groups of a camera number.
    void LoadSettingGroups(int32_t camera);
    void SaveSettingGroups(int32_t camera);
    // The stored camera settings, given to a freshly opened camera.
    void PushSelectedSettings();
    // True while preview or trigger streams frames into the prepared buffers.
    bool Streaming() const;
    // Gives the stored exposure to the core: seconds where the camera takes
    // them, else units of 100 us (only their low 16 bits when low16).
    void PushExposure(const settings::AnalogSettings& analog, bool low16);

    // Fields, grouped as the members above. Later groups add theirs in the
    // section of their family.

    // ---- Camera core and image buffers ----
    // Created by Initialize, destroyed with the instance.
    std::unique_ptr<CKymlorUSB3T2SimpleSdk> core_;
    // Frame and output buffers, sized by PrepareCapture for the colour mode;
    // written by the worker under frameLock_. mono8/mono16 hold the raw frame
    // (8- or 16-bit) and are the outputs of 8 and 16 bits; rgb24 is also the
    // gray mode 2 scratch and the display source of modes 32, 48 and 64.
    imaging::CDibImage mono8_;
    imaging::CDibImage mono16_;
    // The newest frame when it is still in the ring (see ProcessNextFrame),
    // the plan that turns it upright, and its colour-mode code.
    camera::FramePin heldFrame_;
    camera::CopyPlan heldPlan_;
    int32_t heldCode_ = -1;
    imaging::CDibImage rgb24_;
    imaging::CDibImage rgb32_;
    imaging::CDibImage rgb48_;
    imaging::CDibImage rgb64_;
    imaging::CDibImage sharpenSource_;
    // Mask references (dark 0, white full scale) and the defect flags derived
    // from them, 2048 x 2048 each; guarded by maskLock_.
    settings::MaskReferences masks_;
    settings::DefectMaps defectMaps_;
    imaging::CDibImage defects8_;
    imaging::CDibImage defects16_;
    // Tables and scratch kept between frames; used under frameLock_.
    imaging::CImagePipeline pipeline_;

    // ---- Preview window (owns the display buffer) ----
    CPreviewWindow preview_;

    // ---- Capture geometry (registry names TH, TV, EH, EV, EHS, EVS, Buf) ----
    settings::CaptureWindow geometry_ = DefaultWindow();

    // ---- Settings: image filter, gray mode, camera (analog) and stream ----
    // stream_ holds the colour-mode code, subsample mode, wait time and
    // clock. Setters change these while the worker reads them, so every
    // access from either side goes through settingsLock_ (held briefly,
    // never around a wait or a camera call that waits).
    settings::FilterSettings filter_;
    settings::GraySettings gray_;
    settings::AnalogSettings analog_;
    settings::StreamSettings stream_;
    mutable platform::CriticalSection settingsLock_;

    // ---- Capture and delivery ----
    std::atomic<int32_t> captureState_{kStateIdle};
    // Colour-mode code the buffers were last prepared for: the worker uses
    // this one, not stream_.colorMode, which a setter may change mid-stream.
    int32_t preparedColorMode_ = 0;
    std::atomic<int32_t> imageAvailable_{0};
    std::atomic<int32_t> frameRate10_{0};      // frames per second x 10
    int32_t snapshotTimeoutMs_ = 3000;
    // Delivery settings: written through SetDelivery, read under frameLock_.
    HWND frameWindow_ = nullptr;
    uint8_t* callerBuffer_ = nullptr;
    int32_t callerBufferSize_ = 0;
    int32_t rowOrder_ = 0;
    // Records that WM_CAMERA_FRAME points at; one per frame, reused after
    // delivery::CFrameInfoRing::kDepth frames. Written under frameLock_.
    delivery::CFrameInfoRing frameInfos_;
    delivery::CFrameRateMeter rateMeter_;      // worker only
    // The config list as the pipeline takes it, copied per frame under
    // maskLock_; used under frameLock_.
    std::vector<imaging::DefectPoint> defectScratch_;
    std::atomic<int32_t> workerRun_{0};        // 0 stop, 1 run, 2 paused
    platform::Thread workerThread_;
    platform::Event workerFinished_{true, true};
    std::atomic<bool> recording_{false};
    std::atomic<bool> recorderNewFrame_{false};
    platform::Thread recordThread_;
    platform::Event recordFinished_{true, true};
    std::unique_ptr<imaging::CAviRecorder> recorder_;
    // Serialises the starts and stops that callers may issue from several
    // threads (preview, trigger, capture, snapshot, stop). The worker never
    // takes it, so StopPreview may hold it while it waits for the worker.
    platform::CriticalSection controlLock_;
    // Held around the worker's StartCapture in trigger mode and around
    // StopPreview's StopCapture, so that a stop never crosses a start; held
    // only for those calls, never across a wait.
    platform::CriticalSection transferLock_;
    // Stops and closes in progress, counted from their first step until they
    // are done. A start that meets one gives up at once instead of queueing
    // for controlLock_: the lock is not fair, so a thread starting snapshots
    // back to back would otherwise take it again and again before the stop.
    std::atomic<int32_t> stopsPending_{0};
    // Counts a stop or close for its whole length, waits included.
    class StopInProgress {
    public:
        explicit StopInProgress(CKymlor& k) : k_(k) { k_.stopsPending_.fetch_add(1); }
        ~StopInProgress() { k_.stopsPending_.fetch_sub(1); }
        StopInProgress(const StopInProgress&) = delete;
        StopInProgress& operator=(const StopInProgress&) = delete;

    private:
        CKymlor& k_;
    };
    // A start that meets a pending stop: records `code`, returns true.
    bool RefusedByStop(uint32_t code);
    // Set by StopPreview so that the worker's pauses end at once.
    platform::Event workerWake_{true, false};
    // Defect list of the config file; guarded by maskLock_.
    std::vector<settings::DefectPoint> configList_;

    // ---- Identity and bookkeeping ----
    HWND notifyWindow_ = nullptr;
    // Device arrival and removal, posted to notifyWindow_ as WM_DEVICECHANGE.
    std::unique_ptr<platform::DeviceChangeSubscription> deviceChanges_;
    int32_t deviceNumber_ = 0;
    bool settingsLoaded_ = false;              // set by the first device selection
    // The gains and exposure held are a camera's (one was opened): only then
    // are they written back, since without a camera they are the zeros of a
    // core that answered for none and would bury the camera's own defaults.
    bool analogFromCamera_ = false;
    // The settings groups were read from the registry; only then are they
    // written back at release (an instance whose initialisation failed
    // holds nothing worth saving).
    bool settingsRead_ = false;
    std::atomic<bool> maskUpdating_{false};
    // Guards errors_: the worker thread records while the caller pops.
    platform::CriticalSection historyLock_;
    std::array<uint32_t, kHistoryDepth> errors_{}; // index 0 newest

    // ---- Locks over buffers and mask data; always frame lock first ----
    // Order: controlLock_ (callers only), transferLock_ or frameLock_, then
    // maskLock_, then cameraLock_, then settingsLock_ innermost.
    platform::CriticalSection frameLock_;
    platform::CriticalSection maskLock_;
    // Serialises the camera core's parameter operations (gains, exposure,
    // flips, window, registers, queries of the sensor's state): the worker's
    // automatic iris changes them while application threads do. Never held
    // while taking frameLock_ or maskLock_.
    mutable platform::CriticalSection cameraLock_;
};
