// Speed of the image pipeline on full 2048 x 2048 frames: every step on its
// own, the whole ProcessFrame in every colour mode with all adjustments
// neutral and with all of them on, and the demosaic beside OpenCV's bilinear
// Bayer conversion. After the run the ratios are printed beside their goals
// (demosaic vs OpenCV measured in turns within one run, table steps and the
// neutral frame vs memcpy).
// The table steps also time a memcpy of the frame inside their own
// iterations: their ratio_to_memcpy counter is held against the same load.
//
// Arguments named "threads" are the pipeline's thread limit: 1 is the
// calling thread alone (the fair comparison with single-threaded OpenCV),
// 0 every core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "imaging/Adjustments.h"
#include "imaging/AutoIris.h"
#include "imaging/Corrections.h"
#include "imaging/Demosaic.h"
#include "imaging/DibImage.h"
#include "imaging/ImagePipeline.h"
#include "imaging/ParallelRows.h"
#include "imaging/PixelOps.h"

#ifdef KYMLOR_HAVE_OPENCV
// OpenCV's headers mix enumeration types in arithmetic, which C++20 flags.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#pragma GCC diagnostic pop
#endif

using namespace imaging;

namespace {

// Side of every frame here: 2048 x 2048 = 4,194,304 samples, so an 8-bit frame is 4 MiB and a
// 16-bit one 8 MiB.
constexpr int32_t kSize = 2048;

// A picture like a camera's: smooth shading with a little noise, so that the
// dot filter finds only a few pixels.
void fillScene(CDibImage& img)
{
    // Fixed seed, so every run draws the same noise and data-dependent steps such as the dot
    // filter see identical input from run to run.
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int32_t> noise(-3, 3);
    const bool wide = img.bitCount() == 16;
    for (int32_t y = 0; y < img.height(); ++y) {
        for (int32_t x = 0; x < img.width(); ++x) {
            // Traced at the extremes: x = y = 0 gives 40 plus noise, 37 to 43; x = y = 2047 (odd)
            // gives at most 40 + 149 + 49 + 3 + 10 = 251, so the 8-bit cast never wraps. Odd
            // columns sit 10 higher than their even neighbours.
            const int32_t v = 40 + (x * 150) / img.width() + (y * 50) / img.height() + noise(rng) + ((x & 1) ? 10 : 0);
            // 16-bit frames hold the same value times 16, at most 251 * 16 = 4016, inside the 4095
            // that the white references and gray gains use as full scale.
            if (wide)
                reinterpret_cast<uint16_t*>(img.row(y))[x] = static_cast<uint16_t>(v * 16);
            else
                img.row(y)[x] = static_cast<uint8_t>(v);
        }
    }
}

const CDibImage& sceneFrame(uint16_t bits)
{
    // Built once per depth and kept for the life of the process; map nodes and the heap images
    // never move, so a returned reference stays valid while later depths are added.
    static std::map<uint16_t, std::unique_ptr<CDibImage>> frames;
    auto& slot = frames[bits];
    if (!slot) {
        slot = std::make_unique<CDibImage>();
        slot->create(kSize, kSize, bits);
        fillScene(*slot);
    }
    return *slot;
}

// A writable copy with the source's layout, for benchmarks that change pixels in place and must
// leave the shared scene as drawn.
CDibImage copyOf(const CDibImage& src)
{
    CDibImage img;
    img.createLike(src);
    std::memcpy(img.pixels(), src.pixels(), src.sizeBytes());
    return img;
}

CDibImage blank(uint16_t bits)
{
    CDibImage img;
    img.create(kSize, kSize, bits);
    return img;
}

// A colour picture (demosaiced scene) of the given depth.
CDibImage colourScene(uint16_t bits)
{
    // 48- and 64-bit colour is demosaiced from the 16-bit raw scene, 24- and 32-bit colour from
    // the 8-bit one.
    const bool wide = bits >= 48;
    CDibImage img = blank(bits);
    DemosaicImage(img, sceneFrame(wide ? 16 : 8), 0, 100, 100);
    return img;
}

void setBytes(benchmark::State& state, size_t bytes)
{
    // Throughput for the report: a 16-bit frame over 100 iterations counts 8,388,608 * 100 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// ---- baseline ----

void BM_Memcpy(benchmark::State& state)
{
    // For bits 24 this is 2048 * 2048 * 3 = 12,582,912 bytes; these runs are the denominators
    // printRatios looks up as BM_Memcpy/bits:N/real_time.
    const auto bytes = static_cast<size_t>(kSize) * kSize * static_cast<size_t>(state.range(0)) / 8;
    std::vector<uint8_t> a(bytes, 1), b(bytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    setBytes(state, bytes);
}
BENCHMARK(BM_Memcpy)->ArgName("bits")->Arg(8)->Arg(16)->Arg(24)->Arg(32)->Arg(48)->Arg(64)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- conversion ----

void BM_Demosaic(benchmark::State& state)
{
    const auto bits = static_cast<uint16_t>(state.range(0));
    // 1 keeps the demosaic on the calling thread and 0 lets it use every core; the limit is
    // process-wide, so it is put back to 0 afterwards for the benchmarks that follow.
    SetPipelineThreads(static_cast<int32_t>(state.range(1)));
    const CDibImage& raw = sceneFrame(bits >= 48 ? 16 : 8);
    CDibImage out = blank(bits);
    for (auto _ : state) {
        DemosaicImage(out, raw, 0, 120, 90);
        benchmark::DoNotOptimize(out.pixels());
    }
    SetPipelineThreads(0);
}
BENCHMARK(BM_Demosaic)
    ->ArgNames({"bits", "threads"})
    ->ArgsProduct({{24, 32, 48, 64}, {1, 0}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

#ifdef KYMLOR_HAVE_OPENCV
void BM_OpenCvBayer(benchmark::State& state)
{
    // OpenCV's thread count is global as well: it is forced to one for the single-threaded
    // comparison, and the earlier value is restored at the end.
    const int prior = cv::getNumThreads();
    cv::setNumThreads(1);
    const bool wide = state.range(0) == 16;
    const CDibImage& raw = sceneFrame(wide ? 16 : 8);
    // The Mat wraps the scene's pixels in place with the scene's stride; the cast only fits the
    // constructor, and cvtColor reads src without writing it.
    cv::Mat src(kSize, kSize, wide ? CV_16UC1 : CV_8UC1, const_cast<uint8_t*>(raw.pixels()),
                static_cast<size_t>(raw.stride()));
    cv::Mat dst;
    // One conversion before timing gives dst its size and type, so the loop measures the
    // conversion without the allocation.
    cv::cvtColor(src, dst, cv::COLOR_BayerGB2BGR);
    for (auto _ : state) {
        cv::cvtColor(src, dst, cv::COLOR_BayerGB2BGR);
        benchmark::DoNotOptimize(dst.data);
    }
    cv::setNumThreads(prior);
}
BENCHMARK(BM_OpenCvBayer)->ArgName("bits")->Arg(8)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);

// The demosaic and OpenCV's bilinear conversion of the same frame take turns
// within each iteration (which one goes first alternates), so that both meet
// the same load on the machine; ratio_to_opencv is held against its bar.
// threads 1: both on the calling thread alone; 0: both on every core.
void BM_DemosaicBesideOpenCv(benchmark::State& state)
{
    using WallClock = std::chrono::steady_clock;
    const auto bits = static_cast<uint16_t>(state.range(0));
    const auto threads = static_cast<int32_t>(state.range(1));
    const bool wide = bits >= 48;
    const int prior = cv::getNumThreads();
    // A negative count hands OpenCV back its default number of threads, the counterpart of the
    // pipeline's 0.
    cv::setNumThreads(threads == 1 ? 1 : -1);
    SetPipelineThreads(threads);
    const CDibImage& raw = sceneFrame(wide ? 16 : 8);
    CDibImage out = blank(bits);
    cv::Mat src(kSize, kSize, wide ? CV_16UC1 : CV_8UC1, const_cast<uint8_t*>(raw.pixels()),
                static_cast<size_t>(raw.stride()));
    cv::Mat dst;
    // Both sides run once untimed, so buffers and pools exist before the first timed turn.
    cv::cvtColor(src, dst, cv::COLOR_BayerGB2BGR);
    DemosaicImage(out, raw, 0, 120, 90);
    double oursSeconds = 0.0;
    double opencvSeconds = 0.0;
    bool oursFirst = true;
    for (auto _ : state) {
        for (int turn = 0; turn < 2; ++turn) {
            // Trace: with oursFirst true, turn 0 gives true == true, the demosaic, and turn 1
            // gives false == true, OpenCV; flipping oursFirst after each iteration reverses the
            // order.
            const bool ours = (turn == 0) == oursFirst;
            const auto t0 = WallClock::now();
            if (ours) {
                DemosaicImage(out, raw, 0, 120, 90);
                benchmark::DoNotOptimize(out.pixels());
            } else {
                cv::cvtColor(src, dst, cv::COLOR_BayerGB2BGR);
                benchmark::DoNotOptimize(dst.data);
            }
            (ours ? oursSeconds : opencvSeconds) += std::chrono::duration<double>(WallClock::now() - t0).count();
        }
        oursFirst = !oursFirst;
    }
    SetPipelineThreads(0);
    cv::setNumThreads(prior);
    // Each side is timed once per iteration, so dividing the sums by iterations gives milliseconds
    // per conversion; printRatios counts ratio_to_opencv as met when it is at or under the bar of
    // 1.0.
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = oursSeconds / n * 1e3;
    state.counters["opencv_ms"] = opencvSeconds / n * 1e3;
    state.counters["ratio_to_opencv"] = opencvSeconds > 0 ? oursSeconds / opencvSeconds : 0.0;
    state.counters["bar"] = 1.0;
}
BENCHMARK(BM_DemosaicBesideOpenCv)
    ->ArgNames({"bits", "threads"})
    ->ArgsProduct({{24, 48}, {1, 0}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
#endif

void BM_WhiteBalance(benchmark::State& state)
{
    const CDibImage& raw = sceneFrame(static_cast<uint16_t>(state.range(0)));
    for (auto _ : state) {
        // A new gains object each pass, so no result from the previous measurement is carried in.
        BayerGains g;
        benchmark::DoNotOptimize(MeasureWhiteBalance(raw, 0, g));
    }
}
BENCHMARK(BM_WhiteBalance)->ArgName("bits")->Arg(8)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Mirror(benchmark::State& state)
{
    // A private copy is mirrored in both directions every pass; the shared scene stays as drawn.
    CDibImage raw = copyOf(sceneFrame(static_cast<uint16_t>(state.range(0))));
    for (auto _ : state) {
        MirrorRaw(raw, true, true);
        benchmark::DoNotOptimize(raw.pixels());
    }
}
BENCHMARK(BM_Mirror)->ArgName("bits")->Arg(8)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ColorToGray(benchmark::State& state)
{
    // A 24-bit colour scene reduced to 8-bit gray each pass through the per-pixel op.
    const CDibImage rgb = colourScene(24);
    CDibImage gray = blank(8);
    for (auto _ : state)
        ApplyPixelOp(gray, ColorToGray, rgb);
}
BENCHMARK(BM_ColorToGray)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BitDepth(benchmark::State& state)
{
    struct Conv {
        PixelOp op;
        uint16_t from, to;
    };
    // Each entry names a pixel op with its source and destination depths; the benchmark argument
    // indexes this table, 0 to 5 as DenseRange gives. Example: conv 4 turns a 48-bit colour scene
    // into 24 bits.
    static const Conv convs[] = {{To8FromTwelve, 16, 8}, {To8HighByte, 16, 8}, {Copy8Turned, 8, 8},
                                 {Copy24Turned, 32, 24}, {To24FromTwelve, 48, 24}, {Widen48By4Swap, 48, 48}};
    const Conv& c = convs[state.range(0)];
    // Sources of 24 bits or more are colour scenes; the others are copies of the raw scene.
    const CDibImage src = c.from >= 24 ? colourScene(c.from) : copyOf(sceneFrame(c.from));
    CDibImage dst = blank(c.to);
    for (auto _ : state)
        ApplyPixelOp(dst, c.op, src);
}
BENCHMARK(BM_BitDepth)->ArgName("conv")->DenseRange(0, 5)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_Stretch(benchmark::State& state)
{
    const bool colour = state.range(0) == 24;
    const CDibImage src = colour ? colourScene(24) : copyOf(sceneFrame(8));
    CDibImage dst;
    // A fixed 1280 x 1024 target, so the stretch shrinks the 2048 x 2048 frame in both directions.
    dst.create(1280, 1024, colour ? 24 : 8);
    for (auto _ : state)
        StretchImage(dst, src);
}
BENCHMARK(BM_Stretch)->ArgName("bits")->Arg(8)->Arg(24)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- adjustments ----

enum TableStep { kGamma, kContrast, kBrightness };

// The cost of handing bands out to the helper pool, with bands that do
// nothing: what every row-parallel step pays on top of its work.
void BM_ParallelRowsDispatch(benchmark::State& state)
{
    // The thread limit comes from the argument (1, 2 or 4) and is reset to 0 afterwards; the bands
    // only pass their bounds to DoNotOptimize, so the time is what ParallelRows costs around the
    // work.
    SetPipelineThreads(static_cast<int32_t>(state.range(0)));
    for (auto _ : state)
        ParallelRows(0, kSize, 64, [](int32_t first, int32_t last) { benchmark::DoNotOptimize(first + last); });
    SetPipelineThreads(0);
}
BENCHMARK(BM_ParallelRowsDispatch)->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Each step beside a memcpy of the same number of bytes, timed in the same
// iterations (wall time), so that both meet the same load on the machine.
void BM_TableStep(benchmark::State& state)
{
    using WallClock = std::chrono::steady_clock;
    // The argument is the enum's value, 0 gamma, 1 contrast, 2 brightness; printRatios builds its
    // "step:" names from the same numbers through its steps table, so the two orders must stay
    // aligned.
    const auto step = static_cast<TableStep>(state.range(0));
    const auto bits = static_cast<uint16_t>(state.range(1));
    // Up to 16 bits the step runs on a raw frame, above that on a colour scene of that depth; from
    // and to take its byte count, so the memcpy moves as many bytes as the step touches.
    CDibImage img = bits <= 16 ? copyOf(sceneFrame(bits)) : colourScene(bits);
    std::vector<uint8_t> from(img.sizeBytes(), 1), to(img.sizeBytes(), 2);
    CImagePipeline pipeline;
    double stepSeconds = 0.0;
    double copySeconds = 0.0;
    for (auto _ : state) {
        const auto t0 = WallClock::now();
        // Alternating values keep the samples from settling at an end.
        switch (step) {
        case kGamma:
            pipeline.applyGamma(img, 120);
            break;
        case kContrast:
            pipeline.applyContrast(img, 10);
            break;
        case kBrightness:
            pipeline.applyBrightness(img, -10);
            break;
        }
        benchmark::DoNotOptimize(img.pixels());
        // The step's time ends here; the memcpy below runs with timing paused, so the benchmark's
        // own real time counts the step alone while copySeconds is kept by hand.
        const auto t1 = WallClock::now();
        state.PauseTiming();
        const auto c0 = WallClock::now();
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        copySeconds += std::chrono::duration<double>(WallClock::now() - c0).count();
        state.ResumeTiming();
        stepSeconds += std::chrono::duration<double>(t1 - t0).count();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["memcpy_ms"] = copySeconds / n * 1e3;
    // Example: a step of 3 ms beside a copy of 1.5 ms gives 2.0, which meets the 8-bit bar of 2
    // and also the bar of 3 set for wider depths.
    state.counters["ratio_to_memcpy"] = copySeconds > 0 ? stepSeconds / copySeconds : 0.0;
    state.counters["bar"] = bits == 8 ? 2.0 : 3.0;
}
BENCHMARK(BM_TableStep)
    ->ArgNames({"step", "bits"})
    ->ArgsProduct({{kGamma, kContrast, kBrightness}, {8, 16, 24, 32, 48, 64}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_Sharpness(benchmark::State& state)
{
    const auto bits = static_cast<uint16_t>(state.range(0));
    CDibImage img = bits <= 16 ? copyOf(sceneFrame(bits)) : colourScene(bits);
    // The untouched copy is handed to ApplySharpness as its source while img is written.
    const CDibImage source = copyOf(img);
    for (auto _ : state)
        ApplySharpness(img, source, 15);
}
BENCHMARK(BM_Sharpness)->ArgName("bits")->Arg(8)->Arg(16)->Arg(24)->Arg(32)->Arg(48)->Arg(64)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_HueSaturation(benchmark::State& state)
{
    CDibImage img = colourScene(static_cast<uint16_t>(state.range(0)));
    const CDibImage pristine = copyOf(img);
    CHueSaturation hs;
    for (auto _ : state) {
        hs.apply(img, 30, 20);
        // The restore is untimed, so each pass starts from the same colours rather than ones
        // already shifted.
        state.PauseTiming();
        std::memcpy(img.pixels(), pristine.pixels(), img.sizeBytes());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HueSaturation)->ArgName("bits")->Arg(24)->Arg(32)->Arg(48)->Arg(64)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- raw corrections ----

struct References {
    // Reference frames for both raw depths; dark, dead and hot start as blank frames, and only the
    // hot ones get marks.
    CDibImage dark8, white8, dark16, white16, hot8, dead8, hot16, dead16;
    References()
    {
        dark8 = blank(8);
        hot8 = blank(8);
        dead8 = blank(8);
        dark16 = blank(16);
        hot16 = blank(16);
        dead16 = blank(16);
        white8 = blank(8);
        white16 = blank(16);
        // Full-scale white: 255 at 8 bits and 4095 per sample at 16 bits, the latter set row by
        // row through row().
        std::memset(white8.pixels(), 255, white8.sizeBytes());
        for (int32_t y = 0; y < kSize; ++y)
            for (int32_t x = 0; x < kSize; ++x)
                reinterpret_cast<uint16_t*>(white16.row(y))[x] = 4095;
        // 200 hot marks at row (i * 97) % 2048, column (i * 31) % 2048; i = 100 gives row 1508,
        // column 1052. 97 is odd, so the 200 rows, and hence the marks, are all distinct.
        for (int i = 0; i < 200; ++i) {
            hot8.row((i * 97) % kSize)[(i * 31) % kSize] = 1;
            reinterpret_cast<uint16_t*>(hot16.row((i * 97) % kSize))[(i * 31) % kSize] = 1;
        }
    }
};

const References& references()
{
    // Function-local static: built by the first benchmark that asks and shared by every later one.
    static const References refs;
    return refs;
}

std::vector<DefectPoint> defectList(size_t n)
{
    std::vector<DefectPoint> pts;
    for (size_t i = 0; i < n; ++i)
        pts.push_back(DefectPoint{static_cast<int32_t>((i * 131) % kSize), static_cast<int32_t>((i * 57) % kSize)});
    return pts;
}

void BM_FlatField(benchmark::State& state)
{
    const bool wide = state.range(0) == 16;
    const CDibImage& pristine = sceneFrame(wide ? 16 : 8);
    CDibImage raw = copyOf(pristine);
    const References& r = references();
    for (auto _ : state) {
        // A default CaptureWindow is passed; restoring the raw untimed keeps every pass on the
        // same input.
        ApplyFlatField(raw, wide ? r.dark16 : r.dark8, wide ? r.white16 : r.white8, CaptureWindow{});
        state.PauseTiming();
        std::memcpy(raw.pixels(), pristine.pixels(), raw.sizeBytes());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FlatField)->ArgName("bits")->Arg(8)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DotFilter(benchmark::State& state)
{
    const bool wide = state.range(0) == 16;
    const CDibImage& pristine = sceneFrame(wide ? 16 : 8);
    CDibImage raw = copyOf(pristine);
    const References& r = references();
    std::vector<uint8_t> flags;
    for (auto _ : state) {
        // The hot and dead references match the frame's depth; flags lives outside the loop and
        // the same vector goes to every call.
        ApplyDotFilter(raw, wide ? &r.hot16 : &r.hot8, wide ? &r.dead16 : &r.dead8, CaptureWindow{}, flags);
        state.PauseTiming();
        std::memcpy(raw.pixels(), pristine.pixels(), raw.sizeBytes());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DotFilter)->ArgName("bits")->Arg(8)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DefectList(benchmark::State& state)
{
    CDibImage raw = copyOf(sceneFrame(8));
    const std::vector<DefectPoint> pts = defectList(static_cast<size_t>(state.range(0)));
    DefectListGeometry g;
    // raw is not restored, so later passes correct pixels that earlier passes already changed.
    for (auto _ : state)
        CorrectDefectList(raw, pts.data(), pts.size(), g);
}
BENCHMARK(BM_DefectList)->ArgName("points")->Arg(100)->Arg(10000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_GrayMode1(benchmark::State& state)
{
    const bool wide = state.range(0) == 16;
    CDibImage raw = copyOf(sceneFrame(wide ? 16 : 8));
    // raw is not restored, so each pass measures and applies gains on the previous pass's output,
    // starting from these values.
    GrayGains g{130, 128, 126, 140, 2, 0, 1, 3};
    for (auto _ : state) {
        MeasureGrayGains(raw, 0, g);
        // Full scale is 4095 for the 16-bit raw, whose scene peaks at 4016, and 255 for 8-bit.
        ApplyGrayGains(raw, 0, g, wide ? 4095 : 255);
    }
}
BENCHMARK(BM_GrayMode1)->ArgName("bits")->Arg(8)->Arg(16)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_AutoIris(benchmark::State& state)
{
    const CDibImage& raw = sceneFrame(static_cast<uint16_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(MeasureAutoIris(raw));
}
BENCHMARK(BM_AutoIris)->ArgName("bits")->Arg(8)->Arg(16)->UseRealTime()->Unit(benchmark::kMicrosecond);

// ---- whole frame ----

void BM_ProcessFrame(benchmark::State& state)
{
    const auto code = static_cast<int32_t>(state.range(0));
    const bool allOn = state.range(1) != 0;
    // Whether the mode takes a 16-bit raw decides which scene is copied.
    const bool wide = ColorModeUses16BitRaw(code);
    const CDibImage& pristine = sceneFrame(wide ? 16 : 8);
    CDibImage raw = copyOf(pristine);
    CDibImage result, rgb24 = blank(24), sharpen;
    // Modes from kColorRgb24 up write into a separate result of the mode's depth; lower modes are
    // processed in raw itself.
    if (code >= kColorRgb24)
        result = blank(static_cast<uint16_t>(BitsOfColorMode(code)));
    // The sharpen source copies the layout of whichever frame the pipeline writes its output to.
    sharpen.createLike(code >= kColorRgb24 ? result : raw);
    const References& r = references();
    const std::vector<DefectPoint> pts = defectList(100);

    PipelineParams p;
    p.colorMode = code;
    p.raw = &raw;
    p.result = code >= kColorRgb24 ? &result : &raw;
    p.grayScratch = &rgb24;
    p.sharpenSource = &sharpen;
    // Masks of both depths are supplied, so either raw depth finds its references.
    p.masks = MaskReferences{&r.dark8, &r.white8, &r.dark16, &r.white16, &r.hot8, &r.dead8, &r.hot16, &r.dead16};
    // Every adjustment on, with the values the single-step benchmarks use: gamma 120, contrast 10,
    // sharpness 15, brightness -10, hue 30, saturation 20, and the same gray gains.
    if (allOn) {
        p.configFilter = 1;
        p.defects = pts.data();
        p.defectCount = pts.size();
        p.autoIris = 1;
        p.maskFilter = 1;
        p.dotFilter = 1;
        p.grayMode = 1;
        p.grayGains = GrayGains{130, 128, 126, 140, 2, 0, 1, 3};
        p.mirrorH = p.mirrorV = true;
        p.bayerGainAuto = 1;
        p.hue = 30;
        p.saturation = 20;
        p.gamma = 120;
        p.contrast = 10;
        p.sharpness = 15;
        p.brightness = -10;
    }
    CImagePipeline pipeline;
    for (auto _ : state) {
        // A fresh copy of the parameters each pass, so whatever processFrame changes in them never
        // reaches the next frame.
        PipelineParams frame = p;
        pipeline.processFrame(frame);
        benchmark::DoNotOptimize(p.result->pixels());
        // The camera delivers a fresh frame every time.
        state.PauseTiming();
        std::memcpy(raw.pixels(), pristine.pixels(), raw.sizeBytes());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ProcessFrame)
    ->ArgNames({"code", "allOn"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// ---- ratio table ----

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Keeps each run's adjusted real and CPU time by name, together with its same-run ratio
    // counters, then lets the console reporter print as usual.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred) {
                // With repetitions each single run overwrites the last, so times_ holds the final
                // repetition while sameRun_ gains one value per repetition.
                times_[r.benchmark_name()] = r.GetAdjustedRealTime();
                cpu_[r.benchmark_name()] = r.GetAdjustedCPUTime();
                for (const char* counter : {"ratio_to_memcpy", "ratio_to_opencv"})
                    if (const auto c = r.counters.find(counter); c != r.counters.end())
                        sameRun_[r.benchmark_name()].push_back(c->second.value);
            } else if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                // With --benchmark_report_aggregates_only the single runs
                // never arrive; their median stands for them.
                if (times_.count(r.run_name.str()) == 0 || reportedMedians_.count(r.run_name.str()) != 0) {
                    // A median fills times_ only where no single run did, or replaces a median
                    // taken before; it never displaces a single run's figure.
                    times_[r.run_name.str()] = r.GetAdjustedRealTime();
                    cpu_[r.run_name.str()] = r.GetAdjustedCPUTime();
                    reportedMedians_.insert(r.run_name.str());
                }
                // The median of each ratio counter goes to medians_, the fallback that
                // sameRunMedian reads.
                for (const char* counter : {"ratio_to_memcpy", "ratio_to_opencv"})
                    if (const auto c = r.counters.find(counter); c != r.counters.end())
                        medians_[r.run_name.str()] = c->second.value;
            }
        ConsoleReporter::ReportRuns(runs);
    }

    // Benchmarks are found by the names Google Benchmark gives them, argument names and values
    // joined by slashes plus /real_time from UseRealTime; a renamed argument or changed value
    // prints "(not run)".
    void printRatios() const
    {
        // Both sides measured within the same iterations, taking turns: the
        // figure that holds on a busy machine. With repetitions, the median.
        std::printf("\nDemosaic / OpenCV's bilinear Bayer conversion, same run   ratio   bar  runs\n");
        for (const int bits : {24, 48})
            for (const int threads : {1, 0}) {
                const std::string title = std::string(bits == 24 ? "8-bit -> 24" : "16-bit -> 48") +
                                          (threads == 1 ? ", one thread each" : ", all cores each");
                // For example BM_DemosaicBesideOpenCv/bits:24/threads:1/real_time, judged against
                // a bar of 1.0.
                sameRunRatio(title.c_str(), "BM_DemosaicBesideOpenCv/bits:" + std::to_string(bits) +
                                                "/threads:" + std::to_string(threads) + "/real_time",
                             1.0);
            }

        // CPU time is the calling thread's: the fair measure for one thread on
        // a busy machine. Real time is what a frame takes with all cores.
        // "same run": the memcpy timed inside the step's own iterations.
        std::printf("\nRatios (goal in brackets)                                          real    cpu  same run\n");
        ratio("Demosaic 8 -> 24, 1 thread / OpenCV 8-bit, separate runs", "BM_Demosaic/bits:24/threads:1",
              "BM_OpenCvBayer/bits:8/real_time");
        ratio("Demosaic 16 -> 48, 1 thread / OpenCV 16-bit, separate runs", "BM_Demosaic/bits:48/threads:1",
              "BM_OpenCvBayer/bits:16/real_time");
        ratio("ProcessFrame neutral, 8-bit mono / memcpy 8-bit [<= 2]", "BM_ProcessFrame/code:0/allOn:0",
              "BM_Memcpy/bits:8");
        // Order must match TableStep: index 0 is gamma, 1 contrast, 2 brightness.
        static const char* steps[] = {"gamma", "contrast", "brightness"};
        for (int s = 0; s < 3; ++s)
            for (const int bits : {8, 16, 24, 32, 48, 64}) {
                // 8-bit steps run on the lasting helper pool: their goal is
                // wall time within twice a memcpy.
                const std::string title = std::string(steps[s]) + " " + std::to_string(bits) + "-bit / memcpy " +
                                          (bits == 8 ? "[<= 2]" : "[<= 3]");
                ratio(title.c_str(),
                      "BM_TableStep/step:" + std::to_string(s) + "/bits:" + std::to_string(bits),
                      "BM_Memcpy/bits:" + std::to_string(bits));
            }
    }

private:
    // Median of a benchmark's same-run ratios (one per repetition).
    bool sameRunMedian(const std::string& name, double& median, size_t& runs) const
    {
        // Single-run values take precedence; without them the aggregate median stands in, and runs
        // 0 prints as "-".
        const auto it = sameRun_.find(name);
        if (it == sameRun_.end() || it->second.empty()) {
            const auto m = medians_.find(name);
            if (m == medians_.end())
                return false;
            median = m->second;
            runs = 0;  // not known here
            return true;
        }
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        runs = v.size();
        // Example: sorted 1.0, 1.1, 1.3, 1.4 gives (1.1 + 1.3) / 2 = 1.2; three values give the
        // middle one.
        median = runs % 2 == 1 ? v[runs / 2] : (v[runs / 2 - 1] + v[runs / 2]) / 2;
        return true;
    }

    void sameRunRatio(const char* title, const std::string& name, double bar) const
    {
        double median = 0.0;
        size_t runs = 0;
        if (!sameRunMedian(name, median, runs)) {
            std::printf("  %-52s  (not run)\n", title);
            return;
        }
        const std::string count = runs == 0 ? "-" : std::to_string(runs);
        // "met" when the median is at or under the bar, e.g. 0.95 against 1.0.
        std::printf("  %-52s  %5.2f  %4.2f  %4s  %s\n", title, median, bar, count.c_str(),
                    median <= bar ? "met" : "MISSED");
    }

    void ratio(const char* title, std::string a, std::string b) const
    {
        // Every benchmark here uses real time, so names lacking the suffix get it; the
        // BM_OpenCvBayer names in the table already carry it.
        if (a.find("real_time") == std::string::npos)
            a += "/real_time";
        if (b.find("real_time") == std::string::npos)
            b += "/real_time";
        const auto ia = times_.find(a);
        const auto ib = times_.find(b);
        // A missing side, or a zero denominator in either time, prints "(not run)" instead of
        // dividing.
        if (ia == times_.end() || ib == times_.end() || ib->second <= 0 || cpu_.at(b) <= 0) {
            std::printf("  %-60s  (not run)\n", title);
            return;
        }
        // Two columns, the real-time and CPU-time ratios of a over b: 6 ms over 3 ms prints 2.00.
        std::printf("  %-60s  %6.2f %6.2f", title, ia->second / ib->second, cpu_.at(a) / cpu_.at(b));
        double median = 0.0;
        size_t runs = 0;
        // Only benchmarks that carry a same-run counter, such as the table steps, get the third
        // column.
        if (sameRunMedian(a, median, runs))
            std::printf("  %6.2f", median);
        std::printf("\n");
    }

    // Adjusted real time per run name, from single runs or, failing those, from medians.
    std::map<std::string, double> times_;
    std::map<std::string, double> cpu_;
    // Same-run ratio counters per run name, one per repetition.
    std::map<std::string, std::vector<double>> sameRun_;
    std::map<std::string, double> medians_;
    std::set<std::string> reportedMedians_;  // times_ entries taken from medians
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Flags that Google Benchmark did not consume end the program with status 1 before anything
    // runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    // The reporter gathers figures while printing the normal table; the ratio table follows once
    // every benchmark has finished.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
