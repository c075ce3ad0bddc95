// The capture paths of an instance: continuous preview, hardware-trigger
// capture, capture mode with snapshots, and the worker thread that runs the
// preview and trigger loops and hands each processed frame to the caller's
// buffer, the preview window and the frame window.
//
// Threads: callers start and stop under controlLock_; the worker never takes
// it, and never waits for anything a stopping caller holds, so StopPreview
// may wait for the worker without limit from any thread, including the one
// that reads the frame messages.
#include "instance/Kymlor.h"

#include "imaging/PixelOps.h"
#include "platform/messages.h"

#include <algorithm>
#include <mutex>

namespace {

// How long one wait for a frame may take before the loop looks at its run
// flag again.
constexpr uint32_t kPreviewFrameWaitMs = 3000;
constexpr uint32_t kTriggerFrameWaitMs = 60000;
// A hardware trigger may come long after the arming; single frames and the
// transfer get this much time in trigger mode.
constexpr int32_t kTriggerTimeoutMs = 6000;
// Poll interval of a paused trigger loop.
constexpr uint32_t kPausedPollMs = 10;
// GetNextFrame's orientation flag: the first sensor line becomes row 0.
constexpr int32_t kUpright = 1;

void postFrameFailure(HWND frameWindow, uint32_t code)
{
    if (frameWindow)
        platform::postMessage(frameWindow, WM_CAMERA_FRAME, 0, static_cast<intptr_t>(code));
}

// Fills the frame-info record that the frame message points to.
void describeFrame(KymlorFrameInfo& info, const imaging::CDibImage& raw, int32_t bits, int32_t rate, uint8_t* buffer)
{
    info.reserved = 0;
    info.width = raw.width();
    info.height = raw.height();
    info.bits = bits;
    info.rate = rate;
    info.buffer = buffer;
}

} // namespace

// ---- Starting and stopping ----

bool CKymlor::RefusedByStop(uint32_t code)
{
    if (stopsPending_.load(std::memory_order_seq_cst) == 0)
        return false;
    RecordError(code);
    return true;
}

int32_t CKymlor::Preview()
{
    return CallBackPreview(nullptr, nullptr, 0, 0);
}

int32_t CKymlor::CallBackPreview(HWND frameWindow, uint8_t* buffer, int32_t size, int32_t rowOrder)
{
    if (RefusedByStop(ERR_NOT_READY))
        return 0;
    std::lock_guard control(controlLock_);
    if (RefusedByStop(ERR_NOT_READY))
        return 0;
    const int32_t state = captureState_.load();
    if (state == kStateCapture || state == kStateTrigger) {
        // Refused before anything changes: the running mode keeps its
        // destination, its window and its transfer.
        RecordError(ERR_NOT_READY);
        RecordError(ERR_CAPTURE);
        return 0;
    }
    SetDelivery({frameWindow, buffer, size, rowOrder});
    if (!ShowPreviewWindow())
        return 0;
    if (StartPreview())
        return 1;
    Close();
    RecordError(ERR_CAPTURE);
    return 0;
}

int32_t CKymlor::StartPreview()
{
    if (!HasCore() || RefusedByStop(ERR_NOT_READY))
        return 0;
    std::lock_guard control(controlLock_);
    if (RefusedByStop(ERR_NOT_READY))
        return 0;
    const int32_t state = captureState_.load();
    if (state == kStatePreview)
        return 1;
    if (state != kStateIdle) {
        RecordError(ERR_NOT_READY);
        return 0;
    }
    bool started = false;
    {
        // Prepared and started under the frame lock, so that a window change
        // never lands between the preparation and the state that refuses it.
        std::lock_guard frame(frameLock_);
        if (!PrepareCapture())
            return 0;
        std::lock_guard camera(cameraLock_);
        started = core_->StartCapture(CKymlorV3U2Base::kModeContinuous) != 0;
        if (started)
            captureState_.store(kStatePreview);
    }
    if (!started) {
        StopPreview();
        RecordError(ERR_DEVICE_IO);
        return 0;
    }
    if (!StartWorker()) {
        StopPreview();
        RecordError(ERR_THREAD);
        return 0;
    }
    return 1;
}

