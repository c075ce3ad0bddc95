// The VODU9701 camera against its simulated sensor and FPGA.
#include "sensors/SensorVODU9701.h"
#include "sensors/family_fixture.h"
#include "sim/ModelVodu.h"

using family_test::FamilyTest;
using sim::ModelVodu;

using VoduTest = FamilyTest;

TEST_F(VoduTest, WindowHeightsProgramRowsAndFrameLengths)
{
    Open(0x32C0);
    // Both calls return 0. A height of 7 is refused, and so is a window of 1000 rows starting at
    // row 100, which reaches row 1100.
    EXPECT_EQ(sensor_->SetWindow(0, 1280, 0, 7, 0), 0);
    EXPECT_EQ(sensor_->SetWindow(0, 1280, 100, 1000, 0), 0); // beyond the sensor
    struct Case {
        int32_t y, height;
        int32_t frameWord;
        uint32_t windowFrame;
        uint8_t r22, r23, r24;
        bool shrinks; // a lower window restarts the sensor's readout
    };
    // In every case windowFrame is frameWord plus 28: 1054 + 28 = 1082, 512 + 28 = 540 and 8 + 28
    // = 36.
    const Case cases[] = {
        {0, 1024, 1054, 1082, 0x00, 0x10, 0x20, false},
        {100, 512, 512, 540, 0x9C, 0x11, 0x10, true},
        {0, 8, 8, 36, 0xF8, 0x53, 0x00, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y << "," << c.height);
        // Register 0 is cleared before each case, so the check of register 0 below sees only what
        // this SetWindow wrote.
        WithModel<ModelVodu>([](ModelVodu& m) { m.setChipRegister(0, 0); });
        // A width of 640 is asked for, but the check below shows the width stays 1280; only y and
        // height take effect.
        ASSERT_EQ(sensor_->SetWindow(0, 640, c.y, c.height, 0), 1);
        EXPECT_EQ(sensor_->Info().frameLength, c.frameWord);
        EXPECT_EQ(Driver<CSensorVODU9701>().WindowFrameLength(), c.windowFrame);
        EXPECT_EQ(sensor_->Info().width, 1280); // only rows can be chosen
        WithModel<ModelVodu>([&](ModelVodu& m) {
            EXPECT_EQ(m.chipRegister(22), c.r22);
            EXPECT_EQ(m.chipRegister(23), c.r23);
            EXPECT_EQ(m.chipRegister(24), c.r24);
            // Only the two cases that move or shrink the window from the full frame leave 4 in
            // register 0. The full-height window leaves the cleared 0.
            EXPECT_EQ(m.chipRegister(0), c.shrinks ? 4 : 0);
        });
    }
}

// Sensor frame length, FPGA frame length and shutter are set together. Exposure 5000 stretches
// both frame lengths to 5001 and drops the shutter to 0. Going back to 1080 restores exactly the
// 1082 / 1082 / 1 state that Initialize left.
TEST_F(VoduTest, ExposureKeepsSensorAndFpgaFrameLengthInStep)
{
    Open(0x32C0);
    // Initialize left the full window at exposure 1080: frame 1082, shutter 1.
    WithModel<ModelVodu>([](ModelVodu& m) {
        EXPECT_EQ(m.sensorFrameLength(), 1082u);
        EXPECT_EQ(m.fpgaFrameLength(), 1082u);
        EXPECT_EQ(m.shutter(), 1u);
    });
    ASSERT_EQ(sensor_->SetExposure(5000), 1);
    WithModel<ModelVodu>([](ModelVodu& m) {
        EXPECT_EQ(m.shutter(), 0u);
        EXPECT_EQ(m.sensorFrameLength(), 5001u);
        EXPECT_EQ(m.fpgaFrameLength(), 5001u);
    });
    ASSERT_EQ(sensor_->SetExposure(1080), 1);
    WithModel<ModelVodu>([](ModelVodu& m) {
        EXPECT_EQ(m.shutter(), 1u);
        EXPECT_EQ(m.sensorFrameLength(), 1082u);
        EXPECT_EQ(m.fpgaFrameLength(), 1082u);
    });
    // Info keeps the exposure in lines as it was asked, not the frame length.
    EXPECT_EQ(sensor_->Info().exposure, 1080u);
}

