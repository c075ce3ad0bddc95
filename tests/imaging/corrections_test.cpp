/*
 * Exercises the raw-frame corrections that run on mosaic data: defect-list repair, flat-field
 * correction, the dot filter, per-phase gray gains and mirroring. Each test builds small frames
 * with makeImage or makeRandom, runs one correction in place, and checks chosen samples against
 * values worked out by hand from the same integer arithmetic. Defect lists are mapped through
 * DefectListGeometry from sensor coordinates to memory rows and columns. Flat-field references and
 * dot-filter maps are read at the CaptureWindow offset. The gray-gain routines address the four
 * mosaic phases picked by a Bayer mode.
 */
#include <gtest/gtest.h>

#include <climits>
#include <iterator>
#include <vector>

#include "imaging/Corrections.h"
#include "imaging/Demosaic.h"
#include "pipeline_fixtures.h"

using namespace imaging;
using namespace pipeline_test;

namespace {

// A window of 8 x 8 at sensor column 100; rows counted from the sensor's end
// (start 2040 gives rows 0..8 when the camera windows rows itself).
DefectListGeometry smallWindow()
{
    DefectListGeometry g;
    // With both window flags set, sensor column c lands on memory column c - 100 and sensor row r
    // on memory row 8 - 1 - r, as the tests below trace.
    g.window = CaptureWindow{100, 2040, 8, 8, 0};
    g.canWindowH = true;
    g.canWindowV = true;
    return g;
}

}  // namespace

TEST(DefectList, ListedPixelBecomesTheMeanOfItsNeighbours)
{
    // The ramp 10y + x makes each neighbour recognisable: (2,2) 22, (2,4) 24, (1,3) 13, (3,3) 33,
    // so the mean is 92 / 4 = 23 after truncation, and the 250 must not enter it.
    CDibImage raw = makeImage(8, 8, 8, [](int32_t y, int32_t x, int32_t) { return 10 * y + x; });
    raw.row(2)[3] = 250;
    // Sensor (103, 5): column 3; row 5 from the end -> memory row 8 - 1 - 5.
    const DefectPoint p{103, 5};
    CorrectDefectList(raw, &p, 1, smallWindow());
    EXPECT_EQ((22 + 24 + 13 + 33) / 4, sample(raw, 2, 3));
}

TEST(DefectList, ListedNeighboursAreSkipped)
{
    CDibImage raw = makeImage(8, 8, 16, [](int32_t y, int32_t x, int32_t) { return 1000 + 10 * y + x; });
    // These map to memory (2,3), (2,4) and (3,3), so the defect at (2,3) has two listed neighbours
    // and the search steps one pixel further in those two directions; the sum 4103 truncates to
    // 1025.
    const DefectPoint pts[] = {{103, 5}, {104, 5}, {103, 4}};
    CorrectDefectList(raw, pts, 3, smallWindow());
    // (2,3): left (2,2), right (2,4) listed -> (2,5), up (1,3), down (3,3) listed -> (4,3).
    EXPECT_EQ((1022 + 1025 + 1013 + 1043) / 4, sample(raw, 2, 3));
}

TEST(DefectList, EntriesOutsideTheWindowAreIgnored)
{
    CDibImage raw = makeRandom(8, 8, 8, 5);
    const CDibImage before = copyOf(raw);
    // Each entry misses the window on at least one axis: columns 99 and 108 sit just before and
    // after 100..107, rows 9 and 2047 lie past the eight rows, and the last two are off on the
    // column axis.
    const DefectPoint pts[] = {{99, 5}, {108, 5}, {103, 9}, {103, 2047}, {-5, -5}, {5000, 3}};
    CorrectDefectList(raw, pts, 6, smallWindow());
    // Comparing the whole frame shows that out-of-window entries neither write their own pixel nor
    // any neighbour.
    EXPECT_TRUE(samePixels(before, raw));
}