int32_t CKymlor::StopPreview()
{
    if (!HasCore())
        return 0;
    // Counted before the interrupt: a snapshot that starts its wait after
    // the interrupt sees the count instead (SnapShot looks again after
    // opening the frame event).
    StopInProgress stopping(*this);
    // A snapshot waiting for its frame holds the control lock: its wait ends
    // now instead of at its time-out.
    core_->InterruptWait();
    std::lock_guard control(controlLock_);
    StopWorker();
    StopRecording();
    return 1;
}

int32_t CKymlor::Capture()
{
    if (!HasCore() || RefusedByStop(ERR_NOT_READY))
        return 0;
    std::lock_guard control(controlLock_);
    if (RefusedByStop(ERR_NOT_READY))
        return 0;
    switch (captureState_.load()) {
    case kStateIdle: {
        std::lock_guard frame(frameLock_);
        if (!PrepareCapture())
            return 0;
        captureState_.store(kStateCapture);
        return 1;
    }
    case kStateCapture:
        return 1;
    default:
        RecordError(ERR_NOT_READY);
        return 0;
    }
}

int32_t CKymlor::Trigger(HWND frameWindow, uint8_t* buffer, int32_t size, int32_t rowOrder)
{
    if (!HasCore() || RefusedByStop(ERR_NOT_READY))
        return 0;
    std::lock_guard control(controlLock_);
    if (RefusedByStop(ERR_NOT_READY))
        return 0;
    const int32_t state = captureState_.load();
    if (state == kStatePreview || state == kStateCapture) {
        RecordError(ERR_NOT_READY);
        return 0;
    }
    if (state == kStateTrigger) {
        if (workerThread_.running() && workerRun_.load() != 0) {
            // One worker per instance: the running loop takes the new
            // destination with its next frame.
            SetDelivery({frameWindow, buffer, size, rowOrder});
            return ShowPreviewWindow() ? 1 : 0;
        }
        // The loop ended on a refused start: collect its thread, then begin
        // afresh.
        StopWorker();
        StopRecording();
    }
    SetDelivery({frameWindow, buffer, size, rowOrder});
    if (!ShowPreviewWindow())
        return 0;
    {
        std::unique_lock frame(frameLock_);
        if (!PrepareCapture()) {
            frame.unlock();
            Close();
            return 0;
        }
        captureState_.store(kStateTrigger);
        snapshotTimeoutMs_ = kTriggerTimeoutMs;
        std::lock_guard camera(cameraLock_);
        core_->SetTransferTimeout(kTriggerTimeoutMs);
        core_->SetTriggerMode(1, 0);
    }
    if (!StartWorker()) {
        Close();
        RecordError(ERR_THREAD);
        return 0;
    }
    return 1;
}

// ---- Single frames and the latest image ----

int32_t CKymlor::SnapShot(uint8_t* buffer, int32_t size, int32_t rowOrder)
{
    // A snapshot that a stop overtakes ends as an interrupted one does.
    if (!HasCore() || RefusedByStop(ERR_CAPTURE))
        return 0;
    std::lock_guard control(controlLock_);
    if (RefusedByStop(ERR_CAPTURE))
        return 0;
    const int32_t state = captureState_.load();
    if (state == kStatePreview || state == kStateTrigger) {
        RecordError(ERR_NOT_READY);
        return 0;
    }
    if (state == kStateIdle && !PrepareCapture())
        return 0;
    // Capture mode keeps the camera prepared between snapshots.
    const bool stopAfter = state != kStateCapture;
    auto stop = [&] {
        std::lock_guard camera(cameraLock_);
        core_->StopCapture();
    };
    auto fail = [&](uint32_t code) {
        if (stopAfter)
            stop();
        RecordError(code);
        return 0;
    };

    std::lock_guard frame(frameLock_);
    bool started = false;
    {
        std::lock_guard camera(cameraLock_);
        started = core_->StartCapture(CKymlorV3U2Base::kModeSingle) != 0;
    }
    // The stop's interrupt may have come before StartCapture opened the
    // frame event; its count is visible by now.
    if (started && stopsPending_.load(std::memory_order_seq_cst) != 0)
        return fail(ERR_CAPTURE);
    // The wait touches only the frame event and the ring: no camera lock.
    if (!started ||
        core_->WaitFrame(static_cast<uint32_t>(std::max(snapshotTimeoutMs_, 0))) != CKymlorV3U2Base::kWaitNewFrame)
        return fail(ERR_CAPTURE);
    const int32_t code = preparedColorMode_;
    if (!ProcessNextFrame(code))
        return fail(ERR_CAPTURE);
    if (buffer && size != 0 && !DeliverToCaller(code, buffer, size, rowOrder, frameWindow_))
        return fail(ERR_BUFFER);
    if (stopAfter)
        stop();
    imageAvailable_.store(1);
    return 1;
}

