// The IMX families against the simulated IMX chip: registers as the chip
// decodes them.
#include "sensors/family_fixture.h"
#include "sensors/SensorIMX.h"

using family_test::FamilyTest;
using sim::ModelImx;

namespace {

// Chip registers of the IMX273 group, as the camera documents them.
constexpr uint16_t kVmax = 0x0210;
constexpr uint16_t kHmax = 0x0214;
constexpr uint16_t kShs = 0x028D;
// Gain is split across these two registers: 300 = 0x12C puts 44 (0x2C) in the low one and 1 in the
// high one.
constexpr uint16_t kGainLow = 0x0404;
constexpr uint16_t kGainHigh = 0x0405;
constexpr uint16_t kBlack = 0x0454;
constexpr uint16_t kReadMode = 0x020D;
constexpr uint16_t kFlip = 0x020E;
// The chip's window size, which stays the full sensor in binning modes.
constexpr uint16_t kWidth = 0x0514;
constexpr uint16_t kHeight = 0x0516;

} // namespace

using Imx273Test = FamilyTest;

// x must be a multiple of 8 and the height even. The width must be at least 516 at 8 bits or 260
// at 16. Binning modes 1 and 17 (read modes 0x11 and 0x22) must start at x 0 and give VMAX 586 and
// HMAX 218. Mode 2 is refused.
TEST_F(Imx273Test, WindowsProgramFrameAndLineLengthOrAreRefused)
{
    Open(0x3300);
    struct Case {
        int32_t x, width, y, height, mode;
        int32_t bitDepth;
        bool accepted;
        uint32_t vmax, hmax;
        uint8_t readMode;
    };
    const Case cases[] = {
        {0, 1440, 0, 1080, 0, 8, true, 1130, 286, 0x00},
        {4, 1440, 0, 1080, 0, 8, false, 0, 0, 0},      // x not a multiple of 8
        {0, 512, 0, 100, 0, 8, false, 0, 0, 0},        // narrower than 516 at 8 bits
        {0, 512, 0, 100, 0, 16, true, 142, 238, 0x00}, // 260 is enough at 16 bits
        {8, 800, 2, 600, 0, 8, true, 642, 238, 0x00},
        {0, 800, 0, 3, 0, 8, false, 0, 0, 0},          // odd height
        {0, 1440, 0, 1080, 1, 8, true, 586, 218, 0x11},
        {0, 1440, 0, 1080, 17, 8, true, 586, 218, 0x22},
        {8, 1440, 0, 1080, 1, 8, false, 0, 0, 0},      // binning starts at 0
        {0, 1440, 0, 1080, 2, 8, false, 0, 0, 0},      // no such mode
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.width << "," << c.y << "," << c.height << " mode " << c.mode);
        // Each case first restores the full 8-bit window, so a refused window must leave width
        // 1440.
        ASSERT_EQ(sensor_->SetWindow(0, 1440, 0, 1080, 0), 1);
        ASSERT_EQ(sensor_->SetBitDepth(c.bitDepth == 16 ? 1 : 0), 1);
        EXPECT_EQ(sensor_->SetWindow(c.x, c.width, c.y, c.height, c.mode), c.accepted ? 1 : 0);
        if (!c.accepted) {
            EXPECT_EQ(sensor_->Info().width, 1440); // unchanged
            continue;
        }
        WithModel<ModelImx>([&](ModelImx& m) {
            EXPECT_EQ(m.chipValue(kVmax, 3), c.vmax);
            EXPECT_EQ(m.chipValue(kHmax, 2), c.hmax);
            EXPECT_EQ(m.chipRegister(kReadMode), c.readMode);
        });
    }
    // This leaves the camera at 8 bits.
    ASSERT_EQ(sensor_->SetBitDepth(0), 1);
}

TEST_F(Imx273Test, BinningReportsHalfTheSensor)
{
    Open(0x3300);
    ASSERT_EQ(sensor_->SetWindow(0, 1440, 0, 1080, 1), 1);
    int32_t x, w, y, h, mode;
    ASSERT_EQ(sensor_->GetWindow(&x, &w, &y, &h, &mode), 1);
    // Mode 1 over the full 1440 x 1080 sensor reports half of it.
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, 540);
    EXPECT_EQ(mode, 1);
}

