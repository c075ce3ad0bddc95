// The MT9 family and CSensorModelE against the simulated chip with 16-bit
// registers.
#include "sensors/family_fixture.h"
#include "sensors/SensorMT9.h"
#include "sensors/SensorModelE.h"

using family_test::FamilyTest;
using sim::ModelMt9;

using Mt9Test = FamilyTest;

TEST_F(Mt9Test, ColourGainsReachTheirRegisters)
{
    // The order must match the setter and getter arrays below, since color indexes both.
    enum Color { Red, Green1, Green2, Blue };
    struct Case {
        uint16_t product;
        Color color;
        int32_t value;
        uint16_t reg;
        uint16_t word;
        int32_t stored;
    };
    // On 0x3020 and 0x3040 the word is 0x1100 plus the gain's low seven bits (200 → 0x1148), while
    // the getter still returns the requested value. 0x3030 writes the gain as given to its
    // one-byte addresses 0x2B to 0x2E.
    const Case cases[] = {
        {0x3020, Red, 200, 0x305A, 0x1148, 200}, // 200 AND 0x7F = 0x48
        {0x3020, Green1, 64, 0x3056, 0x1140, 64},
        {0x3040, Green2, 5, 0x305C, 0x1105, 5},
        {0x3040, Blue, 127, 0x3058, 0x117F, 127},
        {0x3030, Red, 40, 0x2D, 40, 40},
        {0x3030, Green1, 20, 0x2B, 20, 20},
        {0x3030, Green2, 21, 0x2E, 21, 21},
        {0x3030, Blue, 63, 0x2C, 63, 63},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << family_test::HexId(c.product) << " colour " << c.color);
        Open(c.product);
        // Pointers to base-class members, so each call dispatches to the opened driver's override.
        int32_t (CSensorBase::*setters[])(int32_t) = {&CSensorBase::SetRedGain, &CSensorBase::SetGreen1Gain,
                                                      &CSensorBase::SetGreen2Gain, &CSensorBase::SetBlueGain};
        int32_t (CSensorBase::*getters[])(int32_t*) = {&CSensorBase::GetRedGain, &CSensorBase::GetGreen1Gain,
                                                       &CSensorBase::GetGreen2Gain, &CSensorBase::GetBlueGain};
        ASSERT_EQ((sensor_.get()->*setters[c.color])(c.value), 1);
        int32_t stored = -1;
        ASSERT_EQ((sensor_.get()->*getters[c.color])(&stored), 1);
        EXPECT_EQ(stored, c.stored);
        WithModel<ModelMt9>([&](ModelMt9& m) { EXPECT_EQ(m.chipRegister(c.reg), c.word); });
    }
}

TEST_F(Mt9Test, P001FlipMovesTheRowStartAndTriggerSetsItsBits)
{
    Open(0x3030);
    ASSERT_EQ(sensor_->SetWindow(0, 2592, 10, 1900, 0), 1);
    ASSERT_EQ(sensor_->SetVerticalFlip(1), 1);
    WithModel<ModelMt9>([&](ModelMt9& m) {
        // Vertical flip sets bit 15 of chip register 0x20 and moves the row start in 0x01 from 10
        // to 14. Turning it off restores 10.
        EXPECT_EQ(m.chipRegister(0x20) & 0x8000, 0x8000);
        EXPECT_EQ(m.chipRegister(0x01), 14);
    });
    ASSERT_EQ(sensor_->SetVerticalFlip(0), 1);
    WithModel<ModelMt9>([&](ModelMt9& m) {
        EXPECT_EQ(m.chipRegister(0x20) & 0x8000, 0);
        EXPECT_EQ(m.chipRegister(0x01), 10);
    });
    ASSERT_EQ(sensor_->SetTriggerMode(1), 1);
    // Trigger mode sets all three bits of 0x310 in register 0x1E, and turning it off clears them.
    WithModel<ModelMt9>([&](ModelMt9& m) { EXPECT_EQ(m.chipRegister(0x1E) & 0x310, 0x310); });
    ASSERT_EQ(sensor_->SetTriggerMode(0), 1);
    WithModel<ModelMt9>([&](ModelMt9& m) { EXPECT_EQ(m.chipRegister(0x1E) & 0x310, 0); });
}

