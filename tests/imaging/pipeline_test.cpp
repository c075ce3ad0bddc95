/*
 * Tests CImagePipeline::processFrame for color modes 0 to 5. ModeImages sizes the raw frame, the
 * result and the scratch buffers for a given mode. Most tests rebuild the expected picture by
 * calling the building blocks directly (DemosaicImage, the sample tables, ApplySharpness,
 * MirrorRaw) in the order the pipeline must follow, then compare whole images. Others check
 * parameter validation, the measurements written back into PipelineParams and FrameReport,
 * mirroring split between camera and software, mask and defect handling, and that the thread count
 * does not change the output.
 */
#include <gtest/gtest.h>

#include <vector>

#include "imaging/Demosaic.h"
#include "imaging/ImagePipeline.h"
#include "imaging/PixelOps.h"
#include "imaging/ParallelRows.h"
#include "pipeline_fixtures.h"
#include "platform/sync.h"

using namespace imaging;
using namespace pipeline_test;

namespace {

// Images of one colour mode, sized like the instance sizes them.
struct ModeImages {
    // A random raw frame at 16 bits where ColorModeUses16BitRaw says so, 8 bits otherwise.
    CDibImage raw;
    // Created only for codes from kColorRgb24 up, at BitsOfColorMode(code) bits; lower modes work
    // in place on raw.
    CDibImage result;
    // A 24-bit image of the frame size, passed as grayScratch.
    CDibImage rgb24;
    // Shaped like the output image; the pipeline leaves the picture taken before sharpening here.
    CDibImage sharpen;

    ModeImages(int32_t code, int32_t w, int32_t h, uint32_t seed)
    {
        raw = makeRandom(w, h, ColorModeUses16BitRaw(code) ? 16 : 8, seed);
        if (code >= kColorRgb24) {
            EXPECT_EQ(1, result.create(w, h, static_cast<uint16_t>(BitsOfColorMode(code))));
        }
        EXPECT_EQ(1, rgb24.create(w, h, 24));
        EXPECT_EQ(1, sharpen.createLike(code >= kColorRgb24 ? result : raw));
    }

    PipelineParams params(int32_t code)
    {
        PipelineParams p;
        p.colorMode = code;
        p.raw = &raw;
        // Below kColorRgb24 the result is the raw frame itself, so raw is changed in place.
        p.result = code >= kColorRgb24 ? &result : &raw;
        p.grayScratch = &rgb24;
        p.sharpenSource = &sharpen;
        // The window covers the whole frame from origin 0, 0.
        p.window = CaptureWindow{0, 0, raw.width(), raw.height(), 0};
        return p;
    }

    const CDibImage& output(int32_t code) const { return code >= kColorRgb24 ? result : raw; }
};

}  // namespace

TEST(ColorModes, CodesAndBits)
{
    // Mode 5 is 64 bits; code 6 yields 0 bits and an unknown depth of 40 yields -1; mode 4 uses a
    // 16-bit raw frame and mode 3 does not.
    EXPECT_EQ(64, BitsOfColorMode(5));
    EXPECT_EQ(0, BitsOfColorMode(6));
    EXPECT_EQ(5, ColorModeOfBits(64));
    EXPECT_EQ(-1, ColorModeOfBits(40));
    EXPECT_TRUE(ColorModeUses16BitRaw(4));
    EXPECT_FALSE(ColorModeUses16BitRaw(3));
}

TEST(Pipeline, NeutralParametersLeaveTheConvertedFrame)
{
    for (int32_t code = 0; code < 6; ++code) {
        ModeImages img(code, 20, 14, 40 + static_cast<uint32_t>(code));
        const CDibImage rawBefore = copyOf(img.raw);
        PipelineParams p = img.params(code);
        CImagePipeline pipeline;
        // With default parameters the raw frame must come back untouched and, for colour modes,
        // the result must equal a plain DemosaicImage of the raw frame.
        ASSERT_TRUE(pipeline.processFrame(p));
        EXPECT_TRUE(samePixels(rawBefore, img.raw)) << code;
        if (code >= kColorRgb24) {
            CDibImage expected;
            ASSERT_EQ(1, expected.createLike(img.result));
            ASSERT_EQ(1, DemosaicImage(expected, rawBefore, 0, 100, 100));
            EXPECT_TRUE(samePixels(expected, img.result)) << code;
        }
    }
}

