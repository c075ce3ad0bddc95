/*
 * Checks the auto-iris helpers. AutoIrisStep maps one rectangle's mean brightness to a correction
 * step, and AutoIrisFactor adds five such steps to 1. MeasureAutoIris locates the five rectangles
 * in a frame and reports their means, the factor and whether a change is due. AutoIrisGain and
 * AutoIrisExposure then scale the camera settings by the factor within limits. Expected factors
 * are written as 1 plus the summed steps so they match the floating-point result exactly.
 */
#include <gtest/gtest.h>

#include "imaging/AutoIris.h"
#include "pipeline_fixtures.h"

using namespace imaging;
using namespace pipeline_test;

TEST(AutoIris, StepsByMean)
{
    struct Case {
        int32_t mean;
        double step;
    };
    // Each pair of cases checks both ends of a band: above 200 gives -0.15, 161 to 200 gives
    // -0.10, 100 to 160 gives nothing, 50 to 99 gives +0.05, and below 50 gives +0.10.
    const Case cases[] = {{255, -0.15}, {201, -0.15}, {200, -0.10}, {161, -0.10}, {160, 0.0}, {100, 0.0},
                          {99, 0.05},   {50, 0.05},   {49, 0.10},   {0, 0.10}};
    for (const Case& c : cases)
        EXPECT_EQ(c.step, AutoIrisStep(c.mean)) << c.mean;
}

// Four means of 90 (+0.05 each) and one of 120 sum in double to 1.2000000000000002. Four of 210
// (-0.15) and one of 130 give 1 - 0.6, a little under 0.4. The position of the odd rectangle does
// not matter.
TEST(AutoIris, FactorOfTheExampleFrames)
{
    for (int odd = 0; odd < 5; ++odd) {
        int32_t dim[5] = {90, 90, 90, 90, 90};
        dim[odd] = 120;
        EXPECT_EQ(1.2000000000000002, AutoIrisFactor(dim)) << odd;
        int32_t bright[5] = {210, 210, 210, 210, 210};
        bright[odd] = 130;
        const double d = AutoIrisFactor(bright);
        EXPECT_LT(d, 0.4);
        EXPECT_GT(d, 0.39999999);
    }
    const int32_t fine[5] = {120, 120, 120, 120, 120};
    EXPECT_EQ(1.0, AutoIrisFactor(fine));
}

TEST(AutoIris, MeasuresFiveRectanglesCountedFromTheBottom)
{
    // 100 x 100: rectangle 1 spans columns 10..19 and, counted from the end
    // of the buffer, memory rows 80..89; rectangle 2 memory rows 10..19.
    CDibImage raw = makeImage(100, 100, 8, [](int32_t y, int32_t x, int32_t) {
        if (y >= 80 && y < 90 && x >= 10 && x < 20)
            return 40;
        if (y >= 10 && y < 20 && x >= 10 && x < 20)
            return 210;
        if (y >= 45 && y < 55 && x >= 45 && x < 55)
            return 120;
        return 90;
    });
    const AutoIrisReading r = MeasureAutoIris(raw);
    EXPECT_EQ(40, r.means[0]);
    EXPECT_EQ(210, r.means[1]);
    EXPECT_EQ(120, r.means[2]);
    EXPECT_EQ(90, r.means[3]);
    EXPECT_EQ(90, r.means[4]);
    // 1 + 0.10 - 0.15 + 0.05 + 0.05 = 1.05, which is not far enough from 1 to ask for a change.
    EXPECT_EQ(1.0 + 0.10 - 0.15 + 0.0 + 0.05 + 0.05, r.factor);
    EXPECT_FALSE(r.change);
}

TEST(AutoIris, ExampleFramesAskForAChange)
{
    CDibImage dim = makeImage(50, 40, 8, [](int32_t y, int32_t x, int32_t) {
        return y >= 18 && y < 22 && x >= 22 && x < 27 ? 120 : 90;
    });
    AutoIrisReading r = MeasureAutoIris(dim);
    EXPECT_EQ(120, r.means[2]);
    EXPECT_EQ(1.2000000000000002, r.factor);
    EXPECT_TRUE(r.change);

    // 16-bit frames measure (s >> 2) & 0xFF: 0x400 + 4 * 210 reads as 210.
    CDibImage bright = makeImage(50, 40, 16, [](int32_t y, int32_t x, int32_t) {
        // The low two bits drop out in the shift, so 4 * 130 + 3 reads as 130.
        return y >= 18 && y < 22 && x >= 22 && x < 27 ? 4 * 130 + 3 : 0x400 + 4 * 210;
    });
    r = MeasureAutoIris(bright);
    EXPECT_EQ(210, r.means[0]);
    EXPECT_EQ(130, r.means[2]);
    EXPECT_LT(r.factor, 0.4);
    EXPECT_TRUE(r.change);
}

// A rectangle with no pixels adds no step. The single filled rectangle of the 4 x 4 frame, mean 0,
// adds 0.10, and 1.1 asks for no change. In a 1 x 1 frame no rectangle is filled, so the factor
// stays 1.
TEST(AutoIris, TinyFrameVotesForNothing)
{
    // 4 x 4: only the centre rectangle (1..2) holds a pixel.
    CDibImage tiny = makeImage(4, 4, 8, [](int32_t, int32_t, int32_t) { return 0; });
    AutoIrisReading r = MeasureAutoIris(tiny);
    EXPECT_EQ(1.0 + 0.10, r.factor);
    EXPECT_FALSE(r.change);
    CDibImage one = makeImage(1, 1, 8, [](int32_t, int32_t, int32_t) { return 0; });
    r = MeasureAutoIris(one);
    EXPECT_EQ(1.0, r.factor);
}

// The result is the gain times the factor, truncated: 100 * 1.2 = 120, and 100 * 0.4 falls just
// under 40, giving 39. A gain below 4 is first raised to 4: 3 * 1.1 is computed as 4 * 1.1 = 4.4,
// giving 4. The result is then held between the lower and upper limits.
TEST(AutoIris, NewGain)
{
    EXPECT_EQ(120, AutoIrisGain(100, 1.2000000000000002, 0, 1000));
    EXPECT_EQ(39, AutoIrisGain(100, 0.3999999999999999, 0, 1000));
    EXPECT_EQ(4, AutoIrisGain(2, 1.2000000000000002, 0, 1000));  // max(2, 4) * 1.2 = 4.8
    EXPECT_EQ(4, AutoIrisGain(3, 1.1, 0, 1000));
    EXPECT_EQ(50, AutoIrisGain(100, 0.3999999999999999, 50, 1000));
    EXPECT_EQ(110, AutoIrisGain(100, 1.2000000000000002, 0, 110));
}

TEST(AutoIris, NewExposure)
{
    // 1000 * 1.2 = 1200. 60000 * 1.2 = 72000 keeps only its low 16 bits, 6464. 1 * 0.4 truncates
    // to 0, and with a lower limit of 0 the result comes back as 1.
    EXPECT_EQ(1200, AutoIrisExposure(1000, 1.2000000000000002, 1, 60000));
    EXPECT_EQ(399, AutoIrisExposure(1000, 0.3999999999999999, 1, 60000));
    EXPECT_EQ(72000 - 65536, AutoIrisExposure(60000, 1.2, 1, 65535));  // low 16 bits
    EXPECT_EQ(1, AutoIrisExposure(1, 0.3999999999999999, 0, 100));     // 0 becomes 1
    EXPECT_EQ(10, AutoIrisExposure(1, 0.3999999999999999, 10, 100));
    EXPECT_EQ(100, AutoIrisExposure(1000, 1.2000000000000002, 10, 100));
}
