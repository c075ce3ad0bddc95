// The library's CPU per delivered frame on the Linux libusb backend against
// the simulator's own backend: 2048 x 2048 frames, mode 8, delivered into a
// caller's buffer by Kymlor_CallBackPreview with the simulated camera at its
// real pace. On the libusb path the same simulated camera sits behind the
// backend's libusb table (sim/SimUsb.h), so frames go through the request
// mapping, the split into bulk transfers, their completion on the event
// thread and the overlapped operations, as with a real camera.
//
// Each iteration runs a preview on each backend in turn, 60 frames each.
// *_cpu_ms_per_frame: CPU of every thread the library starts for a preview
// (capture thread, worker, and on the libusb path its event thread, which
// also runs the table's stand-in for libusb) per delivered frame; the
// simulated camera's own thread (the camera and its DMA) is left out on both
// paths. libusb_event_thread_cpu_ms_per_frame: the event thread's share.
// ratio_to_simulator: the libusb figure over the simulator backend's, held
// against bar.
#include <benchmark/benchmark.h>

#include "bench_files.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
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

constexpr int kFramesPerTurn = 60;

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

struct Measure {
    double cpu = 0.0;
    double eventThreadCpu = 0.0;
    uint64_t frames = 0;
    bool ok = true;
};

// One preview on one backend: `count` frames after a warm-up, and the CPU of
// the threads started for it.
Measure run(bool libusb, int count)
{
    Measure result;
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
    if (handle == 0 || Kymlor_SetColorMode(handle, 8) != 1 ||
        Kymlor_SetCaptureWindowEx(handle, kSize, 0, kSize, kSize, 0, kSize) != 1 ||
        Kymlor_CallBackPreview(handle, frames, buffer.data(), static_cast<int>(buffer.size()), 1) != 1) {
        result.ok = false;
    } else {
        for (int i = 0; i < 3; ++i)
            next();
        std::set<int> library;
        for (int tid : threadIds())
            if (!before.count(tid))
                library.insert(tid);
        const double cpu0 = cpuOf(library);
        // The event thread starts with the backend, before the preview's
        // threads; ids grow, so it has the smallest new one.
        const int eventThread = libusb && !library.empty() ? *library.begin() : 0;
        const double event0 = eventThread ? threadCpuSeconds(eventThread) : 0.0;
        for (int i = 0; i < count && result.ok; ++i) {
            const int got = next();
            result.ok = got >= 0;
            result.frames += static_cast<uint64_t>(std::max(got, 0));
        }
        result.cpu = cpuOf(library) - cpu0;
        result.eventThreadCpu = eventThread ? threadCpuSeconds(eventThread) - event0 : 0.0;
        Kymlor_StopPreview(handle);
    }
    if (handle)
        Kymlor_Release(handle);
    KymlorPosix_DestroyWindow(frames);
    return result;
}

void BM_LibusbCpu(benchmark::State& state)
{
    useOwnFiles("libusb");
    ::setenv("KYMLOR_SIM_TIMING", "real", 1);
    // The two backends take turns in every iteration, under the same load.
    Measure simulator, libusb;
    for (auto _ : state) {
        for (bool overLibusb : {false, true}) {
            const Measure m = run(overLibusb, kFramesPerTurn);
            if (!m.ok) {
                state.SkipWithError(overLibusb ? "no frames over libusb" : "no frames from the simulator");
                return;
            }
            Measure& sum = overLibusb ? libusb : simulator;
            sum.cpu += m.cpu;
            sum.eventThreadCpu += m.eventThreadCpu;
            sum.frames += m.frames;
        }
    }
    const double simPerFrame = simulator.frames ? simulator.cpu / double(simulator.frames) * 1e3 : 0.0;
    const double usbPerFrame = libusb.frames ? libusb.cpu / double(libusb.frames) * 1e3 : 0.0;
    state.counters["simulator_cpu_ms_per_frame"] = simPerFrame;
    state.counters["libusb_cpu_ms_per_frame"] = usbPerFrame;
    state.counters["libusb_event_thread_cpu_ms_per_frame"] =
        libusb.frames ? libusb.eventThreadCpu / double(libusb.frames) * 1e3 : 0.0;
    state.counters["ratio_to_simulator"] = simPerFrame > 0 ? usbPerFrame / simPerFrame : 0.0;
    state.counters["bar"] = kBar;
}

} // namespace

BENCHMARK(BM_LibusbCpu)->UseRealTime()->Unit(benchmark::kSecond)->Iterations(3);

BENCHMARK_MAIN();