TEST(DefectList, EntriesAtTheIntegerLimitsAreSkippedInEveryMirrorAndWindowMode)
{
    // Defect lists come from files: any 32-bit value may appear.
    const DefectPoint pts[] = {{INT32_MIN, 5}, {INT32_MAX, 5}, {103, INT32_MIN}, {103, INT32_MAX},
                               {INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX}, {-1, INT32_MAX}};
    // The four low bits of mode drive mirrorH, mirrorV, canWindowH and canWindowV, so all sixteen
    // geometry combinations meet the same extreme entries; none may map into the window once its
    // arithmetic on INT32_MIN or INT32_MAX is done.
    for (int mode = 0; mode < 16; ++mode) {
        SCOPED_TRACE(mode);
        CDibImage raw = makeRandom(8, 8, 8, 7);
        const CDibImage before = copyOf(raw);
        DefectListGeometry g = smallWindow();
        g.mirrorH = mode & 1;
        g.mirrorV = mode & 2;
        g.canWindowH = mode & 4;
        g.canWindowV = mode & 8;
        CorrectDefectList(raw, pts, std::size(pts), g);
        EXPECT_TRUE(samePixels(before, raw));
    }
}

TEST(DefectList, CameraMirrorsMoveTheWindow)
{
    CDibImage raw = makeImage(8, 8, 8, [](int32_t, int32_t, int32_t) { return 50; });
    // Columns 3 and 4 hold different values, so the checks show which column the mirrored mapping
    // picked; unmirrored, the entry would hit column 3.
    raw.row(2)[4] = 250;
    raw.row(2)[3] = 240;
    DefectListGeometry g = smallWindow();
    g.mirrorH = true;  // x1 = 2048 - 100 = 1948, x0 = 1940; (103) -> t 1944 -> column 4
    const DefectPoint p{103, 5};
    CorrectDefectList(raw, &p, 1, g);
    // The left neighbour 240 plus three 50s gives 390 / 4 = 97.
    EXPECT_EQ((240 + 50 + 50 + 50) / 4, sample(raw, 2, 4));
    EXPECT_EQ(240, sample(raw, 2, 3));

    // Rows mirrored by the camera: y0 = start, y1 = start + height - 1.
    CDibImage rows = makeImage(8, 8, 8, [](int32_t, int32_t, int32_t) { return 50; });
    rows.row(4)[0] = 200;
    DefectListGeometry gv;
    gv.window = CaptureWindow{0, 2040, 8, 8, 0};
    gv.canWindowV = true;
    gv.mirrorV = true;
    // y = 4 -> u = 2043 -> m = 3 -> memory row 4; column 0 (no column window).
    const DefectPoint q{0, 4};
    CorrectDefectList(rows, &q, 1, gv);
    // Every neighbour is 50, so the 200 becomes 50 whichever neighbours the left-edge pixel can
    // use.
    EXPECT_EQ(50, sample(rows, 4, 0));
}

TEST(FlatField, DefaultReferencesScaleByOneOverFullScale)
{
    CDibImage dark8, white8;
    // dark8 is created but not filled; the expected values treat it as all zero, so the span is
    // the white level itself.
    ASSERT_EQ(1, dark8.create(16, 16, 8));
    white8 = makeImage(16, 16, 8, [](int32_t, int32_t, int32_t) { return 255; });
    CDibImage raw = makeImage(8, 1, 8, [](int32_t, int32_t x, int32_t) { const int v[8] = {0, 1, 100, 200, 254, 255, 128, 64}; return v[x]; });
    // The result is (raw - dark) * 256 / (white - dark), truncated and clamped to 255, so 255
    // gives 256 and comes back as 255.
    ASSERT_EQ(1, ApplyFlatField(raw, dark8, white8, CaptureWindow{0, 0, 8, 1, 0}));
    const int expect8[8] = {0, 1, 100, 200, 254, 255, 128, 64};  // v * 256 / 255 truncates back to v
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(expect8[x], sample(raw, 0, x)) << x;

    CDibImage dark16, white16;
    ASSERT_EQ(1, dark16.create(16, 16, 16));
    white16 = makeImage(16, 16, 16, [](int32_t, int32_t, int32_t) { return 4095; });
    // The 16-bit references hold 12-bit levels. The scaled value is clamped to 4095 and then
    // multiplied by 16, so 5000 gives 5001 before the clamp and ends at 65520.
    CDibImage raw16 = makeImage(4, 1, 16, [](int32_t, int32_t x, int32_t) { const int v[4] = {1000, 4095, 5000, 0}; return v[x]; });
    ASSERT_EQ(1, ApplyFlatField(raw16, dark16, white16, CaptureWindow{0, 0, 4, 1, 0}));
    EXPECT_EQ(1000 * 16, sample(raw16, 0, 0));  // 1000 * 4096 / 4095 = 1000.2
    EXPECT_EQ(4095 * 16, sample(raw16, 0, 1));
    EXPECT_EQ(4095 * 16, sample(raw16, 0, 2));
    EXPECT_EQ(0, sample(raw16, 0, 3));
}

