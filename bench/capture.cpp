// Sustained capture of full 2048 x 2048 frames from the simulated camera
// (KYMLOR_SIM_TIMING=fast: frames as fast as they are asked for) through
// StartCapture / WaitFrame / GetNextFrame, 8-bit and 16-bit samples.
//
// Beside the capture rate each run measures the rate of three plain memcpy of
// one frame (the copies no design avoids: device to work buffer, work buffer
// to ring, ring to caller) and reports the ratio of the two, and the rate at
// which the simulator draws frames (sim_draw_fps), which no capture can beat.
#include <benchmark/benchmark.h>

#include "bench_files.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "camera/KymlorV3U2Base.h"
#include "sim/CameraModel.h"
#include "sim/SimControl.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kProduct = 0x31E0;

void prepareEnvironment()
{
    static const bool done = [] {
        useOwnFiles("capture");
        ::setenv("KYMLOR_SIM_TIMING", "fast", 1);
        sim::SimControl::reset("31E0");
        return true;
    }();
    (void)done;
}

// Frames per second of three memcpy of `bytes` each, over about `seconds`.
double threeCopyRate(size_t bytes, double seconds)
{
    std::vector<uint8_t> device(bytes, 1), work(bytes, 2), ring(bytes, 3), caller(bytes, 4);
    uint64_t frames = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    do {
        std::memcpy(work.data(), device.data(), bytes);
        std::memcpy(ring.data(), work.data(), bytes);
        std::memcpy(caller.data(), ring.data(), bytes);
        benchmark::DoNotOptimize(caller.data());
        benchmark::ClobberMemory();
        ++frames;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < seconds);
    return static_cast<double>(frames) / elapsed;
}

// Frames per second at which the simulated camera can draw the ramp pattern
// of one frame: each captured frame is drawn afresh before it is sent, so
// this bounds the capture rate from above.
double simulatorDrawRate(uint32_t bytesPerSample, double seconds)
{
    sim::FrameFormat format;
    format.width = 2048;
    format.height = 2048;
    format.bytesPerSample = bytesPerSample;
    std::vector<uint8_t> data(format.length());
    uint64_t frames = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    do {
        sim::renderRamp(format, static_cast<uint32_t>(frames), data.data(), data.size());
        benchmark::DoNotOptimize(data.data());
        ++frames;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < seconds);
    return static_cast<double>(frames) / elapsed;
}

void BM_Capture(benchmark::State& state)
{
    prepareEnvironment();
    const int32_t sampleWidth = static_cast<int32_t>(state.range(0));
    CKymlorUSB3T2SimpleSdk core;
    core.SetProductId(kProduct);
    if (!core.CreateController(nullptr) || core.OpenCamera(0) != 1) {
        state.SkipWithError("no camera");
        return;
    }
    if (core.SetCaptureWindow(0, 0, 2048, 2048, 0) != 1 || core.SetSampleWidth(sampleWidth) != 1 ||
        core.StartCapture(CKymlorV3U2Base::kModeContinuous) != 1) {
        state.SkipWithError("capture did not start");
        return;
    }
    const uint32_t frameSize = core.FrameSize();
    std::vector<uint8_t> frame(frameSize);
    // Warm up: the first frames pay for page faults.
    for (int i = 0; i < 3; ++i) {
        if (core.WaitFrame(5000) == CKymlorV3U2Base::kWaitNewFrame)
            core.GetNextFrame(frame.data(), frameSize, 1);
    }

    uint64_t frames = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        const int32_t r = core.WaitFrame(5000);
        if (r == CKymlorV3U2Base::kWaitStopped) {
            state.SkipWithError("capture gave up");
            break;
        }
        if (r == CKymlorV3U2Base::kWaitNewFrame && core.GetNextFrame(frame.data(), frameSize, 1) == 1)
            ++frames;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    core.StopCapture();

    const double fps = seconds > 0 ? static_cast<double>(frames) / seconds : 0.0;
    const double reference = threeCopyRate(frameSize, 1.0);
    state.counters["fps"] = fps;
    state.counters["memcpy3_fps"] = reference;
    state.counters["ratio"] = reference > 0 ? fps / reference : 0.0;
    state.counters["MB_per_frame"] = frameSize / 1048576.0;
    state.counters["sim_draw_fps"] = simulatorDrawRate(sampleWidth == 1 ? 2 : 1, 1.0);
    state.SetBytesProcessed(static_cast<int64_t>(frames) * frameSize);
}

} // namespace

BENCHMARK(BM_Capture)->Arg(0)->ArgName("sixteen_bit")->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

BENCHMARK_MAIN();
