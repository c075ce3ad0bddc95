// The 4096-line camera against its simulated FPGA.
#include <cstring>

#include "sensors/SensorModelL.h"
#include "sensors/family_fixture.h"
#include "sim/ModelL.h"

using family_test::FamilyTest;
using sim::ModelL;

using ModelLTest = FamilyTest;

TEST_F(ModelLTest, TwoReadoutSizesAndTheModeLock)
{
    Open(0x32D0);
    EXPECT_EQ(sensor_->VariantCode(), 115);
    // Requested window, expected result, the window the driver actually uses, and the expected
    // mode lock.
    struct Case {
        int32_t width, y, height;
        int32_t result;
        int32_t width2, y2, height2;
        uint32_t lock;
    };
    // Any window narrower than 4096 becomes the 2048 × 2048 readout. The start line is rounded up
    // to even (3 → 4). A window whose even start plus height passes 4096 lines is refused. Full
    // width gives 4096 wide with the lock set, even for a height of 2048.
    const Case cases[] = {
        {1000, 0, 1000, 1, 2048, 0, 2048, 0},
        {4096, 1, 4096, 0, 0, 0, 0, 0},       // start line 2 + 4096 lines
        {2048, 3, 100, 1, 2048, 4, 2048, 0},  // start line rounds up to even
        {4096, 0, 4096, 1, 4096, 0, 4096, 1},
        {4096, 0, 2048, 1, 4096, 0, 2048, 1}, // a full-width window is full resolution
        {2048, 0, 2048, 1, 2048, 0, 2048, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "," << c.y << "," << c.height);
        // Height before the call, used to check that a refused window changes nothing.
        const int32_t before = sensor_->Info().height;
        EXPECT_EQ(sensor_->SetWindow(0, c.width, c.y, c.height, 0), c.result);
        if (!c.result) {
            EXPECT_EQ(sensor_->Info().height, before);
            continue;
        }
        EXPECT_EQ(sensor_->Info().width, c.width2);
        EXPECT_EQ(sensor_->Info().y, c.y2);
        EXPECT_EQ(sensor_->Info().height, c.height2);
        EXPECT_EQ(sensor_->GetModeLock(), c.lock);
        WithModel<ModelL>([&](ModelL& m) {
            EXPECT_EQ(m.startLine(), uint32_t(c.y2));
            // The locked readout shows as FPGA 0x80 = 2 with mode code 0x6F, and the other readout
            // as 1 with 0x5F.
            EXPECT_EQ(m.fpga(0x80), c.lock ? 2 : 1);
            EXPECT_EQ(m.sensorModeCode(), c.lock ? 0x6F : 0x5F);
        });
    }
}

TEST_F(ModelLTest, ModeSwitchIsRefusedAfterAFullWindow)
{
    Open(0x32D0);
    ASSERT_EQ(sensor_->SetWindow(0, 4096, 0, 4096, 0), 1);
    // While the full-width lock is on, the switch is refused in both directions.
    EXPECT_EQ(sensor_->SetModeSwitch(1), 0);
    EXPECT_EQ(sensor_->SetModeSwitch(0), 0);
    // Going back to a half window clears the lock, and the switch reads 0.
    ASSERT_EQ(sensor_->SetWindow(0, 2048, 0, 2048, 0), 1);
    EXPECT_EQ(sensor_->GetModeSwitch(), 0u);
    ASSERT_EQ(sensor_->SetModeSwitch(1), 1);
    EXPECT_EQ(sensor_->GetModeSwitch(), 1u);
    // Switch 1 makes 4 the default gain step and, in the camera, clears FPGA 0x80 and sets mode
    // code 0x4F. Unlocking by hand later makes the default step 7.
    EXPECT_EQ(sensor_->Info().gainStepDefault, 4);
    WithModel<ModelL>([](ModelL& m) {
        EXPECT_EQ(m.fpga(0x80), 0);
        EXPECT_EQ(m.sensorModeCode(), 0x4F);
    });
    // The switch takes only 0 and 1, and so does the lock.
    EXPECT_EQ(sensor_->SetModeSwitch(2), 0);
    // Locking by hand returns the switch to 0 first.
    ASSERT_EQ(sensor_->SetModeLock(1), 1);
    // After locking by hand the switch is refused, as it was after a full window.
    EXPECT_EQ(sensor_->SetModeSwitch(1), 0);
    EXPECT_EQ(sensor_->SetModeLock(2), 0);
    ASSERT_EQ(sensor_->SetModeLock(0), 1);
    EXPECT_EQ(sensor_->Info().gainStepDefault, 7);
}