TEST(FlatField, ReferencesAtTheWindowPosition)
{
    // Dark 10 and white 110 at the window (x 4, y 3); elsewhere 0 and 255.
    CDibImage dark = makeImage(16, 16, 8, [](int32_t y, int32_t x, int32_t) { return y >= 3 && x >= 4 ? 10 : 0; });
    CDibImage white = makeImage(16, 16, 8, [](int32_t y, int32_t x, int32_t) { return y >= 3 && x >= 4 ? 110 : 255; });
    CDibImage raw = makeImage(4, 2, 8, [](int32_t y, int32_t x, int32_t) { const int v[2][4] = {{60, 5, 200, 10}, {110, 11, 35, 0}}; return v[y][x]; });
    // The window's x 4 and y 3 choose where dark and white are read, giving a span of 110 - 10 =
    // 100 for every pixel of this 4 x 2 frame.
    ASSERT_EQ(1, ApplyFlatField(raw, dark, white, CaptureWindow{4, 3, 4, 2, 0}));
    EXPECT_EQ(128, sample(raw, 0, 0));  // 50 * 256 / 100
    EXPECT_EQ(0, sample(raw, 0, 1));    // -12.8 -> 0
    // (200 - 10) * 256 / 100 = 486, clamped to 255.
    EXPECT_EQ(255, sample(raw, 0, 2));
    EXPECT_EQ(0, sample(raw, 0, 3));
    EXPECT_EQ(255, sample(raw, 1, 0));  // 100 * 256 / 100 = 256
    // (11 - 10) * 256 / 100 = 2.56 truncates to 2, and (35 - 10) * 256 / 100 = 64.
    EXPECT_EQ(2, sample(raw, 1, 1));
    EXPECT_EQ(64, sample(raw, 1, 2));

    // White below dark divides by a negative span (8-bit only); equal leaves alone.
    CDibImage d2 = makeImage(4, 1, 8, [](int32_t, int32_t x, int32_t) { return x == 0 ? 110 : 50; });
    CDibImage w2 = makeImage(4, 1, 8, [](int32_t, int32_t x, int32_t) { return x == 0 ? 10 : 50; });
    CDibImage r2 = makeImage(4, 1, 8, [](int32_t, int32_t, int32_t) { return 60; });
    ASSERT_EQ(1, ApplyFlatField(r2, d2, w2, CaptureWindow{0, 0, 4, 1, 0}));
    // (60 - 110) * 256 / (10 - 110) = 128, since the two negative factors cancel.
    EXPECT_EQ(128, sample(r2, 0, 0));
    EXPECT_EQ(60, sample(r2, 0, 1));

    CDibImage d16 = makeImage(2, 1, 16, [](int32_t, int32_t, int32_t) { return 500; });
    CDibImage w16 = makeImage(2, 1, 16, [](int32_t, int32_t x, int32_t) { return x == 0 ? 400 : 1500; });
    CDibImage r16 = makeImage(2, 1, 16, [](int32_t, int32_t, int32_t) { return 1000; });
    ASSERT_EQ(1, ApplyFlatField(r16, d16, w16, CaptureWindow{0, 0, 2, 1, 0}));
    EXPECT_EQ(1000, sample(r16, 0, 0));       // white below dark: unchanged
    EXPECT_EQ(2048 * 16, sample(r16, 0, 1));  // 500 * 4096 / 1000
}

TEST(FlatField, FullWidthWindowKeepsATwoPixelMargin)
{
    CDibImage dark, white;
    ASSERT_EQ(1, dark.create(2048, 8, 8));
    white = makeImage(2048, 8, 8, [](int32_t, int32_t, int32_t) { return 128; });
    CDibImage raw = makeImage(2048, 8, 8, [](int32_t, int32_t, int32_t) { return 100; });
    // A span of 128 doubles 100 to 200, but only rows 2..5 and columns 2..2045 of the 2048 x 8
    // frame change; the other checks sit one pixel outside that band.
    ASSERT_EQ(1, ApplyFlatField(raw, dark, white, CaptureWindow{0, 0, 2048, 8, 0}));
    EXPECT_EQ(200, sample(raw, 2, 2));
    EXPECT_EQ(200, sample(raw, 5, 2045));
    EXPECT_EQ(100, sample(raw, 1, 100));
    EXPECT_EQ(100, sample(raw, 6, 100));
    EXPECT_EQ(100, sample(raw, 3, 1));
    EXPECT_EQ(100, sample(raw, 3, 2046));
}

