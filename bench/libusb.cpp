// The library's CPU per delivered frame on the Linux libusb backend against
// the simulator's own backend: 2048 x 2048 frames, mode 8, delivered into a
// caller's buffer by Kymlor_CallBackPreview with the simulated camera at its
// real pace. On the libusb path the same simulated camera sits behind the
// backend's libusb table (sim/SimUsb.h), so frames go through the request
// mapping, the split into bulk transfers, their completion on the event
// thread and the overlapped operations, as with a real camera.
//
// library_cpu_ms_per_frame: CPU of every thread the library starts for the
// run (capture thread, worker, and on the libusb path its event thread) per
// delivered frame; the simulated camera's own thread (standing in for the
// camera and its DMA) is left out on both paths. ratio_to_simulator: the
// libusb figure over the simulator backend's from the same process, held
// against bar.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "KymlorPosix.h"
#include "KymlorSdk.h"
#include "imaging/DibImage.h"
#include "sim/SimControl.h"
#include "sim/SimUsb.h"

namespace {

constexpr int32_t kSize = 2048;
constexpr int kMessageWaitMs = 5000;
constexpr double kBar = 1.2;

std::map<int, double> simulatorCpuPerFrame; // by real pace, for the ratio

std::set<int> threadIds()
{
    std::set<int> ids;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.')
                ids.insert(std::atoi(entry->d_name));
        }
        ::closedir(dir);
    }
    return ids;
}

// CPU seconds of one thread of this process (the scheduler's nanosecond
// count: the tick-based counts are too coarse for a few hundred frames).
double threadCpuSeconds(int tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/schedstat");
    uint64_t ns = 0;
    stat >> ns;
    return static_cast<double>(ns) / 1e9;
}

double cpuOf(const std::set<int>& threads)
{
    double total = 0.0;
    for (int tid : threads)
        total += threadCpuSeconds(tid);
    return total;
}

void BM_LibusbCpu(benchmark::State& state)
{
    const bool libusb = state.range(0) != 0;
    static const bool once = [] {
        const std::string pid = std::to_string(::getpid());
        ::setenv("KYMLOR_SIM", "31E0", 0);
        ::setenv("KYMLOR_SHM_NAME", ("kymlor-bench-libusb-" + pid).c_str(), 0);
        ::setenv("KYMLOR_REGISTRY", ("/tmp/kymlor-bench-libusb-" + pid + ".reg").c_str(), 0);
        ::setenv("KYMLOR_SIM_SCENE", "ramp", 1);
        ::setenv("KYMLOR_SIM_TIMING", "real", 1);
        std::atexit([] {
            const std::string registry = std::getenv("KYMLOR_REGISTRY");
            std::remove(registry.c_str());
            std::remove((registry + ".lock").c_str());
        });
        return true;
    }();
    (void)once;
    sim::SimControl::reset("31E0");
    // Threads that exist now (the simulated camera's among them) are not the
    // library's work for this run.
    const std::set<int> before = threadIds();
    std::unique_ptr<sim::SimUsb> bus;
    if (libusb)
        bus = std::make_unique<sim::SimUsb>();

    HWND frames = KymlorPosix_CreateMessageWindow();
    const int handle = Kymlor_Initialize(nullptr);
    std::vector<uint8_t> buffer(static_cast<size_t>(imaging::CDibImage::strideFor(kSize, 8)) * kSize);
    auto next = [&] {
        KymlorMessage m{};
        while (KymlorPosix_WaitMessage(&m, frames, kMessageWaitMs)) {
            if (m.message == WM_CAMERA_FRAME)
                return m.wParam != 0 ? 1 : 0;
        }
        return -1;
    };
    if (handle == 0 || Kymlor_SetColorMode(handle, 8) != 1 || Kymlor_SetCaptureWindowEx(handle, kSize, 0, kSize, kSize, 0, kSize) != 1 ||
        Kymlor_CallBackPreview(handle, frames, buffer.data(), static_cast<int>(buffer.size()), 1) != 1) {
        state.SkipWithError("preview did not start");
    } else {
        for (int i = 0; i < 3; ++i)
            next();
        std::set<int> library;
        for (int tid : threadIds())
            if (!before.count(tid))
                library.insert(tid);
        const double cpu0 = cpuOf(library);
        uint64_t delivered = 0;
        for (auto _ : state) {
            const int got = next();
            if (got < 0) {
                state.SkipWithError("no frame message");
                break;
            }
            delivered += static_cast<uint64_t>(got);
        }
        const double cpu = cpuOf(library) - cpu0;
        Kymlor_StopPreview(handle);
        const double perFrame = delivered ? cpu / static_cast<double>(delivered) * 1e3 : 0.0;
        state.counters["library_cpu_ms_per_frame"] = perFrame;
        state.counters["library_threads"] = static_cast<double>(library.size());
        if (!libusb) {
            simulatorCpuPerFrame[0] = perFrame;
        } else if (simulatorCpuPerFrame.count(0) && simulatorCpuPerFrame[0] > 0) {
            state.counters["ratio_to_simulator"] = perFrame / simulatorCpuPerFrame[0];
            state.counters["bar"] = kBar;
        }
    }
    if (handle)
        Kymlor_Release(handle);
    KymlorPosix_DestroyWindow(frames);
    bus.reset();
}

} // namespace

// The simulator backend first: the libusb run is compared with it.
BENCHMARK(BM_LibusbCpu)
    ->ArgNames({"libusb"})
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3.0);

BENCHMARK_MAIN();