TEST(Pipeline, SixtyFourBitResultKeepsAZeroFourthChannel)
{
    // Even with gamma, contrast, sharpness and brightness set, the fourth channel of a 64-bit
    // result must stay zero.
    ModeImages img(kColorRgb64, 8, 8, 9);
    PipelineParams p = img.params(kColorRgb64);
    p.gamma = 70;
    p.contrast = 10;
    p.sharpness = 12;
    p.brightness = 5;
    CImagePipeline pipeline;
    ASSERT_TRUE(pipeline.processFrame(p));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(0, sample(img.result, y, x, 3));
}

TEST(Pipeline, RefusesImagesThatDoNotFitTheMode)
{
    ModeImages img(kColorRgb24, 8, 8, 1);
    CImagePipeline pipeline;
    // The raw frame is 8-bit but mode kColorRgb48 needs a 16-bit one, so the frame is refused.
    PipelineParams p = img.params(kColorRgb48);  // 8-bit raw for a 16-bit mode
    EXPECT_FALSE(pipeline.processFrame(p));
    p = img.params(kColorRgb24);
    p.result = &img.rgb24;
    CDibImage small;
    // A result 4 pixels wide against an 8-pixel raw frame is refused, as are a null result and the
    // unknown code 9.
    ASSERT_EQ(1, small.create(4, 8, 24));
    p.result = &small;
    EXPECT_FALSE(pipeline.processFrame(p));
    p.result = nullptr;
    EXPECT_FALSE(pipeline.processFrame(p));
    p.colorMode = 9;
    EXPECT_FALSE(pipeline.processFrame(p));
}

TEST(Pipeline, SoftwareMirrorOnlyWhereTheCameraCannot)
{
    struct Case {
        bool mirrorH, mirrorV, camH, camV;
        bool swH, swV;
    };
    // Software mirrors an axis only when that mirror is wanted and the camera cannot flip it: in
    // the second case the camera flips rows, so only columns are mirrored in software.
    const Case cases[] = {
        {true, false, true, true, false, false},  // the camera mirrors columns
        {true, true, false, true, true, false},   // only rows in the camera
        {true, true, false, false, true, true},
        {false, true, true, false, false, true},
    };
    for (const int32_t code : {kColorMono8, kColorMono16}) {
        for (const Case& c : cases) {
            ModeImages img(code, 6, 4, 3);
            CDibImage expected = copyOf(img.raw);
            MirrorRaw(expected, c.swH, c.swV);
            PipelineParams p = img.params(code);
            p.mirrorH = c.mirrorH;
            p.mirrorV = c.mirrorV;
            p.cameraFlipsH = c.camH;
            p.cameraFlipsV = c.camV;
            CImagePipeline pipeline;
            ASSERT_TRUE(pipeline.processFrame(p));
            EXPECT_TRUE(samePixels(expected, img.raw)) << code << " " << c.mirrorH << c.mirrorV << c.camH << c.camV;
        }
    }
    // A frame's rows really turn: (0, 0) goes to (h - 1, w - 1).
    ModeImages img(kColorMono8, 6, 4, 3);
    // With both mirrors and no camera flips, the 6 by 4 frame turns half round, moving (0, 0) to
    // (3, 5).
    const int32_t corner = sample(img.raw, 0, 0);
    PipelineParams p = img.params(kColorMono8);
    p.mirrorH = p.mirrorV = true;
    CImagePipeline pipeline;
    ASSERT_TRUE(pipeline.processFrame(p));
    EXPECT_EQ(corner, sample(img.raw, 3, 5));
}

