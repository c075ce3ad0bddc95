// Pieces of the hand-over of a processed frame to the application: the copy
// into the caller's buffer, the ring of frame-info records that frame
// messages point at, and the frame-rate measurement they carry.
#pragma once

#include <array>
#include <cstdint>

#include "KymlorSdk.h"
#include "imaging/DibImage.h"

namespace delivery {

// Bytes a caller's buffer needs for the image: every row with its padding.
int64_t CallerBytes(const imaging::CDibImage& image);

// Copies every row of the image, padding included, into buffer: first row
// first when bufferOrder, else last row first. False, with nothing written,
// for an empty image, a null buffer or a size below CallerBytes.
bool CopyToCaller(const imaging::CDibImage& image, uint8_t* buffer, int64_t size, bool bufferOrder);

// The records that WM_CAMERA_FRAME messages point at. Each frame takes the
// next record, so the record of a posted message is rewritten only after
// kDepth newer frames: a window that reads its messages a little late still
// sees the values of the frame it was told about. Records live as long as
// the ring (the instance), so a stale pointer never dangles.
class CFrameInfoRing {
public:
    static constexpr uint32_t kDepth = 16;

    CFrameInfoRing() = default;
    CFrameInfoRing(const CFrameInfoRing&) = delete;
    CFrameInfoRing& operator=(const CFrameInfoRing&) = delete;

    // The record for the next frame (the oldest one of the ring). One writer.
    KymlorFrameInfo& next();
    // The record handed out last (the newest frame's).
    const KymlorFrameInfo& newest() const { return records_[(next_ + kDepth - 1) % kDepth]; }
    bool contains(const KymlorFrameInfo* record) const;

private:
    std::array<KymlorFrameInfo, kDepth> records_{};
    uint32_t next_ = 0;
};

// Frames per second x 10, measured over spans of more than a second of the
// millisecond timer (which may wrap).
class CFrameRateMeter {
public:
    static constexpr uint32_t kSpanMs = 1000;

    // Starts counting afresh at nowMs; the rate reads 0 until measured.
    void restart(uint32_t nowMs);
    // Counts one frame at nowMs and returns the rate, updated when more than
    // kSpanMs passed since the last measurement.
    int32_t frame(uint32_t nowMs);
    int32_t rate() const { return rate10_; }

private:
    uint32_t count_ = 0;
    uint32_t last_ = 0;
    int32_t rate10_ = 0;
};

} // namespace delivery
