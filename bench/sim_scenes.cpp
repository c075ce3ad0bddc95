// How fast the simulated 7700QZ draws a full 2048 x 2048 frame of its
// pictures (the scene and the test chart), 8-bit and 16-bit samples: every
// frame sent is drawn afresh, so this bounds what a capture can reach.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "sim/Model31E0.h"

namespace {

class Host final : public sim::ModelHost {
public:
    explicit Host(sim::Scene scene) : scene_(scene) {}
    uint16_t productId() const override { return 0x31E0; }
    const std::string& serialNumber() const override { return serial_; }
    sim::Timing timing() const override { return sim::Timing::Fast; }
    sim::Scene scene() const override { return scene_; }
    uint64_t nowUs() const override { return 0; }
    uint8_t transferMode() const override { return 0; }
    void writeCameraMemory(uint64_t, const uint8_t*, size_t) override {}

private:
    sim::Scene scene_;
    std::string serial_ = "SIM31E0-0001";
};

void BM_DrawFrame(benchmark::State& state)
{
    Host host(state.range(0) != 0 ? sim::Scene::Chart : sim::Scene::Scene);
    sim::Model31E0 model(host);
    if (state.range(1) == 2)
        model.writeFpga(0xA3, 2);  // 16-bit samples
    model.writeFpga(0x90, 1);      // the camera's internal correction
    const sim::FrameFormat format = model.frameFormat();
    std::vector<uint8_t> data(format.length());
    uint32_t frame = 1;
    model.renderFrame(frame, format, data.data(), data.size());  // the picture is made on first use
    for (auto _ : state) {
        model.renderFrame(++frame, format, data.data(), data.size());
        benchmark::DoNotOptimize(data.data());
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_DrawFrame)->ArgNames({"chart", "bytes"})->ArgsProduct({{0, 1}, {1, 2}})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
