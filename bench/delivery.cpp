// Delivery of processed 2048 x 2048 frames to an application.
//
// BM_CallBackPreview: frames per second that reach a caller's buffer through
// Kymlor_CallBackPreview (each counted by its WM_CAMERA_FRAME) with the
// simulated camera at KYMLOR_SIM_TIMING=fast, in colour modes 8 and 24, at
// wait times 0 and 10 ms. Beside it, measured in the same run: the rate of
// the camera core alone (WaitFrame + GetNextFrame, no instance), and the rate
// at which the core stored frames while the instance delivered them.
//
// BM_RealPace: one or two cameras at their real pace (KYMLOR_SIM_TIMING=real),
// mode 8, default wait time, for KYMLOR_BENCH_REAL_PACE_SECONDS (default 5):
// frames the camera core stored against frames delivered (skipped = stored -
// delivered); frames the cameras numbered that never reached a core
// (camera_skipped, from the frame numbers of the headers: a capture thread
// that armed too late); the longest gap between two frame messages; and the
// time from a frame's arrival in the core's ring to the receipt of its
// WM_CAMERA_FRAME (first camera).
//
// BM_DeliveryCpu: the library's CPU time per frame delivered into a caller's
// buffer (modes 8 and 16, all adjustments neutral, fast and real pace), beside the
// CPU time of one memcpy of the frame measured in the same run (before the
// preview, and while it streams, under the same load on memory). The worker
// thread takes, copies and announces each frame; the capture thread's time is
// shown apart, since it includes the simulated device filling the transfer
// buffer (a real camera's DMA) and the simulator draws on a thread of its own.
// ratio_to_memcpy is the figure held against bar: at real pace the CPU of the
// capture thread and the worker per frame, at fast pace the worker's, over
// the memcpy timed while the camera streams.
//
// BM_PreviewMemory: resident memory of the process over a long callback
// preview (KYMLOR_BENCH_PREVIEW_SECONDS, default 20): at the start after a
// warm-up, at the end, and the largest value sampled once a second.
//
// The camera model is monochrome, so mode 24 runs on an instance whose core
// answers as a colour camera; the path from raw frame to caller is the same.
#include <benchmark/benchmark.h>

#include "bench_files.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "KymlorPosix.h"
#include "KymlorSdk.h"
#include "api/registry.h"
#include "imaging/DibImage.h"
#include "instance/Kymlor.h"
#include "sim/SimControl.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kProduct = 0x31E0;
constexpr int32_t kSize = 2048;
constexpr int32_t kMessageWaitMs = 5000;
// Library CPU per delivered frame, at most this many memcpy of the frame.
constexpr double kDeliveryBar = 1.2;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A fresh simulated camera of the given pacing, and files of this process.
void prepareCamera(const char* timing, const char* cameras = "31E0")
{
    useOwnFiles("delivery");
    ::setenv("KYMLOR_SIM_TIMING", timing, 1);
    sim::SimControl::reset(cameras);
}

// Frames per second of the camera core on its own: full frames with 8-bit
// samples taken with WaitFrame and GetNextFrame.
double coreAloneRate(double seconds)
{
    CKymlorUSB3T2SimpleSdk core;
    core.SetProductId(kProduct);
    if (!core.CreateController(nullptr) || core.OpenCamera(0) != 1 ||
        core.SetCaptureWindow(0, 0, kSize, kSize, 0) != 1 || core.SetSampleWidth(0) != 1 ||
        core.StartCapture(CKymlorV3U2Base::kModeContinuous) != 1)
        return 0.0;
    std::vector<uint8_t> frame(core.FrameSize());
    for (int i = 0; i < 3; ++i) {
        if (core.WaitFrame(kMessageWaitMs) == CKymlorV3U2Base::kWaitNewFrame)
            core.GetNextFrame(frame.data(), core.FrameSize(), 1);
    }
    uint64_t frames = 0;
    const auto start = Clock::now();
    while (secondsSince(start) < seconds) {
        if (core.WaitFrame(kMessageWaitMs) == CKymlorV3U2Base::kWaitNewFrame &&
            core.GetNextFrame(frame.data(), core.FrameSize(), 1) == 1)
            ++frames;
    }
    const double elapsed = secondsSince(start);
    core.StopCapture();
    core.CloseCamera();
    return static_cast<double>(frames) / elapsed;
}

