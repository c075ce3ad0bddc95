// The IMX99x cameras against their simulated chip and FPGA.
#include <cmath>

#include "sensors/SensorIMX99x.h"
#include "sensors/family_fixture.h"
#include "sim/ModelImx99x.h"

using family_test::FamilyTest;
using sim::ModelImx99x;
using Write = ModelImx99x::ChipWrite;

namespace {

// Chip registers as the camera documents them.
constexpr uint16_t kVmax = 0x02D4;
// Multi-byte chip values take consecutive addresses starting here, low byte first: VMAX 2015
// (0x07DF) is 0xDF at 0x02D4, 0x07 at 0x02D5 and 0x00 at 0x02D6.
constexpr uint16_t kHmax = 0x02D8;
constexpr uint16_t kShs = 0x0440;
constexpr uint16_t kReadMode = 0x023C;
constexpr uint16_t kWindowMode = 0x0304;
constexpr uint16_t kWindowY = 0x0322;
constexpr uint16_t kWindowHeight = 0x0326;
constexpr uint16_t kGain = 0x0714;
// With both flips on this register reads 3, and with both off it reads 0.
constexpr uint16_t kFlip = 0x0404;

} // namespace

using Imx99xTest = FamilyTest;

// Each product has a fixed variant code and orientation. Only the cooled variants accept SetCooler
// and GetCooler, and only on them does the model's cooler follow.
TEST_F(Imx99xTest, VariantsSetOrientationAndCooler)
{
    struct Case {
        uint16_t product;
        int32_t code;
        int32_t orientation;
        bool cooler;
    };
    const Case cases[] = {
        {0x3260, 109, 4, false}, {0x3270, 110, 1, true}, {0x3280, 111, 4, false},
        {0x3290, 112, 1, true},  {0x3370, 129, 4, false}, {0x3380, 130, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(family_test::HexId(c.product));
        Open(c.product);
        EXPECT_EQ(sensor_->VariantCode(), c.code);
        EXPECT_EQ(sensor_->Info().orientation, c.orientation);
        EXPECT_EQ(sensor_->IsCoolerSupported(), c.cooler ? 1 : 0);
        // On an uncooled variant SetCooler(1) returns 0 and the model's cooler stays off.
        EXPECT_EQ(sensor_->SetCooler(1), c.cooler ? 1 : 0);
        int32_t on = -1;
        EXPECT_EQ(sensor_->GetCooler(&on), c.cooler ? 1 : 0);
        WithModel<ModelImx99x>([&](ModelImx99x& m) { EXPECT_EQ(m.coolerOn(), c.cooler); });
        if (c.cooler) {
            EXPECT_EQ(on, 1);
            ASSERT_EQ(sensor_->SetCooler(0), 1);
            // With the cooler off, a null output is refused.
            EXPECT_EQ(sensor_->GetCooler(nullptr), 0);
        }
    }
}

// 109 and 110 count as one chip, so 110 switches 0x3260 to code 110 and orientation 1. 111 is
// acknowledged with 1 but changes nothing.
TEST_F(Imx99xTest, VariantCodeOfAnotherChipIsIgnored)
{
    Open(0x3260);
    EXPECT_EQ(sensor_->SetVariantCode(111), 1);
    EXPECT_EQ(sensor_->VariantCode(), 109);
    EXPECT_EQ(sensor_->Info().orientation, 4);
    EXPECT_EQ(sensor_->SetVariantCode(110), 1);
    EXPECT_EQ(sensor_->VariantCode(), 110);
    EXPECT_EQ(sensor_->Info().orientation, 1);
}

TEST_F(Imx99xTest, WindowsRoundAndProgramTheFrame)
{
    Open(0x3260);
    struct Case {
        // The requested window and mode, then whether it is accepted, the reported size (width2,
        // height2) and the chip's VMAX, window start, read mode and window mode.
        int32_t x, width, y, height, mode;
        bool accepted;
        int32_t width2, height2;
        uint32_t vmax, chipY;
        uint8_t readMode, windowMode;
    };
    // A 642 x 515 window at y 16 is cut to 640 x 512 and placed 4 rows lower, at chip row 20, with
    // window mode 2. Mode 1 over the full sensor reports 640 x 512 with read mode 0x11 and VMAX
    // 557.
    const Case cases[] = {
        {0, 1280, 0, 1024, 0, true, 1280, 1024, 1078, 0, 0, 0},
        {3, 1280, 0, 1024, 0, false, 0, 0, 0, 0, 0, 0},   // x rounds up to 8
        {0, 1280, 1, 1024, 0, false, 0, 0, 0, 0, 0, 0},   // y rounds up to 8
        {0, 642, 16, 515, 0, true, 640, 512, 556, 20, 0, 2}, // reduced: 4 rows lower
        {0, 1280, 0, 1024, 1, true, 640, 512, 557, 0, 0x11, 0},
        {0, 2, 0, 1024, 0, false, 0, 0, 0, 0, 0, 0},      // nothing left
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.width << "," << c.y << "," << c.height << " mode " << c.mode);
        // Every case starts from the full 1280 x 1024 window, so the chip write count taken next
        // is a fresh baseline.
        ASSERT_EQ(sensor_->SetWindow(0, 1280, 0, 1024, 0), 1);
        uint32_t before = 0;
        WithModel<ModelImx99x>([&](ModelImx99x& m) { before = m.chipWrites(); });
        EXPECT_EQ(sensor_->SetWindow(c.x, c.width, c.y, c.height, c.mode), c.accepted ? 1 : 0);
        WithModel<ModelImx99x>([&](ModelImx99x& m) {
            if (!c.accepted) {
                // A refused window writes nothing to the chip.
                EXPECT_EQ(m.chipWrites(), before);
                return;
            }
            EXPECT_EQ(m.chipValue(kVmax, 3), c.vmax);
            // HMAX is 972 in every accepted case here.
            EXPECT_EQ(m.chipValue(kHmax, 2), 972u);
            EXPECT_EQ(m.chipValue(kWindowY, 2), c.chipY);
            EXPECT_EQ(m.chipValue(kWindowHeight, 2), uint32_t(c.height2));
            EXPECT_EQ(m.chipRegister(kReadMode), c.readMode);
            EXPECT_EQ(m.chipRegister(kWindowMode), c.windowMode);
        });
        if (c.accepted) {
            EXPECT_EQ(sensor_->Info().width, c.width2);
            EXPECT_EQ(sensor_->Info().height, c.height2);
            // The reported frame length equals the VMAX written.
            EXPECT_EQ(uint32_t(sensor_->Info().frameLength), c.vmax);
        }
    }
}

