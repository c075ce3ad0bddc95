// The file side of an instance: saving the current image, recording AVI
// files on a thread of their own, and the mask and configuration files that
// feed the defect corrections.
//
// Slow work (encoding, disk writes) runs outside the frame and mask locks on
// private copies, so that preview never waits for a disk. Files are read into
// scratch memory first and swapped in under the lock only when complete.
#include "instance/Kymlor.h"

#include "imaging/ImageWriter.h"

#include <cstring>
#include <mutex>
#include <utility>

namespace {

// Poll interval of the recording thread; frames arriving faster than this
// are skipped, so the file holds at most one frame per poll.
constexpr uint32_t kRecordPollMs = 10;

// The recording's clock: the first recorded frame starts it, and the
// recording ends with the first frame taken more than the duration later.
class RecordingClock {
public:
    explicit RecordingClock(int32_t durationMs) : durationMs_(durationMs) {}

    // Counts a frame that reached the file at time now (ms, wrapping); true
    // when the recording has run its time.
    bool frame(uint32_t now)
    {
        if (frames_ == 0)
            start_ = now;
        last_ = now;
        ++frames_;
        return static_cast<int64_t>(static_cast<uint32_t>(now - start_)) > durationMs_;
    }

    // Frames per second x 100 over the frames counted; 0 when there is
    // nothing to measure (the file then keeps its provisional rate).
    uint32_t rate() const { return imaging::CAviRecorder::measuredRate(frames_, static_cast<uint32_t>(last_ - start_)); }

private:
    int64_t durationMs_;
    uint32_t start_ = 0;
    uint32_t last_ = 0;
    uint32_t frames_ = 0;
};

bool sameShape(const imaging::CDibImage& a, const imaging::CDibImage& b)
{
    return a.width() == b.width() && a.height() == b.height() && a.bitCount() == b.bitCount();
}

} // namespace

// ---- Saving the current image ----

uint32_t CKymlor::CopyOutputImage(imaging::CDibImage& copy)
{
    // The copy is allocated before the lock is taken, so the frame thread
    // waits only for the memcpy.
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bits = 0;
    {
        std::lock_guard frame(frameLock_);
        const imaging::CDibImage* out = OutputImage(preparedColorMode_);
        if (!out || out->empty())
            return ERR_NOT_READY;
        width = out->width();
        height = out->height();
        bits = out->bitCount();
    }
    if (!copy.create(width, height, bits))
        return ERR_BUFFER;

    std::lock_guard frame(frameLock_);
    const imaging::CDibImage* out = OutputImage(preparedColorMode_);
    if (!out || out->empty())
        return ERR_NOT_READY;
    // A capture preparation in between may have resized the buffers.
    if (!sameShape(*out, copy) && !copy.createLike(*out))
        return ERR_BUFFER;
    copy.info() = out->info();
    std::memcpy(copy.pixels(), out->pixels(), out->sizeBytes());
    return ERR_NONE;
}

int32_t CKymlor::SaveImage(const char* file, int32_t format)
{
    if (!core_ || imageAvailable_.load() == 0) {
        RecordError(ERR_NOT_READY);
        return 0;
    }
    // Unknown formats create no file; no need to copy a frame for them.
    if (format < imaging::kFormatBmp || format > imaging::kFormatTiff)
        return 0;
    imaging::CDibImage copy;
    if (const uint32_t code = CopyOutputImage(copy); code != ERR_NONE) {
        RecordError(code);
        return 0;
    }
    // A failed write is reported by the result alone.
    return imaging::SaveImageFile(file, copy, format, imaging::kSignificantBits16);
}

// ---- Recording ----

std::unique_ptr<imaging::WriterSink> CKymlor::OpenRecordingFile(const char* path)
{
    auto file = std::make_unique<imaging::CWriterFile>();
    if (!file->open(path, imaging::CWriterFile::Buffering::None))
        return nullptr;
    return file;
}

int32_t CKymlor::Record(const char* file, int32_t durationMs, int32_t showWindow)
{
    if (!file || file[0] == '\0') {
        RecordError(ERR_INVALID_PARAM);
        return 0;
    }
    std::lock_guard control(controlLock_);
    // One recording at a time: the running one keeps its file and thread.
    if (recording_.load()) {
        RecordError(ERR_NOT_READY);
        return 0;
    }
    // Recording needs preview. Capture and trigger mode are refused before
    // anything changes: the running mode keeps its destination, its window
    // and its transfer.
    const int32_t state = captureState_.load();
    if (state == kStateCapture || state == kStateTrigger) {
        RecordError(ERR_NOT_READY);
        RecordError(ERR_OPERATION_FAILED);
        return 0;
    }
    SetDelivery({});
    if (showWindow != 0 && !ShowPreviewWindow())
        return 0;
    // A preview whose transfer stopped counts as running but delivers
    // nothing; recording it would only make an empty file.
    if (!StartPreview() || workerRun_.load() == 0) {
        Close();
        RecordError(ERR_OPERATION_FAILED);
        return 0;
    }

    int32_t width = 0;
    int32_t height = 0;
    {
        std::lock_guard frame(frameLock_);
        if (const imaging::CDibImage* out = OutputImage(preparedColorMode_)) {
            width = out->width();
            height = out->height();
        }
    }
    // A recording that ended by its duration may still be leaving its thread.
    recordThread_.wait(platform::kInfinite);
    if (!recorder_)
        recorder_ = std::make_unique<imaging::CAviRecorder>();
    std::unique_ptr<imaging::WriterSink> sink;
    if (width > 0 && height > 0)
        sink = OpenRecordingFile(file);
    if (!sink || !recorder_->open(std::move(sink), width, height)) {
        Close();
        RecordError(ERR_OPERATION_FAILED);
        return 0;
    }

    recorderNewFrame_.store(false);
    recordFinished_.reset();
    recording_.store(true);
    if (!recordThread_.start([this, durationMs] { RecordingMain(durationMs); })) {
        recording_.store(false);
        recordFinished_.set();
        recorder_->finish();
        Close();
        RecordError(ERR_THREAD);
        return 0;
    }
    return 1;
}