class ColourCore : public CKymlorUSB3T2SimpleSdk {
public:
    int32_t IsColorSensor(int32_t) override { return 1; }
};

class ColourInstance : public CKymlor {
protected:
    std::unique_ptr<CKymlorUSB3T2SimpleSdk> MakeCore() override { return std::make_unique<ColourCore>(); }
};

// One instance streaming full frames into a caller buffer: mode 8 through
// the exported functions, mode 24 through the colour instance's members
// (the same members the exports forward to).
class Session {
public:
    // device: the camera to select, or -1 for the one Initialize opens (the
    // only one present; with several, none is open until one is selected).
    Session(int32_t bits, int32_t waitMs, int32_t device = -1) : bits_(bits)
    {
        frames_ = KymlorPosix_CreateMessageWindow();
        if (bits == 8 || bits == 16) {
            handle_ = Kymlor_Initialize(nullptr);
            instance_ = api::findInstance(api::sdkChain(), handle_).get();
        } else {
            colour_ = std::make_unique<ColourInstance>();
            colour_->Initialize(nullptr);
            instance_ = colour_.get();
        }
        buffer_.resize(static_cast<size_t>(imaging::CDibImage::strideFor(kSize, uint16_t(bits))) * kSize);
        ok_ = instance_ && (device < 0 || instance_->SetDeviceNumber(device) == 1) &&
              instance_->SetColorMode(bits) == 1 &&
              instance_->SetCaptureWindowEx(kSize, 0, kSize, kSize, 0, kSize) == 1 &&
              instance_->SetWaitTime(waitMs) == 1;
    }

    ~Session()
    {
        if (handle_)
            Kymlor_Release(handle_);
        colour_.reset();
        KymlorPosix_DestroyWindow(frames_);
    }

    bool start()
    {
        const int size = static_cast<int>(buffer_.size());
        if (!ok_)
            return false;
        if (handle_)
            return Kymlor_CallBackPreview(handle_, frames_, buffer_.data(), size, 1) == 1;
        return instance_->CallBackPreview(frames_, buffer_.data(), size, 1) == 1;
    }

    void stop() { instance_->StopPreview(); }

    // Waits for the next frame message: 1 a delivered frame, 0 a failure
    // message, -1 none in time.
    int nextFrame()
    {
        KymlorMessage m{};
        while (KymlorPosix_WaitMessage(&m, frames_, kMessageWaitMs)) {
            if (m.message == WM_CAMERA_FRAME)
                return m.wParam != 0 ? 1 : 0;
        }
        return -1;
    }

    CKymlorV3U2Base* core() const { return instance_->Core(); }

private:
    int32_t bits_;
    HWND frames_ = nullptr;
    int handle_ = 0;
    std::unique_ptr<ColourInstance> colour_;
    CKymlor* instance_ = nullptr;
    std::vector<uint8_t> buffer_;
    bool ok_ = false;
};

void BM_CallBackPreview(benchmark::State& state)
{
    const int32_t bits = static_cast<int32_t>(state.range(0));
    const int32_t waitMs = static_cast<int32_t>(state.range(1));
    prepareCamera("fast");
    const double coreAlone = coreAloneRate(1.0);

    Session session(bits, waitMs);
    if (!session.start()) {
        state.SkipWithError("preview did not start");
        return;
    }
    // Warm up: the first frames pay for page faults.
    for (int i = 0; i < 3; ++i)
        session.nextFrame();

    uint64_t delivered = 0;
    const uint64_t stored0 = session.core()->FramesStored();
    const auto start = Clock::now();
    for (auto _ : state) {
        const int got = session.nextFrame();
        if (got < 0) {
            state.SkipWithError("no frame message");
            break;
        }
        delivered += static_cast<uint64_t>(got);
    }
    const double seconds = secondsSince(start);
    const uint64_t stored = session.core()->FramesStored() - stored0;
    session.stop();

    const double fps = seconds > 0 ? static_cast<double>(delivered) / seconds : 0.0;
    state.counters["fps"] = fps;
    state.counters["core_alone_fps"] = coreAlone;
    state.counters["ratio"] = coreAlone > 0 ? fps / coreAlone : 0.0;
    state.counters["core_stored_fps"] = seconds > 0 ? static_cast<double>(stored) / seconds : 0.0;
}