// A bit-depth change re-applies the current window. y 16 and height 512 survive each switch, and a
// binned full window still reports 640 columns.
TEST_F(Imx99xTest, BitDepthKeepsTheWindowWhereItWas)
{
    Open(0x3260);
    ASSERT_EQ(sensor_->SetWindow(8, 640, 16, 512, 0), 1);
    for (int wide : {1, 0, 1}) {
        ASSERT_EQ(sensor_->SetBitDepth(wide), 1);
        EXPECT_EQ(sensor_->Info().y, 16);
        EXPECT_EQ(sensor_->Info().height, 512);
    }
    ASSERT_EQ(sensor_->SetWindow(0, 1280, 0, 1024, 1), 1);
    ASSERT_EQ(sensor_->SetBitDepth(0), 1);
    EXPECT_EQ(sensor_->Info().width, 640);
}

// SHS is VMAX minus the exposure. 2000 lines need VMAX 2015 (0x07DF) with SHS 15. Back at 100
// lines, VMAX returns to the window's 1078 (0x0436) and SHS is 978 (0x03D2). VMAX is written high
// byte first, SHS low byte first.
TEST_F(Imx99xTest, ExposureWritesFrameAndShutterInOrder)
{
    Open(0x3260);
    ASSERT_EQ(sensor_->SetWindow(0, 1280, 0, 1024, 0), 1);
    // Clearing the log leaves only the exposure's writes to compare.
    WithModel<ModelImx99x>([](ModelImx99x& m) { m.clearChipLog(); });
    // Longer than the frame: the frame grows to 2015, high byte before middle.
    ASSERT_EQ(sensor_->SetExposure(2000), 1);
    WithModel<ModelImx99x>([](ModelImx99x& m) {
        const std::vector<Write> expected = {{0x02D6, 0x00}, {0x02D5, 0x07}, {0x02D4, 0xDF},
                                             {0x0440, 0x0F}, {0x0441, 0x00}, {0x0442, 0x00}};
        EXPECT_EQ(m.chipLog(), expected);
        EXPECT_EQ(m.chipValue(kVmax, 3), 2015u);
        m.clearChipLog();
    });
    // The frame period is the 2015 lines times a line time of 0.012961774681455677 ms.
    EXPECT_NEAR(Driver<CSensorIMX99x>().FramePeriodMs(), 2015 * 0.012961774681455677, 1e-9);
    // Fits again: the window's frame length comes back, high to low.
    ASSERT_EQ(sensor_->SetExposure(100), 1);
    WithModel<ModelImx99x>([](ModelImx99x& m) {
        const std::vector<Write> expected = {{0x02D6, 0x00}, {0x02D5, 0x04}, {0x02D4, 0x36},
                                             {0x0440, 0xD2}, {0x0441, 0x03}, {0x0442, 0x00}};
        EXPECT_EQ(m.chipLog(), expected);
        EXPECT_EQ(m.chipValue(kShs, 3), 978u);
    });
    uint32_t lines = 0;
    ASSERT_EQ(sensor_->GetExposure(&lines), 1);
    // GetExposure answers with the lines asked for, not with SHS.
    EXPECT_EQ(lines, 100u);
}

