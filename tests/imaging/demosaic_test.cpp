#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "imaging/Demosaic.h"
#include "imaging/ParallelRows.h"
#include "pipeline_fixtures.h"

using namespace imaging;
using namespace pipeline_test;

namespace {

// Colour of a mosaic position under a BayerMode: 0 green, 1 blue, 2 red.
int colourAt(int32_t bayerMode, int32_t y, int32_t x)
{
    const BayerPhase p = BayerPhaseOf(bayerMode);
    const int py = (y + p.rowOffset) & 1;
    const int px = (x + p.colOffset) & 1;
    if (py == px)
        return 0;
    return py == 0 ? 1 : 2;
}

}  // namespace

TEST(Demosaic, GainFactorIsTruncatedPercentTimesOnePointTwoEight)
{
    EXPECT_EQ(128, DemosaicGainFactor(100));
    EXPECT_EQ(512, DemosaicGainFactor(400));
    EXPECT_EQ(0, DemosaicGainFactor(0));
    EXPECT_EQ(64, DemosaicGainFactor(50));
    EXPECT_EQ(192, DemosaicGainFactor(150));
    EXPECT_EQ(1, DemosaicGainFactor(1));  // 1.28
}

TEST(Demosaic, FlatFrameAtUnityGainsKeepsItsLevelEverywhere)
{
    // Odd sizes, so that the bottom band starts on an odd row.
    for (const uint16_t bits : {uint16_t(24), uint16_t(32), uint16_t(48), uint16_t(64)}) {
        const bool wide = bits >= 48;
        const int32_t v = wide ? 40000 : 77;
        CDibImage raw = makeImage(9, 7, wide ? 16 : 8, [&](int32_t, int32_t, int32_t) { return v; });
        for (int32_t mode = 0; mode < 4; ++mode) {
            CDibImage rgb;
            ASSERT_EQ(1, rgb.create(9, 7, bits));
            if (bits == 32 || bits == 64) {
                for (int y = 0; y < 7; ++y)
                    for (int x = 0; x < 9; ++x)
                        setSample(rgb, y, x, 3, 0x5A);
            }
            ASSERT_EQ(1, DemosaicImage(rgb, raw, mode, 100, 100));
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 9; ++x) {
                    for (int c = 0; c < 3; ++c)
                        ASSERT_EQ(v, sample(rgb, y, x, c)) << bits << " mode " << mode << " " << y << "," << x;
                    if (bits == 32 || bits == 64) {
                        ASSERT_EQ(0x5A, sample(rgb, y, x, 3));  // fourth channel untouched
                    }
                }
        }
    }
}

TEST(Demosaic, UniformColoursComeOutInTheirChannelsForEveryMode)
{
    // Every red site holds 200, every green 90, every blue 30: each output
    // pixel, borders included, must be (B 30, G 90, R 200) when the mode
    // matches the mosaic.
    for (int32_t mode = 0; mode < 4; ++mode) {
        CDibImage raw = makeImage(10, 9, 8, [&](int32_t y, int32_t x, int32_t) {
            const int c = colourAt(mode, y, x);
            return c == 0 ? 90 : c == 1 ? 30 : 200;
        });
        CDibImage rgb;
        ASSERT_EQ(1, rgb.create(10, 9, 24));
        ASSERT_EQ(1, DemosaicImage(rgb, raw, mode, 100, 100));
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 10; ++x) {
                ASSERT_EQ(30, sample(rgb, y, x, 0)) << mode << " " << y << "," << x;
                ASSERT_EQ(90, sample(rgb, y, x, 1)) << mode << " " << y << "," << x;
                ASSERT_EQ(200, sample(rgb, y, x, 2)) << mode << " " << y << "," << x;
            }
    }
}