TEST_F(VoduTest, ExposureTimeIsClampedBeforeConversion)
{
    Open(0x32C0);
    // Integer arithmetic: 1344000000 / 37037 truncates to 36288, and the expected exposure below
    // is computed from this.
    const uint64_t lineNs = 1344ull * 1000000 / 37037;
    struct Case {
        int32_t asked, kept;
    };
    // 0 is raised to 1, 30000 is lowered to 20000 and 401 is kept. The expected exposures in lines
    // are 100000 / 36288 = 2, 2000000000 / 36288 = 55114 and 40100000 / 36288 = 1105.
    for (const Case& c : {Case{0, 1}, Case{30000, 20000}, Case{401, 401}}) {
        SCOPED_TRACE(c.asked);
        ASSERT_EQ(sensor_->SetExposureTime(c.asked), 1);
        EXPECT_EQ(sensor_->Info().exposureTime, c.kept);
        EXPECT_EQ(sensor_->Info().exposure, uint32_t(std::max<uint64_t>(1, c.kept * 100000ull / lineNs)));
    }
    // A request of 9.0 is held at 2.0, so the real exposure has its own upper clamp.
    ASSERT_EQ(sensor_->SetRealExposure(9.0), 1);
    EXPECT_DOUBLE_EQ(sensor_->Info().realExposure, 2.0);
}

TEST_F(VoduTest, ShortExposureMode)
{
    Open(0x32C0);
    int32_t on = -1;
    ASSERT_EQ(sensor_->DetectDualRange(&on), 1);
    EXPECT_EQ(on, 0);
    // Turning the mode on writes 100, 32 and 31 into registers 0x5A to 0x5C. DetectDualRange
    // recognises that pattern as on.
    ASSERT_EQ(sensor_->SetDualRange(1), 1);
    WithModel<ModelVodu>([](ModelVodu& m) {
        EXPECT_EQ(m.chipRegister(0x5A), 100);
        EXPECT_EQ(m.chipRegister(0x5B), 32);
        EXPECT_EQ(m.chipRegister(0x5C), 31);
    });
    ASSERT_EQ(sensor_->DetectDualRange(&on), 1);
    EXPECT_EQ(on, 1);
    double seconds = 0;
    ASSERT_EQ(sensor_->GetRealExposure(&seconds), 1);
    // In this mode the reported time is fixed at 120 divided by 37037, then by 1000, whatever
    // exposure was set before.
    EXPECT_NEAR(seconds, 120.0 / 37037 / 1000, 1e-12);
    // While the mode is on, each of the three exposure setters returns 0.
    EXPECT_EQ(sensor_->SetExposure(500), 0);
    EXPECT_EQ(sensor_->SetExposureTime(100), 0);
    EXPECT_EQ(sensor_->SetRealExposure(0.01), 0);

    ASSERT_EQ(sensor_->SetDualRange(0), 1);
    ASSERT_EQ(sensor_->DetectDualRange(&on), 1);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(sensor_->SetExposure(500), 1);
    // A pattern of neither state leaves the caller's value.
    WithModel<ModelVodu>([](ModelVodu& m) { m.setChipRegister(0x5A, 1); });
    // 7 is neither 0 nor 1, so an unchanged 7 shows the value was not written.
    on = 7;
    ASSERT_EQ(sensor_->DetectDualRange(&on), 1);
    EXPECT_EQ(on, 7);
}

// GetModeSwitch decides from registers 0x4E and 0x52. The pair 255/6 answers 0 and 6/255 answers
// 1. Any other pair, such as both 6 or both 0, answers 0xFFFFFFFF.
TEST_F(VoduTest, ModeSwitchAnswers)
{
    Open(0x32C0);
    struct Case {
        uint8_t a, b;
        uint32_t answer;
    };
    for (const Case& c : {Case{255, 6, 0}, Case{6, 255, 1}, Case{6, 6, 0xFFFFFFFF}, Case{0, 0, 0xFFFFFFFF}}) {
        WithModel<ModelVodu>([&](ModelVodu& m) {
            m.setChipRegister(0x4E, c.a);
            m.setChipRegister(0x52, c.b);
        });
        EXPECT_EQ(sensor_->GetModeSwitch(), c.answer) << int(c.a) << "," << int(c.b);
    }
    // Reading back after each set shows that SetModeSwitch writes one of the two patterns Get
    // recognises.
    ASSERT_EQ(sensor_->SetModeSwitch(1), 1);
    EXPECT_EQ(sensor_->GetModeSwitch(), 1u);
    ASSERT_EQ(sensor_->SetModeSwitch(0), 1);
    EXPECT_EQ(sensor_->GetModeSwitch(), 0u);
}

