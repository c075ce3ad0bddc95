// Filter values, exposure, mirrors, stream values, the automatic iris, the
// I/O port and register access, on the simulated 7700QZ camera (gain 0..255,
// exposure 1..10000 in 100 us units, monochrome, no cooler, no black level,
// no short exposure mode).
#include "instance_fixture.h"

#include "instance/FilterId.h"
#include "sim/CameraModel.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

namespace insttest {
namespace {

// Limits of the simulated camera; the filter table's gain and exposure rows below must use the
// same values.
constexpr int32_t kGainMin = 0;
constexpr int32_t kGainMax = 255;
constexpr int32_t kExposureMin = 1;
constexpr int32_t kExposureMax = 10000;

class Params : public InstanceTest {
protected:
    // Every test starts from one opened instance with an empty error history, so each drainErrors
    // call sees only the errors its own test raised.
    void SetUp() override
    {
        InstanceTest::SetUp();
        k = &start("31E0");
        drainErrors(*k);
    }
    int32_t get(int32_t id)
    {
        // Preset to a value that is neither 0 nor 1, so a read that never writes success fails the
        // check just as a refused read does.
        int32_t success = -7;
        const int32_t value = k->GetFilterValue(id, &success);
        EXPECT_EQ(success, 1) << "id " << id;
        return value;
    }
    // Set in SetUp from the reference that start returns; tests reach the instance and its core
    // through it.
    CKymlor* k = nullptr;
};

// One row of the filter table: an id and its inclusive range.
struct Edge {
    int32_t id;
    int32_t min;
    int32_t max;
};

// Every range of the filter-value table, the camera's limits included.
constexpr Edge kEdges[] = {
    {FilterId::Brightness, -255, 255},   {FilterId::Contrast, -127, 127},
    {FilterId::Hue, -360, 360},          {FilterId::Saturation, -255, 255},
    {FilterId::Sharpness, 0, 30},        {FilterId::BayerGainRed, 0, 400},
    {FilterId::BayerGainGreen, 0, 400},  {FilterId::BayerGainBlue, 0, 400},
    {FilterId::Gamma, 0, 200},           {FilterId::BayerMode, 0, 3},
    {FilterId::GlobalGain, kGainMin, kGainMax},
    {FilterId::ExposureTime, kExposureMin, kExposureMax},
    {FilterId::GrayMode, 0, 2},          {FilterId::GrayGainR, 0, 255},
    {FilterId::GrayGainG1, 0, 255},      {FilterId::GrayGainG2, 0, 255},
    {FilterId::GrayGainB, 0, 255},       {FilterId::GrayOffsetR, -255, 255},
    {FilterId::GrayOffsetG1, -255, 255}, {FilterId::GrayOffsetG2, -255, 255},
    {FilterId::GrayOffsetB, -255, 255},  {FilterId::DotFilter, 0, 1},
    {FilterId::MaskFilter, 0, 1},
};

TEST_F(Params, EveryRangeEdgeOfTheFilterTable)
{
    // Each edge is checked both ways: the limit itself is stored and read back, and the value one
    // past it is refused with exactly one ERR_INVALID_PARAM and leaves the limit in place.
    for (const Edge& e : kEdges) {
        SCOPED_TRACE("id " + std::to_string(e.id));
        ASSERT_EQ(k->SetFilterValue(e.id, e.min), 1);
        EXPECT_EQ(get(e.id), e.min);
        // A refused write returns 0 rather than clamping.
        EXPECT_EQ(k->SetFilterValue(e.id, e.min - 1), 0);
        EXPECT_EQ(drainErrors(*k), (std::vector<uint32_t>{ERR_INVALID_PARAM}));
        EXPECT_EQ(get(e.id), e.min) << "a refused value was stored";

        ASSERT_EQ(k->SetFilterValue(e.id, e.max), 1);
        EXPECT_EQ(get(e.id), e.max);
        EXPECT_EQ(k->SetFilterValue(e.id, e.max + 1), 0);
        EXPECT_EQ(drainErrors(*k), (std::vector<uint32_t>{ERR_INVALID_PARAM}));
        EXPECT_EQ(get(e.id), e.max);
    }

    // The colour gains follow the camera's colour-gain limits.
    const int32_t low = k->Core()->GetColorGainMin();
    // The colour-gain limits are read from the core at run time instead of being fixed constants,
    // so only the values just outside them are tried.
    const int32_t high = k->Core()->GetColorGainMax();
    for (int32_t id : {FilterId::ColorGainRed, FilterId::ColorGainGreen1, FilterId::ColorGainGreen2,
                       FilterId::ColorGainBlue}) {
        SCOPED_TRACE("id " + std::to_string(id));
        EXPECT_EQ(k->SetFilterValue(id, low - 1), 0);
        EXPECT_EQ(k->SetFilterValue(id, high + 1), 0);
        // Each id gets two refusals, so each id leaves two errors.
        EXPECT_EQ(drainErrors(*k), (std::vector<uint32_t>{ERR_INVALID_PARAM, ERR_INVALID_PARAM}));
    }

    // The one-shot gray request takes 0 and 1 and cannot be read.
    EXPECT_EQ(k->SetFilterValue(FilterId::AutoGrayGain, 1), 1);
    EXPECT_EQ(k->SetFilterValue(FilterId::AutoGrayGain, 0), 1);
    // Only 0 and 1 are valid for the one-shot request; 2 and -1 each add one error.
    EXPECT_EQ(k->SetFilterValue(FilterId::AutoGrayGain, 2), 0);
    EXPECT_EQ(k->SetFilterValue(FilterId::AutoGrayGain, -1), 0);
    EXPECT_EQ(drainErrors(*k), (std::vector<uint32_t>{ERR_INVALID_PARAM, ERR_INVALID_PARAM}));
}

TEST_F(Params, IdsOutsideTheTableAreRefusedBothWays)
{
    // The ids fall in gaps of the table or outside it. AutoGrayGain is write-only, so only its
    // read is tried here; its write is accepted, as the table test shows.
    for (int32_t id : {0, 29, 32, 33, 36, 37, 99, 107, -1, FilterId::AutoGrayGain}) {
        SCOPED_TRACE("id " + std::to_string(id));
        // Preset to 1 so the refusal must actively clear it.
        int32_t success = 1;
        EXPECT_EQ(k->GetFilterValue(id, &success), 0);
        EXPECT_EQ(success, 0);
        if (id != FilterId::AutoGrayGain) {
            EXPECT_EQ(k->SetFilterValue(id, 0), 0);
        }
        EXPECT_EQ(k->PopError(), static_cast<uint32_t>(ERR_INVALID_PARAM));
    }
    // Temperature can be read, but writing it is refused as an invalid parameter, not as an
    // unsupported one.
    EXPECT_EQ(k->SetFilterValue(FilterId::Temperature, 20), 0);
    EXPECT_EQ(k->PopError(), static_cast<uint32_t>(ERR_INVALID_PARAM));
}

TEST_F(Params, PackedBayerGainsAndAutoFlag)
{
    // Red sits in the low byte, green in the second and blue in the third: 50 + 25600 + 13107200 =
    // 13132850.
    ASSERT_EQ(k->SetFilterValue(FilterId::BayerGainRGB, 50 + 100 * 256 + 200 * 65536), 1);
    EXPECT_EQ(get(FilterId::BayerGainRed), 50);
    EXPECT_EQ(get(FilterId::BayerGainGreen), 100);
    EXPECT_EQ(get(FilterId::BayerGainBlue), 200);
    EXPECT_EQ(get(FilterId::BayerGainRGB), 50 + 100 * 256 + 200 * 65536);
    // Only the low byte of each gain is packed back.
    ASSERT_EQ(k->SetFilterValue(FilterId::BayerGainRed, 300), 1);
    // Red itself reads back 300, which is within its 0..400 range, while the packed value carries
    // only 300 & 0xFF = 44.
    EXPECT_EQ(get(FilterId::BayerGainRGB), (300 & 0xFF) + 100 * 256 + 200 * 65536);

    // Any non-zero value, negative ones included, turns the auto flag on and reads back as 1.
    ASSERT_EQ(k->SetFilterValue(FilterId::BayerGainAuto, -5), 1);
    EXPECT_EQ(get(FilterId::BayerGainAuto), 1);
    ASSERT_EQ(k->SetFilterValue(FilterId::BayerGainAuto, 0), 1);
    EXPECT_EQ(get(FilterId::BayerGainAuto), 0);
}

TEST_F(Params, ChannelsMapToRefusedIdsAndOthersAreIgnored)
{
    int32_t success = 1;
    // Channels 1 and 4 map onto ids the table refuses, so they are refused with an error each.
    EXPECT_EQ(k->GetChannelGain(1, &success), 0);
    EXPECT_EQ(success, 0);
    EXPECT_EQ(k->SetChannelOffset(4, 1), 0);
    EXPECT_EQ(drainErrors(*k), (std::vector<uint32_t>{ERR_INVALID_PARAM, ERR_INVALID_PARAM}));

    success = 7;
    // Channels outside the mapping, 5 and 0 here, return 0 without touching success and without
    // recording an error.
    EXPECT_EQ(k->GetChannelGain(5, &success), 0);
    EXPECT_EQ(success, 7);
    EXPECT_EQ(k->SetChannelGain(0, 1), 0);
    EXPECT_TRUE(drainErrors(*k).empty());
}

TEST_F(Params, FeaturesTheCameraLacks)
{
    int32_t success = 1;
    // An unsupported read returns -1 rather than 0 and records ERR_NOT_SUPPORTED.
    EXPECT_EQ(k->GetFilterValue(FilterId::Temperature, &success), -1);
    EXPECT_EQ(success, 0);
    EXPECT_EQ(k->PopError(), static_cast<uint32_t>(ERR_NOT_SUPPORTED));

    // A refused read is never reported as a success.
    for (int32_t id : {FilterId::Peltier, FilterId::ShortExposureMode, FilterId::BlackLevel}) {
        SCOPED_TRACE("id " + std::to_string(id));
        success = 1;
        // Both the read and the write of each missing feature add one ERR_NOT_SUPPORTED.
        k->GetFilterValue(id, &success);
        EXPECT_EQ(success, 0);
        EXPECT_EQ(k->SetFilterValue(id, 1), 0);
        EXPECT_EQ(drainErrors(*k), (std::vector<uint32_t>{ERR_NOT_SUPPORTED, ERR_NOT_SUPPORTED}));
    }
    EXPECT_EQ(k->GetFilterValue(FilterId::Peltier, &success), -1);
}

// A camera with a cooler whose state read answers the state itself, as the
// drivers' GetCooler does.
class CoolerCore : public CKymlorUSB3T2SimpleSdk {
public:
    // The core reports a cooler, so Peltier requests reach GetCooler and SetCooler instead of
    // being refused.
    int32_t IsCoolerSupported() override { return 1; }
    int32_t GetCooler(int32_t* on) override
    {
        if (on != nullptr)
            *on = state_;
        return state_;
    }
    int32_t SetCooler(int32_t on) override
    {
        // Any non-zero request is stored as 1.
        state_ = on != 0 ? 1 : 0;
        return 1;
    }

private:
    // Starts on, so the first request in the test, 0, is a real change.
    int32_t state_ = 1;
};

class CoolerInstance : public CKymlor {
protected:
    // The instance runs on a CoolerCore in place of its default core.
    std::unique_ptr<CKymlorUSB3T2SimpleSdk> MakeCore() override { return std::make_unique<CoolerCore>(); }
};

TEST_F(Params, CoolerReadsOnAndOffAsSet)
{
    CoolerInstance cooled;
    // Initialised without a window, so errors stay in the history that drainErrors reads.
    cooled.Initialize(nullptr);
    drainErrors(cooled);
    // The sequence 0, 1, 0 changes the state at every step. Each read must return the state as its
    // value and report success, without any error.
    for (const int32_t on : {0, 1, 0}) {
        SCOPED_TRACE(on);
        EXPECT_EQ(cooled.SetFilterValue(FilterId::Peltier, on), 1);
        int32_t success = -7;
        EXPECT_EQ(cooled.GetFilterValue(FilterId::Peltier, &success), on);
        EXPECT_EQ(success, 1);
        EXPECT_TRUE(drainErrors(cooled).empty());
    }
}

TEST_F(Params, GainModeGoesToTheCameraOnly)
{
    // The mode reads back as set in both directions.
    EXPECT_EQ(k->SetFilterValue(FilterId::GainMode, 1), 1);
    EXPECT_EQ(get(FilterId::GainMode), 1);
    EXPECT_EQ(k->SetFilterValue(FilterId::GainMode, 0), 1);
    EXPECT_EQ(get(FilterId::GainMode), 0);
}

TEST_F(Params, ExposureInItsThreeForms)
{
    // 0.5 s is 500000 us, stored as 5000 units of 100 us.
    ASSERT_EQ(k->SetExposureTimeEx(0.5), 1);
    int32_t success = 0;
    EXPECT_EQ(k->GetRealExposureTime(&success), 500000);
    EXPECT_EQ(success, 1);
    EXPECT_NEAR(k->GetExposureTimeEx(&success), 0.5, 1e-3);
    EXPECT_EQ(success, 1);

    // 150 us truncates to one unit of 100 us.
    ASSERT_EQ(k->SetRealExposureTime(150), 1);
    EXPECT_EQ(get(FilterId::ExposureTime), 1);
    EXPECT_EQ(k->GetRealExposureTime(&success), 100);

    // 99 us is less than one unit and is refused. 10000 x 100 + 100 us would be 10001 units, above
    // the maximum.
    EXPECT_EQ(k->SetRealExposureTime(99), 0);
    EXPECT_EQ(k->SetRealExposureTime(kExposureMax * 100 + 100), 0);
    EXPECT_EQ(drainErrors(*k), (std::vector<uint32_t>{ERR_INVALID_PARAM, ERR_INVALID_PARAM}));
    // 1000099 us truncates to 10000 units, so it is accepted as the maximum.
    ASSERT_EQ(k->SetRealExposureTime(kExposureMax * 100 + 99), 1);
    EXPECT_EQ(get(FilterId::ExposureTime), kExposureMax);

    // NaN and negative seconds are refused, and the last good exposure, 1000000 us, stays.
    EXPECT_EQ(k->SetExposureTimeEx(std::nan("")), 0);
    EXPECT_EQ(k->SetExposureTimeEx(-0.25), 0);
    EXPECT_EQ(drainErrors(*k), (std::vector<uint32_t>{ERR_INVALID_PARAM, ERR_INVALID_PARAM}));
    EXPECT_EQ(k->GetRealExposureTime(&success), kExposureMax * 100);
}

TEST_F(Params, ExposureInSecondsReportsWhatTheCameraClampedTo)
{
    double maxSeconds = 0.0;
    ASSERT_EQ(k->Core()->GetRealExposureMax(&maxSeconds), 1);
    struct Case {
        double asked;
        double held;
    };
    // Seconds outside the range are clamped rather than refused: 5 s and 1e9 s both hold the
    // core's maximum, and 0 s holds its minimum. That minimum is filled in inside the loop because
    // it is read only after this array is built.
    const Case cases[] = {{5.0, maxSeconds}, {1.0e9, maxSeconds}, {0.0, 0.0}};
    double minSeconds = 0.0;
    ASSERT_EQ(k->Core()->GetRealExposureMin(&minSeconds), 1);
    for (Case c : cases) {
        if (c.asked == 0.0)
            c.held = minSeconds;
        SCOPED_TRACE(c.asked);
        ASSERT_EQ(k->SetExposureTimeEx(c.asked), 1);
        int32_t success = 0;
        EXPECT_NEAR(k->GetExposureTimeEx(&success), c.held, 1e-6);
        // The microsecond reading is the held seconds truncated to units of 100 us, then
        // multiplied by 100: a held 1.0 s gives 10000 units and 1000000 us.
        EXPECT_EQ(k->GetRealExposureTime(&success), int32_t(c.held * 10000.0) * 100);
    }
}

TEST_F(Params, TemperatureOfTheCamera)
{
    int32_t success = 0;
    // The simulated reading is only checked to lie in a plausible range.
    const double celsius = k->GetTemperatureEx(&success);
    EXPECT_EQ(success, 1);
    EXPECT_GT(celsius, -40.0);
    EXPECT_LT(celsius, 100.0);
}

TEST_F(Params, MirrorsAreStoredAsFlags)
{
    // Any non-zero value, negative ones included, is stored as 1, and no call records an error.
    ASSERT_EQ(k->SetMirrorH(5), 1);
    EXPECT_EQ(k->GetMirrorH(), 1);
    ASSERT_EQ(k->SetMirrorV(-1), 1);
    EXPECT_EQ(k->GetMirrorV(), 1);
    ASSERT_EQ(k->SetMirrorH(0), 1);
    EXPECT_EQ(k->GetMirrorH(), 0);
    EXPECT_TRUE(drainErrors(*k).empty());
}

TEST_F(Params, StreamValues)
{
    // A monochrome camera accepts the 8- and 16-bit modes.
    ASSERT_EQ(k->SetColorMode(8), 1);
    EXPECT_EQ(k->GetColorMode(), 8);
    ASSERT_EQ(k->SetColorMode(16), 1);
    EXPECT_EQ(k->GetColorMode(), 16);
    // Monochrome camera: no colour modes; 40 is no mode at all.
    for (int32_t bits : {24, 32, 48, 64, 40, 0})
        EXPECT_EQ(k->SetColorMode(bits), 0) << bits;
    EXPECT_EQ(drainErrors(*k), std::vector<uint32_t>(6, ERR_INVALID_PARAM));
    // The refusals leave the last accepted mode in place.
    EXPECT_EQ(k->GetColorMode(), 16);

    // Sub-sampling 1 is refused without recording an error; 0 is accepted.
    EXPECT_EQ(k->SetSubSample(1), 0);
    EXPECT_TRUE(drainErrors(*k).empty());
    EXPECT_EQ(k->SetSubSample(0), 1);
    EXPECT_EQ(k->GetSubSample(), 0);

    // Unlike sub-sampling, an invalid filter configuration records an error.
    EXPECT_EQ(k->SetConfigFilter(2), 0);
    EXPECT_EQ(k->PopError(), static_cast<uint32_t>(ERR_INVALID_PARAM));
    EXPECT_EQ(k->SetConfigFilter(1), 1);
    EXPECT_EQ(k->GetConfigFilter(), 1);
}

TEST_F(Params, AutoIrisModesAndPostOnlyRefusal)
{
    // With a window, errors of the post-only group are sent to the window as WM_CAMERA_ERROR, with
    // the code in lParam, instead of being recorded in the history.
    HWND window = platform::createMessageWindow();
    instance = std::make_unique<CKymlor>();
    instance->Initialize(window);
    CKymlor& w = *instance;
    for (int32_t mode : {3, -1}) {
        EXPECT_EQ(w.SetAutoIris(mode), 0);
        platform::WindowMessage m{};
        ASSERT_TRUE(platform::peekMessage(m, window, WM_CAMERA_ERROR, WM_CAMERA_ERROR, true));
        EXPECT_EQ(m.lParam, ERR_INVALID_PARAM);
    }
    // An empty history pops as 0, so neither refusal was recorded.
    EXPECT_EQ(w.PopError(), 0u);
    ASSERT_EQ(w.SetAutoIris(2), 1);
    int32_t success = 0;
    EXPECT_EQ(w.GetAutoIris(&success), 2);
    EXPECT_EQ(success, 1);
    // The instance is released before its window is destroyed.
    instance.reset();
    platform::destroyWindow(window);
}

TEST_F(Params, AutoIrisScalesExposureOrGain)
{
    // Four rectangles at mean 90 and one at 120: d = 1 + 4 x 0.05, summed in order.
    imaging::AutoIrisReading brighter;
    // The terms are added in the same order as the iris sums them, so the floating result and its
    // truncation match exactly: 100 x 1.2 gives 120 units.
    brighter.factor = 1.0 + 0.05 + 0.05 + 0.05 + 0.05 + 0.0;
    brighter.change = true;
    ASSERT_EQ(k->SetFilterValue(FilterId::ExposureTime, 100), 1);
    // Mode 1 scales the exposure.
    k->ApplyAutoIris(1, brighter);
    EXPECT_EQ(get(FilterId::ExposureTime), static_cast<int32_t>(100 * brighter.factor));
    EXPECT_EQ(k->GetRealExposureTime(nullptr), static_cast<int32_t>(100 * brighter.factor) * 100);

    // Four at 210 and one at 130: d just below 0.4, the gain goes down.
    imaging::AutoIrisReading darker;
    // Four subtractions of 0.15 land just below 0.4, so 50 x factor truncates to 19, not 20.
    darker.factor = 1.0 - 0.15 - 0.15 - 0.15 - 0.15 + 0.0;
    darker.change = true;
    ASSERT_EQ(k->SetFilterValue(FilterId::GlobalGain, 50), 1);
    // Mode 2 scales the global gain.
    k->ApplyAutoIris(2, darker);
    EXPECT_EQ(get(FilterId::GlobalGain), static_cast<int32_t>(50 * darker.factor));

    // Within 0.6 < d < 1.2 the camera is left alone.
    imaging::AutoIrisReading steady;
    steady.factor = 1.05;
    // With change false, neither mode touches the camera, whatever the factor.
    steady.change = false;
    k->ApplyAutoIris(2, steady);
    k->ApplyAutoIris(1, steady);
    EXPECT_EQ(get(FilterId::GlobalGain), static_cast<int32_t>(50 * darker.factor));
    EXPECT_EQ(get(FilterId::ExposureTime), static_cast<int32_t>(100 * brighter.factor));
}

// Waits (with a limit that only a fault reaches) until done() holds.
bool eventually(const std::function<bool()>& done)
{
    // Polls every 2 ms. It returns false after 20 s so that a failing EXPECT_TRUE reports the
    // fault instead of the test hanging.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST_F(Params, AutoIrisActsOnTheCameraWhilePreviewRuns)
{
    // Gain 0 makes the simulated picture black: every rectangle votes for
    // more light (d = 1.5), so exposure and then gain must rise.
    ASSERT_EQ(k->SetCaptureWindowEx(2048, 0, 2048, 2048, 0, 256), 1);
    // With gain and exposure set low, the simulated picture is dark and the automatic iris must
    // raise the value its mode controls.
    ASSERT_EQ(k->SetColorMode(8), 1);
    ASSERT_EQ(k->SetFilterValue(FilterId::GlobalGain, 0), 1);
    ASSERT_EQ(k->SetFilterValue(FilterId::ExposureTime, 10), 1);
    ASSERT_EQ(k->SetAutoIris(1), 1);
    ASSERT_EQ(k->StartPreview(), 1);
    // Read through the instance, which holds the camera lock the worker's
    // automatic iris changes the exposure under.
    EXPECT_TRUE(eventually([&] { return get(FilterId::ExposureTime) > 10; }));
    ASSERT_EQ(k->StopPreview(), 1);
    // The instance's own record must follow the changes the worker made during preview, and in
    // mode 1 the core's gain must stay at 0.
    EXPECT_GT(k->GetRealExposureTime(nullptr), 10 * 100) << "the instance kept the old exposure";
    EXPECT_EQ(k->Core()->GetGain(), 0);

    // The exposure is reset to 10, so mode 2 can be seen to leave it alone while it raises the
    // gain.
    ASSERT_EQ(k->SetFilterValue(FilterId::ExposureTime, 10), 1);
    ASSERT_EQ(k->SetAutoIris(2), 1);
    ASSERT_EQ(k->StartPreview(), 1);
    EXPECT_TRUE(eventually([&] { return get(FilterId::GlobalGain) > 0; }));
    ASSERT_EQ(k->StopPreview(), 1);
    EXPECT_EQ(k->Core()->GetExposureTime(), 10);
}

TEST_F(Params, IoPortAndFpgaRegisters)
{
    // A port value and a register value are written and read back unchanged, without errors.
    ASSERT_EQ(k->SetIOPort(0x5A), 1);
    uint8_t port = 0;
    ASSERT_EQ(k->GetIOPort(&port), 1);
    EXPECT_EQ(port, 0x5A);

    ASSERT_EQ(k->FpgaWriteRegister(7, 0x33), 1);
    int32_t success = 0;
    EXPECT_EQ(k->FpgaReadRegister(7, &success), 0x33);
    EXPECT_EQ(success, 1);
    EXPECT_TRUE(drainErrors(*k).empty());

    // While the control fault is injected, the register read returns 0 with success 0 and the
    // write returns 0. Each records ERR_DEVICE_IO.
    ASSERT_TRUE(sim::SimControl::injectFault(serials.at(0), sim::Fault::ControlFailure, 1000));
    EXPECT_EQ(k->FpgaReadRegister(7, &success), 0);
    EXPECT_EQ(success, 0);
    EXPECT_EQ(k->FpgaWriteRegister(7, 1), 0);
    EXPECT_EQ(drainErrors(*k), (std::vector<uint32_t>{ERR_DEVICE_IO, ERR_DEVICE_IO}));
    // The fault is cleared so it does not outlast this test.
    sim::SimControl::clearFaults(serials.at(0));
}

TEST(ParamsWithoutCore, EveryDirectionReportsNotReady)
{
    // Without a core, each of the nine calls below records ERR_NOT_READY and returns 0. Reads also
    // clear success.
    CKymlor k;  // never initialised: no camera core
    int32_t success = 1;
    EXPECT_EQ(k.SetFilterValue(FilterId::Brightness, 1), 0);
    EXPECT_EQ(k.GetFilterValue(FilterId::Brightness, &success), 0);
    EXPECT_EQ(success, 0);
    EXPECT_EQ(k.SetExposureTimeEx(0.5), 0);
    success = 1;
    EXPECT_EQ(k.GetRealExposureTime(&success), 0);
    EXPECT_EQ(success, 0);
    EXPECT_EQ(k.SetMirrorH(1), 0);
    EXPECT_EQ(k.SetColorMode(8), 0);
    EXPECT_EQ(k.SetCaptureWindowEx(2048, 0, 2048, 2048, 0, 2048), 0);
    EXPECT_EQ(k.SetPreviewWindow(nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(k.FpgaReadRegister(7, &success), 0);
    EXPECT_EQ(drainErrors(k), std::vector<uint32_t>(9, ERR_NOT_READY));
    // The post-only group leaves the history alone.
    EXPECT_EQ(k.SetMirrorV(1), 0);
    EXPECT_EQ(k.SetIOPort(1), 0);
    EXPECT_EQ(k.PopError(), 0u);
}

} // namespace
} // namespace insttest