TEST(Pipeline, WhiteBalanceOnceMeasuresOneFrame)
{
    ModeImages img(kColorRgb24, 8, 8, 2);
    // Pixels with row and column of equal parity, and even-row odd-column pixels, are 100; odd-row
    // even-column pixels are 25.
    img.raw = makeImage(8, 8, 8, [](int32_t y, int32_t x, int32_t) {
        const int py = y & 1, px = x & 1;
        return py == px ? 100 : py == 0 ? 100 : 25;  // red a quarter of green
    });
    PipelineParams p = img.params(kColorRgb24);
    p.bayerGainAuto = 1;
    p.bayerAutoOnce = true;
    CImagePipeline pipeline;
    FrameReport report;
    ASSERT_TRUE(pipeline.processFrame(p, &report));
    EXPECT_TRUE(report.whiteBalanceMeasured);
    // Red gain 400 % brings 25 up to 100; green and blue stay at 100. The once flag and
    // bayerGainAuto are cleared through p.
    EXPECT_EQ(400, p.bayerGainRed);
    EXPECT_EQ(100, p.bayerGainGreen);
    EXPECT_EQ(100, p.bayerGainBlue);
    EXPECT_EQ(0, p.bayerGainAuto);
    EXPECT_FALSE(p.bayerAutoOnce);
    // Red 25 at 400 %: every red output is 100 like green.
    EXPECT_EQ(100, sample(img.result, 4, 4, 2));
    EXPECT_EQ(100, sample(img.result, 0, 0, 2));

    // With bayerGainAuto now 0 the next frame measures nothing and keeps the red gain as set.
    p.bayerGainRed = 100;
    ASSERT_TRUE(pipeline.processFrame(p, &report));
    EXPECT_FALSE(report.whiteBalanceMeasured);
    EXPECT_EQ(100, p.bayerGainRed);

    // Every frame: the flag stays.
    p.bayerGainAuto = 1;
    // Automatic gain without the once flag measures every frame and leaves bayerGainAuto at 1.
    ASSERT_TRUE(pipeline.processFrame(p, &report));
    EXPECT_TRUE(report.whiteBalanceMeasured);
    EXPECT_EQ(1, p.bayerGainAuto);
}

TEST(Pipeline, GrayModes)
{
    // Mode 1, neutral: unchanged whatever the blue offset.
    ModeImages a(kColorMono8, 10, 6, 8);
    const CDibImage before = copyOf(a.raw);
    PipelineParams p = a.params(kColorMono8);
    p.grayMode = 1;
    // Gains of 128 act as unity, as the 50 * 256 / 128 = 100 check below shows, so the frame stays
    // the same.
    p.grayGains = GrayGains{128, 128, 128, 128, 128, 128, 128, -40};
    CImagePipeline pipeline;
    ASSERT_TRUE(pipeline.processFrame(p));
    EXPECT_TRUE(samePixels(before, a.raw));

    // Mode 1 with the automatic counter: one frame measured, counter down.
    ModeImages b(kColorMono8, 8, 8, 8);
    // Even-row odd-column pixels are 50 and all others 100; measuring raises gainR to 256 so that
    // those pixels come out at 100.
    b.raw = makeImage(8, 8, 8, [](int32_t y, int32_t x, int32_t) { return ((y & 1) * 2 + (x & 1)) == 1 ? 50 : 100; });
    p = b.params(kColorMono8);
    p.grayMode = 1;
    p.grayAutoCounter = 1;
    p.grayGains = GrayGains{128, 128, 128, 128, 0, 0, 0, 0};
    FrameReport report;
    ASSERT_TRUE(pipeline.processFrame(p, &report));
    EXPECT_TRUE(report.grayGainsMeasured);
    EXPECT_EQ(0, p.grayAutoCounter);
    EXPECT_EQ(256, p.grayGains.gainR);
    EXPECT_EQ(100, sample(b.raw, 0, 1));  // 50 * 256 / 128
    // A counter of -1 is left at -1 after the frame.
    p.grayAutoCounter = -1;
    ASSERT_TRUE(pipeline.processFrame(p, &report));
    EXPECT_EQ(-1, p.grayAutoCounter);

    // Mode 2 in 8 bits: demosaic then gray; a flat frame stays flat.
    ModeImages c(kColorMono8, 8, 6, 1);
    c.raw = makeImage(8, 6, 8, [](int32_t, int32_t, int32_t) { return 80; });
    p = c.params(kColorMono8);
    p.grayMode = 2;
    ASSERT_TRUE(pipeline.processFrame(p));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            ASSERT_EQ(80, sample(c.raw, y, x));
    // A coloured mosaic becomes its luminance: B 30, G 90, R 200.
    c.raw = makeImage(8, 6, 8, [](int32_t y, int32_t x, int32_t) {
        const int py = y & 1, px = x & 1;
        return py == px ? 90 : py == 0 ? 30 : 200;
    });
    ASSERT_TRUE(pipeline.processFrame(p));
    // Weights 30, 59 and 11 per hundred for red, green and blue: (6000 + 5310 + 330) / 100 = 116
    // in integer division.
    EXPECT_EQ((200 * 30 + 90 * 59 + 30 * 11) / 100, sample(c.raw, 3, 3));

    // Mode 2 in 16 bits leaves the frame alone.
    ModeImages d(kColorMono16, 8, 6, 4);
    const CDibImage d0 = copyOf(d.raw);
    p = d.params(kColorMono16);
    p.grayMode = 2;
    ASSERT_TRUE(pipeline.processFrame(p));
    EXPECT_TRUE(samePixels(d0, d.raw));
}

