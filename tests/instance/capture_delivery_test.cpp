// The pieces of frame delivery on their own: the copy into a caller's
// buffer, the ring of frame-info records and the frame-rate measurement.
#include "instance/FrameDelivery.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <vector>

using imaging::CDibImage;

namespace {

// A 24-bit image 5 pixels wide: 15 bytes of pixels and 1 byte of padding
// per row; every byte, padding included, tells its row and column.
CDibImage paddedImage(int32_t rows)
{
    CDibImage img;
    EXPECT_EQ(img.create(5, rows, 24), 1);
    EXPECT_EQ(img.stride(), 16);
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t i = 0; i < img.stride(); ++i)
            img.row(y)[i] = static_cast<uint8_t>(16 * y + i);
    return img;
}

TEST(CaptureDeliveryCopy, CopiesRowsWithPaddingInEitherOrder)
{
    const CDibImage img = paddedImage(3);
    ASSERT_EQ(delivery::CallerBytes(img), 48);
    for (bool bufferOrder : {true, false}) {
        SCOPED_TRACE(bufferOrder);
        std::vector<uint8_t> out(48 + 4, 0xEE);
        ASSERT_TRUE(delivery::CopyToCaller(img, out.data(), 48, bufferOrder));
        for (int32_t r = 0; r < 3; ++r) {
            const int32_t source = bufferOrder ? r : 2 - r;
            for (int32_t i = 0; i < 16; ++i)
                EXPECT_EQ(out[size_t(16 * r + i)], 16 * source + i) << "row " << r << " byte " << i;
        }
        for (size_t i = 48; i < out.size(); ++i)
            EXPECT_EQ(out[i], 0xEE);
    }
}

TEST(CaptureDeliveryCopy, RefusesShortNullOrEmptyWithoutWriting)
{
    const CDibImage img = paddedImage(3);
    std::vector<uint8_t> out(48, 0xEE);
    EXPECT_FALSE(delivery::CopyToCaller(img, out.data(), 47, true));
    EXPECT_FALSE(delivery::CopyToCaller(img, out.data(), -1, false));
    EXPECT_FALSE(delivery::CopyToCaller(img, nullptr, 48, true));
    EXPECT_EQ(out, std::vector<uint8_t>(48, 0xEE));
    const CDibImage empty;
    EXPECT_FALSE(delivery::CopyToCaller(empty, out.data(), 48, true));
}

TEST(CaptureDeliveryRing, RecordsAreReusedOnlyAfterAFullTurn)
{
    delivery::CFrameInfoRing ring;
    std::set<const KymlorFrameInfo*> seen;
    const KymlorFrameInfo* first = &ring.next();
    seen.insert(first);
    for (uint32_t i = 1; i < delivery::CFrameInfoRing::kDepth; ++i) {
        KymlorFrameInfo& record = ring.next();
        EXPECT_TRUE(ring.contains(&record));
        EXPECT_TRUE(seen.insert(&record).second) << "record " << i << " handed out twice";
        record.width = static_cast<int32_t>(i);
        EXPECT_EQ(ring.newest().width, static_cast<int32_t>(i));
    }
    EXPECT_EQ(&ring.next(), first);
    const KymlorFrameInfo outside{};
    EXPECT_FALSE(ring.contains(&outside));
}

struct RateCase {
    const char* name;
    uint32_t start;
    std::vector<uint32_t> frameTimes;
    int32_t expected;  // rate after the last frame
};

void PrintTo(const RateCase& c, std::ostream* os)
{
    *os << c.name;
}

class CaptureDeliveryRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(CaptureDeliveryRate, MeasuresFramesPerSecondTimesTen)
{
    const RateCase& c = GetParam();
    delivery::CFrameRateMeter meter;
    meter.restart(c.start);
    int32_t rate = -1;
    for (uint32_t t : c.frameTimes)
        rate = meter.frame(t);
    EXPECT_EQ(rate, c.expected);
    EXPECT_EQ(meter.rate(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureDeliveryRate,
    ::testing::Values(
        // Nothing measured within the first second.
        RateCase{"FirstSecond", 0, {100, 500, 1000}, 0},
        // 3 frames over 1001 ms: 3 x 10000 / 1001 = 29 (2.9 frames per second).
        RateCase{"JustOverASecond", 0, {100, 500, 1001}, 29},
        // 30 frames in 1500 ms, measured at the 30th: 200.
        RateCase{"ThirtyIn1500", 1000, {1050, 1100, 1150, 1200, 1250, 1300, 1350, 1400, 1450, 1500,
                                         1550, 1600, 1650, 1700, 1750, 1800, 1850, 1900, 1950, 2000,
                                         2050, 2100, 2150, 2200, 2250, 2300, 2350, 2400, 2450, 2500}, 200},
        // After a measurement the count starts over: 1 frame 1100 ms later is 9.
        RateCase{"CountStartsOver", 0, {1001, 2101}, 9},
        // The millisecond timer wraps: 2 frames 1250 ms after 0xFFFFFF00.
        RateCase{"TimerWraps", 0xFFFFFF00u, {0xFFFFFF00u + 600u, 0xFFFFFF00u + 1250u}, 16}),
    [](const ::testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

} // namespace