TEST(FlatField, SubsampledWindowIsDivided)
{
    EXPECT_EQ(2, SubsampleDivisor(17));
    EXPECT_EQ(4, SubsampleDivisor(2));
    EXPECT_EQ(8, SubsampleDivisor(19));
    EXPECT_EQ(1, SubsampleDivisor(0));
    CDibImage dark, white;
    ASSERT_EQ(1, dark.create(16, 16, 8));
    white = makeImage(16, 16, 8, [](int32_t, int32_t, int32_t) { return 128; });
    CDibImage raw = makeImage(8, 8, 8, [](int32_t, int32_t, int32_t) { return 50; });
    // Only the top-left 4 x 4 block is corrected: (3,3) becomes 50 * 256 / 128 = 100, while (4,3)
    // and (3,4) keep 50, so the last row and column of that block are included.
    ASSERT_EQ(1, ApplyFlatField(raw, dark, white, CaptureWindow{0, 0, 8, 8, 1}));  // 4 x 4 frame
    EXPECT_EQ(100, sample(raw, 3, 3));
    EXPECT_EQ(50, sample(raw, 4, 3));
    EXPECT_EQ(50, sample(raw, 3, 4));
}

TEST(DotFilter, ThresholdIsInclusive)
{
    struct Case {
        uint16_t bits;
        int32_t base, spike;
        int32_t expected;
    };
    // With a flat base, every neighbour mean equals base, so a flagged spike becomes base and an
    // unflagged one keeps its value. An 8-bit difference of 30 or more is flagged either way; a
    // 16-bit one needs 480 or more.
    const Case cases[] = {
        {8, 100, 130, 100}, {8, 100, 129, 129}, {8, 100, 70, 100}, {8, 100, 71, 71},
        {16, 1000, 1480, 1000}, {16, 1000, 1479, 1479},
    };
    std::vector<uint8_t> flags;
    for (const Case& c : cases) {
        CDibImage raw = makeImage(12, 12, c.bits, [&](int32_t y, int32_t x, int32_t) { return y == 6 && x == 6 ? c.spike : c.base; });
        // Null maps and a default window leave the threshold as the only source of flags; the same
        // flags vector is handed in for every case.
        ApplyDotFilter(raw, nullptr, nullptr, CaptureWindow{}, flags);
        EXPECT_EQ(c.expected, sample(raw, 6, 6)) << c.bits << " " << c.spike;
        EXPECT_EQ(c.base, sample(raw, 6, 5));
    }
}

TEST(DotFilter, FlaggedNeighboursAreSkippedAndTheEdgeIsLeftAlone)
{
    // Both 150s stand far above their ramp neighbours, so each is flagged, and each skips the
    // other when averaging.
    CDibImage raw = makeImage(14, 14, 8, [](int32_t y, int32_t x, int32_t) {
        if (y == 6 && (x == 6 || x == 7))
            return 150;
        if (y == 3 && x == 3)
            return 250;  // outside rows/columns 4 .. n - 5
        return 60 + x;
    });
    std::vector<uint8_t> flags;
    ApplyDotFilter(raw, nullptr, nullptr, CaptureWindow{}, flags);
    // (6,6): left 65, right (6,7) flagged -> (6,8) 68, up 66, down 66.
    EXPECT_EQ((65 + 68 + 66 + 66) / 4, sample(raw, 6, 6));
    // (6,7): left (6,6) flagged -> (6,5) 65, right 68, up 67, down 67.
    EXPECT_EQ((65 + 68 + 67 + 67) / 4, sample(raw, 6, 7));
    EXPECT_EQ(65, sample(raw, 6, 5));
    // (3,3) lies outside rows and columns 4..9 of the 14 x 14 frame, so its large jump is left as
    // it is.
    EXPECT_EQ(250, sample(raw, 3, 3));
}