TEST(Pipeline, TableStepsFoldIntoTheSameSamples)
{
    // The tables are applied in the order gamma, contrast, brightness, to the demosaiced frame for
    // colour modes or to a copy of the raw frame otherwise.
    for (const int32_t code : {kColorMono8, kColorMono16, kColorRgb32, kColorRgb48}) {
        ModeImages img(code, 12, 10, 77);
        CDibImage rawCopy = copyOf(img.raw);
        PipelineParams p = img.params(code);
        p.gamma = 150;
        p.contrast = 20;
        p.brightness = 30;
        CImagePipeline pipeline;
        ASSERT_TRUE(pipeline.processFrame(p));

        CDibImage expected;
        if (code >= kColorRgb24) {
            ASSERT_EQ(1, expected.createLike(img.result));
            ASSERT_EQ(1, DemosaicImage(expected, rawCopy, 0, 100, 100));
        } else {
            expected = copyOf(rawCopy);
        }
        // Each table is built for the maximum sample MaxSampleOf reports for the expected image.
        const int32_t m = MaxSampleOf(expected);
        std::vector<uint16_t> t;
        BuildGammaTable(150, m, t);
        ApplySampleTable(expected, t);
        BuildContrastTable(20, m, t);
        ApplySampleTable(expected, t);
        BuildBrightnessTable(30, m, t);
        ApplySampleTable(expected, t);
        EXPECT_TRUE(samePixels(expected, img.output(code))) << code;
    }
}

TEST(Pipeline, SharpnessBetweenContrastAndBrightness)
{
    ModeImages img(kColorRgb24, 12, 10, 5);
    const CDibImage rawCopy = copyOf(img.raw);
    PipelineParams p = img.params(kColorRgb24);
    p.contrast = 30;
    p.sharpness = 20;
    p.brightness = -60;
    CImagePipeline pipeline;
    ASSERT_TRUE(pipeline.processFrame(p));

    CDibImage expected;
    ASSERT_EQ(1, expected.createLike(img.result));
    ASSERT_EQ(1, DemosaicImage(expected, rawCopy, 0, 100, 100));
    std::vector<uint16_t> t;
    // 255 is the maximum sample of the 24-bit result.
    BuildContrastTable(30, 255, t);
    ApplySampleTable(expected, t);
    // The picture after contrast and before sharpening is the sharpen source, and the pipeline's
    // sharpen buffer must equal it.
    const CDibImage source = copyOf(expected);
    ASSERT_EQ(1, ApplySharpness(expected, source, 20));
    BuildBrightnessTable(-60, 255, t);
    ApplySampleTable(expected, t);
    EXPECT_TRUE(samePixels(expected, img.result));
    EXPECT_TRUE(samePixels(source, img.sharpen));  // the copy taken before sharpening
}

TEST(Pipeline, AutoIrisReportsAndCalls)
{
    ModeImages img(kColorMono8, 50, 40, 1);
    // A flat frame of 30 with autoIris 2 must call onAutoIris once, passing mode 2 and factor 1.5.
    img.raw = makeImage(50, 40, 8, [](int32_t, int32_t, int32_t) { return 30; });
    PipelineParams p = img.params(kColorMono8);
    p.autoIris = 2;
    int calls = 0;
    int32_t mode = 0;
    double factor = 0;
    p.onAutoIris = [&](int32_t m, const AutoIrisReading& r) {
        ++calls;
        mode = m;
        factor = r.factor;
    };
    CImagePipeline pipeline;
    FrameReport report;
    ASSERT_TRUE(pipeline.processFrame(p, &report));
    EXPECT_TRUE(report.autoIrisMeasured);
    EXPECT_EQ(1, calls);
    EXPECT_EQ(2, mode);
    EXPECT_DOUBLE_EQ(1.5, factor);

    // Measured before the flat field: the frame seen is the raw one.
    img.raw = makeImage(50, 40, 8, [](int32_t, int32_t, int32_t) { return 120; });
    // A flat 120 frame with autoIris 1 makes no further call and reports no change.
    p.autoIris = 1;
    ASSERT_TRUE(pipeline.processFrame(p, &report));
    EXPECT_EQ(1, calls);
    EXPECT_FALSE(report.autoIris.change);

    // With autoIris 0 nothing is measured.
    p.autoIris = 0;
    ASSERT_TRUE(pipeline.processFrame(p, &report));
    EXPECT_FALSE(report.autoIrisMeasured);
}