TEST(Demosaic, InteriorOfARampIsTheValueAtTheQuadCentre)
{
    // P = 10 * row + column is linear, so the bilinear sums give 16 times its
    // value at (y - 1/2, x - 1/2) and green the mean of two diagonal
    // neighbours: every channel is floor(10y + x - 5.5) = 10y + x - 6.
    CDibImage raw = makeImage(12, 12, 8, [](int32_t y, int32_t x, int32_t) { return 10 * y + x; });
    for (int32_t mode = 0; mode < 4; ++mode) {
        CDibImage rgb;
        ASSERT_EQ(1, rgb.create(12, 12, 24));
        ASSERT_EQ(1, DemosaicImage(rgb, raw, mode, 100, 100));
        for (int y = 2; y <= 9; ++y)
            for (int x = 2; x <= 9; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(10 * y + x - 6, sample(rgb, y, x, c)) << mode << " " << y << "," << x << " ch " << c;
    }
}

TEST(Demosaic, GainsSaturateInsteadOfWrapping)
{
    struct Case {
        int32_t raw;
        int32_t gain;
        int32_t expected;
    };
    const Case cases8[] = {{255, 400, 255}, {100, 400, 255}, {50, 150, 75}, {64, 0, 0}};
    for (const Case& c : cases8) {
        CDibImage raw = makeImage(8, 8, 8, [&](int32_t, int32_t, int32_t) { return c.raw; });
        CDibImage rgb;
        ASSERT_EQ(1, rgb.create(8, 8, 32));
        ASSERT_EQ(1, DemosaicImage(rgb, raw, 0, c.gain, c.gain));
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                ASSERT_EQ(c.expected, sample(rgb, y, x, 0)) << c.raw << " at " << c.gain;
                ASSERT_EQ(c.raw, sample(rgb, y, x, 1));  // green has no gain
                ASSERT_EQ(c.expected, sample(rgb, y, x, 2));
            }
    }
    // 16 bits: 16 * 65535 * 512 lies far above 0x8000000.
    CDibImage raw16 = makeImage(8, 6, 16, [](int32_t, int32_t, int32_t) { return 65535; });
    CDibImage rgb48;
    ASSERT_EQ(1, rgb48.create(8, 6, 48));
    ASSERT_EQ(1, DemosaicImage(rgb48, raw16, 2, 400, 400));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(0xFFFF, sample(rgb48, y, x, c));
    // 0x8000 at 200 %: (16 * 0x8000 * 256) >> 11 = 0x10000, just over the top.
    CDibImage half = makeImage(8, 6, 16, [](int32_t, int32_t, int32_t) { return 0x8000; });
    ASSERT_EQ(1, DemosaicImage(rgb48, half, 0, 200, 100));
    EXPECT_EQ(0xFFFF, sample(rgb48, 3, 3, 2));
    EXPECT_EQ(0x8000, sample(rgb48, 3, 3, 0));
}