TEST_F(Imx99xTest, ExposureStopsAtTheFirstFailedWrite)
{
    Open(0x3260);
    ASSERT_EQ(sensor_->SetExposure(100), 1);
    // The bus busy bit never clears: the checked writes give up.
    WithModel<ModelImx99x>([](ModelImx99x& m) { m.setFpga(0x02, 0x80); });
    EXPECT_EQ(sensor_->SetExposure(500), 0);
    uint32_t lines = 0;
    ASSERT_EQ(sensor_->GetExposure(&lines), 1);
    EXPECT_EQ(lines, 100u);
}

TEST_F(Imx99xTest, TimeConvertsWithTheLineTimeOfTheWindow)
{
    Open(0x3260);
    ASSERT_EQ(sensor_->SetExposureTime(100), 1); // 10 ms
    // Lines = (time in ns - 7372) / line time in ns, truncated. 10 ms gives (10e6 - 7372) /
    // 12959.94 = 771.04, so 771 lines. After the 512-line window the line time is 12961.77 ns.
    EXPECT_EQ(sensor_->Info().exposure, uint32_t((10e6 - 7372) / 12959.94133284444));
    ASSERT_EQ(sensor_->SetWindow(0, 1280, 0, 512, 0), 1);
    ASSERT_EQ(sensor_->SetExposureTime(100), 1);
    EXPECT_EQ(sensor_->Info().exposure, uint32_t((10e6 - 7372) / 12961.774681455678));
    // Exposure times count 0.1 ms units, so 0 clamps to 1. SetRealExposure takes seconds and
    // clamps 5 to 2, which also sets the line count and exposureTime 20000.
    ASSERT_EQ(sensor_->SetExposureTime(0), 1); // clamped to 0.1 ms
    EXPECT_EQ(sensor_->Info().exposureTime, 1);
    ASSERT_EQ(sensor_->SetRealExposure(5.0), 1); // clamped to 2 s
    EXPECT_DOUBLE_EQ(sensor_->Info().realExposure, 2.0);
    EXPECT_EQ(sensor_->Info().exposure, uint32_t((2e9 - 7372) / 12961.774681455678));
    EXPECT_EQ(sensor_->Info().exposureTime, 20000);
}