int32_t CKymlor::GetImage(uint8_t* buffer, int32_t size, int32_t rowOrder)
{
    if (!HasCore())
        return 0;
    std::lock_guard frame(frameLock_);
    // The buffers hold the frames of the mode they were prepared for.
    const imaging::CDibImage* image = OutputImage(preparedColorMode_);
    if (!image) {
        RecordError(ERR_NOT_READY);
        return 0;
    }
    if (image->empty() || !buffer) {
        RecordError(ERR_BUFFER);
        return 0;
    }
    if (!CopyToCaller(*image, buffer, size, rowOrder, frameWindow_)) {
        RecordError(ERR_BUFFER);
        return 0;
    }
    return 1;
}

// ---- Wait time ----

int32_t CKymlor::SetWaitTime(int32_t ms)
{
    if (ms < 0)
        return 0;
    std::lock_guard lock(settingsLock_);
    stream_.waitTime = ms;
    return 1;
}

int32_t CKymlor::GetWaitTime()
{
    std::lock_guard lock(settingsLock_);
    return stream_.waitTime;
}

int32_t CKymlor::WaitTimeMs() const
{
    std::lock_guard lock(settingsLock_);
    return std::max(stream_.waitTime, 0);
}

// ---- Helpers of the capture paths ----

void CKymlor::SetDelivery(const Delivery& delivery)
{
    std::lock_guard frame(frameLock_);
    frameWindow_ = delivery.window;
    callerBuffer_ = delivery.buffer;
    callerBufferSize_ = delivery.size;
    rowOrder_ = delivery.rowOrder;
}

CKymlor::Delivery CKymlor::CurrentDelivery() const
{
    return {frameWindow_, callerBuffer_, callerBufferSize_, rowOrder_};
}

bool CKymlor::ShowPreviewWindow()
{
    if (!preview_.requested())
        return true;
    if (preview_.create(this, geometry_.eh, geometry_.ev))
        return true;
    RecordError(ERR_WINDOW);
    return false;
}

bool CKymlor::StartWorker()
{
    // A worker whose loop ended by itself is collected before a new one.
    workerThread_.wait(platform::kInfinite);
    rateMeter_.restart(platform::timeMs());
    frameRate10_.store(0);
    workerWake_.reset();
    workerFinished_.reset();
    workerRun_.store(1);
    if (workerThread_.start([this] { WorkerMain(); }))
        return true;
    workerRun_.store(0);
    workerFinished_.set();
    return false;
}

void CKymlor::StopWorker()
{
    workerRun_.store(0);
    workerWake_.set();
    {
        std::lock_guard transfer(transferLock_);
        // StopCapture also releases a WaitFrame the worker is blocked in and
        // aborts a transfer in progress. It reaches the sensor driver, so it
        // runs under the camera lock; the worker is awaited without it.
        if (captureState_.exchange(kStateIdle) != kStateIdle) {
            std::lock_guard camera(cameraLock_);
            core_->StopCapture();
        }
    }
    if (workerThread_.isCurrent())
        return;
    workerFinished_.wait(platform::kInfinite);
    workerThread_.wait(platform::kInfinite);
}

void CKymlor::WorkerPause(uint32_t ms)
{
    if (ms)
        workerWake_.wait(ms);
}