// Thread ids of this process.
std::set<int> threadIds()
{
    std::set<int> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(std::atoi(entry.path().filename().c_str()));
    return ids;
}

// CPU seconds a thread of this process has run (0 once it has ended).
double threadCpuSeconds(int tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    uint64_t ns = 0;
    stat >> ns;
    return static_cast<double>(ns) / 1e9;
}

// CPU seconds of the calling thread.
double threadCpuNow()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// One memcpy of a frame between two buffers of this thread, timed in thread
// CPU seconds.
class CopyBar {
public:
    explicit CopyBar(size_t bytes) : src_(bytes, 1), dst_(bytes, 2) {}

    double copy()
    {
        const double t0 = threadCpuNow();
        std::memcpy(dst_.data(), src_.data(), src_.size());
        benchmark::ClobberMemory();
        return threadCpuNow() - t0;
    }

private:
    std::vector<uint8_t> src_, dst_;
};

void BM_DeliveryCpu(benchmark::State& state)
{
    const int32_t bits = static_cast<int32_t>(state.range(0));
    const bool realPace = state.range(1) != 0;
    prepareCamera(realPace ? "real" : "fast");
    CopyBar bar(size_t(kSize) * kSize * size_t(bits / 8));
    double idleBar = 0.0;
    for (int i = 0; i < 10; ++i)
        idleBar += bar.copy() / 10;

    Session session(bits, 0);
    // The threads the preview starts (the capture thread and the worker) do
    // all of the library's work per frame; the simulated camera draws on a
    // thread of its own that runs already.
    const std::set<int> before = threadIds();
    if (!session.start()) {
        state.SkipWithError("preview did not start");
        return;
    }
    for (int i = 0; i < 3; ++i)
        session.nextFrame();
    // The preview starts the capture thread first and the worker second; ids
    // grow, so the worker has the larger one.
    std::vector<int> started;
    for (int tid : threadIds())
        if (!before.count(tid))
            started.push_back(tid);
    if (started.size() != 2) {
        state.SkipWithError("expected two new threads");
        session.stop();
        return;
    }
    const int capture = started[0];
    const int worker = started[1];
    uint64_t delivered = 0;
    // The bar is also measured while the camera streams, under the same
    // load on memory and processor as the worker's copies.
    double streamingBar = 0.0;
    int bars = 0;
    const uint64_t stored0 = session.core()->FramesStored();
    const double worker0 = threadCpuSeconds(worker);
    const double capture0 = threadCpuSeconds(capture);
    for (auto _ : state) {
        const int got = session.nextFrame();
        if (got < 0) {
            state.SkipWithError("no frame message");
            break;
        }
        delivered += static_cast<uint64_t>(got);
        if (delivered % 4 == 0) {
            streamingBar += bar.copy();
            ++bars;
        }
    }
    streamingBar = bars ? streamingBar / bars : 0.0;
    const double workerCpu = threadCpuSeconds(worker) - worker0;
    const double captureCpu = threadCpuSeconds(capture) - capture0;
    const uint64_t stored = session.core()->FramesStored() - stored0;
    session.stop();

    const double perFrame = delivered ? 1.0 / static_cast<double>(delivered) : 0.0;
    state.counters["worker_cpu_ms_per_frame"] = workerCpu * perFrame * 1e3;
    state.counters["memcpy_idle_cpu_ms"] = idleBar * 1e3;
    state.counters["memcpy_streaming_cpu_ms"] = streamingBar * 1e3;
    state.counters["worker_to_memcpy_idle"] = idleBar > 0 ? workerCpu * perFrame / idleBar : 0.0;
    state.counters["worker_to_memcpy_streaming"] = streamingBar > 0 ? workerCpu * perFrame / streamingBar : 0.0;
    // At real pace the simulated camera fills the queued transfers from a
    // thread of its own (a real camera's DMA), so the capture thread's time
    // is the library's own: the figure held against the bar is then the CPU
    // of both threads per delivered frame over the memcpy timed in the same
    // run while the camera streams. At fast pace transfers complete as they
    // are queued, on the capture thread, so only the worker is held to it.
    const double libraryCpu = workerCpu + captureCpu;
    state.counters["library_cpu_ms_per_frame"] = libraryCpu * perFrame * 1e3;
    state.counters["library_to_memcpy_streaming"] = streamingBar > 0 ? libraryCpu * perFrame / streamingBar : 0.0;
    state.counters["ratio_to_memcpy"] =
        state.counters[realPace ? "library_to_memcpy_streaming" : "worker_to_memcpy_streaming"];
    state.counters["bar"] = kDeliveryBar;
    state.counters["capture_thread_cpu_ms_per_stored"] = stored ? captureCpu / static_cast<double>(stored) * 1e3 : 0.0;
    state.counters["stored_per_delivered"] = static_cast<double>(stored) * perFrame;
}

