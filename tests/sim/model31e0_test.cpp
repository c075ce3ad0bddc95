// The simulated 0x31E0 camera model on its own: staged and applied
// registers, the status latch, the sensor chip behind the parameter banks,
// frame geometry, pattern and pace.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sim/Chart.h"
#include "sim/Model31E0.h"

namespace {

// A fixed product and serial with real timing; the scene and the clock can be changed by each
// test, and camera-memory writes are dropped.
class Host final : public sim::ModelHost {
public:
    uint16_t productId() const override { return 0x31E0; }
    const std::string& serialNumber() const override { return serial; }
    sim::Timing timing() const override { return sim::Timing::Real; }
    sim::Scene scene() const override { return sceneKind; }
    // Tests move the clock forward in microseconds to make time pass for the model.
    uint64_t nowUs() const override { return now; }
    uint8_t transferMode() const override { return 0; }
    void writeCameraMemory(uint64_t, const uint8_t*, size_t) override {}

    std::string serial = "SIM31E0-0001";
    sim::Scene sceneKind = sim::Scene::Ramp;
    uint64_t now = 0;
};

class Model31E0Test : public ::testing::Test {
protected:
    // host is declared before model, so it is built first and is ready when the model takes it.
    Model31E0Test() : model(host) {}

    uint8_t read(uint8_t reg)
    {
        uint8_t value = 0;
        // An unreadable register returns 0 and also marks the test failed.
        EXPECT_TRUE(model.readFpga(reg, value));
        return value;
    }
    void write(uint8_t reg, uint8_t value) { ASSERT_TRUE(model.writeFpga(reg, value)); }
    // Writes the low byte to low and the high byte to low + 1.
    void write16(uint8_t low, uint32_t value)
    {
        write(low, value & 0xFF);
        write(low + 1, (value >> 8) & 0xFF);
    }
    // Joins four consecutive registers little-endian.
    uint32_t read32(uint8_t low)
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= uint32_t(read(low + i)) << (8 * i);
        return value;
    }
    // Writes the 32-bit line count to staging registers 0xE2 to 0xE5; it takes effect only when an
    // apply command follows.
    void stageExposure(uint32_t lines)
    {
        for (int i = 0; i < 4; ++i)
            write(0xE2 + i, (lines >> (8 * i)) & 0xFF);
    }

    Host host;
    sim::Model31E0 model;
};

TEST_F(Model31E0Test, Identification)
{
    EXPECT_EQ(read(0x10) | read(0x11) << 8, 27);
    EXPECT_EQ(read(0x12) | read(0x13) << 8, 0x0005);
    // The write is accepted, since the helper asserts success, but the value does not change.
    write(0x10, 0x99); // read-only
    EXPECT_EQ(read(0x10), 27);
    EXPECT_EQ(model.readyStatus(), 1);
    uint8_t status = 0xFF;
    EXPECT_EQ(model.i2cRead(0x5F, &status, 1), 1u);
    EXPECT_EQ(status & 0x0F, 0);
    EXPECT_EQ(model.hardwareSerial(), 7700001u);
}

TEST_F(Model31E0Test, StagedValuesTakeEffectOnApplyAndShowAfterLatch)
{
    stageExposure(892);
    // Before any apply the model runs at 1240 lines; staging alone changes nothing.
    EXPECT_EQ(model.exposureLines(), 1240u);
    // Command bit 8 latches the status bank, where 0x62 to 0x65 show the exposure.
    write(0xA0, 8);
    EXPECT_EQ(read32(0x62), 1240u);

    // Command bit 4 applies the staged values.
    write(0xA0, 4);
    EXPECT_EQ(model.exposureLines(), 892u);
    EXPECT_EQ(read32(0x62), 1240u); // the status bank shows the last latch
    write(0xA0, 8);
    EXPECT_EQ(read32(0x62), 892u);

    write(0xE6, 0x00);
    // Only the low 14 bits count: 0xC500 & 0x3FFF = 0x0500 = 1280.
    write(0xE7, 0xC5); // the two high bits are not part of the length
    write(0xE9, 0x04);
    write(0xEA, 0x00);
    write(0xEB, 0x08);
    write(0xEC, 0x00);
    // Apply and latch in one command, in that order, so the latched bank already shows the new
    // values.
    write(0xA0, 4 | 8);
    EXPECT_EQ(model.lineLength(), 1280u);
    EXPECT_EQ(model.startLine(), 4u);
    EXPECT_EQ(model.frameLines(), 8u);
    // The status bank repeats the line length with its two high bits masked off.
    EXPECT_EQ(read(0x66) | (read(0x67) & 0x3F) << 8, 1280);
}