TEST_F(Imx99xTest, GainAndFlips)
{
    Open(0x3260);
    ASSERT_EQ(sensor_->SetGain(300), 1);
    // 420 = 0x1A4, so 0xA4 goes to the gain register and 1 to the next one.
    ASSERT_EQ(sensor_->SetGain(999), 1); // clamped to 420
    ASSERT_EQ(sensor_->SetVerticalFlip(1), 1);
    ASSERT_EQ(sensor_->SetHorizontalFlip(1), 1);
    WithModel<ModelImx99x>([](ModelImx99x& m) {
        EXPECT_EQ(m.chipRegister(kGain), 420 & 0xFF);
        EXPECT_EQ(m.chipRegister(kGain + 1), 1);
        EXPECT_EQ(m.chipRegister(kFlip), 3);
        // FPGA 0x4C is 0x68 with both flips on a full window, and 0x04 once both flips are off on
        // a binned window.
        EXPECT_EQ(m.fpga(0x4C), 0x68);
        EXPECT_EQ(m.fpga(0x4D), 0);
    });
    ASSERT_EQ(sensor_->SetVerticalFlip(0), 1);
    ASSERT_EQ(sensor_->SetWindow(0, 1280, 0, 1024, 1), 1);
    ASSERT_EQ(sensor_->SetHorizontalFlip(0), 1);
    WithModel<ModelImx99x>([](ModelImx99x& m) {
        EXPECT_EQ(m.chipRegister(kFlip), 0);
        EXPECT_EQ(m.fpga(0x4C), 0x04);
    });
}

TEST_F(Imx99xTest, TemperatureBytesOfBothSigns)
{
    struct Case {
        uint16_t bits;
        double celsius;
    };
    // The temperature is 12 bits of two's complement in eighths of a degree: 0x190 = 400/8 = 50,
    // 0xFF8 = -8/8 = -1, 0x800 = -2048/8 = -256 and 0x7FF = 2047/8 = 255.875.
    const Case cases[] = {{0x190, 50.0}, {0xFF8, -1.0}, {0x007, 0.875}, {0x800, -256.0}, {0x7FF, 255.875}};
    Open(0x3270);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        EXPECT_DOUBLE_EQ(CSensorIMX99x::TemperatureFromBytes(uint8_t(c.bits >> 8), uint8_t(c.bits)), c.celsius);
        WithModel<ModelImx99x>([&](ModelImx99x& m) { m.setTemperatureBits(c.bits); });
        double celsius = 0;
        ASSERT_EQ(sensor_->GetTemperature(&celsius), 1);
        EXPECT_DOUBLE_EQ(celsius, c.celsius);
    }
    WithModel<ModelImx99x>([](ModelImx99x& m) {
        // Each of the five reads latched the temperature once, and the latch bit is clear
        // afterwards.
        EXPECT_EQ(m.latches(), 5);
        EXPECT_EQ(m.chipRegister(ModelImx99x::kTemperatureLatch) & 1, 0); // released
    });
    // A null output is refused.
    EXPECT_EQ(sensor_->GetTemperature(nullptr), 0);
    EXPECT_EQ(sensor_->IsTemperatureSupported(), 1);
}

TEST_F(Imx99xTest, ChipResetFollowsTheFpgaVersionAndOptionWord)
{
    struct Case {
        uint16_t version;
        uint64_t option;
        uint8_t first;
    };
    // first is FPGA 0x59 after the reset. At version 0x0110 only a nonzero option word (1 or 7)
    // leaves 0x04, while version 0x0111 leaves 0x04 even with option 0.
    const Case cases[] = {{0x0110, 0, 0x00}, {0x0110, 1, 0x04}, {0x0110, 7, 0x04}, {0x0111, 0, 0x04}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.version << " option " << c.option);
        Open(0x3260, false);
        WithModel<ModelImx99x>([&](ModelImx99x& m) { m.setFpgaVersion(c.version); });
        EXPECT_EQ(sensor_->IsChipResetSupported(), 1);
        ASSERT_EQ(sensor_->SetOptionWord(c.option), 1);
        ASSERT_EQ(sensor_->ResetSensorChip(), 1);
        WithModel<ModelImx99x>([&](ModelImx99x& m) { EXPECT_EQ(m.fpga(0x59), c.first); });
    }
    Open(0x3260, false);
    // At FPGA version 4 the chip reset is reported as unsupported.
    WithModel<ModelImx99x>([](ModelImx99x& m) { m.setFpgaVersion(4); });
    EXPECT_EQ(sensor_->IsChipResetSupported(), 0);
    Open(0x3370, false);
    EXPECT_EQ(sensor_->ResetSensorChip(), 0); // IMX992 has no chip reset
}