TEST_F(ModelLTest, GainStepsAndTheirLabels)
{
    Open(0x32D0);
    // The labels of steps 0 to 7, which are not in ascending order.
    const char* labels[] = {"0.66x", "1.85x", "2.49x", "3.68x", "1.29x", "3.70x", "4.95x", "7.25x"};
    for (int32_t i = 0; i < 8; ++i) {
        char text[16] = {};
        ASSERT_EQ(sensor_->GetGainStepLabel(i, text, sizeof text), 1);
        EXPECT_STREQ(text, labels[i]);
    }
    char text[16] = {};
    EXPECT_EQ(sensor_->GetGainStepLabel(8, text, sizeof text), 0);
    EXPECT_EQ(sensor_->GetGainStepLabel(-1, text, sizeof text), 0);
    // "3.70x" needs six bytes with its terminator, so a three-byte buffer is refused rather than
    // truncated.
    EXPECT_EQ(sensor_->GetGainStepLabel(5, text, 3), 0); // no room

    for (int32_t step : {5, 2, 7, 0}) {
        SCOPED_TRACE(step);
        ASSERT_EQ(sensor_->SetGainStep(step), 1);
        int32_t back = -1;
        ASSERT_EQ(sensor_->ReadGainStep(&back), 1);
        EXPECT_EQ(back, step);
        // Bit 7 of sensor parameter 0x19 holds the step's lowest bit: 5 and 7 set it, 2 and 0
        // clear it.
        WithModel<ModelL>([&](ModelL& m) { EXPECT_EQ(m.sensorParameter(0x19) >> 7, step & 1); });
    }
    EXPECT_EQ(sensor_->SetGainStep(8), 0);
    // Plain SetGain still reports success.
    EXPECT_EQ(sensor_->SetGain(123), 1); // gain is set in steps only
}

TEST_F(ModelLTest, BlackLevelKeepsTheSensorsTopBits)
{
    Open(0x32D0);
    WithModel<ModelL>([](ModelL& m) {
        // These two writes put the model's sensor top bits at 0xC0 before the driver writes the
        // black level.
        m.setFpga(0xD4, 0xC0);
        m.writeFpga(0xA0, 1); // the sensor holds its top bits set
    });
    ASSERT_EQ(sensor_->SetBlackLevel(0x1234), 1);
    int32_t black = 0;
    ASSERT_EQ(sensor_->GetBlackLevel(&black), 1);
    EXPECT_EQ(black, 0x1234);
    // The high byte of 0x1234, 0x12, is merged under the kept top bits 0xC0, giving 0xD2, while
    // the getter returns the full 0x1234.
    WithModel<ModelL>([](ModelL& m) { EXPECT_EQ(m.sensorParameter(0x14), 0xD2); });
    // Only 0 to 0x3FFF is accepted, so 0x4000 and negative values are refused.
    EXPECT_EQ(sensor_->SetBlackLevel(0x4000), 0);
    EXPECT_EQ(sensor_->SetBlackLevel(-1), 0);
}

