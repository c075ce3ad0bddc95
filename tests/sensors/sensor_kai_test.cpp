// The KAI CCD cameras against their simulated timing generator and FPGA.
#include "sensors/SensorKAI.h"
#include "sensors/family_fixture.h"

using family_test::FamilyTest;
using sim::ModelCcd;

namespace {

// FPGA register whose bit 0 follows the horizontal flip and bit 1 the vertical flip. Whether a set
// flip turns its bit on or off depends on the product, as the polarity table below shows.
constexpr uint8_t kFlip = 0x3F;
// Low byte of the exposure line count. The high byte sits in the next register, and FpgaWord joins
// the two.
constexpr uint8_t kExposureLow = 0xE2;

// Joins two adjacent FPGA registers into one little-endian value, with the low byte at low and the
// high byte at low + 1. For example, 0x04 at 0xE2 and 0x01 at 0xE3 read as 0x0104.
uint32_t FpgaWord(const ModelCcd& m, uint8_t low) { return m.fpga(low) | m.fpga(low + 1) << 8; }

} // namespace

using KaiTest = FamilyTest;

TEST_F(KaiTest, StartUpLoadsTheSequencerIntoBothBanks)
{
    // Each of the three KAI products is opened afresh and checked on its own, and SCOPED_TRACE
    // tags any failure with the product.
    for (uint16_t product : {0x3090, 0x30B0, 0x30C0}) {
        SCOPED_TRACE(family_test::HexId(product));
        Open(product);
        const auto& kai = Driver<CSensorKai>();
        std::vector<size_t> strobes;
        // StartupWords rebuilds, for the opened model's class, the timing words the driver writes
        // at start-up. It also fills strobes, of which only the count is checked here.
        const auto words = CSensorKai::StartupWords(kai.Class(), &strobes);
        EXPECT_EQ(strobes.size(), 7u);
        WithModel<ModelCcd>([&](ModelCcd& m) {
            for (const auto& w : words) {
                uint32_t held = 0;
                // Every start-up word must exist in the simulated timing generator. A missing
                // address stops the checks for this product.
                ASSERT_TRUE(m.timingWord(w.address, held)) << std::hex << w.address;
                // The words at 0x0000 and 0x8000 must be present, but their values are not
                // compared.
                if (w.address != 0x0000 && w.address != 0x8000) {
                    EXPECT_EQ(held, w.value) << std::hex << w.address;
                }
            }
            // Start-up must have left each of these FPGA registers at 1.
            for (uint8_t strobe : {0x21, 0x20, 0x22, 0x23, 0x1F, 0x24, 0x25, 0xE0})
                EXPECT_EQ(m.fpga(strobe), 1) << int(strobe);
            // Start-up also programs the model's default exposure into the two-byte line count.
            EXPECT_EQ(FpgaWord(m, kExposureLow), kai.Info().exposureDefault);
        });
        // Both banks of every sequencer word, and the cache knows them all.
        for (const auto& w : words) {
            uint32_t value = 0;
            // ReadRegister answers 1 only for addresses this driver wrote itself (see the
            // never-written test below), so this proves the driver recorded every start-up word.
            ASSERT_EQ(sensor_->ReadRegister(w.address, &value), 1);
        }
    }
}

TEST_F(KaiTest, ExposureTimeCountsDownFromTheLineCount)
{
    struct Case {
        uint16_t product;
        int32_t time;
        int32_t result;
        uint32_t lines;   // programmed in FPGA 0xE2/0xE3
        int32_t stored;   // exposure time kept
    };
    // Expected lines are a product's total line count minus the time divided by a product ratio,
    // truncated. For 0x30B0: 1000 / 0.6815 ≈ 1467.35, and 1712 - 1467.35 ≈ 244.65 gives 244. A
    // time too long for 0x3090 gives 1 line and stores 901 × 0.25783 ≈ 232.3, so 232. Zero and
    // negative times are refused.
    const Case cases[] = {
        {0x3090, 100, 1, 514, 100},
        {0x3090, 1, 1, 898, 1},
        {0x3090, 5000, 1, 1, int32_t(901 * (15470.0 / 60000))}, // beyond the longest exposure
        {0x30B0, 1000, 1, uint32_t(1712 - 1000 / (27260.0 / 40000)), 1000},
        {0x30C0, 1000, 1, uint32_t(2228 - 1000 / (40110.0 / 40000)), 1000},
        {0x3090, 0, 0, 0, 0},
        {0x3090, -5, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << family_test::HexId(c.product) << " t=" << c.time);
        Open(c.product);
        // A known count of 77 lines is written first, so a refused time can be seen to leave the
        // FPGA untouched.
        ASSERT_EQ(sensor_->SetExposure(77), 1);
        EXPECT_EQ(sensor_->SetExposureTime(c.time), c.result);
        WithModel<ModelCcd>([&](ModelCcd& m) { EXPECT_EQ(FpgaWord(m, kExposureLow), c.result ? c.lines : 77u); });
        if (!c.result)
            continue;
        int32_t time = 0;
        ASSERT_EQ(sensor_->GetExposureTime(&time), 1);
        EXPECT_EQ(time, c.stored);
        uint32_t lines = 0;
        ASSERT_EQ(sensor_->GetExposure(&lines), 1);
        EXPECT_EQ(lines, c.lines);
    }
}