TEST(DotFilter, DefectMapsFlagAtTheWindowPosition)
{
    // A difference of 10 is below the 8-bit threshold of 30, so only the hot map can flag (5,5).
    CDibImage raw = makeImage(12, 12, 8, [](int32_t y, int32_t x, int32_t) { return y == 5 && x == 5 ? 110 : 100; });
    CDibImage hot, dead;
    ASSERT_EQ(1, hot.create(32, 32, 8));
    ASSERT_EQ(1, dead.create(32, 32, 8));
    // Maps are read at the pixel plus the window offset: raw (5,5) with a window at x 2, y 1 reads
    // hot row 6, column 7.
    hot.row(5 + 1)[5 + 2] = 1;  // window at x 2, y 1
    std::vector<uint8_t> flags;
    ApplyDotFilter(raw, &hot, &dead, CaptureWindow{2, 1, 12, 12, 0}, flags);
    EXPECT_EQ(100, sample(raw, 5, 5));

    // A difference of 100 is below the 16-bit threshold, so the dead map, read with a zero offset
    // at (7,4), is what flags this pixel.
    CDibImage raw16 = makeImage(12, 12, 16, [](int32_t y, int32_t x, int32_t) { return y == 7 && x == 4 ? 1100 : 1000; });
    CDibImage hot16, dead16;
    ASSERT_EQ(1, hot16.create(32, 32, 16));
    ASSERT_EQ(1, dead16.create(32, 32, 16));
    reinterpret_cast<uint16_t*>(dead16.row(7))[4] = 1;
    ApplyDotFilter(raw16, &hot16, &dead16, CaptureWindow{}, flags);
    EXPECT_EQ(1000, sample(raw16, 7, 4));
}

TEST(DotFilter, BlockOfFlaggedPixelsReachesPastItsEdges)
{
    // A 3 x 3 block marked hot on a ramp 10y + x: each pixel takes the
    // nearest pixels outside the block in its row and column. In a small
    // frame the block is a large share of the pixels, in a large one a small
    // share; the filter takes different routes to the same result.
    for (const int32_t size : {16, 64}) {
        // The map depth follows the raw depth: 8-bit at 16 x 16 and 16-bit at 64 x 64.
        const uint16_t bits = size == 16 ? 8 : 16;
        CDibImage raw = makeImage(size, size, bits, [](int32_t y, int32_t x, int32_t) {
            return y >= 6 && y <= 8 && x >= 6 && x <= 8 ? 100 : 10 * y + x;
        });
        CDibImage hot;
        ASSERT_EQ(1, hot.create(size, size, bits));
        for (int y = 6; y <= 8; ++y)
            for (int x = 6; x <= 8; ++x)
                setSample(hot, y, x, 0, 1);
        std::vector<uint8_t> flags;
        ApplyDotFilter(raw, &hot, nullptr, CaptureWindow{0, 0, size, size, 0}, flags);
        // The centre takes left (7,5) 75, right (7,9) 79, up (5,7) 57 and down (9,7) 97, averaging
        // 77; the corner (6,6) gets (65 + 69 + 56 + 96) / 4 = 71.
        EXPECT_EQ((75 + 79 + 57 + 97) / 4, sample(raw, 7, 7)) << size;
        EXPECT_EQ((65 + 69 + 56 + 96) / 4, sample(raw, 6, 6)) << size;
        EXPECT_EQ((65 + 69 + 58 + 98) / 4, sample(raw, 6, 8)) << size;
        EXPECT_EQ((85 + 89 + 58 + 98) / 4, sample(raw, 8, 8)) << size;
        // (5,5) is diagonal to the block and unflagged, so it keeps its ramp value.
        EXPECT_EQ(55, sample(raw, 5, 5)) << size;
    }
}

TEST(GrayMode1, NeutralGainsSkipWhateverTheBlueOffset)
{
    GrayGains g;
    g.gainR = g.gainG1 = g.gainG2 = g.gainB = 128;
    g.offsetR = g.offsetG1 = g.offsetG2 = 128;
    g.offsetB = -77;
    // GrayGainsSkip returns true here even though offsetB is -77, while moving offsetG2 from 128
    // to 0 makes it false.
    EXPECT_TRUE(GrayGainsSkip(g));
    g.offsetG2 = 0;
    EXPECT_FALSE(GrayGainsSkip(g));
}