TEST_F(ModelLTest, FlipsTemperatureAndReadiness)
{
    Open(0x32D0);
    ASSERT_EQ(sensor_->SetVerticalFlip(1), 1);
    ASSERT_EQ(sensor_->SetHorizontalFlip(1), 1);
    WithModel<ModelL>([](ModelL& m) {
        // Both flips on give 105 and 58 in FPGA 0xD8 and 0xD9, and both off give 109 and 42.
        EXPECT_EQ(m.fpga(0xD8), 105);
        EXPECT_EQ(m.fpga(0xD9), 58);
    });
    ASSERT_EQ(sensor_->SetVerticalFlip(0), 1);
    ASSERT_EQ(sensor_->SetHorizontalFlip(0), 1);
    WithModel<ModelL>([](ModelL& m) {
        EXPECT_EQ(m.fpga(0xD8), 109);
        EXPECT_EQ(m.fpga(0xD9), 42);
        m.setTemperatureRaw(600);
    });
    double celsius = 0;
    ASSERT_EQ(sensor_->GetTemperature(&celsius), 1);
    // A raw reading of 600 is reported as 6.22 °C.
    EXPECT_NEAR(celsius, 6.22, 1e-9);

    WithModel<ModelL>([](ModelL& m) { m.setStarting(true); });
    // Readiness follows the model's starting flag: not ready while it is set, ready once it is
    // cleared.
    EXPECT_EQ(sensor_->IsCameraReady(), 0);
    WithModel<ModelL>([](ModelL& m) { m.setStarting(false); });
    EXPECT_EQ(sensor_->IsCameraReady(), 1);
}

TEST_F(ModelLTest, ExposureAndSensorModeSharedWithTheSiblingCamera)
{
    Open(0x32D0);
    // The exposure register round-trips the full 32-bit value.
    ASSERT_EQ(sensor_->SetExposure(0x01020304), 1);
    uint32_t lines = 0;
    ASSERT_EQ(sensor_->GetExposure(&lines), 1);
    EXPECT_EQ(lines, 0x01020304u);
    ASSERT_EQ(sensor_->SetSensorMode(1), 1);
    WithModel<ModelL>([](ModelL& m) {
        // Mode 1 sets sensor parameter 5 to 0xD9, the same value the 0x31E0 camera gets, and mode
        // 0 sets parameter 1 back to 0x75.
        EXPECT_EQ(m.sensorParameter(1), 0x71);
        EXPECT_EQ(m.sensorParameter(5), 0xD9);
        EXPECT_EQ(m.fpga(0x99), 0x62);
    });
    ASSERT_EQ(sensor_->SetSensorMode(0), 1);
    WithModel<ModelL>([](ModelL& m) { EXPECT_EQ(m.sensorParameter(1), 0x75); });
}

TEST_F(ModelLTest, ColourAnswerAndNoReadoutModes)
{
    // Not a monochrome camera, and the readout-mode correction belongs to
    // the 7700QZ alone: asking for it changes nothing here.
    Open(0x32D0);
    EXPECT_EQ(sensor_->IsColorSensor(0), 1);
    uint8_t before[3] = {};
    // Snapshot of these FPGA bytes before the refused call, compared afterwards.
    const uint8_t regs[3] = {0x90, 0xE6, 0xE7}; // readout mode, line length
    WithModel<ModelL>([&](ModelL& m) {
        for (int i = 0; i < 3; ++i)
            before[i] = m.fpga(regs[i]);
    });
    const double seconds = sensor_->Info().realExposure;
    EXPECT_EQ(sensor_->SetReadoutMode(1), 0);
    uint32_t mode = 7;
    // The refused getter leaves its output untouched, here still 7.
    EXPECT_EQ(sensor_->GetReadoutMode(&mode), 0);
    EXPECT_EQ(mode, 7u);
    EXPECT_DOUBLE_EQ(sensor_->Info().realExposure, seconds);
    WithModel<ModelL>([&](ModelL& m) {
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(m.fpga(regs[i]), before[i]) << std::hex << int(regs[i]);
    });
}