imaging::CDibImage* CKymlor::RawBuffer(int32_t code)
{
    switch (code) {
    case imaging::kColorMono8:
    case imaging::kColorRgb24:
    case imaging::kColorRgb32:
        return &mono8_;
    case imaging::kColorMono16:
    case imaging::kColorRgb48:
    case imaging::kColorRgb64:
        return &mono16_;
    default:
        return nullptr;
    }
}

imaging::CDibImage* CKymlor::OutputBuffer(int32_t code)
{
    switch (code) {
    case imaging::kColorMono8:
        return &mono8_;
    case imaging::kColorMono16:
        return &mono16_;
    case imaging::kColorRgb24:
        return &rgb24_;
    case imaging::kColorRgb32:
        return &rgb32_;
    case imaging::kColorRgb48:
        return &rgb48_;
    case imaging::kColorRgb64:
        return &rgb64_;
    default:
        return nullptr;
    }
}

imaging::CDibImage* CKymlor::RawImage(int32_t code)
{
    SettleHeldFrame();
    return RawBuffer(code);
}

imaging::CDibImage* CKymlor::OutputImage(int32_t code)
{
    SettleHeldFrame();
    return OutputBuffer(code);
}

void CKymlor::PaintNewestFrame(int32_t code)
{
    // Without a window a held frame stays where it is.
    if (!preview_.exists())
        return;
    imaging::RowsView rows;
    if (HeldFrameRows(code, rows)) {
        // Painted from the ring, turned upright in that one copy; the frame
        // stays held for the caller's copy.
        preview_.paintRows(imaging::BitsOfColorMode(code), rows, mono8_);
        return;
    }
    const imaging::CDibImage* out = OutputImage(code);
    if (out)
        preview_.paintFrame(imaging::BitsOfColorMode(code), *out, mono8_, rgb24_);
}

bool CKymlor::CopyToCaller(const imaging::CDibImage& image, uint8_t* buffer, int32_t size, int32_t rowOrder,
                           HWND frameWindow)
{
    if (delivery::CopyToCaller(image, buffer, size, rowOrder != 0))
        return true;
    RecordError(ERR_BUFFER);
    postFrameFailure(frameWindow, ERR_BUFFER);
    return false;
}

bool CKymlor::ProcessNextFrame(int32_t code)
{
    // The new frame takes the place of one still held in the ring.
    heldFrame_.reset();
    imaging::CDibImage* raw = RawBuffer(code);
    imaging::CDibImage* out = OutputBuffer(code);
    if (!raw || !out || raw->empty() || out->empty())
        return false;

    imaging::PipelineParams params;
    FillPipelineParams(params);
    params.colorMode = code;
    params.raw = raw;
    params.result = out;
    params.grayScratch = &rgb24_;
    params.sharpenSource = &sharpenSource_;
    params.masks.dark8 = &masks_.dark8;
    params.masks.white8 = &masks_.white8;
    params.masks.dark16 = &masks_.dark16;
    params.masks.white16 = &masks_.white16;
    params.masks.hot8 = &defectMaps_.hot8;
    params.masks.dead8 = &defectMaps_.dead8;
    params.masks.hot16 = &defectMaps_.hot16;
    params.masks.dead16 = &defectMaps_.dead16;
    params.maskLock = &maskLock_;
    if (params.configFilter) {
        // The config list may be reloaded by another thread; the pipeline
        // gets a copy taken under the mask lock.
        std::lock_guard mask(maskLock_);
        defectScratch_.resize(configList_.size());
        std::transform(configList_.begin(), configList_.end(), defectScratch_.begin(),
                       [](const settings::DefectPoint& p) { return imaging::DefectPoint{p.x, p.y}; });
    } else {
        defectScratch_.clear();
    }
    params.defects = defectScratch_.data();
    params.defectCount = defectScratch_.size();

    camera::CopyPlan plan;
    camera::FramePin frame;
    {
        // The copy plan reads the sensor driver's orientation.
        std::lock_guard camera(cameraLock_);
        frame = core_->PinNextFrame(kUpright, &plan);
    }
    if (frame.empty())
        return false;
    const uint32_t bytesPerSample = raw->bitCount() / 8u;
    const bool fits = frame.layout().width == static_cast<uint32_t>(raw->width()) &&
                      frame.rows() == static_cast<uint32_t>(raw->height()) &&
                      frame.layout().bytesPerSample == bytesPerSample &&
                      frame.rowBytes() == static_cast<uint32_t>(raw->stride());
    if (fits && imaging::CImagePipeline::leavesFrameAsItIs(params)) {
        // Nothing to compute: the frame stays where the camera put it until
        // it is delivered or something reads the buffers.
        heldFrame_ = std::move(frame);
        heldPlan_ = plan;
        heldCode_ = code;
        return true;
    }
    // The frame, upright and tightly packed, then spread to the stride.
    if (raw->sizeBytes() < frame.layout().frameSize)
        return false;
    camera::copyFrameRows(raw->pixels(), frame.data(), frame.rows(), frame.rowBytes(), frame.layout().bytesPerSample,
                          plan);
    frame.reset();
    imaging::RepackRaw(*raw);

    params.onAutoIris = [this](int32_t mode, const imaging::AutoIrisReading& reading) {
        ApplyAutoIris(mode, reading);
    };
    imaging::FrameReport report;
    if (!pipeline_.processFrame(params, &report))
        return false;
    StorePipelineResults(params, report);
    return true;
}

