/*
 * Exercises the pixel-operation layer. ApplyPixelOp clips a source rectangle against both images,
 * turns its rows into bottom-up counts, hands one PixelOpArgs to a callback and returns the
 * callback's result; a recording callback checks that translation. The conversion ops are then run
 * through ApplyPixelOp on small fixture images whose byte values encode where they came from.
 * Further tests cover RepackRaw spreading packed rows out to the stride, nearest-neighbour
 * StretchImage and StretchRows over memory in either row order, and BlitImage expanding palette
 * indices. Ops named Turned, and both stretches, put source row 0 at the bottom of the
 * destination.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/PixelOps.h"
#include "pipeline_fixtures.h"

using namespace imaging;
using namespace pipeline_test;

namespace {

// recordOp overwrites these on each call, so a test reads back exactly what ApplyPixelOp passed;
// tests that count reset g_calls first, since the globals are shared by all tests.
PixelOpArgs g_seen;
int g_calls = 0;

int recordOp(const PixelOpArgs& a)
{
    g_seen = a;
    ++g_calls;
    // A fixed 7, distinct from the 0 and 1 seen elsewhere, shows that ApplyPixelOp returns
    // whatever the op returns.
    return 7;
}

}  // namespace

TEST(ApplyPixelOp, RectangleRowsAreCountedFromTheBottom)
{
    CDibImage src, dst;
    ASSERT_EQ(1, src.create(10, 8, 8));
    ASSERT_EQ(1, dst.create(20, 10, 24));
    // Fields run left, top, right, bottom in top-down rows: columns 1..4 and rows 2..5, so 3
    // columns by 3 rows.
    const PixelRect r{1, 2, 4, 5};
    g_calls = 0;
    EXPECT_EQ(7, ApplyPixelOp(dst, recordOp, src, &r, 3, 1, 11, 12));
    EXPECT_EQ(1, g_calls);
    EXPECT_EQ(1, g_seen.rect.left);
    EXPECT_EQ(4, g_seen.rect.right);
    // Rows flip against the 8-row source: top becomes 8 - 5 = 3 and bottom 8 - 2 = 6, keeping the
    // height of 3.
    EXPECT_EQ(8 - 5, g_seen.rect.top);
    EXPECT_EQ(8 - 2, g_seen.rect.bottom);
    EXPECT_EQ(3, g_seen.dstX);
    // The destination y flips against its own 10 rows: 10 - (1 + 3) = 6, where 3 is the rectangle
    // height.
    EXPECT_EQ(10 - (1 + 3), g_seen.dstY);
    // Depths arrive as bytes per pixel: 24 bits gives 3, 8 bits gives 1.
    EXPECT_EQ(3, g_seen.dstBpp);
    EXPECT_EQ(1, g_seen.srcBpp);
    EXPECT_EQ(dst.stride(), g_seen.dstStride);
    EXPECT_EQ(src.stride(), g_seen.srcStride);
    EXPECT_EQ(11, g_seen.p1);
    EXPECT_EQ(12, g_seen.p2);

    // Whole images: nothing changes.
    EXPECT_EQ(7, ApplyPixelOp(src, recordOp, src));
    // With no rectangle and no offset, the whole 8-row source is used, so the flipped rectangle is
    // 0..8 and dstY is 0.
    EXPECT_EQ(0, g_seen.rect.top);
    EXPECT_EQ(8, g_seen.rect.bottom);
    EXPECT_EQ(0, g_seen.dstY);
}

TEST(ApplyPixelOp, ClipsAgainstBothImages)
{
    CDibImage src, dst;
    ASSERT_EQ(1, src.create(10, 10, 8));
    ASSERT_EQ(1, dst.create(6, 4, 8));
    // Placed at a negative x: the cut columns move the rectangle along.
    EXPECT_EQ(7, ApplyPixelOp(dst, recordOp, src, nullptr, -3, 0));
    EXPECT_EQ(3, g_seen.rect.left);
    // The right edge is 3 + 6 = 9 because the 6-column destination runs out before the 10-column
    // source.
    EXPECT_EQ(9, g_seen.rect.right);  // 6 destination columns
    EXPECT_EQ(0, g_seen.dstX);
    EXPECT_EQ(10 - 4, g_seen.rect.top);  // rows [0, 4) counted from the bottom
    EXPECT_EQ(10, g_seen.rect.bottom);

    // The rectangle overhangs the source on both sides: left -2 is cut to 0 and right 50 to the
    // width of 10.
    const PixelRect wide{-2, 0, 50, 3};
    EXPECT_EQ(7, ApplyPixelOp(dst, recordOp, src, &wide, 0, 0));
    EXPECT_EQ(0, g_seen.rect.left);
    EXPECT_EQ(4, g_seen.rect.right);  // moved to x 2, 4 columns left
    // The 2 columns cut on the left move the destination start from 0 to 2, which leaves 6 - 2 = 4
    // columns.
    EXPECT_EQ(2, g_seen.dstX);
}

TEST(ApplyPixelOp, NothingLeftMeansNoCall)
{
    CDibImage src, dst, empty;
    ASSERT_EQ(1, src.create(4, 4, 8));
    ASSERT_EQ(1, dst.create(4, 4, 8));
    g_calls = 0;
    // Each call clips to an empty area: dstX 4 on a 4-wide destination, dstY -4 with 4 rows, a
    // zero-width rectangle, or an empty source or destination. Each returns 0 and the op is never
    // called.
    EXPECT_EQ(0, ApplyPixelOp(dst, recordOp, src, nullptr, 4, 0));
    EXPECT_EQ(0, ApplyPixelOp(dst, recordOp, src, nullptr, 0, -4));
    const PixelRect flat{1, 1, 1, 3};
    EXPECT_EQ(0, ApplyPixelOp(dst, recordOp, src, &flat));
    EXPECT_EQ(0, ApplyPixelOp(dst, recordOp, empty));
    EXPECT_EQ(0, ApplyPixelOp(empty, recordOp, src));
    EXPECT_EQ(0, g_calls);
    EXPECT_EQ(0, ApplyPixelOp(dst, nullptr, src));
}

TEST(RepackRows, SpreadsPackedRowsToTheirStride)
{
    CDibImage img;
    // 6 bytes per row round up to a stride of 8, leaving 2 padding bytes per row.
    ASSERT_EQ(1, img.create(6, 3, 8));  // stride 8
    // The 0xEE fill makes any byte left unwritten in the padding show up.
    std::memset(img.pixels(), 0xEE, img.sizeBytes());
    for (int i = 0; i < 18; ++i)
        img.pixels()[i] = static_cast<uint8_t>(i + 1);
    // Packed row 2 lies at bytes 12..17, and spread row 1 lands on bytes 8..13. So if every row
    // matches afterwards, no packed row was overwritten before it was moved.
    RepackRaw(img);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(y * 6 + x + 1, at8(img, y, x)) << y << "," << x;
        // Padding comes out as zero, not as the 0xEE fill.
        EXPECT_EQ(0, img.row(y)[6]);
        EXPECT_EQ(0, img.row(y)[7]);
    }

    CDibImage wide;
    ASSERT_EQ(1, wide.create(3, 3, 16));  // 6 bytes packed, stride 8
    auto* p = reinterpret_cast<uint16_t*>(wide.pixels());
    for (int i = 0; i < 9; ++i)
        p[i] = static_cast<uint16_t>(1000 + i);
    RepackRaw(wide);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(1000 + y * 3 + x, at16(wide, y, x));
}

TEST(RepackRows, FrameThatFillsItsStrideIsUntouched)
{
    // Width 8 at 8 bits already fills the stride of 8, so there is no padding to open and every
    // byte must stay as it was.
    CDibImage img = makeRandom(8, 5, 8, 3);
    const CDibImage before = copyOf(img);
    RepackRaw(img);
    EXPECT_TRUE(samePixels(before, img));
}

TEST(Conversions, ColorToGrayWeighsThirtyFiftyNineEleven)
{
    // Channels are stored blue, green, red, so pixel 0 has red 200, green 100 and blue 50.
    CDibImage rgb = makeImage(3, 1, 24, [](int32_t, int32_t x, int32_t c) {
        const int32_t px[3][3] = {{50, 100, 200}, {255, 255, 255}, {1, 0, 0}};  // B, G, R
        return px[x][c];
    });
    CDibImage gray;
    ASSERT_EQ(1, gray.create(3, 1, 8));
    ASSERT_EQ(1, ApplyPixelOp(gray, ColorToGray, rgb));
    EXPECT_EQ((200 * 30 + 100 * 59 + 50 * 11) / 100, at8(gray, 0, 0));  // 124
    EXPECT_EQ(255, at8(gray, 0, 1));
    // Pixel 2 has blue 1 only, and integer division truncates 11 / 100 to 0.
    EXPECT_EQ(0, at8(gray, 0, 2));  // 11 / 100
}

TEST(Conversions, SixteenToEightByTheTable)
{
    // Two rows: row 0 holds 0x0FFC, row 1 holds 0xABCD.
    CDibImage src = makeImage(2, 2, 16, [](int32_t y, int32_t, int32_t) { return y == 0 ? 0x0FFC : 0xABCD; });
    CDibImage dst;
    ASSERT_EQ(1, dst.create(2, 2, 8));
    struct Case {
        PixelOp op;
        int32_t row0;  // value expected in destination row 0
        int32_t row1;
    };
    // Turned ops fill destination row 0 from source row 1. To8FromTen keeps bits 2..9 and
    // To8FromTwelve keeps bits 4..11.
    const Case cases[] = {
        {To8FromTen, (0xABCD >> 2) & 0xFF, (0x0FFC >> 2) & 0xFF},     // turned
        {To8FromTwelve, (0xABCD >> 4) & 0xFF, (0x0FFC >> 4) & 0xFF},  // turned
        {To8FromSixteen, 0xAB, 0x0F},                                 // turned
        {To8HighByte, 0x0F, 0xAB},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(1, ApplyPixelOp(dst, c.op, src));
        EXPECT_EQ(c.row0, at8(dst, 0, 1));
        EXPECT_EQ(c.row1, at8(dst, 1, 0));
    }
}

TEST(Conversions, ColourCopiesAndReductions)
{
    // Each byte is y*100 + x*10 + c, so a value names the row, column and channel it came from.
    CDibImage src32 = makeImage(2, 2, 32, [](int32_t y, int32_t x, int32_t c) { return y * 100 + x * 10 + c; });
    CDibImage dst24;
    ASSERT_EQ(1, dst24.create(2, 2, 24));
    ASSERT_EQ(1, ApplyPixelOp(dst24, Copy24, src32));
    EXPECT_EQ(112, at8(dst24, 1, 1, 2));
    ASSERT_EQ(1, ApplyPixelOp(dst24, Copy24Turned, src32));
    // The turned copy fills destination row 1 from source row 0, giving 12, and row 0 from source
    // row 1, giving 100.
    EXPECT_EQ(12, at8(dst24, 1, 1, 2));
    EXPECT_EQ(100, at8(dst24, 0, 0, 0));

    // A 1-wide, 2-high image of 16-bit channels: row 0 holds 0x1234 and row 1 holds 0x2468, each
    // plus 0x100 per channel index.
    CDibImage src64 = makeImage(1, 2, 64, [](int32_t y, int32_t, int32_t c) { return (y + 1) * 0x1234 + c * 0x100; });
    ASSERT_EQ(1, dst24.create(1, 2, 24));
    ASSERT_EQ(1, ApplyPixelOp(dst24, To24FromTwelve, src64));
    EXPECT_EQ((0x1234 >> 4) & 0xFF, at8(dst24, 0, 0, 0));
    EXPECT_EQ(((0x2468 + 0x200) >> 4) & 0xFF, at8(dst24, 1, 0, 2));
    // To24HighBytes keeps each channel's top byte and turns the rows: destination row 0 gets 0x24
    // from 0x2468, and row 1 gets 0x14 from 0x1434.
    ASSERT_EQ(1, ApplyPixelOp(dst24, To24HighBytes, src64));
    EXPECT_EQ(0x24, at8(dst24, 0, 0, 0));  // row 1 turned to the top
    EXPECT_EQ(0x14, at8(dst24, 1, 0, 2));

    CDibImage g8 = makeImage(3, 2, 8, [](int32_t y, int32_t x, int32_t) { return y * 10 + x; });
    CDibImage t8;
    ASSERT_EQ(1, t8.create(3, 2, 8));
    ASSERT_EQ(1, ApplyPixelOp(t8, Copy8Turned, g8));
    EXPECT_EQ(12, at8(t8, 0, 2));
    EXPECT_EQ(0, at8(t8, 1, 0));
}

TEST(Conversions, WideningKeepsSixteenBitsAndSetsAlpha)
{
    CDibImage g16 = makeImage(1, 1, 16, [](int32_t, int32_t, int32_t) { return 0x1234; });
    CDibImage out16;
    ASSERT_EQ(1, out16.create(1, 1, 16));
    // Shifting 0x1234 left by 4 within 16 bits loses the top nibble, giving 0x2340; a shift of 6
    // gives 0x48D00, cut to 0x8D00.
    ASSERT_EQ(1, ApplyPixelOp(out16, Widen16By4, g16));
    EXPECT_EQ(0x2340, at16(out16, 0, 0));
    ASSERT_EQ(1, ApplyPixelOp(out16, Widen16By6, g16));
    EXPECT_EQ(0x8D00, at16(out16, 0, 0));

    CDibImage c64 = makeImage(1, 1, 64, [](int32_t, int32_t, int32_t c) { return 0x0101 * (c + 1); });
    CDibImage o64;
    ASSERT_EQ(1, o64.create(1, 1, 64));
    // Channels hold 0x0101 to 0x0404. The swap reverses the first three before shifting by 4, and
    // the fourth is set to 0xFFFF rather than shifted.
    ASSERT_EQ(1, ApplyPixelOp(o64, Widen64By4Swap, c64));
    EXPECT_EQ(0x3030, at16(o64, 0, 0, 0));  // R (0x0303) to the front
    EXPECT_EQ(0x2020, at16(o64, 0, 0, 1));
    EXPECT_EQ(0x1010, at16(o64, 0, 0, 2));
    EXPECT_EQ(0xFFFF, at16(o64, 0, 0, 3));
    ASSERT_EQ(1, ApplyPixelOp(o64, Widen64By6, c64));
    EXPECT_EQ(0x4040, at16(o64, 0, 0, 0));

    CDibImage c48 = makeImage(1, 1, 48, [](int32_t, int32_t, int32_t c) { return c + 1; });
    CDibImage o48;
    ASSERT_EQ(1, o48.create(1, 1, 48));
    // Channels are 1, 2 and 3; the swap puts 3 first and 1 third, each shifted by 6.
    ASSERT_EQ(1, ApplyPixelOp(o48, Widen48By6Swap, c48));
    EXPECT_EQ(3 << 6, at16(o48, 0, 0, 0));
    EXPECT_EQ(1 << 6, at16(o48, 0, 0, 2));
    ASSERT_EQ(1, ApplyPixelOp(o48, Widen48By4, c48));
    EXPECT_EQ(1 << 4, at16(o48, 0, 0, 0));
}

TEST(Conversions, SwapAndAlpha)
{
    CDibImage c32 = makeImage(1, 1, 32, [](int32_t, int32_t, int32_t c) { return c == 3 ? 0 : 10 + c; });
    CDibImage o32;
    ASSERT_EQ(1, o32.create(1, 1, 32));
    // SwapRB24 exchanges bytes 0 and 2 and keeps byte 1. AlphaFromX32 then keeps the colour bytes
    // and sets the zero fourth byte to 255.
    ASSERT_EQ(1, ApplyPixelOp(o32, SwapRB24, c32));
    EXPECT_EQ(12, at8(o32, 0, 0, 0));
    EXPECT_EQ(11, at8(o32, 0, 0, 1));
    EXPECT_EQ(10, at8(o32, 0, 0, 2));
    ASSERT_EQ(1, ApplyPixelOp(o32, AlphaFromX32, c32));
    EXPECT_EQ(10, at8(o32, 0, 0, 0));
    EXPECT_EQ(255, at8(o32, 0, 0, 3));
}

TEST(Stretch, NearestNeighbourTurnsTheRows)
{
    CDibImage src = makeImage(2, 2, 8, [](int32_t y, int32_t x, int32_t) { return 10 * y + x; });
    CDibImage dst;
    ASSERT_EQ(1, dst.create(4, 4, 8));
    ASSERT_EQ(1, StretchImage(dst, src));
    // Rows 0-1 come from source row 1, rows 2-3 from row 0; columns pair up.
    const int32_t expect[4][4] = {{10, 10, 11, 11}, {10, 10, 11, 11}, {0, 0, 1, 1}, {0, 0, 1, 1}};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(expect[y][x], at8(dst, y, x)) << y << "," << x;

    CDibImage big = makeImage(4, 4, 32, [](int32_t y, int32_t x, int32_t c) { return 40 * y + 4 * x + c; });
    CDibImage small;
    ASSERT_EQ(1, small.create(2, 2, 24));
    ASSERT_EQ(1, StretchImage(small, big));
    // sx = sy = 2: source rows 3 and 1 (turned), columns 0 and 2.
    EXPECT_EQ(120, at8(small, 0, 0, 0));
    // Bytes are 40y + 4x + c: 130 is row 3, column 2, channel 2, and 49 is row 1, column 2,
    // channel 1.
    EXPECT_EQ(128 + 2, at8(small, 0, 1, 2));
    EXPECT_EQ(40 + 8 + 1, at8(small, 1, 1, 1));

    CDibImage wrong;
    ASSERT_EQ(1, wrong.create(2, 2, 16));
    // A 16-bit destination for an 8-bit source is refused with 0.
    EXPECT_EQ(0, StretchImage(wrong, src));
}

TEST(Stretch, RowsReadWhereTheyLieInEitherOrder)
{
    // The picture of the test above, as StretchImage shows it, read from
    // memory that holds its rows top first and bottom first, 8- and 16-bit.
    CDibImage src = makeImage(3, 2, 8, [](int32_t y, int32_t x, int32_t) { return 10 * y + x; });
    CDibImage expected;
    ASSERT_EQ(1, expected.create(5, 4, 8));
    ASSERT_EQ(1, StretchImage(expected, src));
    for (const int bits : {8, 16})
        for (const bool bottomFirst : {false, true}) {
            const int32_t bytes = bits / 8;
            std::vector<uint8_t> memory(static_cast<size_t>(3 * 2 * bytes));
            for (int32_t y = 0; y < 2; ++y)
                for (int32_t x = 0; x < 3; ++x) {
                    // Bottom-first memory stores picture row 1 first, so y maps to slot 1 - y.
                    uint8_t* p = memory.data() + ((bottomFirst ? 1 - y : y) * 3 + x) * bytes;
                    // Each 16-bit sample puts the 8-bit value in the high byte with 0x7F below it.
                    // A match with the 8-bit picture shows the low byte does not change the
                    // result.
                    const uint16_t sample = static_cast<uint16_t>(src.row(y)[x] << 8 | 0x7F);
                    if (bits == 8)
                        p[0] = src.row(y)[x];
                    else
                        std::memcpy(p, &sample, 2);
                }
            const int32_t step = 3 * bytes;
            // For bottom-first memory the view starts at the second stored row, which holds
            // picture row 0, and steps back one row at a time.
            const RowsView view{bottomFirst ? memory.data() + step : memory.data(), bottomFirst ? -step : step, 3, 2,
                                static_cast<uint16_t>(bits)};
            CDibImage dst;
            ASSERT_EQ(1, dst.create(5, 4, 8));
            ASSERT_EQ(1, StretchRows(dst, view)) << bits << (bottomFirst ? " bottom first" : " top first");
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 5; ++x)
                    EXPECT_EQ(at8(expected, y, x), at8(dst, y, x))
                        << bits << (bottomFirst ? " bottom first " : " top first ") << y << "," << x;
        }
    CDibImage wide;
    ASSERT_EQ(1, wide.create(5, 4, 16));
    EXPECT_EQ(0, StretchRows(wide, RowsView{src.pixels(), src.stride(), 3, 2, 16})) << "16 bits only into 8";
}

TEST(Blit, PaletteImageExpandsIntoTrueColour)
{
    CDibImage g8 = makeImage(2, 1, 8, [](int32_t, int32_t x, int32_t) { return x == 0 ? 5 : 200; });
    const DibRgbQuad entry{1, 2, 3, 0};
    // Only entry 5 changes, to blue 1, green 2, red 3; index 200 keeps the entry it already had.
    g8.setPalette(CDibImage::kPaletteEntries, &entry, 5, 1);
    CDibImage rgb;
    ASSERT_EQ(1, rgb.create(2, 1, 24));
    ASSERT_EQ(1, BlitImage(rgb, g8));
    EXPECT_EQ(1, at8(rgb, 0, 0, 0));
    EXPECT_EQ(3, at8(rgb, 0, 0, 2));
    EXPECT_EQ(200, at8(rgb, 0, 1, 1));
}