TEST_F(Model31E0Test, BusyBitReadsSetOnceAfterACommand)
{
    EXPECT_EQ(read(0x20) & 1, 0);
    write(0xA0, 8);
    // The busy bit is set on the first read after a command, and that read clears it.
    EXPECT_EQ(read(0x20) & 1, 1);
    EXPECT_EQ(read(0x20) & 1, 0);
}

TEST_F(Model31E0Test, HardwareInformationInTheStatusBank)
{
    write(0xA0, 8);
    EXPECT_EQ(read32(0x74), 7700001u);
    // The two bytes at 0x78 and 0x79 read big-endian, unlike the serial at 0x74, which is
    // little-endian.
    EXPECT_EQ(read(0x78) << 8 | read(0x79), 0x0102);
}

TEST_F(Model31E0Test, SensorChipRestartsOnAModeChange)
{
    // Command 2 fetches; outside a restart the high nibble of 0x41 is non-zero.
    write(0xA0, 2);
    EXPECT_NE(read(0x41) & 0xF0, 0);

    // Stages mode code 0x5F, applies it and latches, after which 0x60 echoes the mode in effect.
    write(0xE0, 0x5F);
    write(0xA0, 4);
    write(0xA0, 8);
    EXPECT_EQ(read(0x60), 0x5F);
    // For kRestartFetches fetches after the mode change the high nibble reads zero; the next fetch
    // shows it set again.
    for (int i = 0; i < sim::Model31E0::kRestartFetches; ++i) {
        write(0xA0, 2);
        EXPECT_EQ(read(0x41) & 0xF0, 0) << "fetch " << i;
    }
    write(0xA0, 2);
    EXPECT_NE(read(0x41) & 0xF0, 0);

    // An unknown code is not taken: the echo keeps the mode in effect.
    write(0xE0, 0x6F);
    write(0xA0, 4 | 8);
    EXPECT_EQ(read(0x60), 0x5F);
}

TEST_F(Model31E0Test, ParametersTravelThroughSendAndFetch)
{
    write(0xC1, 0x31);
    write(0xC5, 0xD9);
    write(0xA0, 2);
    // 0x45 still holds its earlier value 0x29, because staged parameters reach the chip only when
    // command 1 sends them.
    EXPECT_EQ(read(0x45), 0x29); // not sent yet
    write(0xA0, 1);
    write(0xA0, 2);
    EXPECT_EQ(read(0x41), 0x31);
    EXPECT_EQ(read(0x45), 0xD9);
}

TEST_F(Model31E0Test, GainIsTakenOnlyWhileTheControlHolds7)
{
    write16(0x8A, 200);
    // Without 7 in control register 0x88 the gain write is ignored and the default of 64 stays.
    EXPECT_EQ(model.gain(), 64u);
    write(0x88, 7);
    write16(0x8A, 300);
    EXPECT_EQ(model.gain(), 300u);
}

TEST_F(Model31E0Test, TemperatureDriftsSlowlyAndUpdatesOnFetch)
{
    auto temperature = [&] {
        // Raw reading times 0.2384 minus 300.91; 25 °C is a raw value of about 1367.
        return (read(0xAA) * 256 + read(0xA9)) * 0.2384 - 300.91;
    };
    write(0xA0, 2);
    const double cold = temperature();
    EXPECT_NEAR(cold, 25.0, 0.5);

    host.now = 60ull * 1000000;
    // Time alone does not change the reading; only a fetch updates it.
    EXPECT_DOUBLE_EQ(temperature(), cold); // unchanged until fetched
    write(0xA0, 2);
    const double minuteLater = temperature();
    EXPECT_GT(minuteLater, cold);
    EXPECT_LT(minuteLater - cold, 2.0);

    host.now = 3600ull * 1000000;
    write(0xA0, 2);
    // After an hour the temperature settles near 38 °C.
    EXPECT_NEAR(temperature(), 38.0, 1.0);
}

