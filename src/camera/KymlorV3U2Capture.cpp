// The capture engine: the capture thread and its three loops, the frame ring
// hand-over to readers, single frames, and the preparation of the frame
// buffers and of the FPGA's frame geometry.
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>

#include "camera/KymlorV3U2Base.h"
#include "camera/ProductTable.h"

using namespace camera;

namespace {

// Frame pipe passed to ResetPipe by StopStream, by RestartAfterFailure on flagged products, and on
// every retry of the no-FPGA loop.
constexpr uint8_t kEndpointFrames = 0x81;
constexpr int32_t kHeaderGiveUp = 5;      // consecutive failures that end RunCapture
constexpr int32_t kCommandGiveUp = 10;    // ... RunCaptureByCommand
constexpr int32_t kDirectRetries = 10;    // failures tolerated by the direct and single-frame reads
// Used as a time limit twice: the no-FPGA loop measures it from the last good frame, and
// CaptureOneFrame measures it from its own start.
constexpr uint32_t kDirectGiveUpMs = 10000;
// CaptureOneFrame uses this as its data timeout in place of transferTimeout_, so
// SetTransferTimeout does not affect it.
constexpr uint32_t kSingleFrameDataWaitMs = 3000;

using SteadyClock = std::chrono::steady_clock;

// Measures elapsed time on the monotonic clock as fractional seconds, so 250 ms gives 0.25.
double secondsSince(SteadyClock::time_point start)
{
    return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

} // namespace

// --- starting and stopping ---------------------------------------------------

void CKymlorV3U2Base::OpenFrameEvent()
{
    // Resets the event only when it is closed, so an already open event keeps a frame signal that
    // is still pending; the release store pairs with the acquire loads in WaitFrame.
    if (!frameEventOpen_.load(std::memory_order_acquire)) {
        frameEvent_.reset();
        frameEventOpen_.store(true, std::memory_order_release);
    }
}

// Returns 0 only when there is no controller. A real mode change stops capture and reopens the
// frame event. A change into triggered mode also drops unread ring frames and seeds
// lastFrameNumber_ from the counter, so the triggered loop waits for the next trigger instead of a
// stale frame.
int32_t CKymlorV3U2Base::SetCaptureMode(int32_t mode)
{
    if (!controller_)
        return 0;
    if (mode != captureMode_.load()) {
        StopCapture();
        OpenFrameEvent();
        if (mode == kModeTriggered) {
            ring_.discardUnread();
            SyncFrameCounter();
        }
    }
    // StopCapture has just reset the mode to continuous, so the requested mode has to be stored
    // after it.
    captureMode_.store(mode);
    return 1;
}

bool CKymlorV3U2Base::StartCaptureThread()
{
    // threadEnd_ is cleared before the thread exists, so WaitThreadEnd cannot see the end of the
    // previous run.
    threadEnd_.reset();
    // A give-up of the previous run must not answer the first WaitFrame of
    // this one (the loop clears the flag too, but only once it runs).
    errorFlag_.store(false, std::memory_order_release);
    frameRate_.reset();
    // running_ is set before the thread starts so the loop's first check sees true; a failed start
    // clears it again.
    running_.store(true, std::memory_order_release);
    if (!captureThread_.start([this] { CaptureThreadBody(); }, platform::ThreadPriority::TimeCritical)) {
        running_.store(false, std::memory_order_release);
        return false;
    }
    return true;
}

// StopCapture leaves the frame event closed, so it is reopened before the mode is set.
// SetCaptureMode may stop and reopen once more, because StopCapture reset the mode to continuous.
// The result is 0 without a controller or when the thread fails to start, and 1 otherwise.
int32_t CKymlorV3U2Base::StartCapture(int32_t mode)
{
    if (IsCapturing())
        StopCapture();
    OpenFrameEvent();
    const int32_t result = SetCaptureMode(mode);
    if (!result)
        return result;
    // On cameras without FPGA, PrepareFrameBuffers never clears reconfigure_, so there the buffers
    // are rebuilt on every start.
    if (reconfigure_.load())
        PrepareFrameBuffers();
    // A thread that has finished its loop may still be on its way out.
    captureThread_.wait(platform::kInfinite);
    if (!StartCaptureThread())
        return 0;
    // The sensor monitor starts only after the thread is up, and StopCapture stops it before
    // anything else.
    if (sensor_)
        sensor_->StartMonitor();
    return 1;
}

// Clears running_, then waits for the thread unless the caller is the capture thread itself, where
// waiting on its own end would never return.
void CKymlorV3U2Base::JoinCaptureThread()
{
    running_.store(false, std::memory_order_release);
    if (captureThread_.isCurrent())
        return;
    // A read in progress (a camera that stopped sending in the middle of a
    // frame, a trigger that never came) is aborted rather than waited out.
    if (controller_ && captureThread_.running())
        controller_->RequestAbort();
    captureThread_.wait(platform::kInfinite);
    // The abort is cleared after the join, so the reads of the next run are not cancelled at once.
    if (controller_)
        controller_->ClearAbort();
}

int32_t CKymlorV3U2Base::StopCapture()
{
    if (sensor_)
        sensor_->StopMonitor();
    // The loop notices the cleared flag between frames, and a transfer it is
    // in is aborted, so the wait ends promptly.
    JoinCaptureThread();
    clock_.sleepMs(1);
    threadEnd_.reset();
    // The exchange lets only one caller close the event. Setting the event wakes every WaitFrame;
    // each one then sees the event closed and answers with no frame.
    if (frameEventOpen_.exchange(false, std::memory_order_acq_rel))
        frameEvent_.set();
    StopStream();
    clock_.sleepMs(5);
    // SetCaptureMode compares against this value, so after a stop any mode other than continuous
    // counts as a change.
    captureMode_.store(kModeContinuous);
    return 1;
}

// threadEnd_ is set by EndLoop, by a failed BeginLoop and by CaptureOneFrame, and it is reset by
// StartCaptureThread and StopCapture.
bool CKymlorV3U2Base::WaitThreadEnd(uint32_t ms)
{
    return threadEnd_.wait(ms);
}

// Returns 0 without a controller. Cameras without FPGA only reset the parent port. FPGA cameras
// reset the pipe from firmware 0x1100 on, pulse the sensor reset on all products except 30C0,
// write 2 to register 0x68, and wait 100 ms on the 3150. Every path ends with RestartStream.
int32_t CKymlorV3U2Base::StopStream()
{
    if (!controller_)
        return 0;
    if (NoFpga()) {
        controller_->ResetParentPort();
    } else {
        if (FirmwareVersion() >= 0x1100)
            controller_->ResetPipe(kEndpointFrames);
        if (productId_ != product::k30C0 && sensor_)
            sensor_->PulseSensorReset();
        controller_->WriteFpgaRegister(0x68, 2);
        if (productId_ == product::k3150)
            clock_.sleepMs(100);
    }
    controller_->RestartStream();
    return 1;
}

// --- the capture thread ------------------------------------------------------

void CKymlorV3U2Base::CaptureThreadBody()
{
    // Calls on the capture thread do not go through the virtual table: the
    // object may be on its way out while the thread finishes.
    if (NoFpga())
        CKymlorV3U2Base::RunCaptureNoFpga();
    else
        CKymlorV3U2Base::RunCapture();
}

// Returns false and marks the run as ended when there is no controller or work buffer. Otherwise
// it points the descriptor at the work buffer. Only cameras without FPGA get a fixed expected
// length here. The error flag is cleared before the first read.
bool CKymlorV3U2Base::BeginLoop(FrameDescriptor& descriptor)
{
    if (!controller_ || !workBuffer_) {
        // Nothing to read into: end at once so that StopCapture never waits
        // for a loop that did not run.
        running_.store(false, std::memory_order_release);
        threadEnd_.set();
        return false;
    }
    // Fields that are not set below start at zero. In single and header-only modes the by-command
    // loop never sets frameNumber, so it stays 0.
    std::memset(&descriptor, 0, sizeof descriptor);
    descriptor.buffer = workBuffer_.get();
    descriptor.capacity = workCapacity_;
    if (NoFpga())
        descriptor.expectedLength = frameSize_;
    errorFlag_.store(false, std::memory_order_release);
    return true;
}

// The handle is closed and threadEnd_ is set before running_ is cleared. After a give-up the frame
// event is set, so a waiting WaitFrame returns kWaitStopped instead of timing out.
void CKymlorV3U2Base::EndLoop()
{
    controller_->CloseStreamHandle();
    threadEnd_.set();
    if (errorFlag_.load(std::memory_order_acquire))
        frameEvent_.set();
    running_.store(false, std::memory_order_release);
}

// Returns true only on the ticks where the rate counter reports a new fps value;
// RunCaptureByCommand uses that return to close its byte window.
bool CKymlorV3U2Base::StoreFrame(FrameDescriptor& descriptor)
{
    errorFlag_.store(false, std::memory_order_release);
    float fps = 0.0f;
    const bool reported = frameRate_.tick(clock_.nowMs(), &fps);
    if (reported)
        framesPerSecond_.store(fps, std::memory_order_relaxed);
    // The filled work buffer becomes the ring slot and the slot's old buffer
    // the next work buffer: the ring holds what a copy would leave there,
    // without the copy.
    if (ring_.exchange(workBuffer_) >= 0)
        descriptor.buffer = workBuffer_.get();
    frameEvent_.set();
    return reported;
}

// Reopens the stream handle that EndAfterFailedRead closed. The by-command path also restarts the
// stream that EndAfterFailedRead stopped.
void CKymlorV3U2Base::RestartAfterFailure(bool byCommand)
{
    if (hasFlag(productId_, kResetPipeOnRestart))
        controller_->ResetPipe(kEndpointFrames);
    if (sensor_)
        sensor_->PulseSensorReset();
    if (byCommand)
        controller_->RestartStream();
    controller_->OpenStreamHandle();
}

// Returns true when the loop must end. With giveUp 5, the first four consecutive failures each
// restart the stream and the fifth ends the run. The callers reset failures to 0 after a good
// frame, so only consecutive failures count. A fatal failure ends the run at the first failure.
bool CKymlorV3U2Base::EndAfterFailedRead(int32_t& failures, int32_t giveUp, bool fatal, bool byCommand)
{
    controller_->CloseStreamHandle();
    if (byCommand)
        CKymlorV3U2Base::StopStream();
    ++failures;
    if (fatal || failures >= giveUp) {
        errorFlag_.store(true, std::memory_order_release);
        frameEvent_.set();
        return true;
    }
    RestartAfterFailure(byCommand);
    return false;
}

// In triggered mode lastFrameNumber_ is left alone, because WaitForFrameCounter maintains it
// there. Header-only mode ends the loop here, after the frame number is known and before any frame
// data is read.
bool CKymlorV3U2Base::KeepFrameNumber(int32_t mode, uint32_t frameNumber)
{
    if (mode != kModeTriggered)
        lastFrameNumber_.store(frameNumber);
    return mode == kModeHeaderOnly;
}

// The cheap flag check comes first. try_to_lock keeps the capture thread from ever blocking on
// exposureLock_: when the lock is busy the flag stays set and the next iteration tries again. The
// exchange applies each pending value once.
void CKymlorV3U2Base::ApplyPendingExposure()
{
    if (!pendingExposureFlag_.load(std::memory_order_acquire) || !sensor_)
        return;
    std::unique_lock<platform::CriticalSection> guard(exposureLock_, std::try_to_lock);
    if (!guard.owns_lock())
        return;
    if (pendingExposureFlag_.exchange(false, std::memory_order_acq_rel))
        sensor_->SetExposureTime(static_cast<int32_t>(pendingExposure_.load(std::memory_order_acquire)));
}

// Polls the 8-bit counter about once a millisecond. It returns false while the read fails or the
// counter is unchanged. When the counter changes, for example from 6 to 7, the new value is stored
// and the loop reads one frame.
bool CKymlorV3U2Base::WaitForFrameCounter()
{
    uint8_t counter = 0;
    if (!controller_->ReadFpgaRegister(0x08, &counter) || counter == lastFrameNumber_.load()) {
        clock_.sleepMs(1);
        return false;
    }
    lastFrameNumber_.store(counter);
    return true;
}

int32_t CKymlorV3U2Base::RunCapture()
{
    // Products flagged for command reads use their own loop for the whole run.
    if (hasFlag(productId_, kCommandRead))
        return CKymlorV3U2Base::RunCaptureByCommand();

    FrameDescriptor descriptor;
    if (!BeginLoop(descriptor))
        return 0;
    const int32_t mode = captureMode_.load();
    // On flagged products in triggered mode, any read failure ends the run at once.
    const bool fatalInTrigger = hasFlag(productId_, kTriggerFailureFatal) && mode == kModeTriggered;
    if (controller_->OpenStreamHandle()) {
        int32_t failures = 0;
        auto failed = [&](bool headerRead) {
            // Header failures are also fatal on products flagged for it; data failures are fatal
            // only through fatalInTrigger.
            const bool fatal = fatalInTrigger || (headerRead && hasFlag(productId_, kHeaderFailureFatal));
            return EndAfterFailedRead(failures, kHeaderGiveUp, fatal, false);
        };
        while (running_.load(std::memory_order_acquire)) {
            ApplyPendingExposure();
            if (mode == kModeTriggered && !WaitForFrameCounter())
                continue;
            if (!controller_->ReadFrameHeader(&descriptor)) {
                if (failed(true))
                    break;
                continue;
            }
            if (KeepFrameNumber(mode, descriptor.frameNumber))
                break;
            // Only the data read is timed, so the rate leaves out the header read and the trigger
            // wait.
            const auto start = SteadyClock::now();
            if (!controller_->ReadFrameData(&descriptor, transferTimeout_.load())) {
                if (failed(false))
                    break;
                continue;
            }
            const double seconds = secondsSince(start);
            // A zero duration never reaches the rate calculation.
            if (seconds > 0.0)
                transferRate_.store(transferRateMbit(frameSize_, seconds), std::memory_order_relaxed);
            failures = 0;
            StoreFrame(descriptor);
            // Single and triggered runs end after one stored frame, and the next frame needs
            // another start.
            if (mode == kModeSingle || mode == kModeTriggered)
                break;
        }
    }
    EndLoop();
    return 1;
}

// Reads whole frames directly, with no header and no counter. It gives up after 10 s without a
// good frame, or on the failure that follows 10 retries in a row, that is the 11th consecutive
// failure. Each retry resets the port, the stream and the pipe. Only single mode ends after one
// frame.
int32_t CKymlorV3U2Base::RunCaptureNoFpga()
{
    FrameDescriptor descriptor;
    if (!BeginLoop(descriptor))
        return 0;
    const int32_t mode = captureMode_.load();
    if (controller_->OpenStreamHandle()) {
        controller_->RestartStream();
        uint32_t lastFrame = clock_.nowMs();
        int32_t failures = 0;
        while (running_.load(std::memory_order_acquire)) {
            if (controller_->ReadFrameDirect(&descriptor)) {
                lastFrame = clock_.nowMs();
                failures = 0;
                StoreFrame(descriptor);
                if (mode == kModeSingle)
                    break;
                continue;
            }
            if (clock_.nowMs() - lastFrame >= kDirectGiveUpMs || failures >= kDirectRetries) {
                errorFlag_.store(true, std::memory_order_release);
                // No frame event is set here; EndLoop sets it because errorFlag_ is set.
                break;
            }
            ++failures;
            controller_->ResetParentPort();
            controller_->RestartStream();
            controller_->ResetPipe(kEndpointFrames);
        }
    }
    EndLoop();
    return 1;
}

// In continuous mode, a frame is requested only when the 16-bit counter in registers 0x72 and 0x73
// changes. Triggered mode uses the 8-bit counter instead. A failed read stops and restarts the
// stream, and the run gives up after 10 consecutive failures. The transfer rate covers all bytes
// between two fps reports.
int32_t CKymlorV3U2Base::RunCaptureByCommand()
{
    FrameDescriptor descriptor;
    if (!BeginLoop(descriptor))
        return 0;
    const int32_t mode = captureMode_.load();
    const bool fatalInTrigger = hasFlag(productId_, kTriggerFailureFatal) && mode == kModeTriggered;
    if (controller_->OpenStreamHandle()) {
        int32_t failures = 0;
        uint64_t bytes = 0;
        auto lastReport = SteadyClock::now();
        while (running_.load(std::memory_order_acquire)) {
            ApplyPendingExposure();
            if (mode == kModeTriggered) {
                if (!WaitForFrameCounter())
                    continue;
            } else if (mode == kModeContinuous) {
                uint8_t low = 0;
                uint8_t high = 0;
                if (!controller_->ReadFpgaRegister(0x72, &low) || !controller_->ReadFpgaRegister(0x73, &high)) {
                    clock_.sleepMs(1);
                    continue;
                }
                // Low byte 0x34 and high byte 0x12 give the counter 0x1234.
                const uint32_t counter = static_cast<uint32_t>(low | (high << 8));
                if (counter == lastFrameNumber_.load()) {
                    clock_.sleepMs(1);
                    continue;
                }
                lastFrameNumber_.store(counter);
                descriptor.frameNumber = counter;
            }
            if (KeepFrameNumber(mode, descriptor.frameNumber))
                break;
            // length starts at frameSize_ for every read, and the byte count below adds frameSize_
            // rather than length.
            uint32_t length = frameSize_;
            if (!controller_->ReadFrameByCommand(&descriptor, &length, transferTimeout_.load())) {
                if (EndAfterFailedRead(failures, kCommandGiveUp, fatalInTrigger, true))
                    break;
                continue;
            }
            failures = 0;
            bytes += frameSize_;
            // For example, 30 frames of 2,000,000 bytes between reports 1 s apart pass 60,000,000
            // bytes over 1 s to transferRateMbit; then the window restarts.
            if (StoreFrame(descriptor)) {
                transferRate_.store(transferRateMbit(bytes, secondsSince(lastReport)), std::memory_order_relaxed);
                bytes = 0;
                lastReport = SteadyClock::now();
            }
            if (mode == kModeSingle || mode == kModeTriggered)
                break;
        }
    }
    EndLoop();
    return 1;
}

// --- readers -------------------------------------------------------------------

int32_t CKymlorV3U2Base::WaitFrame(uint32_t ms)
{
    // The error flag is checked before waiting, so a run that already gave up answers at once.
    // After waking, the function checks again whether StopCapture released it and whether the run
    // failed. A set event alone does not mean a frame: the ring must still hold one that has not
    // been read.
    if (errorFlag_.load(std::memory_order_acquire))
        return kWaitStopped;
    if (!frameEventOpen_.load(std::memory_order_acquire))
        return kWaitNoFrame;
    if (!frameEvent_.wait(ms))
        return kWaitNoFrame;
    if (!frameEventOpen_.load(std::memory_order_acquire)) {
        // Released by StopCapture: pass the release on to any other waiter.
        frameEvent_.set();
        return kWaitNoFrame;
    }
    if (errorFlag_.load(std::memory_order_acquire))
        return kWaitStopped;
    return ring_.hasUnread() ? kWaitNewFrame : kWaitNoFrame;
}

// On the 31E0 the rows are always reversed. Otherwise the sensor's orientation code decides, and 1
// is used without a sensor. Codes 2 and 4 mirror, and codes 3 and 4 store rows reversed. For
// example, code 1 with orientation 1 copies rows as stored, code 1 with orientation 0 reverses
// them, and code 3 with orientation 0 copies them as stored.
CopyPlan CKymlorV3U2Base::PlanCopy(int32_t orientation)
{
    CopyPlan plan;
    if (productId_ == product::k31E0) {
        // Rows arrive bottom row first. Cameras without hardware information
        // send one row that is not image data at the end.
        plan.order = (sensor_ && sensor_->HasHardwareInfo(0, 0)) ? RowOrder::Reversed : RowOrder::ReversedSkipLast;
        return plan;
    }
    const int32_t code = sensor_ ? sensor_->Info().orientation : 1;
    plan.mirror = code == 2 || code == 4;
    const bool rowsAsRead = code != 3 && code != 4;
    plan.order = ((orientation != 0) == rowsAsRead) ? RowOrder::AsStored : RowOrder::Reversed;
    return plan;
}

// A null buffer gives 0. A nonzero firstSlot copies the first slot, which CaptureOneFrame fills.
// Otherwise the newest frame is copied, and the call differs from GetNextFrame only in the last
// argument.
int32_t CKymlorV3U2Base::CopyFrame(void* buffer, uint32_t length, int32_t firstSlot, int32_t orientation)
{
    if (!buffer)
        return 0;
    const CopyPlan plan = PlanCopy(orientation);
    auto* destination = static_cast<uint8_t*>(buffer);
    if (firstSlot)
        return ring_.copyFirst(destination, length, plan) ? 1 : 0;
    return ring_.copyNewest(destination, length, plan, false) ? 1 : 0;
}

int32_t CKymlorV3U2Base::GetNextFrame(void* buffer, uint32_t length, int32_t orientation)
{
    if (!buffer)
        return 0;
    return ring_.copyNewest(static_cast<uint8_t*>(buffer), length, PlanCopy(orientation), true) ? 1 : 0;
}

// The plan pointer is optional; the pin gives the newest frame to read in place, with the plan
// describing how to copy it.
camera::FramePin CKymlorV3U2Base::PinNextFrame(int32_t orientation, camera::CopyPlan* plan)
{
    if (plan)
        *plan = PlanCopy(orientation);
    return ring_.pinNewest(true);
}

// A null buffer returns -2 here, while CopyFrame would return 0. Other calls read the slot filled
// by CaptureOneFrame.
int32_t CKymlorV3U2Base::GetSingleFrame(void* buffer, uint32_t length, int32_t orientation)
{
    if (!buffer)
        return -2;
    return CopyFrame(buffer, length, 1, orientation);
}

int32_t CKymlorV3U2Base::SetTransferTimeout(uint32_t ms)
{
    // The loops read the timeout at each data read, so a change reaches a running capture on its
    // next frame.
    transferTimeout_.store(ms);
    return 1;
}

// On a failed read, returns 0 and keeps the old value. Otherwise it seeds the value
// WaitForFrameCounter compares against, so the current counter is not taken as a new frame.
int32_t CKymlorV3U2Base::SyncFrameCounter()
{
    int32_t ok = 0;
    const uint32_t value = ReadFpga(0x08, &ok);
    if (!ok)
        return 0;
    lastFrameNumber_.store(value);
    return 1;
}

// --- single frames without a thread ------------------------------------------

int32_t CKymlorV3U2Base::CaptureOneFrame()
{
    // The stream handle belongs to a running capture thread.
    if (!controller_ || IsCapturing())
        return 2;
    if (reconfigure_.load())
        PrepareFrameBuffers();
    if (!workBuffer_)
        return 2;

    FrameDescriptor descriptor;
    std::memset(&descriptor, 0, sizeof descriptor);
    descriptor.buffer = workBuffer_.get();
    descriptor.capacity = workCapacity_;
    descriptor.expectedLength = frameSize_;
    const bool noFpga = NoFpga();
    if (noFpga)
        controller_->RestartStream();
    errorFlag_.store(false, std::memory_order_release);
    const uint32_t start = clock_.nowMs();

    if (controller_->OpenStreamHandle()) {
        int32_t failures = 0;
        for (;;) {
            const bool ok = noFpga ? controller_->ReadFrameDirect(&descriptor)
                                   : (controller_->ReadFrameHeader(&descriptor) &&
                                      controller_->ReadFrameData(&descriptor, kSingleFrameDataWaitMs));
            if (ok) {
                errorFlag_.store(false, std::memory_order_release);
                // A captured frame goes to the first slot, which CopyFrame with firstSlot set and
                // GetSingleFrame read.
                ring_.storeFirst(workBuffer_.get());
                break;
            }
            if (clock_.nowMs() - start >= kDirectGiveUpMs || failures >= kDirectRetries) {
                errorFlag_.store(true, std::memory_order_release);
                break;
            }
            ++failures;
            if (noFpga)
                controller_->ResetParentPort();
        }
    } else {
        // No stream, no frame: say so instead of leaving the flag clear.
        errorFlag_.store(true, std::memory_order_release);
    }
    controller_->CloseStreamHandle();
    // These mirror EndLoop, so WaitThreadEnd and running_ look the same as after a threaded run.
    threadEnd_.set();
    running_.store(false, std::memory_order_release);
    return 0;
}

// --- buffers and frame geometry ----------------------------------------------

bool CKymlorV3U2Base::WriteFpgaWord(uint8_t lowRegister, uint32_t value)
{
    const bool low = controller_->WriteFpgaRegister(lowRegister, static_cast<uint8_t>(value & 0xFF));
    const bool high = controller_->WriteFpgaRegister(static_cast<uint8_t>(lowRegister + 1),
                                                     static_cast<uint8_t>((value >> 8) & 0xFF));
    return low && high;
}

// Writes the window size to the register pair the product's flags select, then readout offsets for
// the products listed, then a few product-specific steps. The results of the writes are not
// checked, and it always returns true. sensor_ must not be null; PrepareFrameBuffers checks this
// first.
bool CKymlorV3U2Base::ProgramFrameGeometry()
{
    const SensorInfo& info = sensor_->Info();
    const int32_t x = info.x;
    const int32_t y = info.y;
    const int32_t w = info.width;
    const int32_t h = info.height;
    const int32_t m = info.windowMode;
    const int32_t fullW = info.fullWidth;
    const int32_t fullH = info.fullHeight;
    // Vertical flip counts only when the value is exactly 1, but horizontal flip counts for any
    // nonzero value.
    const bool vf = info.verticalFlip == 1;
    const bool hf = info.horizontalFlip != 0;

    if (hasFlag(productId_, kWindowRegs9A)) {
        WriteFpgaWord(0x9C, static_cast<uint32_t>(w));
        WriteFpgaWord(0x9A, static_cast<uint32_t>(h));
    } else if (!hasFlag(productId_, kNoWindowRegs)) {
        WriteFpgaWord(0x44, static_cast<uint32_t>(w));
        WriteFpgaWord(0x40, static_cast<uint32_t>(h));
    }

    int32_t offsetH = -1; // readout offsets for 0x48/0x49 and 0x4C/0x4D; -1: none
    int32_t offsetV = -1;
    switch (productId_) {
    case 0x3020:
        clock_.sleepMs(200);
        break;
    case 0x30B0:
        controller_->WriteFpgaRegister(0x40, 0xC0);
        clock_.sleepMs(1);
        break;
    case 0x30C0:
        controller_->WriteFpgaRegister(0x40, 0x22);
        clock_.sleepMs(1);
        sensor_->PulseSensorReset();
        break;
    case 0x30F0: {
        uint8_t t = 0;
        controller_->ReadFpgaRegister(0x11, &t);
        // The value read from register 0x11 picks between two offset pairs at a threshold of 19;
        // if the read fails, t stays 0.
        offsetH = t < 19 ? 0 : 31;
        offsetV = t < 19 ? 0 : 12;
        break;
    }
    case 0x3100:
        offsetH = 11;
        offsetV = 0;
        break;
    case 0x3130:
    case 0x31E0:
    case 0x32D0:
        offsetH = 20;
        offsetV = 136;
        break;
    case 0x31B0:
    case 0x31B4:
    case 0x32A0:
        offsetH = 11;
        offsetV = 0;
        break;
    case 0x31C0:
        offsetH = m == 1 ? 11 : 12;
        // The offset follows the window's right edge: with fullW 1920, x 100 and w 800 it is 1020.
        offsetV = m == 1 ? 0 : fullW - x - w;
        break;
    case 0x31C4:
        offsetH = m == 1 ? 11 : 12;
        offsetV = 0;
        break;
    case 0x31F0:
        // With y 10, window mode 0 and vertical flip, offsetH is 51; with x 20 in mode 0, offsetV
        // is 84.
        offsetH = y + (m == 0 ? (vf ? 41 : 40) : 14);
        offsetV = x + (m == 0 ? 64 : 32);
        break;
    case 0x3260:
    case 0x3270:
    case 0x3280:
    case 0x3290: {
        const bool wide = sensor_->SupportsWideModes(0) != 0;
        if (m == 1) {
            offsetH = 23;
            offsetV = wide ? (hf ? 52 : 4) : (hf ? 48 : 0);
        } else if (m == 0) {
            offsetH = h == fullH ? 25 : 21;
            offsetV = wide ? (hf ? 104 : 8) : (hf ? 100 : 4);
        } else {
            offsetH = 21;
            offsetV = hf ? 104 : 8;
        }
        break;
    }
    case 0x32B0:
        offsetH = 39;
        offsetV = 79;
        break;
    case 0x32C0:
        offsetH = 10;
        offsetV = 32;
        break;
    case 0x32E0:
        offsetH = m == 0 ? 68 : 36;
        offsetV = 0;
        break;
    case 0x32F0:
        offsetH = m == 0 ? 68 : 36;
        offsetV = 4;
        break;
    case 0x3300:
        if (m != 0) {
            offsetH = vf ? 11 : 15;
            offsetV = 4;
        } else {
            // With a full window, offsetH is 19 without vertical flip and 11 with it; any cropped
            // window gives 11.
            offsetH = (w != fullW || h != fullH) ? 11 : (vf ? 11 : 19);
            offsetV = w != fullW ? 0 : 8;
        }
        break;
    case 0x3370:
    case 0x3380:
        offsetH = 29;
        offsetV = m != 0 ? 48 : (hf ? 16 : 112);
        break;
    default:
        break;
    }
    // Products with no case keep -1, and their offset registers are left untouched.
    if (offsetH >= 0) {
        WriteFpgaWord(0x48, static_cast<uint32_t>(offsetH));
        WriteFpgaWord(0x4C, static_cast<uint32_t>(offsetV));
    }
    if (productId_ == 0x3100)
        controller_->WriteFpgaRegister(0x68, 0);
    if (productId_ == 0x32B0)
        sensor_->PulseSensorReset();
    return true;
}

int32_t CKymlorV3U2Base::PrepareFrameBuffers()
{
    // The capture thread reads into these buffers: pause it while they are
    // made again, then let it go on in the same mode.
    const bool resume = IsCapturing() && captureThread_.running() && !captureThread_.isCurrent();
    if (resume)
        JoinCaptureThread();

    workBuffer_.reset();
    workCapacity_ = 0;
    if (!sensor_ || !controller_)
        return 0;

    const SensorInfo& info = sensor_->Info();
    // Negative sizes are clamped to 0 before the sizes are computed.
    const uint32_t width = info.width > 0 ? static_cast<uint32_t>(info.width) : 0;
    const uint32_t height = info.height > 0 ? static_cast<uint32_t>(info.height) : 0;
    const FrameSizes sizes = frameSizes(productId_, width, height, sampleWidth_);

    // The nothrow form gives null on failure instead of throwing. The buffer is zero-filled and
    // has at least 1 byte even when the capacity is 0.
    workBuffer_.reset(new (std::nothrow) uint8_t[sizes.capacity ? sizes.capacity : 1]());
    if (!workBuffer_) {
        ring_.release();
        return 0;
    }
    workCapacity_ = sizes.capacity;
    frameSize_ = sizes.frameSize;
    FrameLayout layout;
    layout.width = width;
    layout.height = height;
    layout.bytesPerSample = sizes.bytesPerSample;
    layout.frameSize = sizes.frameSize;
    layout.capacity = sizes.capacity;
    // A failed ring allocation also frees the work buffer, so a later BeginLoop or CaptureOneFrame
    // finds none and stops.
    if (!ring_.allocate(layout)) {
        workBuffer_.reset();
        workCapacity_ = 0;
        return 0;
    }

    int32_t result = 0;
    // Cameras without FPGA return 0 even when both buffers were allocated; reconfigure_ is cleared
    // only after the geometry is written.
    if (!NoFpga()) {
        ProgramFrameGeometry();
        reconfigure_.store(false);
        result = 1;
    }
    // The loop resumes in the stored captureMode_, which JoinCaptureThread does not change.
    if (resume)
        StartCaptureThread();
    return result;
}