TEST(Demosaic, ModeOneIsModeZeroOneRowOnAndModeThreeOneRowAndColumnOn)
{
    CDibImage raw = makeRandom(14, 12, 8, 11);
    // shifted(r, c) = raw(r - dy, c - dx): mode 0 on it sees the mosaic that
    // mode 1 (dy = 1) or mode 3 (dy = dx = 1) sees on raw.
    for (const int32_t mode : {1, 3}) {
        const int32_t dy = 1;
        const int32_t dx = mode == 3 ? 1 : 0;
        CDibImage shifted = makeImage(14 + dx, 13, 8, [&](int32_t y, int32_t x, int32_t) {
            return y >= dy && x >= dx ? sample(raw, y - dy, x - dx) : 0;
        });
        CDibImage a, b;
        ASSERT_EQ(1, a.create(14, 12, 24));
        ASSERT_EQ(1, b.create(14 + dx, 13, 24));
        ASSERT_EQ(1, DemosaicImage(a, raw, mode, 130, 70));
        ASSERT_EQ(1, DemosaicImage(b, shifted, 0, 130, 70));
        for (int y = 2; y <= 9; ++y)
            for (int x = 2; x <= 11; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(sample(b, y + dy, x + dx, c), sample(a, y, x, c)) << mode << " " << y << "," << x;
    }
}

TEST(Demosaic, RefusesMismatchedImages)
{
    CDibImage raw8 = makeRandom(8, 8, 8, 1);
    CDibImage rgb48, small;
    ASSERT_EQ(1, rgb48.create(8, 8, 48));
    ASSERT_EQ(1, small.create(4, 8, 24));
    EXPECT_EQ(0, DemosaicImage(rgb48, raw8, 0, 100, 100));
    EXPECT_EQ(0, DemosaicImage(small, raw8, 0, 100, 100));
}

TEST(Demosaic, TinyPicturesStayInsideTheirMemory)
{
    for (const int32_t w : {1, 2, 3, 4, 5}) {
        for (const int32_t h : {1, 2, 3, 5}) {
            CDibImage raw = makeImage(w, h, 8, [](int32_t, int32_t, int32_t) { return 33; });
            CDibImage rgb;
            ASSERT_EQ(1, rgb.create(w, h, 24));
            ASSERT_EQ(1, DemosaicImage(rgb, raw, 0, 100, 100));
            EXPECT_EQ(33, sample(rgb, h - 1, w - 1, 2));
        }
    }
}

TEST(WhiteBalance, GainsBringRedAndBlueToTheGreenMean)
{
    struct Case {
        int32_t red, green, blue;
        int32_t gainR, gainB;
    };
    const Case cases[] = {
        {25, 100, 100, 400, 100},  // a quarter: exactly 400
        {20, 100, 100, 400, 100},  // a fifth: 500, capped
        {100, 100, 25, 100, 400},
        {100, 100, 100, 100, 100},
    };
    for (const Case& c : cases) {
        for (int32_t mode = 0; mode < 4; ++mode) {
            CDibImage raw = makeImage(8, 6, 8, [&](int32_t y, int32_t x, int32_t) {
                const int k = colourAt(mode, y, x);
                return k == 0 ? c.green : k == 1 ? c.blue : c.red;
            });
            BayerGains gains{1, 2, 3};
            ASSERT_TRUE(MeasureWhiteBalance(raw, mode, gains));
            EXPECT_EQ(c.gainR, gains.red) << c.red << " mode " << mode;
            EXPECT_EQ(100, gains.green);
            EXPECT_EQ(c.gainB, gains.blue);
        }
    }
}

TEST(WhiteBalance, SixteenBitFramesAndTheColourWithNoLight)
{
    CDibImage raw = makeImage(6, 4, 16, [](int32_t y, int32_t x, int32_t) {
        const int k = colourAt(0, y, x);
        return k == 0 ? 4000 : k == 1 ? 1000 : 4000;
    });
    BayerGains gains;
    ASSERT_TRUE(MeasureWhiteBalance(raw, 0, gains));
    EXPECT_EQ(100, gains.red);
    EXPECT_EQ(400, gains.blue);

    // Red never lit: the division has nothing to divide by, the gains stay.
    CDibImage dark = makeImage(6, 4, 8, [](int32_t y, int32_t x, int32_t) { return colourAt(0, y, x) == 2 ? 0 : 80; });
    BayerGains kept{123, 100, 77};
    EXPECT_FALSE(MeasureWhiteBalance(dark, 0, kept));
    EXPECT_EQ(123, kept.red);
    EXPECT_EQ(77, kept.blue);
}

namespace {

// Straightforward per-pixel demosaic of the picture at rect in raw: the 4 x 4
// window around each quad, outside neighbours replaced by the same-phase ones
// inside (four samples further in), weights 3 or 1 per axis by distance from
// the quad centre.
std::vector<int32_t> referenceDemosaic(const CDibImage& raw, const PixelRect& r, int32_t mode, int32_t kR, int32_t kB)
{
    const int32_t w = r.width(), h = r.height();
    const int32_t maxValue = raw.bitCount() == 16 ? 65535 : 255;
    auto inside = [](int32_t pos, int32_t off, int32_t n) {
        int32_t i = pos + off;
        if (i < 0)
            i += 4;
        else if (i > n - 1)
            i -= 4;
        return std::clamp(i, 0, n - 1);
    };
    std::vector<int32_t> out(static_cast<size_t>(w) * h * 3);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            int64_t sums[3] = {0, 0, 0};  // green, blue, red
            for (int32_t dy = -2; dy <= 1; ++dy)
                for (int32_t dx = -2; dx <= 1; ++dx) {
                    const int32_t v = sample(raw, r.top + inside(y, dy, h), r.left + inside(x, dx, w));
                    const int32_t colour = colourAt(mode, r.top + y + dy, r.left + x + dx);
                    const bool nearY = dy >= -1 && dy <= 0, nearX = dx >= -1 && dx <= 0;
                    if (colour == 0)
                        sums[0] += (nearY && nearX) ? v : 0;
                    else
                        sums[colour] += static_cast<int64_t>(v) * (nearY ? 3 : 1) * (nearX ? 3 : 1);
                }
            int32_t* px = &out[(static_cast<size_t>(y) * w + x) * 3];
            px[0] = static_cast<int32_t>(std::min<int64_t>((sums[1] * kB) >> 11, maxValue));
            px[1] = static_cast<int32_t>(sums[0] / 2);
            px[2] = static_cast<int32_t>(std::min<int64_t>((sums[2] * kR) >> 11, maxValue));
        }
    return out;
}

// Runs the demosaic on rect of raw into a picture placed at (1, 2) of a
// larger destination and compares every channel with the plain version.
void expectPlainDemosaic(const CDibImage& raw, const PixelRect& rect, uint16_t bits, int32_t mode, int32_t gainR,
                         int32_t gainB)
{
    const bool wide = bits >= 48;
    const int32_t w = rect.width(), h = rect.height();
    CDibImage rgb;
    ASSERT_EQ(1, rgb.create(w + 1, h + 2, bits));
    const int32_t kR = DemosaicGainFactor(gainR), kB = DemosaicGainFactor(gainB);
    PixelOpArgs a;
    a.dst = rgb.pixels();
    a.src = raw.pixels();
    a.rect = rect;
    a.dstX = 1;
    a.dstY = 2;
    a.dstBpp = bits / 8;
    a.srcBpp = wide ? 2 : 1;
    a.dstStride = rgb.stride();
    a.srcStride = raw.stride();
    a.p1 = mode;
    a.p2 = kR | (kB << 16);
    ASSERT_EQ(1, wide ? Demosaic16(a) : Demosaic8(a));
    const std::vector<int32_t> want = referenceDemosaic(raw, rect, mode, kR, kB);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t ch = 0; ch < 3; ++ch)
                ASSERT_EQ(want[(static_cast<size_t>(y) * w + x) * 3 + ch], sample(rgb, y + 2, x + 1, ch))
                    << bits << "-bit " << w << "x" << h << " at " << rect.left << "," << rect.top << " mode " << mode
                    << " gains " << gainR << "/" << gainB << " pixel " << y << "," << x << " ch " << ch;
}

