// Memory a handle costs, in a process of its own so that nothing else
// measured here has touched memory first.
//
// BM_HandleMemory: resident memory above the process's start (taken before
// the library's first call) after Kymlor_Initialize with one simulated
// camera, and the largest value during an 8-bit callback preview of whole
// 2048 x 2048 frames (KYMLOR_BENCH_PREVIEW_SECONDS, default 5). Each figure
// is printed beside its bar and beside its floor: what the frames in flight
// must occupy whatever the design (the core's ring and work buffer, the
// instance's output image and the caller's buffer during preview; none after
// initialisation, when no frame is held).
#include <benchmark/benchmark.h>

#include "bench_files.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "KymlorPosix.h"
#include "KymlorSdk.h"
#include "api/registry.h"
#include "instance/Kymlor.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kMiB = 1024.0 * 1024.0;
// Resident memory above the process's start, in MiB.
constexpr double kInitializeBarMiB = 24.0;
constexpr double kPreviewBarMiB = 80.0;
constexpr int32_t kSize = 2048;

double residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    uint64_t size = 0;
    uint64_t resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

// Files of this run only, removed at exit (the settings file's lock too).
void isolate()
{
    useOwnFiles("memory");
    ::setenv("KYMLOR_SIM_TIMING", "fast", 0);
}

void BM_HandleMemory(benchmark::State& state)
{
    isolate();
    const char* env = std::getenv("KYMLOR_BENCH_PREVIEW_SECONDS");
    const double seconds = env ? std::max(1.0, std::atof(env)) : 5.0;
    for (auto _ : state) {
        const double start = residentBytes();
        const int handle = Kymlor_Initialize(nullptr);
        const double initialized = residentBytes() - start;
        CKymlor* instance = api::findInstance(api::sdkChain(), handle).get();
        const HWND frames = KymlorPosix_CreateMessageWindow();
        std::vector<uint8_t> buffer(size_t(kSize) * kSize);
        if (!instance || Kymlor_SetColorMode(handle, 8) != 1 ||
            Kymlor_SetCaptureWindowEx(handle, kSize, 0, kSize, kSize, 0, kSize) != 1 ||
            Kymlor_CallBackPreview(handle, frames, buffer.data(), int(buffer.size()), 1) != 1) {
            state.SkipWithError("preview did not start");
            break;
        }
        double largest = 0.0;
        uint64_t delivered = 0;
        const auto begin = Clock::now();
        KymlorMessage m{};
        while (std::chrono::duration<double>(Clock::now() - begin).count() < seconds) {
            if (KymlorPosix_WaitMessage(&m, frames, 1000) && m.message == WM_CAMERA_FRAME && m.wParam != 0)
                ++delivered;
            largest = std::max(largest, residentBytes() - start);
        }
        CKymlorV3U2Base* core = instance->Core();
        const double frameBytes = core ? static_cast<double>(core->FrameSize()) : 0.0;
        // Ring of four, the transfer's work buffer, the output image, and the
        // caller's own buffer, which this process holds too.
        const double floor = frameBytes * (4 + 1 + 1) + static_cast<double>(buffer.size());
        Kymlor_StopPreview(handle);
        Kymlor_Release(handle);
        KymlorPosix_DestroyWindow(frames);

        state.counters["initialize_mib"] = initialized / kMiB;
        state.counters["initialize_bar_mib"] = kInitializeBarMiB;
        state.counters["initialize_floor_mib"] = 0.0;
        state.counters["preview8_mib"] = largest / kMiB;
        state.counters["preview8_bar_mib"] = kPreviewBarMiB;
        state.counters["preview8_floor_mib"] = floor / kMiB;
        state.counters["frames"] = static_cast<double>(delivered);
        std::printf("handle after Kymlor_Initialize: %.1f MiB above the process's start (bar %.0f MiB, floor 0)\n",
                    initialized / kMiB, kInitializeBarMiB);
        std::printf("during an 8-bit preview: %.1f MiB at most (bar %.0f MiB, floor %.1f MiB: frames in flight)\n",
                    largest / kMiB, kPreviewBarMiB, floor / kMiB);
    }
}

} // namespace

BENCHMARK(BM_HandleMemory)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