TEST(GrayMode1, GainAndOffsetPerPhase)
{
    // Mode 0 phases: (0,0) G1, (0,1) R, (1,0) B, (1,1) G2.
    GrayGains g;
    g.gainG1 = 128;
    g.offsetG1 = 0;
    g.gainR = 64;
    g.offsetR = 10;
    g.gainB = 255;
    g.offsetB = -255;
    g.gainG2 = 300;
    g.offsetG2 = 5;
    CDibImage raw = makeImage(4, 2, 8, [](int32_t, int32_t, int32_t) { return 101; });
    // Each phase computes offset + gain * v / 128, truncated and clamped to 0 up to the last
    // argument; B gives -255 + 201, which falls below zero and becomes 0.
    ApplyGrayGains(raw, 0, g, 255);
    EXPECT_EQ(101, sample(raw, 0, 0));
    EXPECT_EQ(10 + (64 * 101) / 128, sample(raw, 0, 1));  // 60
    EXPECT_EQ(0, sample(raw, 1, 0));                      // -255 + 201
    EXPECT_EQ(241, sample(raw, 1, 1));                    // 5 + 236
    // Mode 3 shifts by a row and a column: (0,0) is now G2.
    CDibImage raw3 = makeImage(4, 2, 8, [](int32_t, int32_t, int32_t) { return 101; });
    // Under mode 3, G2 sits at (0,0) and R at (1,0), so the same gains land one row and one column
    // away.
    ApplyGrayGains(raw3, 3, g, 255);
    EXPECT_EQ(241, sample(raw3, 0, 0));
    EXPECT_EQ(60, sample(raw3, 1, 0));

    CDibImage raw16 = makeImage(2, 1, 16, [](int32_t, int32_t, int32_t) { return 3000; });
    g.gainR = 255;
    g.offsetR = 0;
    // The last argument sets the clamp regardless of sample size: 255 * 3000 / 128 = 5976 is cut
    // to 4095.
    ApplyGrayGains(raw16, 0, g, 4095);
    EXPECT_EQ(3000, sample(raw16, 0, 0));
    EXPECT_EQ(4095, sample(raw16, 0, 1));  // 5976 clamped to 12 bits
}

TEST(GrayMode1, AutomaticGainsMatchTheG1Mean)
{
    CDibImage raw = makeImage(8, 8, 8, [](int32_t y, int32_t x, int32_t) {
        const int p = (y & 1) * 2 + (x & 1);  // mode 0: 0 G1, 1 R, 2 B, 3 G2
        if (p == 0)
            return y == 0 ? 255 : 100;  // 255 does not count
        return p == 1 ? 50 : p == 2 ? 25 : 200;
    });
    GrayGains g;
    g.gainR = g.gainG1 = g.gainG2 = g.gainB = 1;
    // Each gain becomes 128 * mean(G1) / mean(phase). The G1 mean is 100 once the row-0 255s are
    // dropped, giving R 128 * 100 / 50 = 256, B 512, G2 64 and G1 128.
    ASSERT_TRUE(MeasureGrayGains(raw, 0, g));
    EXPECT_EQ(128, g.gainG1);
    EXPECT_EQ(256, g.gainR);
    EXPECT_EQ(512, g.gainB);
    EXPECT_EQ(64, g.gainG2);

    // A phase with only zeros keeps its gain; 16-bit frames read their low byte.
    CDibImage raw16 = makeImage(4, 4, 16, [](int32_t y, int32_t x, int32_t) {
        const int p = (y & 1) * 2 + (x & 1);
        return p == 0 ? 0x0340 : p == 1 ? 0x0520 : p == 2 ? 0x0100 : 0x0080;
    });
    GrayGains h;
    // gainB is preset because the B phase's low byte is 0 everywhere; its zero mean leaves the
    // gain alone, and MeasureGrayGains still returns true.
    h.gainB = 99;
    ASSERT_TRUE(MeasureGrayGains(raw16, 0, h));
    EXPECT_EQ(256, h.gainR);  // 0x40 / 0x20
    EXPECT_EQ(64, h.gainG2);  // 0x40 / 0x80
    EXPECT_EQ(99, h.gainB);
}

TEST(Mirror, RowsColumnsAndBoth)
{
    for (const uint16_t bits : {uint16_t(8), uint16_t(16)}) {
        const CDibImage src = makeImage(5, 3, bits, [](int32_t y, int32_t x, int32_t) { return 10 * y + x; });
        CDibImage h = copyOf(src), v = copyOf(src), hv = copyOf(src), none = copyOf(src);
        // At both depths, the first flag reverses the columns within each row, the second reverses
        // row order, both do both, and neither leaves the frame unchanged.
        MirrorRaw(h, true, false);
        MirrorRaw(v, false, true);
        MirrorRaw(hv, true, true);
        MirrorRaw(none, false, false);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                EXPECT_EQ(10 * y + (4 - x), sample(h, y, x));
                EXPECT_EQ(10 * (2 - y) + x, sample(v, y, x));
                EXPECT_EQ(10 * (2 - y) + (4 - x), sample(hv, y, x));
            }
        EXPECT_TRUE(samePixels(src, none));
    }
}
