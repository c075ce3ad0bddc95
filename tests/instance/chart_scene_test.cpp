// The simulated camera's test chart through the whole capture path: with
// neutral image settings its gray steps arrive at the levels the camera sent.
#include "instance_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "imaging/DibImage.h"
#include "sim/Chart.h"
#include "sim/Model31E0.h"
#include "sim/SimControl.h"

namespace {

// SetUp selects the chart scene after the base set-up, and before start() opens the simulator in
// the test body; TearDown resets the simulator to no camera after the base teardown.
class ChartSceneTest : public insttest::InstanceTest {
protected:
    void SetUp() override
    {
        InstanceTest::SetUp();
        test_support::setEnv("KYMLOR_SIM_SCENE", "chart");
    }
    void TearDown() override
    {
        InstanceTest::TearDown();
        sim::SimControl::reset("none");
    }
};

TEST_F(ChartSceneTest, GrayStepsArriveAtTheirLevelsWithNeutralSettings)
{
    CKymlor& k = start("31E0");
    constexpr int32_t kRows = 512;  // the steps lie in the top rows
    // Full 2048 width starting at column 0, and rows starting at 0 for kRows rows, in the order
    // GetCaptureWindowEx reports them.
    ASSERT_EQ(k.SetCaptureWindowEx(2048, 0, 2048, 2048, 0, kRows), 1);
    ASSERT_EQ(k.SetColorMode(8), 1);
    ASSERT_EQ(k.SetInternalCorrection(1), 1);  // no column pattern
    // Half of mid-scale keeps the white step below saturation.
    double scale = 0;
    ASSERT_TRUE(sim::SimControl::withModel(serials.at(0), [&](sim::CameraModel& m) {
        scale = static_cast<sim::Model31E0&>(m).chartScale();
    }));
    ASSERT_GT(scale, 0.0);
    // When the scale would saturate, the exposure is cut by 2048 / scale and the scale read again;
    // a scale of 8192 quarters the exposure. The assert below fails if the new scale is still 4096
    // or more.
    if (scale >= 4096.0) {
        ASSERT_EQ(k.SetExposureTimeEx(k.GetExposureTimeEx(nullptr) * 2048.0 / scale), 1);
        ASSERT_TRUE(sim::SimControl::withModel(serials.at(0), [&](sim::CameraModel& m) {
            scale = static_cast<sim::Model31E0&>(m).chartScale();
        }));
    }
    ASSERT_LT(scale, 4096.0);

    const int32_t stride = imaging::CDibImage::strideFor(2048, 8);
    std::vector<uint8_t> image(size_t(stride) * kRows);
    ASSERT_EQ(k.SnapShot(image.data(), static_cast<int32_t>(image.size()), 1), 1);
    int distinct = 0;
    int previous = -1;
    for (int step = 0; step < sim::chart::kSteps; ++step) {
        const sim::chart::Box box = sim::chart::stepBox(step);
        // Reflectance times scale, shifted right by 16, gives the camera's level, and a further
        // shift by 4 gives the 8-bit value: reflectance 32768 at scale 2048 gives level 1024 and
        // expected 64.
        const uint32_t level = (uint32_t{sim::chart::stepReflectance(step)} * static_cast<uint32_t>(scale)) >> 16;
        const int expected = static_cast<int>(level >> 4);
        // Every seventh row and fifth column inside each step's box are sampled, not every pixel.
        for (uint32_t row = box.top; row < box.bottom; row += 7)
            for (uint32_t col = box.left; col < box.right; col += 5)
                ASSERT_EQ(image[size_t(row) * stride + col], expected) << "step " << step << " row " << row;
        // Counts steps whose level differs from the step before; the first always counts because
        // previous starts at -1, so reaching kSteps means no two neighbouring steps share a level.
        distinct += expected != previous;
        previous = expected;
    }
    EXPECT_EQ(distinct, sim::chart::kSteps) << "every step a level of its own";
}

}  // namespace
