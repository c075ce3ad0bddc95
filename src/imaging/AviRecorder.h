// CAviRecorder: an uncompressed AVI file of 24-bit frames, written as the
// frames come. The headers are written at open() with a provisional rate of
// 30 frames per second; finish() appends the index and patches the headers
// with the frame count and the measured rate.
//
// A recording that cannot go on (a full disk, the file size limit, a frame of
// another size) is reported by the failing call, and finish() still closes the
// file with an index of every whole frame on disk, so that it plays. finish()
// may be called at any point after open(); the destructor finishes an open
// file too.
//
// One thread drives a recorder; it takes no lock. The recording thread
// converts a frame with prepareFrame() while it holds the frame lock and
// writes it with writePreparedFrame() after releasing it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "imaging/DibImage.h"
#include "imaging/WriterFile.h"
#include "imaging/WriterView.h"

namespace imaging {

class CAviRecorder {
public:
    // Frames per second x 100 until finish() is told the measured rate.
    static constexpr uint32_t kInitialRate = 3000;
    // Sizes and offsets in an AVI file are 32-bit.
    static constexpr uint64_t kMaxFileBytes = 0xFFFFFFFFu;
    // Bytes before the first frame chunk.
    static constexpr uint32_t kHeaderBytes = 232;

    enum class Error {
        None,
        InvalidArgument,  // empty path, size <= 0 or too large
        OpenFailed,       // the file could not be created or its headers written
        OutOfMemory,
        NotOpen,
        NothingPrepared,  // writePreparedFrame() without a prepared frame
        FrameMismatch,    // a picture of another size, or not a valid picture
        WriteFailed,      // the medium refused bytes (a full disk)
        FileFull,         // one more frame would not fit the file size limit
    };

    CAviRecorder();
    ~CAviRecorder();
    CAviRecorder(const CAviRecorder&) = delete;
    CAviRecorder& operator=(const CAviRecorder&) = delete;

    // Creates the file (truncating an existing one) and writes everything up
    // to the "movi" list. False when the file or its headers could not be
    // written; a recorder still open from before is finished first.
    // maxFileBytes caps the finished file (index included).
    bool open(const char* path, int32_t width, int32_t height, uint64_t maxFileBytes = kMaxFileBytes);
    // The same on a sink of the caller's.
    bool open(std::unique_ptr<WriterSink> sink, int32_t width, int32_t height,
              uint64_t maxFileBytes = kMaxFileBytes);

    // Converts a picture of the recorder's size (8, 16, 24, 32, 48 or 64 bits)
    // into the next frame: 24-bit B, G, R rows, bottom row of the picture
    // first. 8-bit pictures go through their palette, 16-bit gray keeps bits
    // 2..9, colour keeps B, G, R (the high bytes of 16-bit samples). No file
    // access. False (FrameMismatch, NotOpen) when nothing was prepared. The
    // view's stride may be negative (WriterView::validRows).
    bool prepareFrame(const WriterView& image);
    bool prepareFrame(const CDibImage& image);
    // Appends the prepared frame as one chunk. False when it is not in the
    // file; the recording should then end with finish().
    bool writePreparedFrame();
    // prepareFrame() and writePreparedFrame() in one.
    bool addFrame(const WriterView& image);
    bool addFrame(const CDibImage& image);

    // Writes the index of the frames on disk, patches the headers and closes
    // the file. rateTimes100 is the measured frames per second x 100 (see
    // measuredRate); 0 keeps 30. True when the file is complete; when the
    // medium had no room for the index, the last frames are given up to make
    // room (frameCount() then says how many remain). False when not open.
    bool finish(uint32_t rateTimes100 = 0);

    // Frames per second x 100 for frames over elapsedMs; 0 when nothing can be
    // measured. Kept within what the headers can express.
    static uint32_t measuredRate(uint32_t frames, uint64_t elapsedMs);

    bool isOpen() const { return sink_ != nullptr; }
    // Frames in the file.
    uint32_t frameCount() const { return frames_; }
    Error lastError() const { return error_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    // Pixel bytes of one frame chunk: 24-bit rows padded to 4 bytes.
    uint32_t frameBytes() const { return frameBytes_; }

private:
    bool writeHeaders();
    uint64_t chunkOffset(uint32_t frame) const;
    bool writeIndex(uint32_t frames);
    bool patch32(uint64_t offset, uint32_t value);
    void reset();

    std::unique_ptr<WriterSink> sink_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    uint32_t frameBytes_ = 0;
    uint64_t maxFileBytes_ = kMaxFileBytes;
    // The chunk being built: "00db", size, then the pixels.
    std::vector<uint8_t> chunk_;
    bool prepared_ = false;
    // 16-byte index entries of the frames in the file.
    std::vector<uint8_t> index_;
    uint32_t frames_ = 0;
    // After a failed write the file position is unknown.
    bool positionKnown_ = false;
    Error error_ = Error::None;
};

}  // namespace imaging
