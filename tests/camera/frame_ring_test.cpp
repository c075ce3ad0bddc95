// The frame ring and the frame copy rules, without a camera.
#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "camera/FrameRateCounter.h"
#include "camera/FrameRing.h"
#include "camera/ProductTable.h"

using namespace camera;

namespace {

// A frame whose every byte is its row number (rows < 256).
std::vector<uint8_t> rowNumbered(uint32_t width, uint32_t rows)
{
    // The size is widened before multiplying so the byte count is computed in size_t, not in
    // 32-bit arithmetic.
    std::vector<uint8_t> frame(size_t(width) * rows);
    for (uint32_t r = 0; r < rows; ++r)
        std::memset(frame.data() + size_t(r) * width, int(r), width);
    return frame;
}

// Rows from rowNumbered are uniform, so one byte per row is enough to tell which source row landed
// where.
std::vector<int> firstBytesOfRows(const std::vector<uint8_t>& frame, uint32_t width, uint32_t rows)
{
    std::vector<int> out;
    for (uint32_t r = 0; r < rows; ++r)
        out.push_back(frame[size_t(r) * width]);
    return out;
}

// Each slot gets 64 bytes of capacity beyond the frame. This lets the tests show that reads need
// only frameSize bytes.
FrameLayout layoutOf(uint32_t width, uint32_t height, uint32_t bytesPerSample)
{
    FrameLayout layout;
    layout.width = width;
    layout.height = height;
    layout.bytesPerSample = bytesPerSample;
    layout.frameSize = width * height * bytesPerSample;
    layout.capacity = layout.frameSize + 64;
    return layout;
}

} // namespace

TEST(FrameSizes, WindowOf640x512)
{
    // 640 x 512 at one byte is 327680. The capacity is (640+128) x (512+128) = 768 x 640 = 491520,
    // exactly 60 blocks of 8192, so nothing is rounded.
    const FrameSizes eight = frameSizes(0x31E0, 640, 512, 0);
    EXPECT_EQ(eight.frameSize, 327680u);
    EXPECT_EQ(eight.capacity, 491520u);
    const FrameSizes sixteen = frameSizes(0x31E0, 640, 512, 1);
    // Both figures double at two bytes per sample: 655360 and 983040.
    EXPECT_EQ(sixteen.frameSize, 655360u);
    EXPECT_EQ(sixteen.capacity, 983040u);
    // Sample width 2 counts as 16-bit.
    EXPECT_EQ(frameSizes(0x31E0, 640, 512, 2).frameSize, 655360u);
}

TEST(FrameSizes, RoundsUpToWholeBlocksAndTriplesThreeBytePixels)
{
    // (10+128) x (10+128) = 19044 bytes -> three 8 KiB blocks.
    EXPECT_EQ(frameSizes(0x31E0, 10, 10, 0).capacity, 3u * 8192u);
    // Product 0x3130 has three bytes per pixel, so the frame size and the block-rounded capacity
    // are both three times the one-byte figures.
    const FrameSizes rgb = frameSizes(0x3130, 640, 512, 0);
    EXPECT_EQ(rgb.frameSize, 3u * 327680u);
    EXPECT_EQ(rgb.capacity, 3u * 491520u);
}

struct RowCase {
    const char* name;
    RowOrder order;
    std::vector<int> expected; // source row of each destination row, 4 rows

    // gtest uses this to print a failing case by its name instead of its raw bytes.
    friend void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }
};

class RowOrderTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowOrderTest, PlacesRows)
{
    const RowCase& c = GetParam();
    const auto src = rowNumbered(8, 4);
    // The destination is pre-filled with 0xEE, so a row the copy skips shows up as 0xEE rather
    // than as a plausible row number.
    std::vector<uint8_t> dst(src.size(), 0xEE);
    // The arguments are 4 rows of 8 bytes with 1 byte per sample. The fourth argument is the row
    // length in bytes, as the 16-bit test below also shows.
    copyFrameRows(dst.data(), src.data(), 4, 8, 1, CopyPlan{c.order, false});
    EXPECT_EQ(firstBytesOfRows(dst, 8, 4), c.expected);
    // Turned: the same rows, last first, in the same single copy.
    for (const bool mirror : {false, true}) {
        std::vector<uint8_t> plain(src.size()), turned(src.size());
        copyFrameRows(plain.data(), src.data(), 4, 8, 1, CopyPlan{c.order, mirror});
        // The extra true asks for the turned copy. Turned row r must equal plain row 3 - r, with
        // or without mirroring.
        copyFrameRows(turned.data(), src.data(), 4, 8, 1, CopyPlan{c.order, mirror}, true);
        for (int r = 0; r < 4; ++r)
            EXPECT_EQ(std::memcmp(turned.data() + 8 * r, plain.data() + 8 * (3 - r), 8), 0) << "row " << r;
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, RowOrderTest,
                         ::testing::Values(RowCase{"AsStored", RowOrder::AsStored, {0, 1, 2, 3}},
                                           RowCase{"Reversed", RowOrder::Reversed, {3, 2, 1, 0}},
                                           // The last row sent is dropped; row 0 repeats its neighbour.
                                           RowCase{"SkipLast", RowOrder::ReversedSkipLast, {2, 2, 1, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CopyFrameRows, MirrorKeepsSixteenBitSamplesWhole)
{
    const std::vector<uint8_t> src = {0x01, 0x10, 0x02, 0x20, 0x03, 0x30, // row 0: samples 0x1001 0x2002 0x3003
                                      0x04, 0x40, 0x05, 0x50, 0x06, 0x60};
    std::vector<uint8_t> dst(src.size());
    // Two rows of 6 bytes with 2 bytes per sample. Reversed plus mirror puts row 1 first with its
    // samples backwards: 0x6006, 0x5005, 0x4004. Each sample keeps its own byte order.
    copyFrameRows(dst.data(), src.data(), 2, 6, 2, CopyPlan{RowOrder::Reversed, true});
    const std::vector<uint8_t> expected = {0x06, 0x60, 0x05, 0x50, 0x04, 0x40, 0x03, 0x30, 0x02, 0x20, 0x01, 0x10};
    EXPECT_EQ(dst, expected);

    const std::vector<uint8_t> bytes = {1, 2, 3, 4};
    std::vector<uint8_t> mirrored(4);
    // With one byte per sample, mirroring simply reverses the bytes of the row.
    copyFrameRows(mirrored.data(), bytes.data(), 1, 4, 1, CopyPlan{RowOrder::AsStored, true});
    EXPECT_EQ(mirrored, (std::vector<uint8_t>{4, 3, 2, 1}));
}

TEST(FrameRing, WrapsAfterFourFramesAndReadsTheNewest)
{
    FrameRing ring;
    ASSERT_TRUE(ring.allocate(layoutOf(4, 2, 1)));
    // A fresh ring starts its read marker at 3, the last of its four slots, before anything is
    // stored.
    EXPECT_EQ(ring.readMarker(), 3);
    for (uint8_t k = 1; k <= 4; ++k) {
        std::vector<uint8_t> frame(8, k);
        // Each store returns the slot it used: 0, 1, 2, 3 for frames 1 to 4. After that the write
        // index wraps back to 0.
        EXPECT_EQ(ring.store(frame.data()), k - 1);
    }
    EXPECT_EQ(ring.writeIndex(), 0);
    EXPECT_TRUE(ring.hasUnread());
    std::vector<uint8_t> out(8);
    ASSERT_TRUE(ring.copyNewest(out.data(), out.size(), {}, true));
    EXPECT_EQ(out, std::vector<uint8_t>(8, 4)); // slot 3
    // Reading the newest frame from slot 3 moves the read marker to 0, equal to the write index,
    // and clears the unread state.
    EXPECT_EQ(ring.readMarker(), 0);
    EXPECT_FALSE(ring.hasUnread());
}

TEST(FrameRing, UnreadSurvivesAWholeLapOfTheRing)
{
    FrameRing ring;
    ASSERT_TRUE(ring.allocate(layoutOf(4, 1, 1)));
    std::vector<uint8_t> frame(4, 1);
    std::vector<uint8_t> out(4);
    ring.store(frame.data());
    ASSERT_TRUE(ring.copyNewest(out.data(), out.size(), {}, true));
    // Exactly four more frames bring the write index back to the read
    // marker; they are still new.
    for (int i = 0; i < 4; ++i)
        ring.store(frame.data());
    EXPECT_EQ(ring.writeIndex(), ring.readMarker());
    EXPECT_TRUE(ring.hasUnread());
}

TEST(FrameRing, RefusesShortOrMissingBuffersWithoutCopying)
{
    FrameRing ring;
    std::vector<uint8_t> out(8, 0xAA);
    EXPECT_FALSE(ring.copyNewest(out.data(), out.size(), {}, true)); // empty ring
    ASSERT_TRUE(ring.allocate(layoutOf(4, 2, 1)));
    std::vector<uint8_t> frame(8, 7);
    ring.store(frame.data());
    // The buffer is one byte short of the 8-byte frame, so the copy is refused. The next check
    // shows it left every 0xAA in place.
    EXPECT_FALSE(ring.copyNewest(out.data(), 7, {}, true));
    EXPECT_EQ(out, std::vector<uint8_t>(8, 0xAA));
    EXPECT_FALSE(ring.copyNewest(nullptr, 8, {}, true));
    // Exactly frameSize bytes is enough. The 72-byte slot capacity is not required of the caller.
    EXPECT_TRUE(ring.copyNewest(out.data(), 8, {}, true));
}

TEST(FrameRing, DiscardUnreadForgetsStoredFrames)
{
    FrameRing ring;
    ASSERT_TRUE(ring.allocate(layoutOf(4, 1, 1)));
    std::vector<uint8_t> frame(4, 1);
    ring.store(frame.data());
    ring.store(frame.data());
    ring.discardUnread();
    EXPECT_FALSE(ring.hasUnread());
    EXPECT_EQ(ring.writeIndex(), ring.readMarker());
}

TEST(FrameRing, PinnedFrameStaysWhileTheWriterGoesOn)
{
    FrameRing ring;
    ASSERT_TRUE(ring.allocate(layoutOf(4, 2, 1)));
    std::vector<uint8_t> frame(8, 1);
    ring.store(frame.data());
    // Pinning with true also consumes the frame, so nothing is left unread while the pin holds
    // slot 0.
    FramePin pin = ring.pinNewest(true);
    ASSERT_FALSE(pin.empty());
    EXPECT_FALSE(ring.hasUnread());
    EXPECT_EQ(pin.rows(), 2u);
    EXPECT_EQ(pin.rowBytes(), 4u);
    // Many laps of the ring, by copy and by exchange: the pinned slot is
    // passed over every time.
    for (uint8_t k = 2; k < 40; ++k) {
        std::fill(frame.begin(), frame.end(), k);
        if (k % 2) {
            EXPECT_GE(ring.store(frame.data()), 0);
        } else {
            // The exchange hands over a buffer of full slot capacity (72 bytes), and the ring
            // swaps it into a slot that is not pinned.
            auto buffer = std::make_unique<uint8_t[]>(layoutOf(4, 2, 1).capacity);
            std::fill(buffer.get(), buffer.get() + 8, k);
            EXPECT_GE(ring.exchange(buffer), 0);
        }
        ASSERT_EQ(std::count(pin.data(), pin.data() + 8, 1), 8) << "after frame " << int(k);
    }
    std::vector<uint8_t> newest(8);
    ASSERT_TRUE(ring.copyNewest(newest.data(), 8, {}, true));
    // The last k in the loop is 39, which is odd, so the newest frame came from a copying store.
    EXPECT_EQ(newest, std::vector<uint8_t>(8, 39));

    // Buffers made again leave the pinned frame alive and whole.
    ASSERT_TRUE(ring.allocate(layoutOf(8, 8, 2)));
    // Re-allocating with a different layout and then releasing the ring does not free the pinned
    // slot. Its bytes still read 1.
    ring.release();
    EXPECT_EQ(std::count(pin.data(), pin.data() + 8, 1), 8);
    pin.reset();
    EXPECT_TRUE(pin.empty());
    EXPECT_TRUE(ring.pinNewest(true).empty()); // an empty ring has nothing to pin
}

TEST(FrameRing, SingleFrameIntoAPinnedFirstSlotLeavesThePinnedFrame)
{
    FrameRing ring;
    ASSERT_TRUE(ring.allocate(layoutOf(4, 2, 1)));
    std::vector<uint8_t> frame(8, 5);
    ASSERT_EQ(ring.store(frame.data()), 0);
    FramePin pin = ring.pinNewest(true);
    ASSERT_FALSE(pin.empty());
    std::fill(frame.begin(), frame.end(), 7);
    // Slot 0 is pinned, so storeFirst must put the frame elsewhere: the pin still sees 5, while
    // copyFirst returns the new 7.
    ASSERT_TRUE(ring.storeFirst(frame.data()));
    EXPECT_EQ(std::count(pin.data(), pin.data() + 8, 5), 8);
    std::vector<uint8_t> out(8);
    ASSERT_TRUE(ring.copyFirst(out.data(), out.size(), {}));
    EXPECT_EQ(out, std::vector<uint8_t>(8, 7));
}

// A reader that copies slowly (mirrored rows, byte by byte) while the writer
// stores uniform frames as fast as it can: every copy must show one frame.
TEST(FrameRing, SlowReaderNeverSeesATornFrame)
{
    constexpr uint32_t kWidth = 1024;
    constexpr uint32_t kRows = 512;
    FrameRing ring;
    // One byte per sample at 1024 x 512 gives a 512 KiB frame. A reversed, mirrored copy of it is
    // slow enough to overlap many writes.
    ASSERT_TRUE(ring.allocate(layoutOf(kWidth, kRows, 1)));
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        std::vector<uint8_t> frame(size_t(kWidth) * kRows);
        uint8_t value = 0;
        while (!stop.load()) {
            // Each frame is one value throughout, so any byte that differs from out[0] means the
            // copy mixed two frames. The uint8_t wrap from 255 to 0 keeps frames uniform.
            std::memset(frame.data(), ++value, frame.size());
            ring.store(frame.data());
        }
    });
    std::vector<uint8_t> out(size_t(kWidth) * kRows);
    int torn = 0;
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(ring.copyNewest(out.data(), out.size(), CopyPlan{RowOrder::Reversed, true}, true));
        for (size_t k = 1; k < out.size(); ++k) {
            if (out[k] != out[0]) {
                ++torn;
                break;
            }
        }
    }
    stop.store(true);
    // The writer is joined before the ring goes out of scope, because it still stores into it
    // until stop is seen.
    writer.join();
    EXPECT_EQ(torn, 0);
    // A nonzero count shows the writer really ran alongside the reads.
    EXPECT_GT(ring.storedCount(), 0u);
}

TEST(FrameRateCounter, ReportsFramesPerPeriod)
{
    FrameRateCounter counter(1000);
    float fps = -1.0f;
    EXPECT_FALSE(counter.tick(5000, &fps)); // starts the clock
    for (uint32_t t = 5100; t < 6000; t += 100)
        EXPECT_FALSE(counter.tick(t, &fps));
    // The ticks at 5100 to 5900 plus this one make 10 frames since the start at 5000, over 1000
    // ms.
    EXPECT_TRUE(counter.tick(6000, &fps)); // 10 frames in 1000 ms
    EXPECT_FLOAT_EQ(fps, 10.0f);
    // The period restarted at 6000. Only one tick came before 8000, and the rate divides by the
    // real 2000 ms, not by the 1000 ms period.
    EXPECT_TRUE(counter.tick(8000, &fps)); // 1 frame in 2000 ms
    EXPECT_FLOAT_EQ(fps, 0.5f);
}

TEST(TransferRate, MegabitsOfTwoToTheTwentyBits)
{
    // 1 MiB in one second is 8 Mbit.
    EXPECT_DOUBLE_EQ(transferRateMbit(1u << 20, 1.0), 8.0);
    // Half the time doubles the rate to 16 Mbit.
    EXPECT_DOUBLE_EQ(transferRateMbit(1u << 20, 0.5), 16.0);
    // A zero duration returns 0 instead of dividing by zero.
    EXPECT_DOUBLE_EQ(transferRateMbit(1000, 0.0), 0.0);
}