constexpr uint16_t kColourBits[] = {24, 32, 48, 64};

}  // namespace

TEST(Demosaic, MatchesAPlainPerPixelDemosaicOnRandomFrames)
{
    struct Case {
        int32_t w, h, left, top;
    };
    const Case cases[] = {{37, 11, 0, 0}, {50, 9, 3, 1}, {67, 6, 1, 2}, {19, 23, 2, 3}, {104, 5, 5, 0}};
    const int32_t gains[][2] = {{100, 100}, {400, 37}, {150, 260}};
    uint32_t seed = 7;
    for (const uint16_t bits : kColourBits) {
        for (const Case& c : cases) {
            const CDibImage raw = makeRandom(c.w + c.left + 2, c.h + c.top + 1, bits >= 48 ? 16 : 8, ++seed);
            const PixelRect rect{c.left, c.top, c.left + c.w, c.top + c.h};
            for (int32_t mode = 0; mode < 4; ++mode)
                for (const auto& g : gains)
                    expectPlainDemosaic(raw, rect, bits, mode, g[0], g[1]);
        }
    }
}

TEST(Demosaic, MatchesThePlainDemosaicAtEveryRowLengthAndAcrossBands)
{
    // Every row length up to a few vector blocks, from both column phases,
    // so that each way a row's end can fall after its blocks is met.
    uint32_t seed = 100;
    for (const uint16_t bits : kColourBits)
        for (int32_t w = 5; w <= 41; ++w)
            for (const int32_t left : {0, 1}) {
                const CDibImage raw = makeRandom(w + left, 7, bits >= 48 ? 16 : 8, ++seed);
                for (int32_t mode = 0; mode < 4; ++mode)
                    expectPlainDemosaic(raw, PixelRect{left, 0, left + w, 7}, bits, mode, 130, 70);
            }

    // A picture tall enough to be split into bands on helper threads: the
    // bands' first and last rows must read across the band edges.
    struct ThreadLimit {
        ThreadLimit() { SetPipelineThreads(3); }
        ~ThreadLimit() { SetPipelineThreads(0); }
    } limit;
    for (const uint16_t bits : kColourBits) {
        const CDibImage raw = makeRandom(91, 203, bits >= 48 ? 16 : 8, ++seed);
        for (int32_t mode = 0; mode < 4; ++mode)
            expectPlainDemosaic(raw, PixelRect{0, 1, 91, 201}, bits, mode, 400, 90);
    }
}
