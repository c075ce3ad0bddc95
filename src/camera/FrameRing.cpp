/*
 * Moves frames from one writing thread to reader threads through four slots, each guarded by its
 * own mutex. store and exchange get a slot from lockSlotForWriting, which starts at the write
 * index and returns with that slot's lock held; publishLocked then gives the frame the next
 * sequence number and moves the write index past it. Readers take the slot just before the write
 * index. They either copy it through copyFrameRows, which reorders and mirrors rows in one pass,
 * or pin its shared buffer so the writer passes it over. allocate and release take all four slot
 * locks at once.
 */
#include "camera/FrameRing.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

namespace camera {

namespace {

// Copies one row, either as is or with its samples reversed. With 2-byte samples the pairs move as
// units and keep their byte order: for 3 samples, destination sample 0 gets source bytes 4 and 5.
// With 1-byte samples the bytes are simply reversed.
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
                   uint32_t bytesPerSample, const CopyPlan& plan, bool turned)
{
    // Nothing is copied for an empty frame, and dst is left untouched.
    if (rows == 0 || rowBytes == 0)
        return;
    // A sample width of 0 is treated as 1, so copyRow never divides by zero.
    if (bytesPerSample == 0)
        bytesPerSample = 1;
    // The stride is a size_t, so stride * rows is computed in size_t rather than uint32_t.
    const size_t stride = rowBytes;
    // Rows that keep their order in the end: one block copy.
    if (!plan.mirror && ((plan.order == RowOrder::AsStored && !turned) || (plan.order == RowOrder::Reversed && turned))) {
        std::memcpy(dst, src, stride * rows);
        return;
    }
    for (uint32_t i = 0; i < rows; ++i) {
        // With turned, destination row i is filled as row rows-1-i would be, so the turn adds no
        // second pass.
        const uint32_t row = turned ? rows - 1 - i : i;
        uint32_t from = row;
        switch (plan.order) {
        case RowOrder::AsStored:
            break;
        case RowOrder::Reversed:
            from = rows - 1 - row;
            break;
        case RowOrder::ReversedSkipLast:
            // The last row sent is not image data; the first row is filled
            // with its neighbour instead. A single row has no neighbour.
            from = rows < 2 ? 0 : (row == 0 ? rows - 2 : rows - 1 - row);
            break;
        }
        copyRow(dst + stride * i, src + stride * from, rowBytes, bytesPerSample, plan.mirror);
    }
}

FramePin& FramePin::operator=(FramePin&& other) noexcept
{
    // The self-check keeps reset from dropping this pin's own count before the buffer is taken.
    if (this != &other) {
        // The pin this object held is released first, so its buffer's count does not stay raised.
        reset();
        // After the move other's buffer_ is null, so other's destructor does not decrement the
        // count a second time.
        buffer_ = std::move(other.buffer_);
        layout_ = other.layout_;
    }
    return *this;
}

uint32_t FramePin::rows() const
{
    // With width 100 and 2-byte samples, rowBytes is 200. If frameSize is 10000 and height is 60,
    // the result is min(60, 50) = 50.
    const uint32_t bytes = rowBytes();
    // The rows never reach past the frame, whatever the layout says.
    return bytes == 0 ? 0 : std::min(layout_.height, layout_.frameSize / bytes);
}

void FramePin::reset()
{
    if (buffer_) {
        // Release: the reads of the frame happen before the capture thread
        // may write the buffer again.
        buffer_->pins.fetch_sub(1, std::memory_order_release);
        // The buffer itself is freed only when the ring and every other pin have dropped it too.
        buffer_.reset();
    }
}

FrameRing::FrameRing() = default;
FrameRing::~FrameRing() = default;

bool FrameRing::allocate(const FrameLayout& layout)
{
    // std::scoped_lock takes all four locks without deadlocking against a thread that holds one of
    // them. Readers that are in the middle of copying finish first.
    std::scoped_lock all(slots_[0].lock, slots_[1].lock, slots_[2].lock, slots_[3].lock);
    // The old buffers are dropped before the size check, so a refused layout leaves the ring
    // empty.
    releaseLocked();
    if (layout.capacity < layout.frameSize)
        return false;
    for (Slot& slot : slots_) {
        // New buffers: a pinned old one lives on with its pin.
        auto buffer = std::make_shared<FrameBuffer>();
        // The trailing () zero-fills the buffer. nothrow makes a failed allocation come back as
        // null instead of throwing. A capacity of 0 still allocates one byte, so bytes() is
        // non-null.
        buffer->bytes.reset(new (std::nothrow) uint8_t[std::max<uint32_t>(layout.capacity, 1)]());
        if (!buffer->bytes) {
            // A partial allocation is undone, leaving no slot with a buffer.
            releaseLocked();
            return false;
        }
        slot.buffer = std::move(buffer);
    }
    // The layout is written only after every slot has a buffer, and while all four locks are still
    // held.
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
        slot.buffer.reset();
        // Sequence 0 marks a slot as holding no frame.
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
    // Any single slot lock is enough here, because layout_ changes only while all four are held.
    std::lock_guard guard(slots_[0].lock);
    return layout_;
}

int32_t FrameRing::lockSlotForWriting()
{
    for (;;) {
        // The scan starts at the slot in turn, so slots are reused in ring order whenever no
        // reader is in the way.
        const int32_t start = writeIndex();
        for (int32_t k = 0; k < kSlots; ++k) {
            const int32_t candidate = (start + k) % kSlots;
            Slot& slot = slots_[candidate];
            // A failed try_lock means a reader is copying this slot, so the scan moves on instead
            // of waiting.
            if (!slot.lock.try_lock())
                continue;
            if (!slot.pinned())
                return candidate;
            // The lock of a pinned slot is given back at once, so a reader can still reach it.
            slot.lock.unlock();
        }
        // Every slot is being read or pinned: wait for the one in turn.
        Slot& slot = slots_[start];
        slot.lock.lock();
        if (!slot.pinned())
            return start;
        // While all four slots stay pinned, this loop repeats, yielding the processor on each
        // round, until a pin is released.
        slot.lock.unlock();
        std::this_thread::yield();
    }
}

void FrameRing::publishLocked(int32_t slot)
{
    // stored_ is written only here, under a slot lock, by the writer, so a relaxed load gives its
    // own last value.
    const uint64_t sequence = stored_.load(std::memory_order_relaxed) + 1;
    slots_[slot].sequence = sequence;
    // Example: publishing slot 3 sets the write index to 0, so the next reader of the newest frame
    // takes slot (0 + 4 - 1) % 4 = 3.
    writeIndex_.store((slot + 1) % kSlots, std::memory_order_release);
    // stored_ is released last, so a reader whose acquire sees the new count also sees the new
    // write index.
    stored_.store(sequence, std::memory_order_release);
}

int32_t FrameRing::store(const uint8_t* frame)
{
    const int32_t slot = lockSlotForWriting();
    // adopt_lock takes over the lock that lockSlotForWriting left held, so it is released on every
    // return.
    std::lock_guard guard(slots_[slot].lock, std::adopt_lock);
    // A slot without a buffer means the ring is empty; the index is then not advanced.
    if (!slots_[slot].bytes())
        return -1;
    std::memcpy(slots_[slot].bytes(), frame, layout_.frameSize);
    publishLocked(slot);
    return slot;
}

int32_t FrameRing::exchange(std::unique_ptr<uint8_t[]>& buffer)
{
    const int32_t slot = lockSlotForWriting();
    std::lock_guard guard(slots_[slot].lock, std::adopt_lock);
    if (!slots_[slot].bytes() || !buffer)
        return -1;
    // The caller gets the slot's previous buffer in return. Both buffers were made with the same
    // capacity, so they can keep being swapped.
    slots_[slot].buffer->bytes.swap(buffer);
    publishLocked(slot);
    return slot;
}

bool FrameRing::storeFirst(const uint8_t* frame)
{
    Slot& slot = slots_[0];
    std::lock_guard guard(slot.lock);
    if (!slot.bytes())
        return false;
    // When slot 0 is pinned, a new zero-filled buffer is made in its place. The reader's
    // shared_ptr keeps the old frame alive and unchanged.
    if (slot.pinned()) {
        // Slot 0 is rewritten in place: a reader holding its frame keeps the
        // old buffer, and the slot takes a new one.
        auto buffer = std::make_shared<FrameBuffer>();
        buffer->bytes.reset(new (std::nothrow) uint8_t[std::max<uint32_t>(layout_.capacity, 1)]());
        if (!buffer->bytes)
            return false;
        slot.buffer = std::move(buffer);
    }
    // The write index, the sequence and the stored count stay as they are, so hasUnread is not
    // affected by this frame.
    std::memcpy(slot.bytes(), frame, layout_.frameSize);
    return true;
}

bool FrameRing::hasUnread() const
{
    return stored_.load(std::memory_order_acquire) > lastRead_.load(std::memory_order_acquire);
}

void FrameRing::discardUnread()
{
    // The write index moves back to the read marker, so the slot before it is the one last read.
    writeIndex_.store(readMarker(), std::memory_order_release);
    // Making lastRead_ equal to stored_ makes hasUnread false until the next publish.
    lastRead_.store(stored_.load(std::memory_order_acquire), std::memory_order_release);
}

bool FrameRing::copySlot(int32_t slot, uint8_t* dst, size_t length, const CopyPlan& plan, uint64_t* sequence)
{
    if (!dst)
        return false;
    std::lock_guard guard(slots_[slot].lock);
    const Slot& s = slots_[slot];
    // The length check keeps the caller's buffer from being overrun, since up to frameSize bytes
    // are written into it.
    if (!s.bytes() || length < layout_.frameSize)
        return false;
    const uint32_t rowBytes = layout_.width * layout_.bytesPerSample;
    // The rows never reach past the frame, whatever the layout says.
    const uint32_t rows = rowBytes == 0 ? 0 : std::min(layout_.height, layout_.frameSize / rowBytes);
    // copyFrameRows is called without a turn here.
    copyFrameRows(dst, s.bytes(), rows, rowBytes, layout_.bytesPerSample, plan);
    if (sequence)
        *sequence = s.sequence;
    return true;
}

bool FrameRing::copyNewest(uint8_t* dst, size_t length, const CopyPlan& plan, bool markRead)
{
    // The index is read once, so the same value decides the slot and goes to markRead. Example:
    // index 0 gives slot 3.
    const int32_t index = writeIndex();
    const int32_t slot = (index + kSlots - 1) % kSlots;
    uint64_t sequence = 0;
    // If the writer advances between reading the index and taking the lock, this slot's whole
    // frame is still copied, and its own sequence is the one marked read.
    if (!copySlot(slot, dst, length, plan, &sequence))
        return false;
    if (markRead)
        this->markRead(index, sequence);
    return true;
}

void FrameRing::markRead(int32_t index, uint64_t sequence)
{
    readMarker_.store(index, std::memory_order_release);
    // A newer frame stored while this one was read stays unread.
    uint64_t last = lastRead_.load(std::memory_order_acquire);
    // lastRead_ only ever rises. On failure, compare_exchange_weak reloads last, and the loop
    // stops once another thread has stored a value at least as large.
    while (sequence > last && !lastRead_.compare_exchange_weak(last, sequence, std::memory_order_acq_rel)) {
    }
}

FramePin FrameRing::pinNewest(bool markRead)
{
    const int32_t index = writeIndex();
    const int32_t slot = (index + kSlots - 1) % kSlots;
    FramePin pin;
    uint64_t sequence = 0;
    {
        std::lock_guard guard(slots_[slot].lock);
        const Slot& s = slots_[slot];
        if (!s.bytes())
            return pin;
        // The count is raised under the slot lock, and the writer checks pins under that same
        // lock, so the writer cannot pick this slot between the check and the pin.
        s.buffer->pins.fetch_add(1, std::memory_order_acq_rel);
        pin.buffer_ = s.buffer;
        pin.layout_ = layout_;
        sequence = s.sequence;
    }
    // markRead runs after the slot lock is released, as it does in copyNewest.
    if (markRead)
        this->markRead(index, sequence);
    return pin;
}

bool FrameRing::copyFirst(uint8_t* dst, size_t length, const CopyPlan& plan)
{
    // No sequence is asked for, since copyFirst never moves the read state.
    return copySlot(0, dst, length, plan, nullptr);
}

} // namespace camera
