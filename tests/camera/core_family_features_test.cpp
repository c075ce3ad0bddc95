// Camera features that only some sensor families serve (short exposure mode,
// black level, cooler, temperature, gain mode, sensor mode), reached through
// the camera core on those families' simulated cameras.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "camera/core_fixture.h"
#include "sim/ModelImx99x.h"
#include "sim/ModelL.h"
#include "sim/ModelVodu.h"

namespace {

using camtest::HexId;
using FamilyFeatureTest = camtest::ProductCoreTest;

} // namespace

// The cooler state set through the core must show up on the simulated IMX99x model. A temperature
// set on the model must come back unchanged through the core. WithModel fails the test if the
// plugged model is not a ModelImx99x.
TEST_F(FamilyFeatureTest, CoolerAndTemperatureOfTheIMX99xCameras)
{
    Plug(0x3270);
    EXPECT_EQ(core_->IsCoolerSupported(), 1);
    ASSERT_EQ(core_->SetCooler(1), 1);
    int32_t on = 0;
    EXPECT_EQ(core_->GetCooler(&on), 1);
    EXPECT_EQ(on, 1);
    WithModel<sim::ModelImx99x>([](sim::ModelImx99x& m) {
        EXPECT_TRUE(m.coolerOn());
        m.setTemperature(-12.5);
    });
    EXPECT_EQ(core_->IsTemperatureSupported(), 1);
    double celsius = 0;
    ASSERT_EQ(core_->GetTemperature(&celsius), 1);
    EXPECT_DOUBLE_EQ(celsius, -12.5);

    // Plug resets the core and the simulation before plugging, so the rotated variant is checked
    // on a fresh core with one camera.
    Plug(0x3260); // the rotated variant has no cooler
    EXPECT_EQ(core_->IsCoolerSupported(), 0);
    EXPECT_EQ(core_->SetCooler(1), 0);
}

// Plug(0x32C0) gives the VODU 9701 simulation, whose model WithModel casts to ModelVodu.
TEST_F(FamilyFeatureTest, ShortExposureBlackLevelAndGainModeOfTheVODU9701)
{
    Plug(0x32C0);
    EXPECT_EQ(core_->IsDualRangeSupported(), 1);
    ASSERT_EQ(core_->SetDualRange(1), 1);
    int32_t on = 0;
    ASSERT_EQ(core_->DetectDualRange(&on), 1);
    EXPECT_EQ(on, 1);
    ASSERT_EQ(core_->SetDualRange(0), 1);

    ASSERT_EQ(core_->SetBlackLevel(0x2345), 1);
    EXPECT_EQ(core_->GetBlackLevel(), 0x2345);

    ASSERT_EQ(core_->SetModeSwitch(1), 1);
    EXPECT_EQ(core_->GetModeSwitch(), 1u);

    WithModel<sim::ModelVodu>([](sim::ModelVodu& m) { m.setTemperatureRaw(1000); });
    double celsius = 0;
    ASSERT_EQ(core_->GetTemperature(&celsius), 1);
    // The raw reading is scaled linearly: 1000 × 0.3213 − 287.09 = 321.3 − 287.09 = 34.21 °C,
    // within 1e-9.
    EXPECT_NEAR(celsius, 1000 * 0.3213 - 287.09, 1e-9);
}

TEST_F(FamilyFeatureTest, GainModeSensorModeAndTemperatureOfTheModelL)
{
    Plug(0x32D0);
    EXPECT_EQ(core_->IsColorSensor(0), 1); // not a monochrome model: colour modes stay open
    EXPECT_EQ(core_->IsModeSwitchSupported(), 1);
    ASSERT_EQ(core_->SetCaptureWindow(0, 0, 2048, 2048, 0), 1);
    ASSERT_EQ(core_->SetModeSwitch(1), 1);
    EXPECT_EQ(core_->GetModeSwitch(), 1u);
    ASSERT_EQ(core_->IsSensorModeSupported(), 1);
    ASSERT_EQ(core_->SetSensorMode(1), 1);
    ASSERT_EQ(core_->SetBlackLevel(0x1234), 1);
    EXPECT_EQ(core_->GetBlackLevel(), 0x1234);
    WithModel<sim::ModelL>([](sim::ModelL& m) { m.setTemperatureRaw(600); });
    double celsius = 0;
    ASSERT_EQ(core_->GetTemperature(&celsius), 1);
    // The raw reading 600 must come back as 6.22 °C; the 1e-9 tolerance leaves no room for a
    // different conversion.
    EXPECT_NEAR(celsius, 6.22, 1e-9);
}

TEST_F(FamilyFeatureTest, BlackLevelOfTheKaiCameras)
{
    // Each product is plugged afresh. SCOPED_TRACE tags any failure with HexId's four uppercase
    // hex digits, such as "30B0".
    for (uint16_t product : {0x3090, 0x30B0, 0x30C0}) {
        SCOPED_TRACE(HexId(product));
        Plug(product);
        ASSERT_EQ(core_->SetBlackLevel(300), 1);
        EXPECT_EQ(core_->GetBlackLevel(), 300);
    }
}