void CKymlor::SettleHeldFrame()
{
    if (heldFrame_.empty())
        return;
    imaging::CDibImage* raw = RawBuffer(heldCode_);
    const camera::FramePin& frame = heldFrame_;
    if (raw && !raw->empty() && frame.layout().width == static_cast<uint32_t>(raw->width()) &&
        frame.rows() == static_cast<uint32_t>(raw->height()) &&
        frame.rowBytes() == static_cast<uint32_t>(raw->stride()) &&
        frame.layout().bytesPerSample == raw->bitCount() / 8u)
        camera::copyFrameRows(raw->pixels(), frame.data(), frame.rows(), frame.rowBytes(),
                              frame.layout().bytesPerSample, heldPlan_);
    heldFrame_.reset();
}

bool CKymlor::HeldFrameRows(int32_t code, imaging::RowsView& rows) const
{
    if (heldFrame_.empty() || heldCode_ != code || heldPlan_.mirror)
        return false;
    const camera::FramePin& frame = heldFrame_;
    const auto rowBytes = static_cast<int32_t>(frame.rowBytes());
    const auto height = static_cast<int32_t>(frame.rows());
    switch (heldPlan_.order) {
    case camera::RowOrder::AsStored:
        rows.top = frame.data();
        rows.step = rowBytes;
        break;
    case camera::RowOrder::Reversed:
        rows.top = frame.data() + static_cast<ptrdiff_t>(height - 1) * rowBytes;
        rows.step = -rowBytes;
        break;
    default:
        return false;
    }
    rows.width = static_cast<int32_t>(frame.layout().width);
    rows.height = height;
    rows.bitCount = static_cast<uint16_t>(frame.layout().bytesPerSample * 8);
    return !rows.empty();
}

bool CKymlor::DeliverToCaller(int32_t code, uint8_t* buffer, int32_t size, int32_t rowOrder, HWND frameWindow)
{
    const imaging::CDibImage* out = OutputBuffer(code);
    if (heldFrame_.empty() || heldCode_ != code || !out) {
        SettleHeldFrame();
        return out && CopyToCaller(*out, buffer, size, rowOrder, frameWindow);
    }
    // The one copy of the frame: from the ring into the caller's rows, turned
    // upright and into the caller's row order in the same pass. The frame
    // fills the buffer's rows exactly (no padding), as when it was held.
    if (out->empty() || !buffer || size < delivery::CallerBytes(*out)) {
        RecordError(ERR_BUFFER);
        postFrameFailure(frameWindow, ERR_BUFFER);
        return false;
    }
    const camera::FramePin& frame = heldFrame_;
    camera::copyFrameRows(buffer, frame.data(), frame.rows(), frame.rowBytes(), frame.layout().bytesPerSample,
                          heldPlan_, rowOrder == 0);
    return true;
}

// ---- The worker thread ----