TEST_F(VoduTest, BlackLevelBitPacking)
{
    Open(0x32C0);
    WithModel<ModelVodu>([](ModelVodu& m) {
        m.setChipRegister(0x16F, 0x0A); // bits the black level leaves alone
        m.setChipRegister(0x171, 0xF0);
    });
    // 0x3FFF fills all fourteen bits. They land as the top 3 bits of 0x16F (0x0A | 0xE0 = 0xEA),
    // all 8 bits of 0x170, and the low 3 bits of 0x171 (0xF0 | 0x07 = 0xF7). The preset bits
    // survive.
    ASSERT_EQ(sensor_->SetBlackLevel(0x3FFF), 1);
    WithModel<ModelVodu>([](ModelVodu& m) {
        EXPECT_EQ(m.chipRegister(0x16F), 0xEA);
        EXPECT_EQ(m.chipRegister(0x170), 0xFF);
        EXPECT_EQ(m.chipRegister(0x171), 0xF7);
        EXPECT_EQ(m.chipRegister(2) & 0x40, 0); // latch released
    });
    int32_t black = 0;
    ASSERT_EQ(sensor_->GetBlackLevel(&black), 1);
    EXPECT_EQ(black, 0x3FFF);
    ASSERT_EQ(sensor_->SetBlackLevel(0x1234), 1);
    ASSERT_EQ(sensor_->GetBlackLevel(&black), 1);
    EXPECT_EQ(black, 0x1234);
    // 0x4000 needs a fifteenth bit, so it is refused.
    EXPECT_EQ(sensor_->SetBlackLevel(0x4000), 0);
}

TEST_F(VoduTest, TriggerModeMovesTimingToTheFpga)
{
    Open(0x32C0);
    // Entering trigger mode writes 0x10 to register 0 and sets FPGA 0x58. It copies the current
    // exposure of 1080 into FPGA 0x85/0x86, low byte first, and keeps the FPGA frame length at
    // 1082.
    ASSERT_EQ(sensor_->SetTriggerMode(1), 1);
    WithModel<ModelVodu>([](ModelVodu& m) {
        EXPECT_EQ(m.chipRegister(0), 0x10);
        EXPECT_EQ(m.fpga(0x58), 1);
        EXPECT_EQ(m.fpga(0x85) | m.fpga(0x86) << 8, 1080);
        EXPECT_EQ(m.fpga(0x54) | m.fpga(0x55) << 8, 1375);
        EXPECT_EQ(m.fpgaFrameLength(), 1082u);
    });
    // In trigger mode a new exposure goes to the FPGA pair, and the FPGA frame length becomes
    // exposure plus one (3001).
    ASSERT_EQ(sensor_->SetExposure(3000), 1);
    WithModel<ModelVodu>([](ModelVodu& m) {
        EXPECT_EQ(m.fpga(0x58), 1);
        EXPECT_EQ(m.fpga(0x85) | m.fpga(0x86) << 8, 3000);
        EXPECT_EQ(m.fpgaFrameLength(), 3001u);
    });
    // Leaving trigger mode returns register 0 to 4 and clears FPGA 0x58.
    ASSERT_EQ(sensor_->SetTriggerMode(0), 1);
    WithModel<ModelVodu>([](ModelVodu& m) {
        EXPECT_EQ(m.chipRegister(0), 4);
        EXPECT_EQ(m.fpga(0x58), 0);
    });
}

TEST_F(VoduTest, FlipsGainTemperatureAndReadiness)
{
    Open(0x32C0);
    // Vertical flip sets bit 0x40 of register 1. Horizontal flip sets bit 0 of register 2 and
    // writes 0 to FPGA 0x5A, which is inverted relative to the sensor bit.
    ASSERT_EQ(sensor_->SetVerticalFlip(1), 1);
    ASSERT_EQ(sensor_->SetHorizontalFlip(1), 1);
    // Gain 63 is refused and 40 is accepted. The accepted gain goes unchanged into register 0x11F.
    EXPECT_EQ(sensor_->SetGain(63), 0);
    ASSERT_EQ(sensor_->SetGain(40), 1);
    WithModel<ModelVodu>([](ModelVodu& m) {
        EXPECT_EQ(m.chipRegister(1) & 0x40, 0x40);
        EXPECT_EQ(m.chipRegister(2) & 1, 1);
        EXPECT_EQ(m.fpga(0x5A), 0);
        EXPECT_EQ(m.chipRegister(0x11F), 40);
        m.setTemperatureRaw(1000);
    });
    double celsius = 0;
    ASSERT_EQ(sensor_->GetTemperature(&celsius), 1);
    // Linear conversion of the raw reading: 1000 * 0.3213 - 287.09 = 34.21.
    EXPECT_NEAR(celsius, 1000 * 0.3213 - 287.09, 1e-9);
    ASSERT_EQ(sensor_->SetHorizontalFlip(0), 1);
    WithModel<ModelVodu>([](ModelVodu& m) {
        // Clearing the horizontal flip sets FPGA 0x5A back to 1.
        EXPECT_EQ(m.fpga(0x5A), 1);
        m.setFpga(ModelVodu::kFpgaStatus, 0); // never comes up
    });
    // With the FPGA status held at 0, IsCameraReady gives up and returns 0, yet output (bit 2 of
    // FPGA 0xA4) has already been enabled.
    EXPECT_EQ(sensor_->IsCameraReady(), 0);
    WithModel<ModelVodu>([](ModelVodu& m) { EXPECT_EQ(m.fpga(0xA4) & 2, 2); }); // output enabled meanwhile
}