TEST_F(Mt9Test, J001PixelClockModes)
{
    Open(0x3040);
    struct Case {
        int32_t mode;
        uint16_t divider;
        int32_t clock;
    };
    // Each mode writes a divider to chip register 0x302 and changes the pixel clock the driver
    // reports. Mode 3 is refused.
    for (const Case& c : {Case{0, 2, 32000}, Case{1, 4, 16000}, Case{2, 1, 80000}}) {
        ASSERT_EQ(sensor_->SetPixelClockMode(c.mode), 1);
        WithModel<ModelMt9>([&](ModelMt9& m) { EXPECT_EQ(m.chipRegister(0x302), c.divider); });
        int32_t mode = -1;
        ASSERT_EQ(sensor_->GetPixelClockMode(&mode), 1);
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(sensor_->Info().pixelClockKHz, c.clock);
    }
    EXPECT_EQ(sensor_->SetPixelClockMode(3), 0);
}

TEST_F(Mt9Test, WindowExposureAndGainOfTheWideChips)
{
    Open(0x3042);
    ASSERT_EQ(sensor_->SetWindow(16, 640, 8, 480, 0), 1);
    ASSERT_EQ(sensor_->SetExposure(0x9000), 1); // clamped to 0x7FFF
    ASSERT_EQ(sensor_->SetGain(70), 1);
    WithModel<ModelMt9>([&](ModelMt9& m) {
        // Start registers hold y 8 and x 16. End registers hold the last row and column: 8 + 480 -
        // 1 = 487 and 16 + 640 - 1 = 655.
        EXPECT_EQ(m.chipRegister(0x3002), 8);
        EXPECT_EQ(m.chipRegister(0x3004), 16);
        EXPECT_EQ(m.chipRegister(0x3006), 487);
        EXPECT_EQ(m.chipRegister(0x3008), 655);
        EXPECT_EQ(m.chipRegister(0x3012), 0x7FFF);
        EXPECT_EQ(m.chipRegister(0x305E), 70);
        // The camera without FPGA frames the chip's window.
        const sim::FrameFormat f = m.frameFormat();
        EXPECT_EQ(f.width, 640u);
        EXPECT_EQ(f.height, 480u);
    });
}

TEST_F(Mt9Test, F002RestartSetsTheRestartBitAndPulsesTheAuxiliaryDevice)
{
    Open(0x3020);
    Driver<CSensorMT9F002>(); // the probe found the newer chip
    // clock_.slept totals the fake clock's sleeps, so the difference is the waiting done by the
    // restart.
    const uint64_t before = clock_.slept;
    sensor_->RestartSensor();
    WithModel<ModelMt9>([&](ModelMt9& m) {
        // Restart leaves bit 1 of 0x301A set and auxiliary register 0x28 at 3.
        EXPECT_EQ(m.chipRegister(0x301A) & 2, 2);
        EXPECT_EQ(m.aux(0x28), 3);
    });
    EXPECT_GE(clock_.slept - before, 600u);
}

TEST_F(Mt9Test, ModelEGainIndexAndExposure)
{
    Open(0x3140);
    struct Case {
        int32_t index;
        uint16_t word;
    };
    // Index 11 and above give the same word (40 gives 0x3D3D, like 11), and both registers always
    // get the same word.
    for (const Case& c : {Case{0, 0x0202}, Case{6, 0x3838}, Case{11, 0x3D3D}, Case{40, 0x3D3D}}) {
        ASSERT_EQ(sensor_->SetGain(c.index), 1);
        WithModel<ModelMt9>([&](ModelMt9& m) {
            EXPECT_EQ(m.chipRegister(0x23), c.word);
            EXPECT_EQ(m.chipRegister(0x24), c.word);
        });
    }
    ASSERT_EQ(sensor_->SetExposure(5000), 1); // clamped to 1372
    WithModel<ModelMt9>([&](ModelMt9& m) { EXPECT_EQ(m.chipRegister(0x0F), 1372); });
}