TEST(Pipeline, MaskStepsUnderTheMaskLock)
{
    ModeImages img(kColorMono8, 12, 12, 1);
    // A flat 100 frame with a single spike of 200 at (6, 6); the masks are 16 by 16, larger than
    // the frame.
    img.raw = makeImage(12, 12, 8, [](int32_t y, int32_t x, int32_t) { return y == 6 && x == 6 ? 200 : 100; });
    CDibImage dark, white, hot, dead;
    ASSERT_EQ(1, dark.create(16, 16, 8));
    white = makeImage(16, 16, 8, [](int32_t, int32_t, int32_t) { return 200; });
    ASSERT_EQ(1, hot.create(16, 16, 8));
    ASSERT_EQ(1, dead.create(16, 16, 8));
    platform::CriticalSection lock;
    PipelineParams p = img.params(kColorMono8);
    p.maskFilter = 1;
    p.dotFilter = 1;
    p.masks.dark8 = &dark;
    p.masks.white8 = &white;
    p.masks.hot8 = &hot;
    p.masks.dead8 = &dead;
    p.maskLock = &lock;
    CImagePipeline pipeline;
    ASSERT_TRUE(pipeline.processFrame(p));
    // Flat field 100 -> 128, 200 -> 255; the dot filter then removes the spike.
    EXPECT_EQ(128, sample(img.raw, 3, 3));
    EXPECT_EQ(128, sample(img.raw, 6, 6));
    // try_lock succeeds only if processFrame released maskLock when it finished.
    EXPECT_TRUE(lock.try_lock());
    lock.unlock();

    // A missing reference of the frame's depth disables only the flat field.
    ModeImages img16(kColorMono16, 12, 12, 1);
    const CDibImage before = copyOf(img16.raw);
    // The fresh params keep only the 8-bit masks and set no dot filter, so the 16-bit frame must
    // come out unchanged.
    p = img16.params(kColorMono16);
    p.maskFilter = 1;
    p.masks.dark8 = &dark;
    p.masks.white8 = &white;
    ASSERT_TRUE(pipeline.processFrame(p));
    EXPECT_TRUE(samePixels(before, img16.raw));
}

TEST(Pipeline, DefectListUsesTheCameraMirrors)
{
    ModeImages img(kColorMono8, 8, 8, 1);
    img.raw = makeImage(8, 8, 8, [](int32_t, int32_t, int32_t) { return 50; });
    img.raw.row(2)[4] = 250;
    // Column 103 minus the window's 100 is 3; mirrored within the 8-pixel width it lands on column
    // 4, where the 250 spike sits, which must be repaired to 50.
    const DefectPoint point{103, 5};
    PipelineParams p = img.params(kColorMono8);
    p.configFilter = 1;
    p.defects = &point;
    p.defectCount = 1;
    p.window = CaptureWindow{100, 2040, 8, 8, 0};
    p.canWindowH = p.canWindowV = true;
    p.mirrorH = true;
    p.cameraFlipsH = true;  // the camera mirrors: the list follows it
    CImagePipeline pipeline;
    ASSERT_TRUE(pipeline.processFrame(p));
    EXPECT_EQ(50, sample(img.raw, 2, 4));
}

TEST(Pipeline, ResultDoesNotDependOnTheNumberOfThreads)
{
    // Two identical sets of images from the same seed, processed once with a one-thread limit and
    // once with four.
    ModeImages one(kColorRgb32, 300, 260, 12);
    ModeImages many(kColorRgb32, 300, 260, 12);
    PipelineParams p1 = one.params(kColorRgb32), p2 = many.params(kColorRgb32);
    for (PipelineParams* p : {&p1, &p2}) {
        p->hue = 40;
        p->saturation = 30;
        p->gamma = 90;
        p->sharpness = 15;
        p->bayerMode = 1;
    }
    CImagePipeline pipeline;
    SetPipelineThreads(1);
    ASSERT_TRUE(pipeline.processFrame(p1));
    SetPipelineThreads(4);
    ASSERT_TRUE(pipeline.processFrame(p2));
    // 0 restores the default thread limit for the tests that follow.
    SetPipelineThreads(0);
    EXPECT_TRUE(samePixels(one.result, many.result));
}