// Resident set size of the process in KiB.
double residentKiB()
{
    std::ifstream statm("/proc/self/statm");
    uint64_t size = 0;
    uint64_t resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / 1024.0;
}

void BM_PreviewMemory(benchmark::State& state)
{
    const char* env = std::getenv("KYMLOR_BENCH_PREVIEW_SECONDS");
    const double seconds = env ? std::max(1.0, std::atof(env)) : 20.0;
    prepareCamera("fast");
    Session session(8, 0);
    if (!session.start()) {
        state.SkipWithError("preview did not start");
        return;
    }
    for (auto _ : state) {
        const auto start = Clock::now();
        // Warm-up: buffers, pages and pools reach their working size.
        while (secondsSince(start) < 2.0)
            session.nextFrame();
        const double first = residentKiB();
        double largest = first;
        uint64_t frames = 0;
        auto nextSample = Clock::now();
        while (secondsSince(start) < seconds + 2.0) {
            if (session.nextFrame() == 1)
                ++frames;
            if (Clock::now() >= nextSample) {
                largest = std::max(largest, residentKiB());
                nextSample += std::chrono::seconds(1);
            }
        }
        const double last = residentKiB();
        state.counters["rss_start_kib"] = first;
        state.counters["rss_end_kib"] = last;
        state.counters["rss_max_kib"] = std::max(largest, last);
        state.counters["rss_growth_kib"] = last - first;
        state.counters["frames"] = static_cast<double>(frames);
        state.counters["seconds"] = seconds;
    }
    session.stop();
}