TEST_F(Imx273Test, BinningWindowSurvivesBitDepthChanges)
{
    // The chip reads the whole sensor in a binning mode and the driver reports
    // half of it; a change of the transfer width re-applies the window and
    // must land on the same window however often it happens.
    struct Case {
        // The product, its full sensor size, the binning mode and the read mode the chip must
        // hold.
        uint16_t product;
        int32_t fullWidth, fullHeight, mode;
        uint8_t readMode;
    };
    const Case cases[] = {
        {0x3300, 1440, 1080, 1, 0x11}, {0x3300, 1440, 1080, 17, 0x22},
        {0x32F0, 2848, 2848, 1, 0x11}, {0x32E0, 2848, 2848, 17, 0x22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << family_test::HexId(c.product) << " mode " << c.mode);
        Open(c.product);
        ASSERT_EQ(sensor_->SetWindow(0, c.fullWidth, 0, c.fullHeight, c.mode), 1);
        for (int32_t wide : {1, 0, 1, 0}) {
            SCOPED_TRACE(wide);
            ASSERT_EQ(sensor_->SetBitDepth(wide), 1);
            int32_t x, w, y, h, mode;
            ASSERT_EQ(sensor_->GetWindow(&x, &w, &y, &h, &mode), 1);
            EXPECT_EQ(w, c.fullWidth / 2);
            EXPECT_EQ(h, c.fullHeight / 2);
            EXPECT_EQ(mode, c.mode);
            WithModel<ModelImx>([&](ModelImx& m) {
                EXPECT_EQ(m.chipRegister(kReadMode), c.readMode);
                // The chip's window stays the full sensor while GetWindow reports half of it.
                EXPECT_EQ(m.chipValue(kWidth, 2), static_cast<uint32_t>(c.fullWidth));
                EXPECT_EQ(m.chipValue(kHeight, 2), static_cast<uint32_t>(c.fullHeight));
            });
        }
    }
}

