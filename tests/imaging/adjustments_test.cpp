/*
 * Checks the imaging adjustments against values worked out by hand. The gamma, contrast and
 * brightness tables are built for 8-bit (maximum 255) and 16-bit (maximum 65535) samples.
 * ApplySampleTable is run across every depth and a range of row lengths. The unsharp mask of
 * ApplySharpness and the hue and saturation rotation of CHueSaturation are traced pixel by pixel.
 * Pictures come from the pipeline fixtures: copyOf keeps the source, and sample reads single
 * values back out of it.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "imaging/Adjustments.h"
#include "pipeline_fixtures.h"

using namespace imaging;
using namespace pipeline_test;

// Setting 0 sends every input below the maximum to 0 and leaves only the top entry at the maximum,
// in both table sizes.
TEST(Gamma, ZeroKeepsOnlyTheMaximum)
{
    std::vector<uint16_t> t8, t16;
    BuildGammaTable(0, 255, t8);
    BuildGammaTable(0, 65535, t16);
    EXPECT_EQ(0, t8[0]);
    EXPECT_EQ(0, t8[1]);
    EXPECT_EQ(0, t8[254]);
    EXPECT_EQ(255, t8[255]);
    EXPECT_EQ(0, t16[65534]);
    EXPECT_EQ(65535, t16[65535]);
}

// These cases show the exponent is 100 divided by the setting: 200 gives 0.5, 100 gives 1 (the
// identity table) and 50 gives 2. Results are truncated, so 127.75 reads as 127.
TEST(Gamma, ExponentIsTheInverseOfTheSetting)
{
    std::vector<uint16_t> t;
    BuildGammaTable(200, 255, t);
    // pow(64 / 255, 0.5) * 255 = 127.75
    EXPECT_EQ(127, t[64]);
    EXPECT_EQ(255, t[255]);
    BuildGammaTable(100, 255, t);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(i, t[i]);
    BuildGammaTable(50, 255, t);
    // pow(128 / 255, 2) * 255 = 64.25
    EXPECT_EQ(64, t[128]);
}

// Contrast 127 makes the 8-bit table a step: 0 through 127 go to 0, 128 stays, and 129 upward go
// to 255. The 16-bit table keeps a narrow linear band from 32513 to 33023, rising 128 per input:
// 128 + 510 * 128 = 128 * 511.
TEST(Contrast, FullContrastSplitsAtTheMiddle)
{
    std::vector<uint16_t> t;
    BuildContrastTable(127, 255, t);
    for (int i = 0; i <= 127; ++i)
        ASSERT_EQ(0, t[i]) << i;
    EXPECT_EQ(128, t[128]);
    for (int i = 129; i <= 255; ++i)
        ASSERT_EQ(255, t[i]) << i;

    BuildContrastTable(127, 65535, t);
    EXPECT_EQ(0, t[32512]);
    EXPECT_EQ(128, t[32513]);
    EXPECT_EQ(128 * 511, t[33023]);
    EXPECT_EQ(65535, t[33024]);
}

TEST(Contrast, NegativeCompressesTowardMidGray)
{
    std::vector<uint16_t> t;
    BuildContrastTable(-127, 255, t);
    // 256 / 510 * (i + 127)
    EXPECT_EQ(63, t[0]);
    EXPECT_EQ(191, t[255]);
    BuildContrastTable(0, 255, t);
    EXPECT_EQ(200, t[200]);
}

// Brightness -255 maps everything to 0. Brightness 255 multiplies by 11 and clamps at the maximum:
// 10 gives 110, 23 gives 253, and 24 would be 264 but gives 255. In 16 bits, 1000 gives 11000.
TEST(Brightness, FullRangeEnds)
{
    std::vector<uint16_t> t;
    BuildBrightnessTable(-255, 255, t);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(0, t[i]);
    BuildBrightnessTable(255, 255, t);
    EXPECT_EQ(110, t[10]);
    EXPECT_EQ(253, t[23]);
    EXPECT_EQ(255, t[24]);
    BuildBrightnessTable(255, 65535, t);
    EXPECT_EQ(11000, t[1000]);
    EXPECT_EQ(65535, t[6000]);
    BuildBrightnessTable(-128, 255, t);
    // 200 * (1 - 128 / 255) = 99.6
    EXPECT_EQ(99, t[200]);
}

// Each table reverses its range, so every colour sample should become maxValue minus its old
// value. Channel 3, the fourth sample of 32- and 64-bit pixels, must come through unchanged. The
// table is picked by whichever maximum MaxSampleOf reports.
TEST(SampleTables, ColourSamplesOnlyAndEveryDepth)
{
    std::vector<uint16_t> t8(256), t16(65536);
    for (int i = 0; i < 256; ++i)
        t8[i] = static_cast<uint16_t>(255 - i);
    for (int i = 0; i < 65536; ++i)
        t16[i] = static_cast<uint16_t>(65535 - i);
    for (const uint16_t bits : {uint16_t(8), uint16_t(16), uint16_t(24), uint16_t(32), uint16_t(48), uint16_t(64)}) {
        CDibImage img = makeRandom(7, 5, bits, bits);
        const CDibImage before = copyOf(img);
        const int32_t maxValue = MaxSampleOf(img);
        ApplySampleTable(img, maxValue == 255 ? t8 : t16);
        const int32_t ch = channelsOf(img);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                for (int c = 0; c < ch; ++c) {
                    const int32_t expected = c == 3 ? sample(before, y, x, c) : maxValue - sample(before, y, x, c);
                    ASSERT_EQ(expected, sample(img, y, x, c)) << bits << " " << y << "," << x << "," << c;
                }
    }
}

// A single 200 pixel sits on a field of 100. At strength 10 each pixel moves by its own difference
// from its blur. At (4, 4) that is 200 + (200 - 106) = 294, clamped to 255. At (5, 5) it is 100 +
// (100 - 106) = 94.
TEST(Sharpness, UnsharpMaskOfOneBrightPixel)
{
    CDibImage img = makeImage(9, 9, 8, [](int32_t y, int32_t x, int32_t) { return y == 4 && x == 4 ? 200 : 100; });
    const CDibImage src = copyOf(img);
    ASSERT_EQ(1, ApplySharpness(img, src, 10));
    // The 4 x 4 block of rows y-2..y+1, columns x-2..x+1 holds the bright
    // pixel for y, x in 4..6: blur = (15 * 100 + 200) >> 4 = 106.
    EXPECT_EQ(255, sample(img, 4, 4));  // 200 + 94, clamped
    EXPECT_EQ(94, sample(img, 5, 5));   // 100 - 6
    EXPECT_EQ(94, sample(img, 6, 4));
    EXPECT_EQ(94, sample(img, 4, 6));
    EXPECT_EQ(94, sample(img, 3, 3));   // rows and columns 1..4
    EXPECT_EQ(100, sample(img, 2, 2));  // rows and columns 0..3 miss it
    EXPECT_EQ(100, sample(img, 2, 6));
}

// Strength 30 triples the difference: (30 * -6) / 10 = -18, so the pixel at (5, 5) becomes 82.
TEST(Sharpness, StrengthScalesTheDifferenceAndBordersStay)
{
    CDibImage img = makeImage(9, 9, 8, [](int32_t y, int32_t x, int32_t) { return y == 4 && x == 4 ? 200 : 100; });
    const CDibImage src = copyOf(img);
    ASSERT_EQ(1, ApplySharpness(img, src, 30));
    EXPECT_EQ(100 + (30 * -6) / 10, sample(img, 5, 5));  // 82

    for (const uint16_t bits : {uint16_t(8), uint16_t(16), uint16_t(24), uint16_t(32), uint16_t(48), uint16_t(64)}) {
        CDibImage pic = makeRandom(11, 10, bits, 100 + bits);
        const CDibImage before = copyOf(pic);
        ASSERT_EQ(1, ApplySharpness(pic, before, 30));
        const int32_t ch = channelsOf(pic);
        bool interiorChanged = false;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 11; ++x)
                for (int c = 0; c < ch; ++c) {
                    // A frame two pixels wide on every side has no full 4 x 4 block around it. For
                    // the 11 x 10 picture that is rows 0, 1, 8, 9 and columns 0, 1, 9, 10, and
                    // these must stay unchanged.
                    const bool border = y < 2 || y > 7 || x < 2 || x > 8;
                    if (border || c == 3)
                        ASSERT_EQ(sample(before, y, x, c), sample(pic, y, x, c)) << bits << " " << y << "," << x;
                    else if (sample(before, y, x, c) != sample(pic, y, x, c))
                        interiorChanged = true;
                }
        // Requiring some interior change keeps a sharpen that does nothing from passing.
        EXPECT_TRUE(interiorChanged) << bits;
    }
}

// 60 degrees is 255 hue units, and whole turns wrap to 0. -120 degrees comes out at 1020, not as
// the negative of the 509 that 120 degrees gives.
TEST(HueSaturation, HueOffsetInHueUnits)
{
    EXPECT_EQ(0, CHueSaturation::HueOffset(0));
    EXPECT_EQ(255, CHueSaturation::HueOffset(60));
    EXPECT_EQ(509, CHueSaturation::HueOffset(120));   // u 21845, q 511
    EXPECT_EQ(1020, CHueSaturation::HueOffset(-120)); // u 43691, q 1024
    EXPECT_EQ(0, CHueSaturation::HueOffset(360));
    EXPECT_EQ(0, CHueSaturation::HueOffset(-360));
}

// Each case fills a 2 x 1 24-bit image with one colour and checks both pixels after apply. The
// last case shows that positive saturation cannot push an already fully saturated colour further.
TEST(HueSaturation, PureColoursRotate)
{
    struct Case {
        int32_t hue, saturation;
        uint8_t in[3];   // B, G, R
        uint8_t out[3];
    };
    const Case cases[] = {
        {60, 0, {0, 0, 255}, {0, 255, 255}},     // red -> yellow
        {120, 0, {0, 0, 255}, {0, 255, 2}},      // red -> green (509 of 510 units)
        {1, 0, {0, 255, 0}, {4, 255, 0}},        // 4 hue units toward blue
        {0, -255, {0, 0, 255}, {127, 127, 128}},  // saturation gone: gray
        {0, 10, {0, 0, 255}, {0, 0, 255}},       // already fully saturated
    };
    CHueSaturation hs;
    for (const Case& c : cases) {
        CDibImage img = makeImage(2, 1, 24, [&](int32_t, int32_t, int32_t ch) { return c.in[ch]; });
        ASSERT_EQ(1, hs.apply(img, c.hue, c.saturation));
        for (int x = 0; x < 2; ++x)
            for (int ch = 0; ch < 3; ++ch)
                EXPECT_EQ(c.out[ch], sample(img, 0, x, ch)) << c.hue << "/" << c.saturation << " ch " << ch;
    }
}

// In a 64-bit pixel only each colour's high byte takes part: the result holds that byte in the top
// half of the sample with a zero low byte, and channel 3 is set to 0. In a 32-bit pixel channel 3
// keeps its value. An 8-bit image is refused with 0.
TEST(HueSaturation, WideChannelsUseTheHighByteAndClearTheFourth)
{
    CHueSaturation hs;
    CDibImage img = makeImage(1, 1, 64, [](int32_t, int32_t, int32_t ch) { return ch == 2 ? 0xFFFF : ch == 3 ? 0x1234 : 0x00FF; });
    ASSERT_EQ(1, hs.apply(img, 60, 0));
    EXPECT_EQ(0, sample(img, 0, 0, 0));
    EXPECT_EQ(0xFF00, sample(img, 0, 0, 1));
    EXPECT_EQ(0xFF00, sample(img, 0, 0, 2));
    EXPECT_EQ(0, sample(img, 0, 0, 3));

    CDibImage x32 = makeImage(1, 1, 32, [](int32_t, int32_t, int32_t ch) { return ch == 3 ? 0x44 : ch == 2 ? 255 : 0; });
    ASSERT_EQ(1, hs.apply(x32, 60, 0));
    EXPECT_EQ(0x44, sample(x32, 0, 0, 3));

    CDibImage gray;
    ASSERT_EQ(1, gray.create(2, 2, 8));
    EXPECT_EQ(0, hs.apply(gray, 60, 0));
}

// Seed 11 gives the same random table on every run, which rules out a result that only happens to
// fit a regular table.
TEST(SampleTables, ArbitraryTableOnEveryRowLength)
{
    // Row lengths around the widths the lookup loops take at a time (up to
    // 8 bytes, and blocks of 64 bytes where the processor permutes bytes).
    std::mt19937 rng(11);
    std::vector<uint16_t> t8(256);
    for (auto& v : t8)
        v = static_cast<uint16_t>(rng() & 0xFF);
    // Every width from 1 to 19, then widths just around 32, 64 and 128, so each depth's rows end
    // at every possible remainder of the wider loops.
    std::vector<int32_t> widths;
    for (int32_t w = 1; w <= 19; ++w)
        widths.push_back(w);
    for (const int32_t w : {21, 22, 31, 32, 33, 63, 64, 65, 129})
        widths.push_back(w);
    for (const uint16_t bits : {uint16_t(8), uint16_t(24), uint16_t(32)}) {
        for (const int32_t w : widths) {
            // The seed differs for each width and depth, so no two cases share their pixels.
            CDibImage img = makeRandom(w, 3, bits, static_cast<uint32_t>(w * 100 + bits));
            const CDibImage before = copyOf(img);
            ApplySampleTable(img, t8);
            const int32_t ch = channelsOf(img);
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < ch; ++c) {
                        const int32_t s = sample(before, y, x, c);
                        ASSERT_EQ(c == 3 ? s : t8[static_cast<size_t>(s)], sample(img, y, x, c))
                            << bits << "-bit width " << w << " at " << y << "," << x << "," << c;
                    }
        }
    }
}
