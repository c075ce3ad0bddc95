/*
 * Writes an uncompressed AVI of fixed-size 24-bit frames to a WriterSink. open() checks the size,
 * builds one reusable chunk buffer and writes the 232-byte header. prepareFrame() fills that
 * buffer's pixels; writePreparedFrame() writes it at the next frame's chunkOffset() and appends a
 * 16-byte entry to index_. finish() writes the idx1 chunk after the last whole frame, patches the
 * size, count and rate fields at fixed offsets, and closes the sink. While positionKnown_ is true
 * the sink sits at the end of the last frame and writes go there directly; otherwise the next
 * write seeks to the offset it computes.
 */
#include "imaging/AviRecorder.h"

#include <algorithm>
#include <new>

#include "imaging/WriterBytes.h"
#include "imaging/WriterRows.h"

namespace imaging {

namespace {

// Offsets of the fields finish() patches.
constexpr uint64_t kRiffSizeOffset = 4;
// Each offset is where writeHeaders() puts that field: the avih data starts at 32 and the strh
// data at 108, so the scale written at h + 128 is patched at kScaleOffset.
constexpr uint64_t kMicroSecPerFrameOffset = 32;
constexpr uint64_t kTotalFramesOffset = 48;
constexpr uint64_t kScaleOffset = 128;
constexpr uint64_t kLengthOffset = 140;
constexpr uint64_t kMoviSizeOffset = 224;

constexpr uint32_t kChunkHeaderBytes = 8;
constexpr uint32_t kIndexEntryBytes = 16;
constexpr uint32_t kKeyFrameFlag = 0x10;
constexpr uint32_t kMainHeaderFlags = 0x10010;  // has index, was capture file
// The stream's time base: rate / scale frames per second.
constexpr uint32_t kStreamRate = 10000000;
// At this rate streamScale() gives 1000000000 / 100000000 = 10 and microSecPerFrame() gives 1.
constexpr uint32_t kMaxRate = 100000000;  // keeps the patched scale >= 10

// Converts hundredths of a frame per second to microseconds per frame: 3000 (30 fps) gives
// 100000000 / 3000 = 33333. rateTimes100 must not be 0; both callers pass a nonzero rate.
uint32_t microSecPerFrame(uint32_t rateTimes100)
{
    return static_cast<uint32_t>(100000000u / rateTimes100);
}

// With the fixed stream rate kStreamRate, rate / scale equals rateTimes100 / 100 frames per
// second: 3000 gives scale 333333, and 10000000 / 333333 is about 30.0.
uint32_t streamScale(uint32_t rateTimes100)
{
    return static_cast<uint32_t>(1000000000u / rateTimes100);
}

// Pixel bytes of a frame: 24-bit rows padded to 4 bytes. 0 when the size is
// not positive or the headers, one frame and its index would not fit limit.
uint32_t frameBytesFor(int32_t width, int32_t height, uint64_t limit)
{
    if (width <= 0 || height <= 0)
        return 0;
    // Rounds 3 * width up to a multiple of 4 in 64 bits, so no int32 width can overflow: width 5
    // gives 15, then 18 & ~3 = 16.
    const uint64_t stride = (static_cast<uint64_t>(width) * 3 + 3) & ~uint64_t{3};
    const uint64_t bytes = stride * static_cast<uint64_t>(height);
    // The smallest possible file: the header, the 8-byte headers of one frame chunk and of idx1,
    // and one index entry. Callers pass a limit of at most kMaxFileBytes, so a size that passes
    // fits the uint32_t result.
    if (bytes + CAviRecorder::kHeaderBytes + 2 * kChunkHeaderBytes + kIndexEntryBytes > limit)
        return 0;
    return static_cast<uint32_t>(bytes);
}

}  // namespace

CAviRecorder::CAviRecorder() = default;

CAviRecorder::~CAviRecorder()
{
    // Finishes with the default rate of 30 frames per second.
    if (isOpen())
        finish();
}

bool CAviRecorder::open(const char* path, int32_t width, int32_t height, uint64_t maxFileBytes)
{
    if (isOpen())
        finish();
    // reset() also clears error_, so the outcome of finishing the earlier recording is not kept.
    reset();
    // Checked before the file is created, so invalid arguments leave an existing file untouched;
    // the sink overload repeats the check.
    if (path == nullptr || path[0] == '\0' ||
        frameBytesFor(width, height, std::min(maxFileBytes, kMaxFileBytes)) == 0) {
        error_ = Error::InvalidArgument;
        return false;
    }
    auto file = std::make_unique<CWriterFile>();
    // Unbuffered, so that after a failed write the file can still be
    // repositioned and given its index.
    if (!file->open(path, CWriterFile::Buffering::None)) {
        error_ = Error::OpenFailed;
        return false;
    }
    return open(std::move(file), width, height, maxFileBytes);
}

bool CAviRecorder::open(std::unique_ptr<WriterSink> sink, int32_t width, int32_t height, uint64_t maxFileBytes)
{
    if (isOpen())
        finish();
    reset();
    maxFileBytes = std::min(maxFileBytes, kMaxFileBytes);
    const uint32_t frameBytes = frameBytesFor(width, height, maxFileBytes);
    if (!sink || frameBytes == 0) {
        if (sink)
            sink->close();
        error_ = Error::InvalidArgument;
        return false;
    }
    try {
        // Allocated once: every frame has the same size, so this buffer and its 8-byte header
        // serve all frames.
        chunk_.assign(kChunkHeaderBytes + static_cast<size_t>(frameBytes), 0);
        index_.clear();
    } catch (const std::bad_alloc&) {
        chunk_ = {};
        error_ = Error::OutOfMemory;
        return false;
    }
    width_ = width;
    height_ = height;
    frameBytes_ = frameBytes;
    maxFileBytes_ = maxFileBytes;
    bytes::putTag(chunk_.data(), "00db");
    bytes::put32(chunk_.data() + 4, frameBytes_);
    sink_ = std::move(sink);
    // writeHeaders() writes through sink_, so the sink has to be moved in first.
    if (!writeHeaders()) {
        sink_->close();
        sink_.reset();
        reset();
        error_ = Error::OpenFailed;
        return false;
    }
    // The header ends exactly at chunkOffset(0), so the first frame needs no seek.
    positionKnown_ = true;
    return true;
}

bool CAviRecorder::writeHeaders()
{
    // Zero-initialised, so every field not set below is written as 0.
    uint8_t h[kHeaderBytes] = {};
    const uint32_t suggested = frameBytes_ + kChunkHeaderBytes;
    const uint64_t perSecond = static_cast<uint64_t>(suggested) * 30;
    bytes::putTag(h, "RIFF");
    bytes::put32(h + 4, kHeaderBytes - 8);  // grows with every chunk
    bytes::putTag(h + 8, "AVI ");
    bytes::putTag(h + 12, "LIST");
    // List and chunk sizes count from after their size field: hdrl covers 20..220, avih 32..88,
    // strl 96..220, strh 108..172, strf 180..220.
    bytes::put32(h + 16, 200);
    bytes::putTag(h + 20, "hdrl");
    // Main header.
    bytes::putTag(h + 24, "avih");
    bytes::put32(h + 28, 56);
    bytes::put32(h + 32, microSecPerFrame(kInitialRate));
    bytes::put32(h + 36, static_cast<uint32_t>(std::min<uint64_t>(perSecond, 0xFFFFFFFFu)));
    bytes::put32(h + 44, kMainHeaderFlags);
    bytes::put32(h + 56, 1);  // streams
    bytes::put32(h + 60, suggested);
    bytes::put32(h + 64, static_cast<uint32_t>(width_));
    bytes::put32(h + 68, static_cast<uint32_t>(height_));
    // Stream list: header and format.
    bytes::putTag(h + 88, "LIST");
    bytes::put32(h + 92, 124);
    bytes::putTag(h + 96, "strl");
    bytes::putTag(h + 100, "strh");
    bytes::put32(h + 104, 64);
    bytes::putTag(h + 108, "vids");
    bytes::putTag(h + 112, "DIB ");
    bytes::put32(h + 128, streamScale(kInitialRate));
    bytes::put32(h + 132, kStreamRate);
    bytes::put32(h + 144, suggested);
    bytes::putTag(h + 172, "strf");
    bytes::put32(h + 176, 40);
    bytes::putBitmapInfoHeader(h + 180, width_, height_, 24);
    bytes::putTag(h + 220, "LIST");
    // Covers only the "movi" tag until finish() patches in the frame chunks.
    bytes::put32(h + 224, 4);  // grows with every chunk
    bytes::putTag(h + 228, "movi");
    return sink_->write(h, sizeof h);
}

bool CAviRecorder::prepareFrame(const CDibImage& image)
{
    return prepareFrame(viewOf(image));
}

bool CAviRecorder::prepareFrame(const WriterView& image)
{
    // Cleared first, so any failure below leaves nothing prepared and writePreparedFrame()
    // refuses.
    prepared_ = false;
    if (!isOpen()) {
        error_ = Error::NotOpen;
        return false;
    }
    if (!image.validRows() || image.width != width_ || image.height != height_) {
        error_ = Error::FrameMismatch;
        return false;
    }
    // frameBytes_ is the padded stride times height, so this division is exact.
    const size_t stride = frameBytes_ / static_cast<uint32_t>(height_);
    uint8_t* out = chunk_.data() + kChunkHeaderBytes;
    // Frame rows are bottom-up: the bottom of the picture (the last memory
    // row) comes first.
    for (int32_t i = 0; i < height_; ++i, out += stride) {
        const uint8_t* src = image.row(height_ - 1 - i);
        switch (image.bitCount) {
        case 8:
            rows::paletteToBgr24(out, src, width_, image.palette);
            break;
        case 16:
            rows::gray16ToBgr24(out, src, width_, 2);
            break;
        case 24:
        case 32:
            rows::toBgr24(out, src, width_, image.bytesPerPixel());
            break;
        case 48:
        case 64:
            // 48 and 64 bits hold 3 and 4 samples of 16 bits per pixel.
            rows::high16ToBgr24(out, src, width_, image.bitCount / 16);
            break;
        }
    }
    prepared_ = true;
    return true;
}

uint64_t CAviRecorder::chunkOffset(uint32_t frame) const
{
    // All chunks have the same size, so frame n starts at 232 + n * (8 + frameBytes_); with
    // frameBytes_ 16, frame 3 starts at 232 + 3 * 24 = 304.
    return kHeaderBytes + static_cast<uint64_t>(frame) * (kChunkHeaderBytes + frameBytes_);
}

bool CAviRecorder::writePreparedFrame()
{
    if (!isOpen()) {
        error_ = Error::NotOpen;
        return false;
    }
    if (!prepared_) {
        error_ = Error::NothingPrepared;
        return false;
    }
    // Cleared before the checks, so a prepared frame is written at most once; after FileFull or
    // WriteFailed it must be prepared again.
    prepared_ = false;
    // The whole file with this frame and the index must stay within the limit.
    const uint64_t frames = static_cast<uint64_t>(frames_) + 1;
    // chunkOffset(frames_ + 1) is the end of the new chunk; the idx1 header and one entry per
    // frame, this one included, follow it.
    if (chunkOffset(frames_ + 1) + kChunkHeaderBytes + kIndexEntryBytes * frames > maxFileBytes_) {
        error_ = Error::FileFull;
        return false;
    }
    if (!positionKnown_)
        positionKnown_ = sink_->seek(chunkOffset(frames_));
    if (!positionKnown_ || !sink_->write(chunk_.data(), chunk_.size())) {
        positionKnown_ = false;
        error_ = Error::WriteFailed;
        return false;
    }
    uint8_t entry[kIndexEntryBytes];
    bytes::putTag(entry, "00db");
    bytes::put32(entry + 4, kKeyFrameFlag);
    // From the "movi" fourcc: the first chunk is at 4.
    bytes::put32(entry + 8, static_cast<uint32_t>(chunkOffset(frames_) - (kHeaderBytes - 4)));
    bytes::put32(entry + 12, frameBytes_);
    try {
        index_.insert(index_.end(), entry, entry + kIndexEntryBytes);
    } catch (const std::bad_alloc&) {
        // The chunk is on disk but cannot be indexed: it is overwritten by
        // the index at finish().
        error_ = Error::OutOfMemory;
        // frames_ is not advanced, so the next write has to seek back to this chunk's offset.
        positionKnown_ = false;
        return false;
    }
    ++frames_;
    return true;
}

bool CAviRecorder::addFrame(const WriterView& image)
{
    return prepareFrame(image) && writePreparedFrame();
}

bool CAviRecorder::addFrame(const CDibImage& image)
{
    return prepareFrame(image) && writePreparedFrame();
}

bool CAviRecorder::writeIndex(uint32_t frames)
{
    const uint64_t at = chunkOffset(frames);
    // A seek is needed after a failed write, and when finish() has dropped frames so that the
    // index moves back before the current position.
    if (!positionKnown_ || frames != frames_) {
        if (!sink_->seek(at))
            return false;
    }
    uint8_t head[kChunkHeaderBytes];
    bytes::putTag(head, "idx1");
    bytes::put32(head + 4, kIndexEntryBytes * frames);
    // Cleared before writing: afterwards the sink is past the index or at an unknown point, so any
    // retry has to seek.
    positionKnown_ = false;
    // Only the first frames entries of index_ are written, leaving dropped frames out of the
    // index.
    return sink_->write(head, sizeof head) &&
           sink_->write(index_.data(), static_cast<size_t>(kIndexEntryBytes) * frames);
}

bool CAviRecorder::patch32(uint64_t offset, uint32_t value)
{
    uint8_t field[4];
    bytes::put32(field, value);
    return sink_->seek(offset) && sink_->write(field, sizeof field);
}

bool CAviRecorder::finish(uint32_t rateTimes100)
{
    if (!isOpen()) {
        error_ = Error::NotOpen;
        return false;
    }
    // 0 selects the provisional 30 fps; higher rates are capped so that streamScale() stays at
    // least 10.
    const uint32_t rate = rateTimes100 == 0 ? kInitialRate : std::min(rateTimes100, kMaxRate);
    // The index goes right after the last whole frame. On a full medium a
    // frame cut short leaves room there; should even that not suffice, the
    // last frames give theirs up.
    uint32_t frames = frames_;
    bool indexed = writeIndex(frames);
    // Each retry puts the index one chunk earlier; with 0 frames only the 8-byte idx1 header
    // remains.
    while (!indexed && frames > 0) {
        --frames;
        indexed = writeIndex(frames);
    }
    bool ok = indexed;
    if (indexed) {
        frames_ = frames;
        // From the movi tag to the end of the last chunk: 0 frames give 4, the value written at
        // open().
        const uint64_t moviBytes = chunkOffset(frames) - (kHeaderBytes - 4);
        // The file size minus the 8 bytes of RIFF tag and size field: 0 frames give 232 + 8 - 8 =
        // 232.
        const uint64_t riffBytes = chunkOffset(frames) + kChunkHeaderBytes + kIndexEntryBytes * frames - 8;
        ok = patch32(kRiffSizeOffset, static_cast<uint32_t>(riffBytes)) &&
             patch32(kMoviSizeOffset, static_cast<uint32_t>(moviBytes)) &&
             patch32(kTotalFramesOffset, frames) && patch32(kLengthOffset, frames) &&
             patch32(kMicroSecPerFrameOffset, microSecPerFrame(rate)) &&
             patch32(kScaleOffset, streamScale(rate));
    }
    // An earlier error such as FileFull is kept in preference to this one.
    if (!ok && error_ == Error::None)
        error_ = Error::WriteFailed;
    // The sink is closed even when the index or a patch failed; a failed close also makes the
    // result false.
    ok = sink_->close() && ok;
    // isOpen() is false from here; width_, height_, frames_ and error_ stay readable until the
    // next open().
    sink_.reset();
    chunk_ = {};
    index_ = {};
    prepared_ = false;
    positionKnown_ = false;
    return ok;
}

uint32_t CAviRecorder::measuredRate(uint32_t frames, uint64_t elapsedMs)
{
    if (frames == 0 || elapsedMs == 0)
        return 0;
    // frames * 100000 / elapsedMs is frames per second times 100: 300 frames in 10000 ms give
    // 3000.
    const uint64_t rate = static_cast<uint64_t>(frames) * 100000u / elapsedMs;
    // At least 1, since finish() reads 0 as the default of 30 fps.
    return static_cast<uint32_t>(std::clamp<uint64_t>(rate, 1, kMaxRate));
}

void CAviRecorder::reset()
{
    width_ = 0;
    height_ = 0;
    frameBytes_ = 0;
    maxFileBytes_ = kMaxFileBytes;
    chunk_ = {};
    index_ = {};
    prepared_ = false;
    frames_ = 0;
    positionKnown_ = false;
    error_ = Error::None;
}

}  // namespace imaging