// SHS = VMAX - lines, with SHS at least 14. 2000 lines give VMAX 2014 and SHS 14. 100 lines give
// the window's 1130 and SHS 1030. 1116 fits exactly (1130 - 1116 = 14), and 1117 needs VMAX 1131.
TEST_F(Imx273Test, LongExposureLengthensTheFrame)
{
    Open(0x3300);
    ASSERT_EQ(sensor_->SetWindow(0, 1440, 0, 1080, 0), 1);
    struct Case {
        uint32_t lines;
        uint32_t vmax;
        uint32_t shs;
    };
    const Case cases[] = {
        {2000, 2014, 14},  // longer than the frame: the frame grows
        {100, 1130, 1030}, // fits again: the window's frame length comes back
        {1116, 1130, 14},
        {1117, 1131, 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        ASSERT_EQ(sensor_->SetExposure(c.lines), 1);
        WithModel<ModelImx>([&](ModelImx& m) {
            EXPECT_EQ(m.chipValue(kVmax, 3), c.vmax);
            EXPECT_EQ(m.chipValue(kShs, 3), c.shs);
        });
    }
}

TEST_F(Imx273Test, GainBlackLevelAndFlipRegisters)
{
    Open(0x3300);
    // 300 = 0x12C, so the high gain byte is 1 and the low one is 44.
    ASSERT_EQ(sensor_->SetGain(300), 1);
    ASSERT_EQ(sensor_->SetBlackLevel(0x123), 1);
    // A black level of 4096 is refused, and 0x123 is kept in two bytes.
    EXPECT_EQ(sensor_->SetBlackLevel(4096), 0);
    ASSERT_EQ(sensor_->SetVerticalFlip(1), 1);
    ASSERT_EQ(sensor_->SetHorizontalFlip(1), 1);
    WithModel<ModelImx>([&](ModelImx& m) {
        EXPECT_EQ(m.chipRegister(kGainHigh), 1);
        EXPECT_EQ(m.chipRegister(kGainLow), 44);
        EXPECT_EQ(m.chipValue(kBlack, 2), 0x123u);
        EXPECT_EQ(m.chipRegister(kFlip), 0x03);
        EXPECT_EQ(m.fpga(0x48), 11); // flipped: first line 11
    });
    EXPECT_EQ(sensor_->Info().blackLevel, 0x123);
    ASSERT_EQ(sensor_->SetVerticalFlip(0), 1);
    WithModel<ModelImx>([&](ModelImx& m) {
        // The horizontal flip alone leaves 0x02 in the flip register, and both flips give 0x03.
        EXPECT_EQ(m.chipRegister(kFlip), 0x02);
        EXPECT_EQ(m.fpga(0x48), 19); // full window, upright
    });
    // Gain is clamped to 480.
    ASSERT_EQ(sensor_->SetGain(999), 1);
    EXPECT_EQ(sensor_->Info().gain, 480);
}

TEST_F(Imx273Test, ExposureTimeUsesTheWindowsLineTime)
{
    Open(0x3300);
    ASSERT_EQ(sensor_->SetWindow(0, 1440, 0, 1080, 0), 1);
    // Line time 208 x 1000 / 54545 = 3.8134 µs; (1000 - 14.26) / 3.8134 = 258.5.
    ASSERT_EQ(sensor_->SetExposureTime(10), 1);
    // 258.5 lines are truncated to 258.
    EXPECT_EQ(sensor_->Info().exposure, 258u);
    // 0.001 s is the same 10 units of 0.1 ms, so the line count and exposureTime stay the same.
    ASSERT_EQ(sensor_->SetRealExposure(0.001), 1);
    EXPECT_EQ(sensor_->Info().exposure, 258u);
    EXPECT_EQ(sensor_->Info().exposureTime, 10);
}

using ImxGroupTest = FamilyTest;

TEST_F(ImxGroupTest, VideoLinkIsResynchronisedAtStartUp)
{
    // These four products pulse the video link once when opened, and 0x3300 does not.
    for (uint16_t product : {0x31B0, 0x31B4, 0x31C0, 0x31C4}) {
        SCOPED_TRACE(family_test::HexId(product));
        Open(product);
        WithModel<ModelImx>([&](ModelImx& m) { EXPECT_EQ(m.linkPulses(), 1); });
    }
    Open(0x3300);
    WithModel<ModelImx>([&](ModelImx& m) { EXPECT_EQ(m.linkPulses(), 0); });
}

TEST_F(ImxGroupTest, Imx252GroupHandsTheExposureToTheFpga)
{
    struct Case {
        uint16_t product;
        uint32_t constant;
    };
    // The exposure 0x12345 goes to FPGA 0x85, 0x86 and 0x9B, low to high. The frame length is
    // exposure + window height 1000 + the per-product constant, and 0x58 ends at 1.
    for (const Case& c : {Case{0x31C0, 25}, Case{0x31C4, 19}}) {
        SCOPED_TRACE(family_test::HexId(c.product));
        Open(c.product);
        ASSERT_EQ(sensor_->SetWindow(0, 2048, 0, 1000, 0), 1);
        ASSERT_EQ(sensor_->SetExposure(0x12345), 1);
        WithModel<ModelImx>([&](ModelImx& m) {
            EXPECT_EQ(m.fpga(0x85), 0x45);
            EXPECT_EQ(m.fpga(0x86), 0x23);
            EXPECT_EQ(m.fpga(0x9B), 0x01);
            const uint32_t frame = m.fpga(0x50) | m.fpga(0x51) << 8 | m.fpga(0x52) << 16;
            EXPECT_EQ(frame, 0x12345u + 1000u + c.constant);
            EXPECT_EQ(m.fpga(0x58), 1); // running again
        });
    }
}

TEST_F(ImxGroupTest, CapabilityFlagsFollowTheModelTable)
{
    struct Case {
        uint16_t product;
        int32_t wide;
        int32_t color;
    };
    // Wide-mode and colour flags per product. Every product listed supports 8-bit modes.
    const Case cases[] = {
        {0x30F0, 0, 1}, {0x3100, 0, 1}, {0x3300, 0, 1}, {0x32F0, 1, 0},
        {0x32E0, 1, 1}, {0x3260, 1, 0}, {0x31B0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(family_test::HexId(c.product));
        Open(c.product, false);
        EXPECT_EQ(sensor_->SupportsWideModes(0), c.wide);
        EXPECT_EQ(sensor_->IsColorSensor(0), c.color);
        EXPECT_EQ(sensor_->Supports8BitModes(), 1);
    }
}

TEST_F(ImxGroupTest, Imx99xTakesOnlyItsOwnVariantCodes)
{
    struct Case {
        uint16_t product;
        int32_t variant;
        int32_t orientation;
    };
    const Case cases[] = {{0x3260, 109, 4}, {0x3270, 110, 1}, {0x3280, 111, 4}, {0x3290, 112, 1},
                          {0x3370, 129, 4}, {0x3380, 130, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(family_test::HexId(c.product));
        Open(c.product, false);
        EXPECT_EQ(sensor_->VariantCode(), c.variant);
        EXPECT_EQ(sensor_->Info().orientation, c.orientation);
        // The return value of this call is not checked. Only the unchanged variant and orientation
        // are.
        sensor_->SetVariantCode(59); // another model's code changes nothing
        EXPECT_EQ(sensor_->VariantCode(), c.variant);
    }
}
