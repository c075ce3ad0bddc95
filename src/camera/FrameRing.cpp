#include "camera/FrameRing.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace camera {

namespace {

void copyRow(uint8_t* dst, const uint8_t* src, uint32_t rowBytes, uint32_t bytesPerSample, bool mirror)
{
    if (!mirror) {
        std::memcpy(dst, src, rowBytes);
        return;
    }
    const uint32_t samples = rowBytes / bytesPerSample;
    if (bytesPerSample == 2) {
        for (uint32_t i = 0; i < samples; ++i) {
            const uint8_t* s = src + 2u * (samples - 1 - i);
            dst[2u * i] = s[0];
            dst[2u * i + 1] = s[1];
        }
    } else {
        std::reverse_copy(src, src + samples, dst);
    }
}

} // namespace

void copyFrameRows(uint8_t* dst, const uint8_t* src, uint32_t rows, uint32_t rowBytes,
                   uint32_t bytesPerSample, const CopyPlan& plan)
{
    if (rows == 0 || rowBytes == 0)
        return;
    if (bytesPerSample == 0)
        bytesPerSample = 1;
    const size_t stride = rowBytes;
    if (plan.order == RowOrder::AsStored && !plan.mirror) {
        std::memcpy(dst, src, stride * rows);
        return;
    }
    for (uint32_t i = 0; i < rows; ++i) {
        uint32_t from = i;
        switch (plan.order) {
        case RowOrder::AsStored:
            break;
        case RowOrder::Reversed:
            from = rows - 1 - i;
            break;
        case RowOrder::ReversedSkipLast:
            // The last row sent is not image data; the first row is filled
            // with its neighbour instead. A single row has no neighbour.
            from = rows < 2 ? 0 : (i == 0 ? rows - 2 : rows - 1 - i);
            break;
        }
        copyRow(dst + stride * i, src + stride * from, rowBytes, bytesPerSample, plan.mirror);
    }
}

FrameRing::FrameRing() = default;
FrameRing::~FrameRing() = default;

bool FrameRing::allocate(const FrameLayout& layout)
{
    std::scoped_lock all(slots_[0].lock, slots_[1].lock, slots_[2].lock, slots_[3].lock);
    releaseLocked();
    if (layout.capacity < layout.frameSize)
        return false;
    for (Slot& slot : slots_) {
        slot.data.reset(new (std::nothrow) uint8_t[std::max<uint32_t>(layout.capacity, 1)]());
        if (!slot.data) {
            releaseLocked();
            return false;
        }
    }
    layout_ = layout;
    empty_.store(false, std::memory_order_release);
    return true;
}

void FrameRing::release()
{
    std::scoped_lock all(slots_[0].lock, slots_[1].lock, slots_[2].lock, slots_[3].lock);
    releaseLocked();
}

void FrameRing::releaseLocked()
{
    for (Slot& slot : slots_) {
        slot.data.reset();
        slot.sequence = 0;
    }
    layout_ = FrameLayout{};
    empty_.store(true, std::memory_order_release);
    // Frames that went with the old buffers are no longer there to be read.
    lastRead_.store(stored_.load(std::memory_order_acquire), std::memory_order_release);
}

bool FrameRing::empty() const
{
    return empty_.load(std::memory_order_acquire);
}

FrameLayout FrameRing::layout() const
{
    std::lock_guard guard(slots_[0].lock);
    return layout_;
}

int32_t FrameRing::lockSlotForWriting()
{
    const int32_t start = writeIndex();
    for (int32_t k = 0; k < kSlots; ++k) {
        const int32_t candidate = (start + k) % kSlots;
        if (slots_[candidate].lock.try_lock())
            return candidate;
    }
    // Every slot is being read: wait for the one in turn.
    slots_[start].lock.lock();
    return start;
}

void FrameRing::publishLocked(int32_t slot)
{
    const uint64_t sequence = stored_.load(std::memory_order_relaxed) + 1;
    slots_[slot].sequence = sequence;
    writeIndex_.store((slot + 1) % kSlots, std::memory_order_release);
    stored_.store(sequence, std::memory_order_release);
}

int32_t FrameRing::store(const uint8_t* frame)
{
    const int32_t slot = lockSlotForWriting();
    std::lock_guard guard(slots_[slot].lock, std::adopt_lock);
    if (!slots_[slot].data)
        return -1;
    std::memcpy(slots_[slot].data.get(), frame, layout_.frameSize);
    publishLocked(slot);
    return slot;
}

int32_t FrameRing::exchange(std::unique_ptr<uint8_t[]>& buffer)
{
    const int32_t slot = lockSlotForWriting();
    std::lock_guard guard(slots_[slot].lock, std::adopt_lock);
    if (!slots_[slot].data || !buffer)
        return -1;
    slots_[slot].data.swap(buffer);
    publishLocked(slot);
    return slot;
}

bool FrameRing::storeFirst(const uint8_t* frame)
{
    std::lock_guard guard(slots_[0].lock);
    if (!slots_[0].data)
        return false;
    std::memcpy(slots_[0].data.get(), frame, layout_.frameSize);
    return true;
}

bool FrameRing::hasUnread() const
{
    return stored_.load(std::memory_order_acquire) > lastRead_.load(std::memory_order_acquire);
}

void FrameRing::discardUnread()
{
    writeIndex_.store(readMarker(), std::memory_order_release);
    lastRead_.store(stored_.load(std::memory_order_acquire), std::memory_order_release);
}

bool FrameRing::copySlot(int32_t slot, uint8_t* dst, size_t length, const CopyPlan& plan, uint64_t* sequence)
{
    if (!dst)
        return false;
    std::lock_guard guard(slots_[slot].lock);
    const Slot& s = slots_[slot];
    if (!s.data || length < layout_.frameSize)
        return false;
    const uint32_t rowBytes = layout_.width * layout_.bytesPerSample;
    // The rows never reach past the frame, whatever the layout says.
    const uint32_t rows = rowBytes == 0 ? 0 : std::min(layout_.height, layout_.frameSize / rowBytes);
    copyFrameRows(dst, s.data.get(), rows, rowBytes, layout_.bytesPerSample, plan);
    if (sequence)
        *sequence = s.sequence;
    return true;
}

bool FrameRing::copyNewest(uint8_t* dst, size_t length, const CopyPlan& plan, bool markRead)
{
    const int32_t index = writeIndex();
    const int32_t slot = (index + kSlots - 1) % kSlots;
    uint64_t sequence = 0;
    if (!copySlot(slot, dst, length, plan, &sequence))
        return false;
    if (!markRead)
        return true;
    readMarker_.store(index, std::memory_order_release);
    // A newer frame stored while this one was copied stays unread.
    uint64_t last = lastRead_.load(std::memory_order_acquire);
    while (sequence > last && !lastRead_.compare_exchange_weak(last, sequence, std::memory_order_acq_rel)) {
    }
    return true;
}

bool FrameRing::copyFirst(uint8_t* dst, size_t length, const CopyPlan& plan)
{
    return copySlot(0, dst, length, plan, nullptr);
}

} // namespace camera