TEST_F(KaiTest, GainIsMaskedPerModel)
{
    Open(0x30B0);
    ASSERT_EQ(sensor_->SetGain(1500), 1);
    int32_t gain = 0;
    ASSERT_EQ(sensor_->GetGain(&gain), 1);
    // 1500 is 0x5DC. The driver keeps the low nine bits, 0x1DC = 476, and reports that value
    // rather than the request.
    EXPECT_EQ(gain, 476);
    WithModel<ModelCcd>([](ModelCcd& m) {
        // The masked gain lands at offset 5 in both timing banks.
        for (uint16_t address : {0x8005, 0x0005}) {
            uint32_t word = 0;
            ASSERT_TRUE(m.timingWord(address, word));
            EXPECT_EQ(word, 476u);
        }
    });
    // ModelK: bits 0-1 in bits 6-7 of 0xA0, the rest in 0xA1.
    Open(0x30C0);
    // For 1023 the two bytes are 0xC0 and 0xFF, for 5 they are 0x40 and 0x01, and 0 clears both.
    for (int32_t g : {1023, 5, 0}) {
        ASSERT_EQ(sensor_->SetGain(g), 1);
        WithModel<ModelCcd>([&](ModelCcd& m) {
            EXPECT_EQ(m.fpga(0xA0), (g << 6) & 0xFF);
            EXPECT_EQ(m.fpga(0xA1), (g >> 2) & 0xFF);
        });
    }
}

TEST_F(KaiTest, BlackLevelGoesToFpgaAndTimingWords)
{
    Open(0x3090);
    // 0x4FF is split over two FPGA bytes (0xFF low, 0x04 high), while the getter and timing word
    // 0x0006 keep only the low byte 0xFF.
    ASSERT_EQ(sensor_->SetBlackLevel(0x4FF), 1);
    int32_t black = 0;
    ASSERT_EQ(sensor_->GetBlackLevel(&black), 1);
    EXPECT_EQ(black, 0xFF);
    WithModel<ModelCcd>([](ModelCcd& m) {
        EXPECT_EQ(m.fpga(0xA2), 0xFF);
        EXPECT_EQ(m.fpga(0xA3), 0x04);
        uint32_t word = 0;
        ASSERT_TRUE(m.timingWord(0x0006, word));
        EXPECT_EQ(word, 0xFFu);
    });
}

TEST_F(KaiTest, NeverWrittenTimingAddressFailsWhateverTheCameraHolds)
{
    Open(0x3090);
    // A second driver on the same camera: the generator holds the start-up
    // words, but this driver never wrote them.
    auto fresh = sensors::CreateSensor(0x3090, camera_.get());
    ASSERT_NE(fresh, nullptr);
    uint32_t value = 0;
    // The fresh driver refuses every one of these reads, in both banks and at an unused address,
    // because ReadRegister answers from the driver's own record and not from the camera.
    for (uint32_t address : {0x0200u, 0x8200u, 0x0005u, 0x0FFFu})
        EXPECT_EQ(fresh->ReadRegister(address, &value), 0) << std::hex << address;
    // The first driver ran start-up, so it still answers for the same address.
    ASSERT_EQ(sensor_->ReadRegister(0x0200, &value), 1);
}

TEST_F(KaiTest, FlipPolarityPerModel)
{
    struct Case {
        uint16_t product;
        bool setIsOn;
    };
    // setIsOn is true where a set flip turns its bit on (0x3090) and false where it turns the bit
    // off (the other two).
    for (const Case& c : {Case{0x3090, true}, Case{0x30B0, false}, Case{0x30C0, false}}) {
        SCOPED_TRACE(family_test::HexId(c.product));
        Open(c.product);
        ASSERT_EQ(sensor_->SetHorizontalFlip(1), 1);
        ASSERT_EQ(sensor_->SetVerticalFlip(0), 1);
        WithModel<ModelCcd>([&](ModelCcd& m) {
            // With vertical flip off, bit 1 is set only on the products with inverted polarity.
            EXPECT_EQ((m.fpga(kFlip) & 1) != 0, c.setIsOn);
            EXPECT_EQ((m.fpga(kFlip) & 2) != 0, !c.setIsOn);
        });
        int32_t on = 0;
        ASSERT_EQ(sensor_->GetHorizontalFlip(&on), 1);
        EXPECT_EQ(on, 1);
        // Off again: the bit goes back, the vertical bit stays.
        ASSERT_EQ(sensor_->SetHorizontalFlip(0), 1);
        WithModel<ModelCcd>([&](ModelCcd& m) {
            EXPECT_EQ((m.fpga(kFlip) & 1) != 0, !c.setIsOn);
            EXPECT_EQ((m.fpga(kFlip) & 2) != 0, !c.setIsOn);
        });
    }
}
