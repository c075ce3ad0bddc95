// The picture of each sensor family follows what its driver tells the chip:
// window and binning decide the frame, exposure and gain its level, flips the
// read direction, trigger registers whether frames wait for a trigger, the
// cooler the temperature. Driver and camera core run unchanged on the
// family's simulated camera, which decodes the registers on its own; a driver
// that writes a wrong register, byte order or shift shows here as a wrong
// picture.
#include "core_fixture.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "sim/FamilyPicture.h"
#include "sim/ModelCoolers.h"
#include "sim/ModelFamilies.h"
#include "sim/ModelImx273.h"
#include "sim/ModelImx99x.h"
#include "sim/ModelL.h"
#include "sim/ModelVodu.h"

using namespace camtest;

namespace {

// One frame as the core hands it out, 16-bit samples.
struct Shot {
    std::vector<uint16_t> samples;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t frameNumber = 0;
    uint16_t at(uint32_t row, uint32_t col) const { return samples[size_t(row) * width + col]; }
};

class ChipPictureTest : public ProductCoreTest {
protected:
    // Plugs the camera and switches it to 16-bit samples, as a caller would
    // before choosing the window.
    void PlugWide(uint16_t product, const char* scene = "ramp")
    {
        Plug(product, true, scene);
        ASSERT_EQ(core_->SetSampleWidth(1), 1);
    }