TEST_F(Model31E0Test, FrameGeometryFromTheWindowRegisters)
{
    sim::FrameFormat format = model.frameFormat();
    EXPECT_EQ(format.width, 2048u);
    EXPECT_EQ(format.height, 2048u);
    EXPECT_EQ(format.bytesPerSample, 1u);

    // Width is at 0x9C, height at 0x9A and sample width in bytes at 0xA3, so 2048 x 512 x 2 gives
    // 2097152 bytes.
    write16(0x9C, 2048);
    write16(0x9A, 512);
    write(0xA3, 2);
    format = model.frameFormat();
    EXPECT_EQ(format.width, 2048u);
    EXPECT_EQ(format.height, 512u);
    EXPECT_EQ(format.bytesPerSample, 2u);
    EXPECT_EQ(format.length(), 2048u * 512u * 2u);

    write(0xA3, 1);
    EXPECT_EQ(model.frameFormat().bytesPerSample, 1u);
    write(0x3C, 2); // the generic sample-width register works as well
    EXPECT_EQ(model.frameFormat().bytesPerSample, 2u);
}

TEST_F(Model31E0Test, RampRowsLeaveBottomRowFirst)
{
    write16(0x9A, 6);
    // A start line of 4, once applied, shifts the window so format.y is 4.
    write(0xE9, 4);
    write(0xA0, 4);
    for (const uint32_t bytes : {1u, 2u}) {
        write(0xA3, bytes == 2 ? 2 : 1);
        const sim::FrameFormat format = model.frameFormat();
        ASSERT_EQ(format.y, 4u);
        std::vector<uint8_t> frame(format.length());
        const uint32_t frameNumber = 300;
        model.renderFrame(frameNumber, format, frame.data(), frame.size());
        for (uint32_t i = 0; i < format.height; ++i) {
            // The rows go out bottom first, offset by the start line: i = 0 is row 9. At frame
            // 300, row 9, column 0 gives (18 + 4800) % 4096 = 722, or 45 in 8 bits.
            const uint32_t row = 4 + format.height - 1 - i;
            for (uint32_t col : {0u, 1u, 1000u, 2047u}) {
                const uint32_t value = (2 * row + col + 16 * frameNumber) % 4096;
                if (bytes == 2) {
                    const size_t at = (size_t(i) * format.width + col) * 2;
                    ASSERT_EQ(frame[at] | frame[at + 1] << 8, int(value)) << i << "," << col;
                } else {
                    ASSERT_EQ(frame[size_t(i) * format.width + col], value >> 4) << i << "," << col;
                }
            }
        }
    }
}

TEST_F(Model31E0Test, SceneLevelFollowsExposureAndGain)
{
    host.sceneKind = sim::Scene::Scene;
    write(0xA3, 2);
    const sim::FrameFormat format = model.frameFormat();
    std::vector<uint8_t> frame(format.length());
    auto meanLevel = [&] {
        model.renderFrame(1, format, frame.data(), frame.size());
        double sum = 0;
        // A stride of 97 samples moves the column with each step, so the mean is not taken from a
        // single column.
        for (size_t i = 0; i < frame.size(); i += 2 * 97)
            sum += frame[i] | frame[i + 1] << 8;
        return sum / (frame.size() / (2 * 97));
    };

    stageExposure(300);
    write(0xA0, 4);
    const double base = meanLevel();
    EXPECT_GT(base, 100.0);
    stageExposure(600);
    write(0xA0, 4);
    // Doubling the exposure from 300 to 600 lines doubles the level.
    EXPECT_NEAR(meanLevel() / base, 2.0, 0.05);
    write(0x88, 7);
    write16(0x8A, 128);
    // Gain 128 with the control at 7 doubles the default 64, giving four times the base.
    EXPECT_NEAR(meanLevel() / base, 4.0, 0.1);
    write(0x80, 1); // low gain
    // The low-gain bit at 0x80 brings the level back to the base.
    EXPECT_NEAR(meanLevel() / base, 1.0, 0.05);
}

