// How long a stop takes when the camera has stopped sending in the middle of
// a frame, so that a frame-data read is pending with a transfer time-out of
// a minute: Kymlor_StopPreview in preview and in trigger mode, and
// Kymlor_Close. The read is aborted, so each stays far below the time-out.
// Mode 3: a snapshot on another thread waits for a frame that never comes
// (its wait is 3 s); the stop ends that wait. The counter "over_bound" counts
// stops slower than kBoundMs (expected 0).
#include <benchmark/benchmark.h>

#include "bench_files.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "instance/Kymlor.h"
#include "sim/SimControl.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kPendingTransferMs = 60000;
constexpr double kBoundMs = 250.0;

enum class Mode { Preview, Trigger, PreviewClose, Snapshot };

void prepareProcess()
{
    useOwnFiles("stop");
    ::setenv("KYMLOR_SIM_TIMING", "fast", 1);
}

void BM_StopWithPendingRead(benchmark::State& state)
{
    prepareProcess();
    const auto mode = static_cast<Mode>(state.range(0));
    const std::string serial = sim::SimControl::reset("31E0").at(0);
    CKymlor k;
    k.Initialize(nullptr);
    // Four pieces per frame, of which the camera sends two.
    k.SetCaptureWindowEx(2048, 0, 2048, 2048, 0, 1024);
    k.SetColorMode(8);
    double slowest = 0.0;
    int64_t overBound = 0;
    std::vector<uint8_t> frame(2048u * 1024u);
    for (auto _ : state) {
        state.PauseTiming();
        sim::SimControl::clearFaults(serial);
        std::thread snapshot;
        if (mode == Mode::Snapshot) {
            sim::SimControl::injectFault(serial, sim::Fault::MissingHeader, 1000);
            snapshot = std::thread([&] { k.SnapShot(frame.data(), int32_t(frame.size()), 0); });
        } else if (mode == Mode::Trigger) {
            k.Trigger(nullptr, nullptr, 0, 0);
        } else {
            k.StartPreview();
        }
        k.Core()->SetTransferTimeout(kPendingTransferMs);
        if (mode != Mode::Snapshot)
            sim::SimControl::injectFault(serial, sim::Fault::StallMidFrame, 1000);
        if (mode == Mode::Trigger) {
            while (!k.Core()->IsCapturing())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            sim::SimControl::fireTrigger(serial);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        state.ResumeTiming();

        const auto start = Clock::now();
        if (mode == Mode::PreviewClose)
            k.Close();
        else
            k.StopPreview();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (snapshot.joinable())
            snapshot.join();
        slowest = std::max(slowest, ms);
        overBound += ms > kBoundMs ? 1 : 0;
    }
    sim::SimControl::clearFaults(serial);
    state.counters["slowest_ms"] = slowest;
    state.counters["over_bound"] = static_cast<double>(overBound);
}

BENCHMARK(BM_StopWithPendingRead)
    ->ArgName("mode")
    ->Arg(static_cast<int>(Mode::Preview))
    ->Arg(static_cast<int>(Mode::Trigger))
    ->Arg(static_cast<int>(Mode::PreviewClose))
    ->Arg(static_cast<int>(Mode::Snapshot))
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