void BM_RealPace(benchmark::State& state)
{
    const int cameras = static_cast<int>(state.range(0));
    prepareCamera("real", cameras == 2 ? "31E0,31E0" : "31E0");
    // Every handle is set up before any preview starts, as an application
    // would open its cameras.
    std::vector<std::unique_ptr<Session>> sessions;
    for (int i = 0; i < cameras; ++i)
        sessions.push_back(std::make_unique<Session>(8, 10, cameras > 1 ? i : -1));
    for (const auto& s : sessions) {
        if (!s->start()) {
            state.SkipWithError("preview did not start");
            return;
        }
    }
    Session& session = *sessions.front();
    // Each camera has delivered frames before its numbers are taken: a
    // camera's first frame is numbered from the moment it was plugged in.
    for (const auto& s : sessions) {
        for (int i = 0; i < 2; ++i)
            s->nextFrame();
    }

    // Arrival times of the frames the core stores, from a watcher that polls
    // the core's count every 100 us.
    CKymlorV3U2Base* core = session.core();
    std::atomic<bool> watching{true};
    std::atomic<int64_t> lastArrivalNs{0};
    std::atomic<uint64_t> arrivals{0};
    std::thread watcher([&] {
        uint64_t seen = core->FramesStored();
        while (watching.load()) {
            const uint64_t now = core->FramesStored();
            if (now != seen) {
                lastArrivalNs.store(Clock::now().time_since_epoch().count());
                arrivals.fetch_add(now - seen);
                seen = now;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    // The other camera's messages are taken as an application would.
    std::vector<std::thread> takers;
    for (size_t i = 1; i < sessions.size(); ++i) {
        takers.emplace_back([&, i] {
            while (watching.load())
                sessions[i]->nextFrame();
        });
    }

    struct Numbers {
        uint32_t first;
        uint64_t stored;
    };
    std::vector<Numbers> numbers;
    for (const auto& s : sessions)
        numbers.push_back({s->core()->LastFrameNumber(), s->core()->FramesStored()});
    uint64_t delivered = 0;
    uint64_t timed = 0;
    double latencySum = 0.0;
    double latencyMax = 0.0;
    double gapMax = 0.0;
    auto previous = Clock::now();
    const auto start = previous;
    for (auto _ : state) {
        if (session.nextFrame() != 1) {
            state.SkipWithError("no frame message");
            break;
        }
        const auto now = Clock::now();
        gapMax = std::max(gapMax, std::chrono::duration<double, std::milli>(now - previous).count());
        previous = now;
        const int64_t received = now.time_since_epoch().count();
        ++delivered;
        // A frame that arrived before the watcher began has no arrival time.
        const int64_t arrived = lastArrivalNs.load();
        if (arrived == 0)
            continue;
        const double ms = static_cast<double>(received - arrived) / 1e6;
        latencySum += ms;
        latencyMax = std::max(latencyMax, ms);
        ++timed;
    }
    const double seconds = secondsSince(start);
    // Frames the cameras numbered past the first one seen, against the
    // frames their cores stored meanwhile (one in flight may count on one
    // side only).
    uint64_t cameraSkipped = 0;
    for (size_t i = 0; i < sessions.size(); ++i) {
        const uint64_t numbered = sessions[i]->core()->LastFrameNumber() - numbers[i].first;
        const uint64_t storedHere = sessions[i]->core()->FramesStored() - numbers[i].stored;
        cameraSkipped += numbered > storedHere + 1 ? numbered - storedHere - 1 : 0;
    }
    const uint64_t stored = core->FramesStored() - numbers.front().stored;
    watching.store(false);
    watcher.join();
    for (std::thread& t : takers)
        t.join();
    for (const auto& s : sessions)
        s->stop();

    state.counters["camera_fps"] = seconds > 0 ? static_cast<double>(stored) / seconds : 0.0;
    state.counters["delivered_fps"] = seconds > 0 ? static_cast<double>(delivered) / seconds : 0.0;
    // A frame in flight at either end may count on one side only.
    state.counters["skipped"] = static_cast<double>(stored > delivered ? stored - delivered : 0);
    state.counters["camera_skipped"] = static_cast<double>(cameraSkipped);
    state.counters["gap_ms_max"] = gapMax;
    state.counters["latency_ms_mean"] = timed ? latencySum / static_cast<double>(timed) : 0.0;
    state.counters["latency_ms_max"] = latencyMax;
}

double realPaceSeconds()
{
    const char* text = std::getenv("KYMLOR_BENCH_REAL_PACE_SECONDS");
    const double seconds = text ? std::atof(text) : 0.0;
    return seconds > 0.0 ? seconds : 5.0;
}

} // namespace

BENCHMARK(BM_CallBackPreview)
    ->ArgNames({"bits", "wait_ms"})
    ->Args({8, 0})
    ->Args({24, 0})
    ->Args({8, 10})
    ->Args({24, 10})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);
BENCHMARK(BM_DeliveryCpu)
    ->ArgNames({"bits", "real_pace"})
    ->Args({8, 0})
    ->Args({16, 0})
    ->Args({8, 1})
    ->Args({16, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);
BENCHMARK(BM_PreviewMemory)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_RealPace)->ArgName("cameras")->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond)
    ->MinTime(realPaceSeconds());

BENCHMARK_MAIN();
