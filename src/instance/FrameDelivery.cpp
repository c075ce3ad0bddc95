/*
 * Implements the caller-buffer copy, the frame-info ring and the frame-rate meter; the ring and
 * the meter each keep one cursor that their methods advance: next_ modulo kDepth, and last_ in
 * timer milliseconds.
 */
#include "instance/FrameDelivery.h"

#include <cstring>

namespace delivery {

int64_t CallerBytes(const imaging::CDibImage& image)
{
    return static_cast<int64_t>(image.stride()) * static_cast<int64_t>(image.height());
}

bool CopyToCaller(const imaging::CDibImage& image, uint8_t* buffer, int64_t size, bool bufferOrder)
{
    if (image.empty() || !buffer || size < CallerBytes(image))
        return false;
    const int32_t height = image.height();
    const size_t stride = static_cast<size_t>(image.stride());
    if (bufferOrder) {
        std::memcpy(buffer, image.pixels(), image.sizeBytes());
        return true;
    }
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(buffer + static_cast<size_t>(y) * stride, image.row(height - 1 - y), stride);
    return true;
}

KymlorFrameInfo& CFrameInfoRing::next()
{
    KymlorFrameInfo& record = records_[next_];
    next_ = (next_ + 1) % kDepth;
    return record;
}

bool CFrameInfoRing::contains(const KymlorFrameInfo* record) const
{
    return record >= records_.data() && record < records_.data() + kDepth;
}

void CFrameRateMeter::restart(uint32_t nowMs)
{
    count_ = 0;
    last_ = nowMs;
    rate10_ = 0;
}

int32_t CFrameRateMeter::frame(uint32_t nowMs)
{
    ++count_;
    // Unsigned subtraction survives the timer's wrap: last_ 4294967000 and nowMs 300 give 596.
    const uint32_t elapsed = nowMs - last_;
    if (elapsed > kSpanMs) {
        // 64-bit so the product cannot overflow: 31 frames over 1020 ms give 303, that is 30.3
        // fps.
        rate10_ = static_cast<int32_t>(static_cast<uint64_t>(count_) * 10000u / elapsed);
        count_ = 0;
        last_ = nowMs;
    }
    return rate10_;
}

} // namespace delivery