void CKymlor::WorkerMain()
{
    if (captureState_.load() == kStateTrigger)
        TriggerLoop();
    else
        PreviewLoop();
    workerFinished_.set();
}

void CKymlor::PreviewLoop()
{
    while (workerRun_.load() != 0) {
        WorkerPause(static_cast<uint32_t>(WaitTimeMs()));
        if (workerRun_.load() != 1)
            continue;
        const int32_t waited = core_->WaitFrame(kPreviewFrameWaitMs);
        if (waited == CKymlorV3U2Base::kWaitStopped) {
            workerRun_.store(0);
            HWND frameWindow = nullptr;
            {
                std::lock_guard frame(frameLock_);
                frameWindow = frameWindow_;
            }
            // Recorded before the message goes out, so that its receiver
            // finds the code in the history.
            RecordError(ERR_TRANSFER_STOPPED);
            postFrameFailure(frameWindow, ERR_TRANSFER_STOPPED);
            break;
        }
        if (waited != CKymlorV3U2Base::kWaitNewFrame)
            continue;

        DeliverNewestFrame(true);
    }
}

void CKymlor::DeliverNewestFrame(bool preview)
{
    std::lock_guard frame(frameLock_);
    const int32_t code = preparedColorMode_;
    if (!ProcessNextFrame(code))
        return;
    const imaging::CDibImage& raw = *RawBuffer(code);
    const int32_t bits = imaging::BitsOfColorMode(code);
    const Delivery delivery = CurrentDelivery();
    KymlorFrameInfo& info = frameInfos_.next();
    describeFrame(info, raw, bits, preview ? rateMeter_.frame(platform::timeMs()) : 0, delivery.buffer);
    if (preview) {
        frameRate10_.store(info.rate);
        recorderNewFrame_.store(true);
    }
    imageAvailable_.store(1);
    // Preview paints before the copy to the caller; a triggered frame goes
    // to the application first and is painted after.
    if (preview)
        PaintNewestFrame(code);
    if (delivery.buffer && delivery.size != 0 &&
        !DeliverToCaller(code, delivery.buffer, delivery.size, delivery.rowOrder, delivery.window))
        return;
    // Posted under the frame lock: when a call that gives the loop a new
    // window and buffer returns, every message about the old buffer is
    // already queued, so the application knows which frame the old buffer
    // holds. A paused preview posts nothing.
    if (delivery.window && (!preview || workerRun_.load() == 1))
        platform::postMessage(delivery.window, WM_CAMERA_FRAME, reinterpret_cast<uintptr_t>(&info), 0);
    if (!preview)
        PaintNewestFrame(code);
}

void CKymlor::TriggerLoop()
{
    int32_t exposure = 0;
    {
        std::lock_guard camera(cameraLock_);
        exposure = core_->GetExposureTime();
    }
    WorkerPause(static_cast<uint32_t>(std::max(exposure, 0) / 10 + 100));
    {
        std::lock_guard camera(cameraLock_);
        core_->SyncFrameCounter();
    }
    // True while a triggered read started here still waits for its trigger:
    // it is waited on again rather than restarted.
    bool armed = false;
    while (workerRun_.load() != 0) {
        if (workerRun_.load() != 1) {
            WorkerPause(kPausedPollMs);
            continue;
        }
        if (!armed || !core_->IsCapturing()) {
            // A read that took its frame ends by itself. Starting over while
            // it is on its way out would stop the camera and count its frame
            // counter afresh, losing a trigger fired in the meantime.
            while (core_->IsCapturing() && workerRun_.load() == 1)
                WorkerPause(1);
            std::lock_guard transfer(transferLock_);
            if (workerRun_.load() != 1)
                continue;
            // Arming reads the flips and the window that the setters change
            // under the camera lock.
            std::lock_guard camera(cameraLock_);
            if (!core_->StartCapture(CKymlorV3U2Base::kModeTriggered))
                break;
            armed = true;
        }
        const int32_t waited = core_->WaitFrame(kTriggerFrameWaitMs);
        if (workerRun_.load() == 0)
            break;
        if (waited != CKymlorV3U2Base::kWaitNewFrame)
            continue;
        armed = false;

        DeliverNewestFrame(false);
    }
}

