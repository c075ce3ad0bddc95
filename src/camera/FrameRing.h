// The ring of four frame buffers between the capture thread (the only
// writer) and the instance's threads (readers).
//
// Each slot has a short lock of its own: the capture thread holds it while it
// copies a finished frame in, a reader while it copies a frame out. A reader
// therefore always gets one whole frame, older or newer, never a frame that is
// half rewritten. When a slow reader still holds the slot that is next in
// turn, the capture thread moves on to the following slot instead of waiting,
// so a slow reader never holds up the camera. A reader may also pin a frame
// and read it where it lies (FramePin); the capture thread passes pinned
// slots over the same way.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace camera {

// Geometry of the frames the ring holds, fixed when the buffers are made.
struct FrameLayout {
    uint32_t width = 0;          // pixels per row
    uint32_t height = 0;         // rows
    uint32_t bytesPerSample = 1; // 1 or 2
    uint32_t frameSize = 0;      // bytes of one frame
    uint32_t capacity = 0;       // bytes of each buffer (room for the transfer's extra blocks)
};

// Which rows of a stored frame go where in the caller's buffer.
enum class RowOrder {
    AsStored,        // destination row i = source row i
    Reversed,        // destination row i = source row rows-1-i
    ReversedSkipLast // row 0 = source row rows-2, row i >= 1 = source row rows-1-i
};

struct CopyPlan {
    RowOrder order = RowOrder::AsStored;
    bool mirror = false; // reverse the samples within each row
};

// Copies rows x rowBytes bytes from src to dst as the plan says. Samples of
// bytesPerSample bytes stay intact when rows are mirrored. With turned, the
// rows land in the opposite order (destination row i gets what row
// rows-1-i would get), so a plan and a turn cost one pass together.
void copyFrameRows(uint8_t* dst, const uint8_t* src, uint32_t rows, uint32_t rowBytes,
                   uint32_t bytesPerSample, const CopyPlan& plan, bool turned = false);

// The memory of one ring slot. Pins keep it from being written while a
// reader looks at it in place.
struct FrameBuffer {
    std::unique_ptr<uint8_t[]> bytes;
    std::atomic<int32_t> pins{0};
};

// A stored frame held where it lies: the capture thread writes no buffer that
// is pinned, and the buffer stays alive (also when the ring is made again)
// until the pin is reset or destroyed. Move-only; reset it on any thread.
class FramePin {
public:
    FramePin() = default;
    ~FramePin() { reset(); }
    FramePin(FramePin&& other) noexcept { *this = std::move(other); }
    FramePin& operator=(FramePin&& other) noexcept;
    FramePin(const FramePin&) = delete;
    FramePin& operator=(const FramePin&) = delete;

    bool empty() const { return !buffer_; }
    const uint8_t* data() const { return buffer_ ? buffer_->bytes.get() : nullptr; }
    const FrameLayout& layout() const { return layout_; }
    // Rows of rowBytes() bytes the frame holds.
    uint32_t rows() const;
    uint32_t rowBytes() const { return layout_.width * layout_.bytesPerSample; }
    void reset();

private:
    friend class FrameRing;
    std::shared_ptr<FrameBuffer> buffer_;
    FrameLayout layout_;
};

class FrameRing {
public:
    static constexpr int32_t kSlots = 4;

    FrameRing();
    ~FrameRing();
    FrameRing(const FrameRing&) = delete;
    FrameRing& operator=(const FrameRing&) = delete;

    // Frees the buffers and makes four new zero-filled ones of the layout's
    // capacity. Waits for readers that are copying. False when memory runs
    // out; the ring is then empty.
    bool allocate(const FrameLayout& layout);
    void release();
    bool empty() const;
    FrameLayout layout() const;

    // Capture thread: copies frameSize bytes into the slot at the write index
    // (or the next free one when a reader holds it), advances the write index
    // past it and returns the slot. -1 when the ring is empty.
    int32_t store(const uint8_t* frame);
    // As store, but hands the slot's buffer back in exchange for the frame's
    // buffer instead of copying: buffer must hold capacity bytes and
    // afterwards holds a free buffer of the same size.
    int32_t exchange(std::unique_ptr<uint8_t[]>& buffer);
    // Copies frameSize bytes into slot 0 without moving the write index (the
    // single-frame path that runs without a capture thread).
    bool storeFirst(const uint8_t* frame);

    int32_t writeIndex() const { return writeIndex_.load(std::memory_order_acquire); }
    int32_t readMarker() const { return readMarker_.load(std::memory_order_acquire); }
    // True when a frame was stored after the one the last copyNewest took.
    bool hasUnread() const;
    // Forgets the frames stored so far: the write index becomes the read
    // marker and nothing counts as unread.
    void discardUnread();

    // Copies the newest frame (the slot before the write index) into dst;
    // with markRead it becomes the last one read (the read marker takes the
    // write index). False, copying nothing, when dst is null, length is below
    // the frame size or the ring is empty.
    bool copyNewest(uint8_t* dst, size_t length, const CopyPlan& plan, bool markRead);
    // Copies slot 0 likewise; the read marker stays.
    bool copyFirst(uint8_t* dst, size_t length, const CopyPlan& plan);
    // Pins the newest frame instead of copying it; markRead as copyNewest.
    // An empty pin when the ring is empty.
    FramePin pinNewest(bool markRead);

    // Number of frames stored since allocation (for tests and statistics).
    uint64_t storedCount() const { return stored_.load(std::memory_order_acquire); }

private:
    struct Slot {
        mutable std::mutex lock;
        std::shared_ptr<FrameBuffer> buffer;
        uint64_t sequence = 0; // 1-based number of the frame it holds; 0 = none

        uint8_t* bytes() const { return buffer ? buffer->bytes.get() : nullptr; }
        // Under the lock: a reader holds the frame in place.
        bool pinned() const { return buffer && buffer->pins.load(std::memory_order_acquire) != 0; }
    };

    // Locks the slot at the write index, or the next one no reader holds or
    // pins.
    int32_t lockSlotForWriting();
    void markRead(int32_t index, uint64_t sequence);
    // Makes the locked slot the newest frame.
    void publishLocked(int32_t slot);
    bool copySlot(int32_t slot, uint8_t* dst, size_t length, const CopyPlan& plan, uint64_t* sequence);
    void releaseLocked();

    std::array<Slot, kSlots> slots_;
    // Layout changes only with every slot lock held, so a reader holding one
    // slot lock sees a stable layout.
    FrameLayout layout_;
    std::atomic<bool> empty_{true};
    std::atomic<int32_t> writeIndex_{0};
    std::atomic<int32_t> readMarker_{kSlots - 1};
    std::atomic<uint64_t> stored_{0};
    std::atomic<uint64_t> lastRead_{0};
};

} // namespace camera