    // One frame in single-frame mode; checks that the camera sent what the
    // core expects (the chip's readout is the core's frame).
    Shot Grab()
    {
        Shot shot;
        int32_t x = 0, y = 0, w = 0, h = 0, mode = 0;
        core_->GetCaptureWindow(&x, &y, &w, &h, &mode);
        if (core_->StartCapture(CKymlorV3U2Base::kModeSingle) != 1 ||
            core_->WaitFrame(20000) != CKymlorV3U2Base::kWaitNewFrame) {
            ADD_FAILURE() << "no frame";
            return shot;
        }
        std::vector<uint8_t> bytes(core_->FrameSize());
        EXPECT_EQ(core_->GetNextFrame(bytes.data(), static_cast<uint32_t>(bytes.size()), 1), 1);
        eventually([&] { return !core_->IsCapturing(); });
        core_->StopCapture();
        sim::SimControl::withModel(serial(), [&](sim::CameraModel& model) {
            EXPECT_EQ(model.frameFormat().length(), core_->FrameSize()) << "the chip reads another window";
        });
        shot.width = static_cast<uint32_t>(w);
        shot.height = static_cast<uint32_t>(h);
        shot.frameNumber = core_->LastFrameNumber();
        shot.samples.resize(bytes.size() / 2);
        for (size_t i = 0; i < shot.samples.size(); ++i)
            shot.samples[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        return shot;
    }

    // The frame in trigger mode: armed, then one trigger.
    Shot GrabTriggered()
    {
        Shot shot;
        if (core_->StartCapture(CKymlorV3U2Base::kModeTriggered) != 1) {
            ADD_FAILURE() << "no triggered capture";
            return shot;
        }
        TriggerPulses pulses(serial());
        EXPECT_EQ(core_->WaitFrame(20000), CKymlorV3U2Base::kWaitNewFrame);
        pulses.stop();
        std::vector<uint8_t> bytes(core_->FrameSize());
        EXPECT_EQ(core_->GetNextFrame(bytes.data(), static_cast<uint32_t>(bytes.size()), 1), 1);
        core_->StopCapture();
        shot.samples.resize(bytes.size() / 2);
        for (size_t i = 0; i < shot.samples.size(); ++i)
            shot.samples[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        return shot;
    }
};

// The four corner samples, sorted: the ramp values of the four corners of
// the sensor area read, whatever way the frame was turned.
std::array<uint32_t, 4> Corners(const Shot& s)
{
    std::array<uint32_t, 4> c = {s.at(0, 0), s.at(0, s.width - 1), s.at(s.height - 1, 0),
                                 s.at(s.height - 1, s.width - 1)};
    std::sort(c.begin(), c.end());
    return c;
}

std::array<uint32_t, 4> RampCorners(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t step, uint32_t n)
{
    const uint32_t right = x + step * (w - 1);
    const uint32_t bottom = y + step * (h - 1);
    std::array<uint32_t, 4> c = {ramp12(y, x, n), ramp12(y, right, n), ramp12(bottom, x, n), ramp12(bottom, right, n)};
    std::sort(c.begin(), c.end());
    return c;
}

// True when every sample of the frame holds `value`.
size_t SamplesOtherThan(const Shot& s, uint32_t value)
{
    return static_cast<size_t>(std::count_if(s.samples.begin(), s.samples.end(), [&](uint16_t v) { return v != value; }));
}

// The flat field's sample for a light level and black level.
uint32_t Flat(double level, uint32_t black = 0)
{
    sim::ChipReadout r;
    r.level = level;
    r.blackLevel = black;
    return sim::flatSample(r);
}

// Exposure of the IMX cameras with 75 MHz line clocks: lines of HMAX clocks
// plus the chip's fixed part.
double ImxExposureUs(uint32_t lines, uint32_t hmax, double offsetUs) { return lines * (hmax / 75.0) + offsetUs; }
double Decibels(uint32_t tenths) { return std::pow(10.0, tenths / 200.0); }

} // namespace

TEST_F(ChipPictureTest, WindowAndBinningDecideTheFrame)
{
    struct Case {
        uint16_t product;
        int32_t x, y, width, height, mode;
        // What leaves the camera: size, first sensor pixel, sensor pixels per
        // output pixel.
        uint32_t outWidth, outHeight, sensorX, sensorY, step;
    };
    const Case cases[] = {
        {0x3300, 0, 0, 1440, 1080, 0, 1440, 1080, 0, 0, 1},
        {0x3300, 64, 100, 640, 480, 0, 640, 480, 64, 100, 1},
        {0x3300, 0, 0, 1440, 1080, 1, 720, 540, 0, 0, 2},
        {0x32E0, 0, 0, 2848, 2848, 17, 1424, 1424, 0, 0, 2},
        {0x32F0, 16, 20, 1024, 600, 0, 1024, 600, 16, 20, 1},
        {0x3270, 16, 64, 640, 480, 0, 640, 480, 16, 64, 1},
        {0x3270, 0, 0, 1280, 1024, 1, 640, 512, 0, 0, 2},
        {0x3290, 8, 0, 320, 512, 0, 320, 512, 8, 0, 1},
        {0x32C0, 0, 100, 1280, 500, 0, 1280, 500, 0, 100, 1},
        {0x3030, 0, 0, 2592, 1944, 0, 2592, 1944, 0, 0, 1},
        {0x3030, 96, 40, 640, 480, 0, 640, 480, 96, 40, 1},
        {0x3020, 64, 32, 1024, 768, 0, 1024, 768, 64, 32, 1},
        {0x3040, 0, 0, 3856, 2764, 0, 3856, 2764, 0, 0, 1},
        {0x3040, 200, 100, 800, 600, 0, 800, 600, 200, 100, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(HexId(c.product) + " window " + std::to_string(c.x) + "," + std::to_string(c.y) + " " +
                     std::to_string(c.width) + "x" + std::to_string(c.height) + " mode " + std::to_string(c.mode));
        PlugWide(c.product);
        ASSERT_EQ(core_->SetCaptureWindow(c.x, c.y, c.width, c.height, c.mode), 1);
        const Shot shot = Grab();
        ASSERT_EQ(shot.width, c.outWidth);
        ASSERT_EQ(shot.height, c.outHeight);
        ASSERT_EQ(shot.samples.size(), size_t(c.outWidth) * c.outHeight);
        EXPECT_EQ(Corners(shot), RampCorners(c.sensorX, c.sensorY, c.outWidth, c.outHeight, c.step, shot.frameNumber));
    }
}

// The window words' high registers take bits 8-11: with three bits (at most
// 2047) the IMX992's 2560-column sensor was programmed as 512 columns and
// the camera sent no frame.
TEST_F(ChipPictureTest, Imx992FullWindowReachesTheChip)
{
    for (uint16_t product : {0x3370, 0x3380}) {
        SCOPED_TRACE(HexId(product));
        PlugWide(product);
        ASSERT_EQ(core_->SetCaptureWindow(0, 0, 2560, 2048, 0), 1);
        WithModel<sim::ModelImx99x>([](sim::ModelImx99x& m) {
            const sim::FrameFormat format = m.frameFormat();
            EXPECT_EQ(format.width, 2560u);
            EXPECT_EQ(format.height, 2048u);
        });
    }
}

TEST_F(ChipPictureTest, ExposureGainAndBlackLevelSetTheLevel)
{
    using Imx273 = sim::ModelImxBinning;
    using Imx99x = sim::ModelImx99x;
    using Vodu = sim::ModelVodu;
    using Kai = sim::ModelCcd;
    // KAI count-down: the charge is read (L - value) lines of K / clock
    // (0.1 ms) after the sensor was cleared.
    auto kaiUs = [](uint32_t value, uint32_t lineCount, double k, double clockKHz) {
        return (lineCount - value) * (k / clockKHz) * 100.0;
    };
    struct Case {
        uint16_t product;
        int32_t mode; // window mode (full window)
        int32_t gain;
        uint32_t lines;
        int32_t black; // -1: as the camera starts
        uint32_t expected;
    };
    const Case cases[] = {
        // IMX273: HMAX 286 on the full window, 218 binned; 15 is the black
        // level the camera starts with.
        {0x3300, 0, 0, 1000, -1, Flat(ImxExposureUs(1000, 286, 14.26) * Imx273::kCountsPerUs, 15)},
        {0x3300, 0, 60, 500, -1, Flat(ImxExposureUs(500, 286, 14.26) * Decibels(60) * Imx273::kCountsPerUs, 15)},
        {0x3300, 0, 200, 100, 100, Flat(ImxExposureUs(100, 286, 14.26) * Decibels(200) * Imx273::kCountsPerUs, 100)},
        {0x3300, 0, 0, 2000, 0, Flat(ImxExposureUs(2000, 286, 14.26) * Imx273::kCountsPerUs)},
        {0x3300, 1, 0, 1000, 0, Flat(ImxExposureUs(1000, 218, 14.26) * Imx273::kCountsPerUs * 2)},
        {0x32F0, 0, 160, 300, 0, Flat(ImxExposureUs(300, 286, 14.26) * Decibels(160) * Imx273::kCountsPerUs)},
        // IMX99x: HMAX 972; 1500 lines stretch the frame.
        {0x3270, 0, 0, 1000, -1, Flat(ImxExposureUs(1000, 972, 7.372) * Imx99x::kCountsPerUs)},
        {0x3270, 0, 60, 500, -1, Flat(ImxExposureUs(500, 972, 7.372) * Decibels(60) * Imx99x::kCountsPerUs)},
        {0x3270, 0, 200, 100, -1, Flat(ImxExposureUs(100, 972, 7.372) * Decibels(200) * Imx99x::kCountsPerUs)},
        {0x3290, 0, 0, 1500, -1, Flat(ImxExposureUs(1500, 972, 7.372) * Imx99x::kCountsPerUs)},
        {0x3270, 1, 0, 300, -1, Flat(ImxExposureUs(300, 972, 7.372) * Imx99x::kCountsPerUs * 2)},
        // VODU9701: lines of 1344 clocks at 37.037 MHz, gain / 2; 2000
        // lines outgrow the frame.
        {0x32C0, 0, 2, 500, -1, Flat(500 * (1344 / 37.037) * Vodu::kCountsPerUs)},
        {0x32C0, 0, 4, 1000, -1, Flat(1000 * (1344 / 37.037) * 2 * Vodu::kCountsPerUs)},
        {0x32C0, 0, 2, 2000, -1, Flat(2000 * (1344 / 37.037) * Vodu::kCountsPerUs)},
        // KAI: gain / 256.
        {0x3090, 0, 350, 500, -1, Flat(kaiUs(500, 902, 15470, 60000) * 350 / 256 * Kai::kCountsPerUs)},
        {0x3090, 0, 1000, 800, -1, Flat(kaiUs(800, 902, 15470, 60000) * 1000 / 256 * Kai::kCountsPerUs)},
        {0x30B0, 0, 600, 1500, -1, Flat(kaiUs(1500, 1712, 27260, 40000) * 600 / 256 * Kai::kCountsPerUs)},
        {0x30C0, 0, 100, 2000, -1, Flat(kaiUs(2000, 2228, 40110, 40000) * 100 / 256 * Kai::kCountsPerUs)},
        {0x30C0, 0, 501, 2100, -1, Flat(kaiUs(2100, 2228, 40110, 40000) * 501 / 256 * Kai::kCountsPerUs)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(HexId(c.product) + " mode " + std::to_string(c.mode) + " gain " + std::to_string(c.gain) +
                     " lines " + std::to_string(c.lines) + " black " + std::to_string(c.black));
        PlugWide(c.product, "scene");
        if (c.mode != 0) {
            ASSERT_EQ(core_->SetCaptureWindow(0, 0, core_->GetFullWidth(), core_->GetFullHeight(), c.mode), 1);
        }
        ASSERT_EQ(core_->SetGain(c.gain), 1);
        ASSERT_EQ(core_->SetExposure(c.lines), 1);
        if (c.black >= 0) {
            ASSERT_EQ(core_->SetBlackLevel(c.black), 1);
        }
        ASSERT_GT(c.expected, 0u);
        ASSERT_LT(c.expected, 4095u) << "a case must not clip";
        const Shot shot = Grab();
        ASSERT_FALSE(shot.samples.empty());
        EXPECT_EQ(shot.at(0, 0), c.expected);
        EXPECT_EQ(SamplesOtherThan(shot, c.expected), 0u);
    }
}

TEST_F(ChipPictureTest, FlipsReverseTheReadDirection)
{
    // With both flips off, the ramp's step from the first sample to its right
    // neighbour (+1 or -1, mod 4096) and to the one below (+2 or -2): the
    // chip's read direction after the core's orientation copy.
    struct Case {
        uint16_t product;
        int32_t width, height; // a smaller window where the camera has one (0: full)
        uint32_t column, row;
    };
    const Case cases[] = {
        {0x3300, 512, 64, 4095, 2}, {0x32E0, 512, 64, 1, 4094}, {0x3270, 512, 64, 1, 4094},
        {0x32C0, 0, 64, 1, 2},      {0x3090, 512, 64, 1, 4094}, {0x30B0, 512, 64, 1, 4094},
        {0x30C0, 512, 64, 1, 4094}, {0x3030, 512, 64, 1, 4094},
    };
    struct Flip {
        int32_t horizontal, vertical;
    };
    const Flip flips[] = {{1, 0}, {0, 1}, {1, 1}, {0, 0}};
    // Steps of the ramp from the first sample to its right and below
    // neighbours (mod 4096): +1 or -1 per column, +2 or -2 per row.
    auto steps = [](const Shot& s) {
        return std::pair<uint32_t, uint32_t>{(s.at(0, 1) + 4096u - s.at(0, 0)) % 4096u,
                                             (s.at(1, 0) + 4096u - s.at(0, 0)) % 4096u};
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(HexId(c.product));
        PlugWide(c.product);
        const int32_t width = c.width ? c.width : core_->GetFullWidth();
        ASSERT_EQ(core_->SetCaptureWindow(0, 0, width, c.height, 0), 1);
        ASSERT_EQ(core_->SetHorizontalFlip(0), 1);
        ASSERT_EQ(core_->SetVerticalFlip(0), 1);
        const auto [column, row] = steps(Grab());
        ASSERT_EQ(column, c.column);
        ASSERT_EQ(row, c.row);
        for (const Flip& f : flips) {
            SCOPED_TRACE("horizontal " + std::to_string(f.horizontal) + " vertical " + std::to_string(f.vertical));
            ASSERT_EQ(core_->SetHorizontalFlip(f.horizontal), 1);
            ASSERT_EQ(core_->SetVerticalFlip(f.vertical), 1);
            const auto [flippedColumn, flippedRow] = steps(Grab());
            EXPECT_EQ(flippedColumn, f.horizontal ? 4096u - column : column);
            EXPECT_EQ(flippedRow, f.vertical ? 4096u - row : row);
        }
    }
}

TEST_F(ChipPictureTest, FramesWaitForTriggersOnlyInTriggerMode)
{
    // Each family's own trigger registers: the FPGA's 0x24 with the MT9P001's
    // snapshot bits, the FPGA's 0x30 for the IMX178, the FPGA's run register
    // 0x58 on the IMX99x cameras, chip register 0 with the FPGA's 0x58 on the
    // VODU9701.
    for (uint16_t product : {0x3030, 0x30F0, 0x3260, 0x3270, 0x32C0}) {
        SCOPED_TRACE(HexId(product));
        Plug(product);
        EXPECT_FALSE(sim::SimControl::fireTrigger(serial())) << "free-running before trigger mode";
        {
            // Some start-ups wait for a triggered frame.
            TriggerPulses pulses(serial());
            ASSERT_EQ(core_->SetTriggerMode(1, 0), 1);
        }
        core_->StopCapture();
        EXPECT_TRUE(sim::SimControl::fireTrigger(serial())) << "the camera does not wait for triggers";
        ASSERT_EQ(core_->SetTriggerMode(0, 0), 1);
        EXPECT_FALSE(sim::SimControl::fireTrigger(serial())) << "still waiting for triggers";
    }
}

TEST_F(ChipPictureTest, TriggeredExposureOfTheImx99xComesFromTheFpga)
{
    // Triggered, the FPGA times the exposure in lines of 0x2C3 clocks at
    // 54.545 MHz.
    const struct {
        uint32_t lines;
        int32_t gain;
    } cases[] = {{500, 0}, {1200, 0}, {300, 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + " lines, gain " + std::to_string(c.gain));
        PlugWide(0x3270, "scene");
        ASSERT_EQ(core_->SetGain(c.gain), 1);
        {
            TriggerPulses pulses(serial());
            ASSERT_EQ(core_->SetTriggerMode(1, 0), 1);
        }
        core_->StopCapture();
        ASSERT_EQ(core_->SetExposure(c.lines), 1);
        const double us = c.lines * (0x2C3 / 54.545) + 7.372;
        const uint32_t expected = Flat(us * Decibels(c.gain) * sim::ModelImx99x::kCountsPerUs);
        ASSERT_LT(expected, 4095u);
        const Shot shot = GrabTriggered();
        ASSERT_FALSE(shot.samples.empty());
        EXPECT_EQ(shot.samples[0], expected);
    }
}

TEST_F(ChipPictureTest, TriggeredExposureOfTheVodu9701ComesFromTheFpga)
{
    // In trigger mode the FPGA times the exposure: its lines are 1375 clocks.
    const struct {
        uint32_t lines;
        int32_t gain;
    } cases[] = {{500, 2}, {1200, 2}, {300, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + " lines, gain " + std::to_string(c.gain));
        PlugWide(0x32C0, "scene");
        ASSERT_EQ(core_->SetGain(c.gain), 1);
        {
            TriggerPulses pulses(serial());
            ASSERT_EQ(core_->SetTriggerMode(1, 0), 1);
        }
        core_->StopCapture();
        ASSERT_EQ(core_->SetExposure(c.lines), 1);
        const uint32_t expected = Flat(c.lines * (1375 / 37.037) * (c.gain / 2.0) * sim::ModelVodu::kCountsPerUs);
        ASSERT_LT(expected, 4095u);
        const Shot shot = GrabTriggered();
        ASSERT_FALSE(shot.samples.empty());
        EXPECT_EQ(shot.samples[0], expected);
    }
}

TEST_F(ChipPictureTest, TheCoolerCoolsTheImx99xDie)
{
    for (uint16_t product : {0x3270, 0x3290, 0x3380}) {
        SCOPED_TRACE(HexId(product));
        Plug(product);
        double room = 0;
        ASSERT_EQ(core_->GetTemperature(&room), 1);
        ASSERT_EQ(core_->SetCooler(1), 1);
        double cooled = 0;
        ASSERT_EQ(core_->GetTemperature(&cooled), 1);
        EXPECT_DOUBLE_EQ(cooled, room - sim::ModelImx99x::kCoolingDelta);
        ASSERT_EQ(core_->SetCooler(0), 1);
        double warm = 0;
        ASSERT_EQ(core_->GetTemperature(&warm), 1);
        EXPECT_DOUBLE_EQ(warm, room);
    }
}

// Known driver fault, fails until the IMX273 group is mended: a binning
// window is stored halved and SetBitDepth re-applies the stored window, so
// each change of sample width halves it again while the chip still bins the
// whole sensor.
TEST_F(ChipPictureTest, BinnedWindowSurvivesSampleWidthChanges)
{
    for (uint16_t product : {0x3300, 0x32E0, 0x32F0}) {
        SCOPED_TRACE(HexId(product));
        PlugWide(product);
        const int32_t width = core_->GetFullWidth();
        const int32_t height = core_->GetFullHeight();
        ASSERT_EQ(core_->SetCaptureWindow(0, 0, width, height, 1), 1);
        for (int32_t sampleWidth : {0, 1}) {
            SCOPED_TRACE("sample width " + std::to_string(sampleWidth));
            ASSERT_EQ(core_->SetSampleWidth(sampleWidth), 1);
            int32_t w = 0, h = 0;
            core_->GetCaptureWindow(nullptr, nullptr, &w, &h, nullptr);
            EXPECT_EQ(w, width / 2);
            EXPECT_EQ(h, height / 2);
            WithModel<sim::ModelImxBinning>([&](sim::ModelImxBinning& m) {
                EXPECT_EQ(m.frameFormat().length(), core_->FrameSize()) << "the chip bins another window";
            });
        }
    }
}

TEST_F(ChipPictureTest, TheCoolerSetPointMovesTheG1467xTemperature)
{
    Plug(0x3220);
    ASSERT_EQ(core_->IsCoolerTargetSupported(), 1);
    for (int32_t target : {-20, 0, 15, 25, 40}) {
        SCOPED_TRACE(std::to_string(target) + " degrees");
        ASSERT_EQ(core_->SetCoolerTarget(target), 1);
        int32_t echoed = 1000;
        ASSERT_EQ(core_->GetCoolerTarget(&echoed), 1);
        // A code step is up to a few tenths of a degree; truncation loses the rest.
        EXPECT_GE(echoed, target - 1);
        EXPECT_LE(echoed, target);
        double celsius = 1000;
        ASSERT_EQ(core_->GetTemperature(&celsius), 1);
        EXPECT_NEAR(celsius, target, 0.5);
    }
}

TEST_F(ChipPictureTest, TheModelFCoolerCoolsTheSensor)
{
    Plug(0x3200);
    ASSERT_EQ(core_->IsCoolerSupported(), 1);
    for (int32_t on : {1, 0, 1}) {
        SCOPED_TRACE("cooler " + std::to_string(on));
        ASSERT_EQ(core_->SetCooler(on), 1);
        // The monitor samples while the camera captures.
        ASSERT_EQ(core_->StartCapture(CKymlorV3U2Base::kModeContinuous), 1);
        double celsius = 1000;
        if (on) {
            const double cooled = sim::ModelF::kRoomCelsius - sim::ModelF::kCoolingDelta;
            EXPECT_TRUE(eventually([&] { return core_->GetTemperature(&celsius) == 1; }));
            EXPECT_NEAR(celsius, cooled, 0.5);
        } else {
            // Off, the monitor gathers nothing.
            EXPECT_TRUE(eventually([&] { return core_->GetTemperature(&celsius) == 0; }));
        }
        core_->StopCapture();
    }
}

TEST_F(ChipPictureTest, GainStepsOfTheModelLScaleTheLevel)
{
    // The scene is not flat and carries a fixed pattern of its own, so the
    // steps are compared by how the mean moves: between steps a and b it
    // moves in proportion to the difference of their factors.
    PlugWide(0x32D0, "scene");
    ASSERT_EQ(core_->SetExposure(100), 1);
    std::array<double, 8> mean{};
    for (int32_t step = 0; step < 8; ++step) {
        ASSERT_EQ(core_->SetGainStep(step), 1);
        const Shot shot = Grab();
        ASSERT_FALSE(shot.samples.empty());
        double sum = 0;
        for (uint16_t v : shot.samples)
            sum += v;
        mean[step] = sum / static_cast<double>(shot.samples.size());
    }
    auto factor = sim::ModelL::gainStepFactor;
    for (int step = 1; step < 7; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        EXPECT_NEAR((mean[step] - mean[0]) / (mean[7] - mean[0]), (factor(step) - factor(0)) / (factor(7) - factor(0)),
                    0.01);
    }
}

TEST_F(ChipPictureTest, ModelLFlipsReachTheSensorWithTheNextSend)
{
    PlugWide(0x32D0);
    auto steps = [](const Shot& s) {
        return std::pair<uint32_t, uint32_t>{(s.at(0, 1) + 4096u - s.at(0, 0)) % 4096u,
                                             (s.at(1, 0) + 4096u - s.at(0, 0)) % 4096u};
    };
    // Both flips off: as the flip cases of the other families.
    const auto [column, row] = steps(Grab());
    ASSERT_EQ(column, 1u);
    ASSERT_EQ(row, 4094u);
    const struct {
        int32_t horizontal, vertical;
    } flips[] = {{1, 0}, {0, 1}, {1, 1}, {0, 0}};
    for (const auto& f : flips) {
        SCOPED_TRACE("horizontal " + std::to_string(f.horizontal) + " vertical " + std::to_string(f.vertical));
        ASSERT_EQ(core_->SetHorizontalFlip(f.horizontal), 1);
        ASSERT_EQ(core_->SetVerticalFlip(f.vertical), 1);
        // The black level's parameter writes send the whole bank. (A gain
        // step would not do: it rewrites parameter 0x19 from the sensor's
        // copy and so drops a staged horizontal flip.)
        ASSERT_EQ(core_->SetBlackLevel(core_->GetBlackLevel()), 1);
        const auto [flippedColumn, flippedRow] = steps(Grab());
        EXPECT_EQ(flippedColumn, f.horizontal ? 4096u - column : column);
        EXPECT_EQ(flippedRow, f.vertical ? 4096u - row : row);
    }
}

TEST_F(ChipPictureTest, SerialCommandsSetTheLevelOfTheModelD)
{
    // Exposure time in 0.1 ms is sent as lines of 1.75 us; gain 128 is 1 x.
    using Serial = sim::ModelSerial;
    const struct {
        int32_t tenthsMs;
        int32_t gain;
    } cases[] = {{20, 128}, {10, 255}, {40, 64}};
    PlugWide(0x3180, "scene");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.tenthsMs) + " x 0.1 ms, gain " + std::to_string(c.gain));
        ASSERT_EQ(core_->SetExposureTime(c.tenthsMs), 1);
        ASSERT_EQ(core_->SetGain(c.gain), 1);
        const uint32_t lines = static_cast<uint32_t>(c.tenthsMs * 4000 / 70);
        const uint32_t expected = Flat(lines * Serial::kLineUs * (c.gain / Serial::kUnitGain) * Serial::kCountsPerUs);
        ASSERT_LT(expected, 4095u);
        const Shot shot = Grab();
        ASSERT_FALSE(shot.samples.empty());
        EXPECT_EQ(shot.at(0, 0), expected);
        EXPECT_EQ(SamplesOtherThan(shot, expected), 0u);
    }
}
