// Where the preview window goes and which part of the sensor is captured.
//
// The image buffers are sized only by the capture preparation, so the
// capture window may not change while preview or trigger streams frames into
// them, nor in capture state, whose snapshots use the prepared buffers: such
// a change is refused with ERR_NOT_READY. The check and the change happen
// under the frame lock, which the capture starts hold while they prepare, so
// a start cannot slip in between.
#include "instance/Kymlor.h"

#include <mutex>

int32_t CKymlor::SetPreviewWindow(HWND parent, int32_t x, int32_t y, int32_t width, int32_t height)
{
    if (!HasCore())
        return 0;
    preview_.setPlacement(parent, x, y, width, height);
    return 1;
}

int32_t CKymlor::SetCaptureWindowEx(int32_t TH, int32_t EHS, int32_t EH, int32_t TV, int32_t EVS, int32_t EV)
{
    if (!HasCore())
        return 0;
    std::lock_guard frame(frameLock_);
    std::lock_guard camera(cameraLock_);
    if (captureState_.load() != kStateIdle) {
        RecordError(ERR_NOT_READY);
        return 0;
    }
    if ((!core_->CanWindowH() && EH != Frame().width) || (!core_->CanWindowV() && EV != Frame().height)) {
        RecordError(ERR_INVALID_PARAM);
        return 0;
    }
    int32_t subSample = 0;
    settings::CaptureWindow previous;
    settings::CaptureWindow asked;
    {
        std::lock_guard lock(settingsLock_);
        previous = geometry_;
        geometry_.th = TH;
        geometry_.ehs = EHS;
        geometry_.eh = EH;
        geometry_.tv = TV;
        geometry_.evs = EVS;
        geometry_.ev = EV;
        asked = geometry_;
        subSample = stream_.subSample;
    }
    // An invalid window stays stored: the capture preparation refuses it.
    if (!GeometryValid()) {
        RecordError(ERR_GEOMETRY);
        return 0;
    }
    // A window the camera would read otherwise (an empty one, or a start or
    // size off the model's steps) is refused now rather than by every
    // capture after it; the camera keeps the window it had.
    if (!WindowUsable(asked) || !CameraTakesWindow(asked, subSample)) {
        CameraTakesWindow(previous, subSample);
        {
            std::lock_guard lock(settingsLock_);
            geometry_ = previous;
        }
        RecordError(ERR_INVALID_PARAM);
        return 0;
    }
    return 1;
}

int32_t CKymlor::GetCaptureWindowEx(int32_t* TH, int32_t* EHS, int32_t* EH, int32_t* TV, int32_t* EVS, int32_t* EV)
{
    settings::CaptureWindow g;
    {
        std::lock_guard lock(settingsLock_);
        g = geometry_;
    }
    if (TH)
        *TH = g.th;
    if (EHS)
        *EHS = g.ehs;
    if (EH)
        *EH = g.eh;
    if (TV)
        *TV = g.tv;
    if (EVS)
        *EVS = g.evs;
    if (EV)
        *EV = g.ev;
    return 1;
}

int32_t CKymlor::SetCaptureWindow(int32_t width, int32_t height)
{
    if (!HasCore())
        return 0;
    std::lock_guard frame(frameLock_);
    std::lock_guard camera(cameraLock_);
    if (captureState_.load() != kStateIdle) {
        RecordError(ERR_NOT_READY);
        return 0;
    }
    settings::CaptureWindow found;
    if (!settings::findCaptureWindowBySize(width, height, found)) {
        RecordError(ERR_WINDOW);
        return 0;
    }
    {
        std::lock_guard lock(settingsLock_);
        geometry_ = found;
    }
    int32_t subSample = 0;
    settings::CaptureWindow listed;
    {
        std::lock_guard lock(settingsLock_);
        listed = geometry_;
        subSample = stream_.subSample;
    }
    if (!GeometryValid() || !WindowUsable(listed) || !CameraTakesWindow(listed, subSample)) {
        RecordError(ERR_GEOMETRY);
        std::lock_guard lock(settingsLock_);
        const int32_t buf = geometry_.buf;
        geometry_ = DefaultWindow();
        geometry_.buf = buf;
    }
    settings::CaptureWindow applied;
    {
        std::lock_guard lock(settingsLock_);
        applied = geometry_;
    }
    core_->SetCaptureWindow(applied.ehs, applied.evs, applied.eh, applied.ev, subSample);
    return 1;
}

// A stored window that fails the frame bounds is never handed out as a size
// (an application sizes its buffer from it); the capture refuses it anyway.
int32_t CKymlor::Width()
{
    std::lock_guard lock(settingsLock_);
    return WindowInFrame(geometry_) ? geometry_.eh : 0;
}

int32_t CKymlor::Height()
{
    std::lock_guard lock(settingsLock_);
    return WindowInFrame(geometry_) ? geometry_.ev : 0;
}