TEST_F(Model31E0Test, ChartChangesOnlyInTheRowsOfTheMovingSquareAndTheFrameNumber)
{
    host.sceneKind = sim::Scene::Chart;
    write(0xA3, 2);
    write(0x90, 1);
    stageExposure(300);
    write(0xA0, 4);
    const sim::FrameFormat format = model.frameFormat();
    // The chart frame is kSize rows high.
    ASSERT_EQ(format.height, sim::chart::kSize);
    std::vector<uint8_t> first(format.length());
    std::vector<uint8_t> second(format.length());
    model.renderFrame(1, format, first.data(), first.size());
    model.renderFrame(2, format, second.data(), second.size());

    const size_t rowBytes = size_t(format.width) * 2;
    int changedSquareRows = 0;
    int changedNumberRows = 0;
    for (uint32_t i = 0; i < format.height; ++i) {
        const uint32_t row = format.height - 1 - i;  // sent bottom row first
        const bool same = std::equal(first.begin() + i * rowBytes, first.begin() + (i + 1) * rowBytes,
                                     second.begin() + i * rowBytes);
        // Rows outside the changing set must match exactly between frames 1 and 2.
        if (!sim::chart::changingRow(row)) {
            ASSERT_TRUE(same) << "row " << row;
            continue;
        }
        const sim::chart::Box band = sim::chart::movingBand();
        if (!same)
            ++(row >= band.top && row < band.bottom ? changedSquareRows : changedNumberRows);
    }
    // Every row of the band changes from one frame to the next.
    EXPECT_EQ(changedSquareRows, int(sim::chart::movingBand().bottom - sim::chart::movingBand().top));
    EXPECT_GT(changedNumberRows, 0);
}

TEST_F(Model31E0Test, InternalCorrectionRemovesTheColumnPattern)
{
    host.sceneKind = sim::Scene::Scene;
    write(0xA3, 2);
    // Two rows of 2048 samples give 4096 samples to compare.
    write16(0x9A, 2);
    // A mid-scale exposure, so that no column saturates and hides its offset.
    stageExposure(300);
    write(0xA0, 4);
    // The same frame number is rendered with 0x90 at 0 and then at 1, so only the correction
    // differs.
    write(0x90, 0);
    const sim::FrameFormat format = model.frameFormat();
    std::vector<uint8_t> plain(format.length());
    std::vector<uint8_t> corrected(format.length());
    model.renderFrame(1, format, plain.data(), plain.size());
    write(0x90, 1);
    model.renderFrame(1, format, corrected.data(), corrected.size());

    int differing = 0;
    for (size_t i = 0; i < plain.size(); i += 2) {
        const int a = plain[i] | plain[i + 1] << 8;
        const int b = corrected[i] | corrected[i + 1] << 8;
        ASSERT_GE(a, b);
        // The correction only lowers samples, and by at most 15.
        ASSERT_LE(a - b, 15);
        differing += a != b;
    }
    // More than half of the 4096 samples change.
    EXPECT_GT(differing, 2048);
}

TEST_F(Model31E0Test, FramePeriodFromLineTimeHeightAndExposure)
{
    // 560 clocks at 50 MHz: 11.2 µs per line; 2050 frame lines.
    EXPECT_EQ(model.lineTimeNs(), 11200u);
    // 2050 lines at 11.2 µs take 22960 µs.
    EXPECT_EQ(model.framePeriodUs(), 22960u);

    stageExposure(10000); // longer than the frame: the exposure sets the pace
    write(0xA0, 4);
    // 10000 lines at 11.2 µs make 112000 µs; the expected period is 11 µs more.
    EXPECT_EQ(model.framePeriodUs(), 112011u);

    stageExposure(10);
    write(0xE6, 0x00);
    write(0xE7, 0x05);
    write(0xEB, 0x08);
    write(0xEC, 0x00);
    write16(0x9A, 6);
    write(0xA0, 4);
    // A line length of 0x0500 = 1280 clocks at 50 MHz is 25600 ns, and 11 such lines give 281 µs
    // after integer division.
    EXPECT_EQ(model.framePeriodUs(), 11u * 25600u / 1000u);
}

TEST_F(Model31E0Test, TriggerModeAndFrameCounter)
{
    EXPECT_FALSE(model.triggerMode());
    write(0x98, 1);
    EXPECT_TRUE(model.triggerMode());
    // The frame number passed in shows in FPGA register 0x08.
    model.onFrameProduced(5);
    EXPECT_EQ(read(0x08), 5);
}

TEST_F(Model31E0Test, EepromHoldsThePreferredReadoutMode)
{
    std::vector<uint8_t> eeprom(0x10000, 0xFF);
    // Given a 64 KiB image filled with 0xFF, the model writes 1 at 0x1080.
    model.initializeEeprom(eeprom.data(), eeprom.size());
    EXPECT_EQ(eeprom[0x1080], 1);
}

} // namespace