TEST_F(Imx99xTest, WideModesOfIMX991FollowBit14OfTheFpgaVersion)
{
    // Bit 14 of the FPGA version turns the IMX991's wide modes off: 0x0120 supports them and
    // 0x4120 does not.
    for (uint16_t version : {0x0120, 0x4120}) {
        Open(0x3280, false);
        WithModel<ModelImx99x>([&](ModelImx99x& m) { m.setFpgaVersion(version); });
        EXPECT_EQ(sensor_->SupportsWideModes(0), (version & 0x4000) != 0 ? 0 : 1);
    }
}

// In trigger mode FPGA 0x58 is 2, and the exposure goes to 0x85, 0x86 and 0x9B, low to high. The
// frame length goes to 0x50 to 0x52 as exposure + height + margin. Chip register 0x0430 gains bit
// 0x02 (0x11 to 0x13, 0x29 to 0x2B), and chip register 0x0600 becomes 1.
TEST_F(Imx99xTest, ExternalTriggerHandsTheTimingToTheFpga)
{
    struct Case {
        uint16_t product;
        uint32_t margin;
        uint8_t timingOn, timingOff;
    };
    for (const Case& c : {Case{0x3260, 9, 0x13, 0x11}, Case{0x3280, 9, 0x13, 0x11}, Case{0x3370, 41, 0x2B, 0x29}}) {
        SCOPED_TRACE(family_test::HexId(c.product));
        Open(c.product);
        // FPGA version 0x0200 is set before the trigger mode is switched.
        WithModel<ModelImx99x>([](ModelImx99x& m) { m.setFpgaVersion(0x0200); });
        ASSERT_EQ(sensor_->SetExposure(1000), 1);
        ASSERT_EQ(sensor_->SetTriggerMode(1), 1);
        uint32_t on = 0;
        ASSERT_EQ(sensor_->GetTriggerMode(&on), 1);
        EXPECT_EQ(on, 1u);
        const uint32_t height = uint32_t(sensor_->Info().height);
        WithModel<ModelImx99x>([&](ModelImx99x& m) {
            EXPECT_EQ(m.fpga(0x58), 2);
            EXPECT_EQ(m.fpga(0x85) | m.fpga(0x86) << 8 | m.fpga(0x9B) << 16, 1000);
            EXPECT_EQ(m.fpga(0x54), 0xC3);
            EXPECT_EQ(m.fpga(0x55), 0x02);
            EXPECT_EQ(uint32_t(m.fpga(0x50) | m.fpga(0x51) << 8 | m.fpga(0x52) << 16), 1000 + height + c.margin);
            EXPECT_EQ(m.chipRegister(0x0430), c.timingOn);
            EXPECT_EQ(m.chipRegister(0x0600), 1);
            EXPECT_EQ(m.chipRegister(0x0200), 0);
            EXPECT_EQ(m.fpga(0x59), 0);
        });
        // In trigger mode every exposure change follows into the FPGA.
        ASSERT_EQ(sensor_->SetExposure(3000), 1);
        WithModel<ModelImx99x>([&](ModelImx99x& m) {
            EXPECT_EQ(m.fpga(0x85) | m.fpga(0x86) << 8 | m.fpga(0x9B) << 16, 3000);
            EXPECT_EQ(uint32_t(m.fpga(0x50) | m.fpga(0x51) << 8 | m.fpga(0x52) << 16), 3000 + height + c.margin);
        });
        // Leaving trigger mode sets 0x58 to 0 and returns 0x0430 and 0x0600 to their untriggered
        // values.
        ASSERT_EQ(sensor_->SetTriggerMode(0), 1);
        WithModel<ModelImx99x>([&](ModelImx99x& m) {
            EXPECT_EQ(m.fpga(0x58), 0);
            EXPECT_EQ(m.chipRegister(0x0430), c.timingOff);
            EXPECT_EQ(m.chipRegister(0x0600), 0);
        });
    }
}