void CKymlor::RecordingMain(int32_t durationMs)
{
    RecordingClock clock(durationMs);
    // The worker ends by itself when the camera stops sending (unplugged):
    // no frame will come, so the file is finished at once.
    while (recording_.load() && workerRun_.load() != 0) {
        platform::sleepMs(kRecordPollMs);
        if (!recorderNewFrame_.exchange(false))
            continue;
        const uint32_t now = platform::timeMs();
        bool prepared = false;
        {
            std::lock_guard frame(frameLock_);
            imaging::RowsView rows;
            if (HeldFrameRows(preparedColorMode_, rows)) {
                // A frame still in the ring is converted from there: its one
                // copy is the recorder's.
                imaging::WriterView view;
                view.pixels = rows.top;
                view.width = rows.width;
                view.height = rows.height;
                view.stride = rows.step;
                view.bitCount = rows.bitCount;
                view.palette = mono8_.info().colors;
                prepared = recorder_->prepareFrame(view);
            } else {
                const imaging::CDibImage* out = OutputImage(preparedColorMode_);
                prepared = out && recorder_->prepareFrame(*out);
            }
        }
        if (!prepared)
            continue;
        // The disk write happens without the frame lock.
        if (!recorder_->writePreparedFrame()) {
            // A full disk: keep what is on it as a playable file.
            recorder_->finish(clock.rate());
            RecordError(ERR_FILE);
            break;
        }
        if (clock.frame(now))
            break;
    }
    // Stopped early or run its time: either way the file gets its index and
    // the measured rate.
    if (recorder_->isOpen())
        recorder_->finish(clock.rate());
    recording_.store(false);
    recordFinished_.set();
}

void CKymlor::StopRecording()
{
    recording_.store(false);
    if (recordThread_.isCurrent())
        return;
    recordFinished_.wait(platform::kInfinite);
    recordThread_.wait(platform::kInfinite);
    if (recorder_ && recorder_->isOpen())
        recorder_->finish();
}

// ---- Mask references and the defect list ----

int32_t CKymlor::LoadMaskFile(const char* file)
{
    if (!HasCore())
        return 0;
    // Read completely before anything changes: a short or corrupt file
    // leaves the references as they were.
    settings::MaskReferences scratch;
    const settings::MaskFileResult read = settings::readMaskFile(file, scratch);
    if (read != settings::MaskFileResult::Ok) {
        RecordError(read == settings::MaskFileResult::NoMemory ? ERR_BUFFER : ERR_FILE);
        return 0;
    }
    {
        std::lock_guard mask(maskLock_);
        std::swap(masks_, scratch);
        settings::rebuildDefectMaps(masks_, defectMaps_);
    }
    // scratch, now the old references, is freed outside the lock.
    return 1;
}

int32_t CKymlor::SaveMaskFile(const char* file)
{
    if (!HasCore())
        return 0;
    settings::MaskReferences copy;
    bool copied = false;
    {
        std::lock_guard mask(maskLock_);
        copied = settings::copyMaskReferences(masks_, copy);
    }
    if (!copied) {
        RecordError(ERR_BUFFER);
        return 0;
    }
    if (settings::writeMaskFile(file, copy) != settings::MaskFileResult::Ok) {
        RecordError(ERR_FILE);
        return 0;
    }
    return 1;
}

int32_t CKymlor::UpdateMaskData(int32_t which)
{
    if (!HasCore())
        return 0;
    maskUpdating_.store(true);
    bool copied = false;
    {
        // The frame lock keeps the raw frame still; the mask lock keeps a
        // mask file load on another thread from swapping the references
        // underneath.
        std::lock_guard frame(frameLock_);
        std::lock_guard mask(maskLock_);
        if (const imaging::CDibImage* raw = RawImage(preparedColorMode_))
            copied = settings::updateMaskReference(*raw, which, masks_, defectMaps_);
    }
    maskUpdating_.store(false);
    if (!copied) {
        RecordError(ERR_OPERATION_FAILED);
        return 0;
    }
    return 1;
}

int32_t CKymlor::LoadConfigFileA(const char* file)
{
    std::vector<settings::DefectPoint> list;
    if (!settings::readConfigFile(file, list))
        return 0;
    {
        std::lock_guard mask(maskLock_);
        configList_.swap(list);
    }
    return 1;
}
