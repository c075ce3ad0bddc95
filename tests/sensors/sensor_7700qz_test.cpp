// CSensor7700QZ against a recording controller: the register traffic of each
// operation, the rounding and refusal of windows, the three exposure units,
// temperature, the sensor-mode handshake and the bounded latch waits.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "sensors/RecordingController.h"
#include "sensors/Sensor7700QZ.h"

using sensors_test::Exchange;
using sensors_test::FakeClock;
using sensors_test::RecordingController;
using Writes = std::vector<std::pair<uint8_t, uint8_t>>;

namespace {

class Sensor7700QZTest : public ::testing::Test {
protected:
    // ctl and clock are declared before sensor, so both exist when sensor is built with &ctl.
    Sensor7700QZTest() : sensor(&ctl, 0x6C)
    {
        sensor.SetClock(clock);
        // I2C reads charge their cost to the same clock the driver sleeps on, so read time-outs
        // and retry delays add up on one time line.
        ctl.clock = &clock;
    }

    // Opens the camera as the core does: ready status 0, the given line
    // length in the status bank and the given second version word.
    void initialize(uint32_t lineLength = 560, uint16_t secondVersion = 0x0005)
    {
        // One readiness reply with low nibble 0, consumed by Initialize's readiness check.
        ctl.i2cReplies[0x5F].push_back({0x00});
        // The line length is split into the low 8 bits at 0x66 and the next 6 bits at 0x67; 560 =
        // 0x230 gives 0x30 and 0x02.
        ctl.regs[0x66] = lineLength & 0xFF;
        ctl.regs[0x67] = (lineLength >> 8) & 0x3F;
        ctl.regs[0x12] = secondVersion & 0xFF;
        ctl.regs[0x13] = secondVersion >> 8;
        ASSERT_EQ(sensor.Initialize(), 1);
        ASSERT_EQ(sensor.LineLength(), lineLength);
        // Clearing the log leaves the register file as it is, so each test sees only its own
        // traffic.
        ctl.log.clear();
    }

    // The exposure in lines last staged in 0xE2-0xE5.
    uint32_t stagedExposure() const
    {
        // Little-endian over four bytes; the top byte is widened to uint32_t first so that
        // shifting it by 24 cannot reach an int's sign bit.
        return ctl.regs[0xE2] | ctl.regs[0xE3] << 8 | ctl.regs[0xE4] << 16 | uint32_t(ctl.regs[0xE5]) << 24;
    }

    RecordingController ctl;
    FakeClock clock;
    CSensor7700QZ sensor;
};

TEST_F(Sensor7700QZTest, ConstructorValues)
{
    const SensorInfo& info = sensor.Info();
    EXPECT_EQ(info.fullWidth, 2048);
    EXPECT_EQ(info.fullHeight, 2048);
    EXPECT_EQ(info.defaultWidth, 2048);
    EXPECT_EQ(info.defaultHeight, 2048);
    EXPECT_EQ(info.canWindowH, 0);
    EXPECT_EQ(info.canWindowV, 1);
    EXPECT_EQ(info.width, 2048);
    EXPECT_EQ(info.height, 2048);
    EXPECT_EQ(info.lineLength, 2048);
    EXPECT_EQ(info.frameLength, 2048);
    EXPECT_EQ(info.gainMin, 0);
    EXPECT_EQ(info.gainMax, 255);
    EXPECT_EQ(info.gain, 64);
    EXPECT_EQ(info.gainSupported, 1);
    EXPECT_EQ(info.exposureMin, 5u);
    EXPECT_EQ(info.exposureMax, 0x7FFFFFFu);
    EXPECT_EQ(info.exposure, 1240u);
    EXPECT_EQ(info.exposureTimeMin, 1);
    EXPECT_EQ(info.exposureTimeMax, 10000);
    EXPECT_EQ(info.exposureTime, 100);
    // 0.000056 s is the minimum of 5 lines at 11.2 µs each.
    EXPECT_DOUBLE_EQ(info.realExposureMin, 0.000056);
    EXPECT_DOUBLE_EQ(info.realExposureMax, 1.0);
    EXPECT_DOUBLE_EQ(info.realExposure, 0.0112);
    EXPECT_EQ(info.realExposureSupported, 1);
    EXPECT_EQ(info.pixelClockKHz, 50000);
    EXPECT_EQ(info.verticalFlipSupported, 0);
    EXPECT_EQ(info.horizontalFlipSupported, 0);
    EXPECT_EQ(sensor.VariantCode(), 103);
    EXPECT_EQ(sensor.OptionWord(), 1u);
    EXPECT_EQ(sensor.IsColorSensor(0), 0);
    EXPECT_EQ(sensor.IsTemperatureSupported(), 1);
    EXPECT_EQ(sensor.IsModeSwitchSupported(), 1);
    // Construction alone causes no register traffic.
    EXPECT_TRUE(ctl.log.empty());
}

// ---- readiness and initialisation ------------------------------------------

TEST_F(Sensor7700QZTest, IsCameraReadyDecidesOnTheFirstAnsweredRead)
{
    struct Case {
        std::vector<std::vector<uint8_t>> replies; // empty vector: failed read
        int32_t ready;
        size_t reads;
    };
    const Case cases[] = {
        {{{0x00}}, 1, 1},
        {{{0xF0}}, 1, 1},            // only the low four bits count
        {{{0x03}}, 0, 1},
        {{{}, {}, {0x10}}, 1, 3},    // failed reads are retried
        {{{}, {0x01}, {0x00}}, 0, 2}, // the first answer decides
    };
    // Each case gets its own controller and sensor, so queued replies and counts never carry over;
    // only the clock is shared.
    for (const Case& c : cases) {
        RecordingController local;
        CSensor7700QZ s(&local, 0x6C);
        s.SetClock(clock);
        for (const auto& reply : c.replies)
            local.i2cReplies[0x5F].push_back(reply);
        EXPECT_EQ(s.IsCameraReady(), c.ready);
        EXPECT_EQ(local.count(Exchange::I2cRead, 0x5F), c.reads);
    }
}

TEST_F(Sensor7700QZTest, IsCameraReadyGivesUpAfter20Reads)
{
    // With no reply queued every read fails, so the driver stops after 20 attempts.
    EXPECT_EQ(sensor.IsCameraReady(), 0);
    EXPECT_EQ(ctl.count(Exchange::I2cRead, 0x5F), 20u);
}

TEST_F(Sensor7700QZTest, IsCameraReadyGivesUpAfter5SecondsOfFailures)
{
    // After the first read 3000 ms have passed, still under 5 s, so the driver retries. After the
    // second 6000 ms have passed, so it stops at 2 reads rather than 20.
    ctl.i2cReadCostMs = 3000; // each failed read waits out its time-out
    EXPECT_EQ(sensor.IsCameraReady(), 0);
    EXPECT_EQ(ctl.count(Exchange::I2cRead, 0x5F), 2u);
}

TEST_F(Sensor7700QZTest, InitializeProgramsTheCamera)
{
    ctl.i2cReplies[0x5F].push_back({0x00});
    ctl.regs[0x66] = 0x30;
    ctl.regs[0x67] = 0x02;
    // Bytes 0x74-0x77 hold the serial least significant first, and 0x78 and 0x79 hold the revision
    // high byte first.
    ctl.regs[0x74] = 9; // serial number 9: a camera with hardware information
    ctl.regs[0x78] = 0x01;
    ctl.regs[0x79] = 0x02;
    ASSERT_EQ(sensor.Initialize(), 1);

    const Writes writes = ctl.writes();
    ASSERT_FALSE(writes.empty());
    // The write 0x99 = 0x56 comes before any other write.
    EXPECT_EQ(writes.front(), (std::pair<uint8_t, uint8_t>{0x99, 0x56}));
    EXPECT_EQ(sensor.LineLength(), 560u);
    EXPECT_EQ(sensor.Info().pixelClockKHz, 50000);
    // The full 2048 lines (0x800) go to 0x9A/0x9B, and the frame length of 2050 (0x802) to
    // 0xEB/0xEC.
    EXPECT_EQ(ctl.writesTo(0x9A), std::vector<uint8_t>{0x00});
    EXPECT_EQ(ctl.writesTo(0x9B), std::vector<uint8_t>{0x08});
    EXPECT_EQ(ctl.writesTo(0xEB), std::vector<uint8_t>{0x02});
    EXPECT_EQ(ctl.writesTo(0xEC), std::vector<uint8_t>{0x08});

    uint32_t serial = 0;
    uint16_t revision = 0;
    // b1 and b2 start at 1, so the zeros read afterwards show the driver wrote them.
    uint8_t b1 = 1, b2 = 1;
    ASSERT_EQ(sensor.GetHardwareInfo(&serial, &revision, &b1, &b2), 1);
    EXPECT_EQ(serial, 9u);
    EXPECT_EQ(revision, 0x0102);
    EXPECT_EQ(b1, 0);
    EXPECT_EQ(b2, 0);
}

TEST_F(Sensor7700QZTest, InitializeFailsWithoutTouchingANotReadyCamera)
{
    ctl.i2cReplies[0x5F].push_back({0x01});
    // Low nibble 1 means not ready; Initialize returns 0 before writing anything.
    EXPECT_EQ(sensor.Initialize(), 0);
    EXPECT_TRUE(ctl.writes().empty());
}

TEST_F(Sensor7700QZTest, SlowClockCamerasAllowLongerExposures)
{
    // With this second version word the driver reports a 25 MHz pixel clock and doubles the
    // exposure limits.
    initialize(560, 0x1005);
    const SensorInfo& info = sensor.Info();
    EXPECT_EQ(info.pixelClockKHz, 25000);
    EXPECT_EQ(info.exposureTimeMax, 20000);
    EXPECT_DOUBLE_EQ(info.realExposureMin, 0.000112);
    EXPECT_DOUBLE_EQ(info.realExposureMax, 2.0);

    // 22.4 µs lines at 25 MHz: 10 ms is 446 lines, 2 s is 89285.
    ASSERT_EQ(sensor.SetExposureTime(100), 1);
    EXPECT_EQ(stagedExposure(), 446u);
    ASSERT_EQ(sensor.SetRealExposure(2.0), 1);
    EXPECT_EQ(stagedExposure(), 89285u);
    // 2.0 s is stored as 20000 tenths of a millisecond.
    EXPECT_DOUBLE_EQ(info.realExposure, 2.0);
    EXPECT_EQ(info.exposureTime, 20000);
}

// ---- window ------------------------------------------------------------------

TEST_F(Sensor7700QZTest, SetWindowRoundsToEvenLines)
{
    struct Case {
        int32_t y, height;
        int32_t start, lines;
    };
    // Start and height are each rounded up to even: {3, 5} becomes start 4 and 6 lines, and {1, 1}
    // becomes 2 and 2.
    const Case cases[] = {
        {3, 5, 4, 6},
        {0, 2048, 0, 2048},
        {1, 1, 2, 2},
        {1024, 1024, 1024, 1024},
        {2046, 2, 2046, 2},
    };
    for (const Case& c : cases) {
        ctl.log.clear();
        ASSERT_EQ(sensor.SetWindow(100, 640, c.y, c.height, 3), 1) << c.y << "," << c.height;
        // The frame length is the window's lines plus 2.
        const uint32_t frameLines = c.lines + 2;
        // The line count and frame length are written with 12-bit masks and applied with 0xA0 = 4.
        // The start goes to 0xE9/0xEA next and is applied again.
        const Writes expected = {
            {0x9A, c.lines & 0xFF},       {0x9B, (c.lines >> 8) & 0x0F},   {0xEB, frameLines & 0xFF},
            {0xEC, (frameLines >> 8) & 0x0F}, {0xA0, 4},                    {0xE9, c.start & 0xFF},
            {0xEA, (c.start >> 8) & 0x0F},   {0xA0, 4},
        };
        EXPECT_EQ(ctl.writes(), expected) << c.y << "," << c.height;

        int32_t x = -1, width = -1, y = -1, height = -1, mode = -1;
        ASSERT_EQ(sensor.GetWindow(&x, &width, &y, &height, &mode), 1);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(width, 2048); // whole lines whatever width was asked
        EXPECT_EQ(y, c.start);
        EXPECT_EQ(height, c.lines);
    }
}

TEST_F(Sensor7700QZTest, SetWindowRefusesWhatDoesNotFit)
{
    struct Case {
        int32_t y, height;
    };
    // {2047, 1} rounds its start up to 2048. INT_MAX would overflow if rounded, yet it must still
    // be refused.
    const Case cases[] = {
        {1024, 1025}, // 1024 + 1026 > 2048
        {2047, 1},    // starts at 2048
        {0, 2049},
        {0, 0},
        {-2, 10},
        {10, -4},
        {std::numeric_limits<int32_t>::max(), 2},
    };
    // A valid window first, so each refusal can be seen to leave y 100 and height 200 in place.
    ASSERT_EQ(sensor.SetWindow(0, 2048, 100, 200, 0), 1);
    ctl.log.clear();
    for (const Case& c : cases) {
        EXPECT_EQ(sensor.SetWindow(0, 2048, c.y, c.height, 0), 0) << c.y << "," << c.height;
        EXPECT_EQ(sensor.Info().y, 100);
        EXPECT_EQ(sensor.Info().height, 200);
    }
    EXPECT_TRUE(ctl.log.empty());
}

TEST_F(Sensor7700QZTest, SetWindowWithoutControllerOnlyStores)
{
    // Without a controller, SetWindow still rounds and stores the window and returns 1.
    CSensor7700QZ detached(nullptr, 0x6C);
    ASSERT_EQ(detached.SetWindow(0, 2048, 3, 5, 0), 1);
    EXPECT_EQ(detached.Info().y, 4);
    EXPECT_EQ(detached.Info().height, 6);
}

// ---- exposure ----------------------------------------------------------------

TEST_F(Sensor7700QZTest, SetExposureStagesFourBytesAndApplies)
{
    struct Case {
        uint32_t lines;
        uint32_t written;
    };
    // Only the top is clipped, to exposureMax 0x07FFFFFF; 0 is written as 0 although exposureMin
    // is 5.
    for (const Case c : {Case{0xFFFFFFFF, 0x07FFFFFF}, Case{0, 0}, Case{0x01020304, 0x01020304}, Case{5, 5}}) {
        ctl.log.clear();
        ASSERT_EQ(sensor.SetExposure(c.lines), 1);
        // Four bytes, least significant first, into 0xE2-0xE5, then the apply write 0xA0 = 4.
        const Writes expected = {{0xE2, c.written & 0xFF},         {0xE3, (c.written >> 8) & 0xFF},
                                 {0xE4, (c.written >> 16) & 0xFF}, {0xE5, c.written >> 24},
                                 {0xA0, 4}};
        EXPECT_EQ(ctl.writes(), expected);
        EXPECT_EQ(sensor.Info().exposure, c.written);
    }
}

TEST_F(Sensor7700QZTest, SetExposureKeepsTheOldValueWhenApplyFails)
{
    // Only the apply fails; the staging writes succeed, yet the stored exposure stays 1240.
    ctl.failWriteValues.insert({0xA0, 4});
    EXPECT_EQ(sensor.SetExposure(2000), 0);
    EXPECT_EQ(sensor.Info().exposure, 1240u);
}

TEST_F(Sensor7700QZTest, GetExposureReadsTheExposureInEffect)
{
    // The exposure in effect lives in 0x62-0x65, apart from the staged copy in 0xE2-0xE5.
    ctl.regs[0x62] = 0x78;
    ctl.regs[0x63] = 0x56;
    ctl.regs[0x64] = 0x34;
    ctl.regs[0x65] = 0x02;
    uint32_t lines = 0;
    ASSERT_EQ(sensor.GetExposure(&lines), 1);
    EXPECT_EQ(lines, 0x02345678u);
    // The latch comes before the reads.
    ASSERT_FALSE(ctl.log.empty());
    EXPECT_EQ(ctl.log.front().kind, Exchange::FpgaWrite);
    EXPECT_EQ(ctl.log.front().address, 0xA0);
    EXPECT_EQ(ctl.log.front().value, 8);

    // A byte that cannot be read counts as 0.
    ctl.failReads.insert(0x64);
    ASSERT_EQ(sensor.GetExposure(&lines), 1);
    // Byte 0x64 reads as 0, so 0x34 drops out of the result.
    EXPECT_EQ(lines, 0x02005678u);
}

TEST_F(Sensor7700QZTest, GetExposureLeavesTheCallersValueWhenNothingWasRead)
{
    uint32_t lines = 1234;
    // When the latch write 0xA0 = 8 fails, GetExposure returns 0 without touching lines.
    ctl.failWriteValues.insert({0xA0, 8});
    EXPECT_EQ(sensor.GetExposure(&lines), 0);
    EXPECT_EQ(lines, 1234u);

    ctl.failWriteValues.clear();
    // All four bytes failing also gives 0, whereas one failed byte still gave 1.
    for (uint8_t reg = 0x62; reg <= 0x65; ++reg)
        ctl.failReads.insert(reg);
    EXPECT_EQ(sensor.GetExposure(&lines), 0);
    EXPECT_EQ(lines, 1234u);

    CSensor7700QZ detached(nullptr, 0x6C);
    EXPECT_EQ(detached.GetExposure(&lines), 0);
    EXPECT_EQ(lines, 1234u);
}

TEST_F(Sensor7700QZTest, SetExposureTimeConvertsThroughTheLineTime)
{
    initialize(); // 560 clocks at 50 MHz: 11.2 µs per line
    struct Case {
        int32_t tenthsMs;
        uint32_t lines;
        int32_t storedTime;
    };
    // {0} becomes 1 tenth, that is 100 µs or 8 lines. 1 s is 1,000,000 / 11.2 = 89285.7, cut to
    // 89285.
    const Case cases[] = {
        {100, 892, 100},       // floor(10000 / 11.2)
        {1, 8, 1},             // floor(100 / 11.2)
        {0, 8, 1},             // raised to the minimum of 1
        {-50, 8, 1},
        {10000, 89285, 10000}, // 1 s
        {20000, 89285, 10000}, // lowered to the maximum
        {28, 250, 28},         // 2800 µs is exactly 250 lines
    };
    for (const Case& c : cases) {
        ASSERT_EQ(sensor.SetExposureTime(c.tenthsMs), 1) << c.tenthsMs;
        EXPECT_EQ(stagedExposure(), c.lines) << c.tenthsMs;
        EXPECT_EQ(sensor.Info().exposure, c.lines);
        EXPECT_EQ(sensor.Info().exposureTime, c.storedTime);
        // realExposure mirrors the stored time: tenths of a millisecond divided by 10000.
        EXPECT_DOUBLE_EQ(sensor.Info().realExposure, c.storedTime / 10000.0);
    }
}

TEST_F(Sensor7700QZTest, SetRealExposureConvertsThroughTheLineTime)
{
    initialize();
    struct Case {
        double seconds;
        uint32_t lines;
        int32_t storedTime;
        double storedSeconds;
    };
    // 0.0112 s is 11200 / 11.2 = 1000 lines, and 0.5 s is 44642.86, cut to 44642. The minimum of
    // 56 µs is 0.56 tenths, stored as 0. NaN ends up at the minimum like 0.
    const Case cases[] = {
        {0.0112, 1000, 112, 0.0112},
        {0.01, 892, 100, 0.01},
        {0.0, 5, 0, 0.000056},     // raised to the minimum: 56 µs is 5 lines
        {-1.0, 5, 0, 0.000056},
        {5.0, 89285, 10000, 1.0},  // lowered to the maximum
        {0.5, 44642, 5000, 0.5},
        {std::nan(""), 5, 0, 0.000056},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(sensor.SetRealExposure(c.seconds), 1) << c.seconds;
        EXPECT_EQ(stagedExposure(), c.lines) << c.seconds;
        EXPECT_EQ(sensor.Info().exposureTime, c.storedTime) << c.seconds;
        EXPECT_DOUBLE_EQ(sensor.Info().realExposure, c.storedSeconds);
    }
}

TEST_F(Sensor7700QZTest, TimeSettersFailWithoutALineLength)
{
    // Never initialised: no line length has been read.
    EXPECT_EQ(sensor.SetExposureTime(100), 0);
    EXPECT_EQ(sensor.SetRealExposure(0.01), 0);
    EXPECT_EQ(sensor.Info().exposureTime, 100);
    EXPECT_DOUBLE_EQ(sensor.Info().realExposure, 0.0112);
    EXPECT_EQ(sensor.Info().exposure, 1240u);
    EXPECT_TRUE(ctl.writes().empty());
}

// ---- gain, readout mode, switches --------------------------------------------

TEST_F(Sensor7700QZTest, SetGainPreparesTheGainControl)
{
    // 0x88 starts at 3 and is rewritten with bit 2 set (7). 300 is stored as given and written as
    // low byte 0x2C to 0x8A and high byte 1 to 0x8B.
    ctl.regs[0x88] = 3;
    ASSERT_EQ(sensor.SetGain(300), 1);
    EXPECT_EQ(ctl.writes(), (Writes{{0x88, 7}, {0x8A, 0x2C}, {0x8B, 0x01}}));
    EXPECT_EQ(sensor.Info().gain, 300);

    ctl.log.clear();
    // 0x88 already has bit 2 set, so only the gain bytes are written.
    ASSERT_EQ(sensor.SetGain(64), 1);
    EXPECT_EQ(ctl.writes(), (Writes{{0x8A, 64}, {0x8B, 0}}));

    ctl.log.clear();
    // An unreadable 0x88 skips its write without failing SetGain.
    ctl.failReads.insert(0x88);
    ASSERT_EQ(sensor.SetGain(10), 1);
    EXPECT_EQ(ctl.writes(), (Writes{{0x8A, 10}, {0x8B, 0}}));
}

TEST_F(Sensor7700QZTest, SetReadoutModeChangesTheLineLengthAndKeepsTheExposureInSeconds)
{
    initialize();
    ASSERT_EQ(sensor.SetRealExposure(0.0112), 1);
    ctl.log.clear();
    // The camera reports the new line length after the apply.
    ctl.onWrite = [](RecordingController& c, uint8_t reg, uint8_t value) {
        if (reg == 0xA0 && value == 4) {
            c.regs[0x66] = c.regs[0xE6];
            c.regs[0x67] = c.regs[0xE7];
        }
    };

    // Mode 1 stages 0x0500 = 1280 clocks in 0xE6/0xE7 and applies it. 1280 clocks at 50 MHz are
    // 25.6 µs, so the 5-line minimum becomes 128 µs. The mode itself is written to 0x90 last.
    ASSERT_EQ(sensor.SetReadoutMode(1), 1);
    const Writes writes = ctl.writes();
    ASSERT_GE(writes.size(), 3u);
    EXPECT_EQ(writes[0], (std::pair<uint8_t, uint8_t>{0xE6, 0x00}));
    EXPECT_EQ(writes[1], (std::pair<uint8_t, uint8_t>{0xE7, 0x05}));
    EXPECT_EQ(writes[2], (std::pair<uint8_t, uint8_t>{0xA0, 4}));
    EXPECT_EQ(writes.back(), (std::pair<uint8_t, uint8_t>{0x90, 1}));
    EXPECT_EQ(sensor.LineLength(), 1280u);
    EXPECT_DOUBLE_EQ(sensor.Info().realExposureMin, 0.000128);
    // 11200 µs in 25.6 µs lines.
    EXPECT_EQ(stagedExposure(), 437u);
    EXPECT_DOUBLE_EQ(sensor.Info().realExposure, 0.0112);

    ASSERT_EQ(sensor.SetReadoutMode(0), 1);
    EXPECT_EQ(sensor.LineLength(), 560u);
    EXPECT_DOUBLE_EQ(sensor.Info().realExposureMin, 0.000056);
    // Back at 11.2 µs lines, the kept 0.0112 s is again 1000 lines.
    EXPECT_EQ(stagedExposure(), 1000u);
    EXPECT_EQ(ctl.regs[0x90], 0);
}

TEST_F(Sensor7700QZTest, SetReadoutModeRaisesAShortExposureToTheNewMinimum)
{
    initialize();
    ctl.onWrite = [](RecordingController& c, uint8_t reg, uint8_t value) {
        if (reg == 0xA0 && value == 4) {
            c.regs[0x66] = c.regs[0xE6];
            c.regs[0x67] = c.regs[0xE7];
        }
    };
    // 100 µs is under the 128 µs minimum that follows mode 8, so the exposure is raised to 128 µs.
    ASSERT_EQ(sensor.SetRealExposure(0.0001), 1);
    ASSERT_EQ(sensor.SetReadoutMode(8), 1);
    EXPECT_DOUBLE_EQ(sensor.Info().realExposure, 0.000128);
    EXPECT_EQ(stagedExposure(), 5u); // 128 / 25.6 = 5 lines
}

TEST_F(Sensor7700QZTest, SetReadoutModeRefusesSelectionsAbove8)
{
    initialize();
    EXPECT_EQ(sensor.SetReadoutMode(9), 0);
    EXPECT_EQ(sensor.SetReadoutMode(0x109), 0); // only the low byte counts
    EXPECT_TRUE(ctl.log.empty());
    // Low byte 2 is accepted and written to 0x90 as 2.
    EXPECT_EQ(sensor.SetReadoutMode(0x102), 1);
    EXPECT_EQ(ctl.regs[0x90], 2);

    // GetReadoutMode reads 0x90 as it stands.
    ctl.regs[0x90] = 5;
    uint32_t mode = 0;
    ASSERT_EQ(sensor.GetReadoutMode(&mode), 1);
    EXPECT_EQ(mode, 5u);
}

TEST_F(Sensor7700QZTest, ModeSwitchAndTriggerRegisters)
{
    // 7 is written to 0x80 as 1; reading 2 back gives 1, and a failed read gives 0xFFFFFFFF.
    ASSERT_EQ(sensor.SetModeSwitch(7), 1);
    EXPECT_EQ(ctl.regs[0x80], 1);
    ctl.regs[0x80] = 0;
    EXPECT_EQ(sensor.GetModeSwitch(), 0u);
    ctl.regs[0x80] = 2;
    EXPECT_EQ(sensor.GetModeSwitch(), 1u);
    ctl.failReads.insert(0x80);
    EXPECT_EQ(sensor.GetModeSwitch(), 0xFFFFFFFFu);

    // The trigger state is only stored and returned unchanged. Mode 3 is written to 0x98 as 1 and
    // read back as 1.
    sensor.SetTriggerState(0x10000);
    ASSERT_EQ(sensor.SetTriggerMode(3), 1);
    EXPECT_EQ(ctl.regs[0x98], 1);
    EXPECT_EQ(sensor.GetTriggerState(), 0x10000u);
    uint32_t on = 9;
    ASSERT_EQ(sensor.GetTriggerMode(&on), 1);
    EXPECT_EQ(on, 1u);
    ctl.failWrites.insert(0x98);
    EXPECT_EQ(sensor.SetTriggerMode(0), 0);
}

TEST_F(Sensor7700QZTest, FlipsAreStoredOnly)
{
    // Both flips return 0, yet the vertical flip is stored and reported as 1, with no register
    // traffic.
    EXPECT_EQ(sensor.SetVerticalFlip(1), 0);
    EXPECT_EQ(sensor.SetHorizontalFlip(1), 0);
    int32_t on = 0;
    ASSERT_EQ(sensor.GetVerticalFlip(&on), 1);
    EXPECT_EQ(on, 1);
    EXPECT_TRUE(ctl.log.empty());
    int32_t rate = 10;
    EXPECT_EQ(sensor.SetFrameRate(0, &rate), 1);
}

// ---- temperature ---------------------------------------------------------------

TEST_F(Sensor7700QZTest, TemperatureFromTheRawValue)
{
    struct Case {
        uint16_t raw;
        double celsius;
    };
    // celsius = raw × 0.2384 − 300.91, with raw low byte at 0xA9 and high byte at 0xAA; 1300 gives
    // 309.92 − 300.91 = 9.01. Writes 0xA0 = 1 and 0xA0 = 2 come before the reads.
    for (const Case c : {Case{1300, 9.01}, Case{0, -300.91}, Case{0xFFFF, 0xFFFF * 0.2384 - 300.91}}) {
        ctl.log.clear();
        ctl.regs[0xA9] = c.raw & 0xFF;
        ctl.regs[0xAA] = c.raw >> 8;
        double celsius = 0;
        ASSERT_EQ(sensor.GetTemperature(&celsius), 1);
        EXPECT_NEAR(celsius, c.celsius, 1e-9) << c.raw;
        EXPECT_EQ(ctl.writes(), (Writes{{0xA0, 1}, {0xA0, 2}}));
    }
    // A null output pointer fails.
    EXPECT_EQ(sensor.GetTemperature(nullptr), 0);
}

TEST_F(Sensor7700QZTest, TemperatureFailsWhenUnreadable)
{
    double celsius = 5.0;
    ctl.failReads.insert(0xAA);
    // An unreadable high byte fails and leaves celsius untouched.
    EXPECT_EQ(sensor.GetTemperature(&celsius), 0);
    EXPECT_EQ(celsius, 5.0);

    CSensor7700QZ detached(nullptr, 0x6C);
    EXPECT_EQ(detached.GetTemperature(&celsius), 0);
    // Without a controller the call fails and sets celsius to 0.0.
    EXPECT_EQ(celsius, 0.0);
}

// ---- bounded waits ---------------------------------------------------------------

TEST_F(Sensor7700QZTest, AStuckLatchFailsTheOperationAfter3Seconds)
{
    initialize();
    // Bit 0 of 0x20 stays set, so every latch wait runs out its time.
    ctl.regs[0x20] = 0x01;

    uint32_t start = clock.now;
    EXPECT_EQ(sensor.SetWindow(0, 2048, 10, 100, 0), 0);
    // The wait ends between 3000 and 3005 ms after it starts.
    EXPECT_GE(clock.now - start, 3000u);
    EXPECT_LE(clock.now - start, 3005u);
    // The window stays at the 0 and 2048 that initialize left.
    EXPECT_EQ(sensor.Info().y, 0);
    EXPECT_EQ(sensor.Info().height, 2048);

    uint32_t lines = 77;
    start = clock.now;
    EXPECT_EQ(sensor.GetExposure(&lines), 0);
    EXPECT_EQ(lines, 77u);
    EXPECT_LE(clock.now - start, 3005u);

    double celsius = 1.5;
    EXPECT_EQ(sensor.GetTemperature(&celsius), 0);
    EXPECT_EQ(celsius, 1.5);

    int32_t mode = 7;
    EXPECT_EQ(sensor.GetSensorMode(&mode), 0);
    EXPECT_EQ(mode, 7);
}

// ---- sensor mode -----------------------------------------------------------------

// The FPGA side of the sensor-mode handshake: the staged mode code is
// echoed after apply and latch, send copies 0xC1/0xC5 to the sensor chip,
// fetch copies the chip's parameters back to 0x41/0x45.
struct ModeCamera {
    // appliedCode is the echo shown at 0x60; param1 and param5 are the chip's parameters shown at
    // 0x41 and 0x45.
    uint8_t appliedCode = 0x4F;
    uint8_t param1 = 0x35;
    uint8_t param5 = 0x29;
    int notRunningFetches = 0; // fetches that show parameter 1 without its high nibble
    // With echoes false, applies keep the old code, so the echo differs from what was staged.
    bool echoes = true;
    // With takesParameters false, a send leaves the chip's parameters unchanged.
    bool takesParameters = true;

    void attach(RecordingController& ctl)
    {
        // One 0xA0 write can carry several bits; they are handled in the order 4, 1, 2, 8.
        ctl.onWrite = [this](RecordingController& c, uint8_t reg, uint8_t value) {
            if (reg != 0xA0)
                return;
            if (value & 4)
                appliedCode = echoes ? c.regs[0xE0] : appliedCode;
            if (value & 1 && takesParameters) {
                param1 = c.regs[0xC1];
                param5 = c.regs[0xC5];
            }
            if (value & 2) {
                // While notRunningFetches is above 0, the fetched parameter 1 lacks its high
                // nibble.
                c.regs[0x41] = notRunningFetches > 0 ? (param1 & 0x0F) : param1;
                c.regs[0x45] = param5;
                if (notRunningFetches > 0)
                    --notRunningFetches;
            }
            if (value & 8)
                c.regs[0x60] = appliedCode;
        };
    }
};

class SensorModeTest : public Sensor7700QZTest {
protected:
    SensorModeTest()
    {
        // ReadFpgaVersion combines 0x10 (low) and 0x11 (high), so the version reads as 27.
        ctl.regs[0x10] = 27; // FPGA version 27 has sensor modes
        // The lambda keeps a pointer to camera; camera and ctl both live as long as the fixture.
        camera.attach(ctl);
    }
    ModeCamera camera;
};

TEST_F(SensorModeTest, SupportFollowsTheFpgaVersion)
{
    EXPECT_EQ(sensor.IsSensorModeSupported(), 1);

    RecordingController old;
    old.regs[0x10] = 22;
    CSensor7700QZ s(&old, 0x6C);
    s.SetClock(clock);
    // Version 22 gives no support, and SetSensorMode is refused before any write.
    EXPECT_EQ(s.IsSensorModeSupported(), 0);
    EXPECT_EQ(s.SetSensorMode(1), 0);
    EXPECT_TRUE(old.writes().empty());
    // The version word is read once and kept.
    s.IsSensorModeSupported();
    // A single read of 0x10 across both support checks.
    EXPECT_EQ(old.count(Exchange::FpgaRead, 0x10), 1u);
}

TEST_F(SensorModeTest, ModeOneHandshake)
{
    // The first two fetches show the sensor not running and the third shows it running. Then come
    // the send (1) and one checking fetch (2).
    camera.notRunningFetches = 2;
    ASSERT_EQ(sensor.SetSensorMode(1), 1);
    EXPECT_EQ(ctl.writesTo(0xE0), std::vector<uint8_t>{0x5F});
    // param1 0x35 keeps its high nibble 3 and gets low nibble 1, giving 0x31.
    EXPECT_EQ(ctl.writesTo(0xC1), std::vector<uint8_t>{0x31}); // running nibble kept, low nibble 1
    EXPECT_EQ(ctl.writesTo(0xC5), std::vector<uint8_t>{0xD9});
    // 0x99 = 0x62 comes last, after the check has passed.
    EXPECT_EQ(ctl.writes().back(), (std::pair<uint8_t, uint8_t>{0x99, 0x62}));
    // Three fetches to see the sensor run, one after sending.
    EXPECT_EQ(ctl.writesTo(0xA0), (std::vector<uint8_t>{4, 8, 2, 2, 2, 1, 2}));

    int32_t mode = -1;
    ASSERT_EQ(sensor.GetSensorMode(&mode), 1);
    EXPECT_EQ(mode, 1);
}

TEST_F(SensorModeTest, ModeZeroHandshake)
{
    // This starts from mode 1's echo 0x5F; mode 0 stages 0x4F, and param1 0x71 becomes 0x75.
    camera.appliedCode = 0x5F;
    camera.param1 = 0x71;
    ASSERT_EQ(sensor.SetSensorMode(0), 1);
    EXPECT_EQ(ctl.writesTo(0xE0), std::vector<uint8_t>{0x4F});
    EXPECT_EQ(ctl.writesTo(0xC1), std::vector<uint8_t>{0x75});
    EXPECT_EQ(ctl.writesTo(0xC5), std::vector<uint8_t>{0x29});

    int32_t mode = -1;
    ASSERT_EQ(sensor.GetSensorMode(&mode), 1);
    EXPECT_EQ(mode, 0);
}

TEST_F(SensorModeTest, FailsWhenTheEchoDiffers)
{
    // The echo stays 0x4F while 0x5F was staged, so nothing is sent and 0x99 is never written.
    camera.echoes = false;
    EXPECT_EQ(sensor.SetSensorMode(1), 0);
    EXPECT_TRUE(ctl.writesTo(0xC1).empty());
    EXPECT_TRUE(ctl.writesTo(0x99).empty());
}

TEST_F(SensorModeTest, FailsWhenTheSensorNeverRuns)
{
    camera.notRunningFetches = 5;
    EXPECT_EQ(sensor.SetSensorMode(1), 0);
    // Exactly five fetches, then nothing is sent.
    EXPECT_EQ(ctl.writesTo(0xA0), (std::vector<uint8_t>{4, 8, 2, 2, 2, 2, 2}));
    EXPECT_TRUE(ctl.writesTo(0xC1).empty());

    ctl.log.clear();
    camera.notRunningFetches = 4;
    // With four non-running fetches, the fifth shows the sensor running, so the handshake passes.
    EXPECT_EQ(sensor.SetSensorMode(1), 1);
}

TEST_F(SensorModeTest, FailsWhenTheSensorDoesNotHoldTheParameters)
{
    camera.takesParameters = false;
    // The checking fetch shows the old parameters, so SetSensorMode fails before 0x99.
    EXPECT_EQ(sensor.SetSensorMode(1), 0);
    EXPECT_TRUE(ctl.writesTo(0x99).empty());
}

TEST_F(SensorModeTest, GetSensorModeReadsTheEchoNibble)
{
    struct Case {
        uint8_t echo;
        int32_t mode;
    };
    camera.echoes = false;
    // In these cases the high nibble decides (5 gives 1; 4 and 0 give 0) and the low nibble is
    // ignored.
    for (const Case c : {Case{0x5F, 1}, Case{0x53, 1}, Case{0x4F, 0}, Case{0x00, 0}}) {
        camera.appliedCode = c.echo;
        int32_t mode = -1;
        ASSERT_EQ(sensor.GetSensorMode(&mode), 1);
        EXPECT_EQ(mode, c.mode) << int(c.echo);
    }
}

// ---- hardware information ----------------------------------------------------------

TEST_F(Sensor7700QZTest, HasHardwareInfoFromSerialOrVersionBit)
{
    struct Case {
        uint8_t versionHigh;
        int32_t useGiven;
        uint32_t serial;
        int32_t expected;
    };
    // With a given serial, 8 counts and 7 does not. A set 0x10 bit in the high version byte gives
    // 1 whatever the serial; 0xEF has that bit clear.
    const Case cases[] = {
        {0x00, 1, 8, 1},
        {0x00, 1, 7, 0},
        {0x10, 1, 0, 1},
        {0x90, 1, 0, 1},
        {0xEF, 1, 3, 0},
        {0x00, 0, 100, 0}, // the stored serial (none yet) is used instead
    };
    for (const Case& c : cases) {
        RecordingController local;
        local.regs[0x13] = c.versionHigh;
        // A nonzero low byte keeps the version word from being 0.
        local.regs[0x12] = 1;
        CSensor7700QZ s(&local, 0x6C);
        EXPECT_EQ(s.HasHardwareInfo(c.useGiven, c.serial), c.expected)
            << int(c.versionHigh) << " " << c.useGiven << " " << c.serial;
    }

    CSensor7700QZ detached(nullptr, 0x6C);
    // Without a controller the answer is 0, even for serial 100.
    EXPECT_EQ(detached.HasHardwareInfo(1, 100), 0);
}

TEST_F(Sensor7700QZTest, VersionWordsAreReadOnceEvenWhenZero)
{
    // The frame copy asks for hardware information on every frame; a camera
    // whose version words are 0 must not cause register traffic each time.
    for (int i = 0; i < 3; ++i) {
        // All-zero version words are kept as read, so later calls do no reads.
        EXPECT_EQ(sensor.HasHardwareInfo(0, 0), 0);
        EXPECT_EQ(sensor.IsSensorModeSupported(), 0);
    }
    EXPECT_EQ(ctl.count(Exchange::FpgaRead, 0x12), 1u);
    EXPECT_EQ(ctl.count(Exchange::FpgaRead, 0x10), 1u);

    // A failed read is tried again next time.
    RecordingController flaky;
    // A failed read of 0x13 is not kept, so the next call reads again and finds 0x10.
    flaky.failReads.insert(0x13);
    CSensor7700QZ s(&flaky, 0x6C);
    s.HasHardwareInfo(0, 0);
    flaky.failReads.clear();
    flaky.regs[0x13] = 0x10;
    EXPECT_EQ(s.HasHardwareInfo(0, 0), 1);
}

TEST_F(Sensor7700QZTest, ReadHardwareInfoComposesTheBankBytes)
{
    // Serial 0x74-0x77 little-endian, revision 0x78-0x79 high byte first, then b1 and b2; a single
    // latch 0xA0 = 8 comes before the reads.
    const uint8_t bank[8] = {0x78, 0x56, 0x34, 0x12, 0xAB, 0xCD, 0x11, 0x22};
    for (int i = 0; i < 8; ++i)
        ctl.regs[0x74 + i] = bank[i];
    uint32_t serial = 0;
    uint16_t revision = 0;
    uint8_t b1 = 0, b2 = 0;
    ASSERT_EQ(sensor.ReadHardwareInfo(&serial, &revision, &b1, &b2), 1);
    EXPECT_EQ(serial, 0x12345678u);
    EXPECT_EQ(revision, 0xABCD);
    EXPECT_EQ(b1, 0x11);
    EXPECT_EQ(b2, 0x22);
    EXPECT_EQ(ctl.writesTo(0xA0), std::vector<uint8_t>{8});

    serial = 0;
    // ReadHardwareInfo stored what it read, and GetHardwareInfo returns it.
    ASSERT_EQ(sensor.GetHardwareInfo(&serial, &revision, &b1, &b2), 1);
    EXPECT_EQ(serial, 0x12345678u);
}

TEST_F(Sensor7700QZTest, ReadHardwareInfoKeepsNothingForSmallSerials)
{
    // Serial 7 is below 8, so ReadHardwareInfo returns 0, leaves serial untouched and stores
    // nothing.
    ctl.regs[0x74] = 7;
    uint32_t serial = 99;
    EXPECT_EQ(sensor.ReadHardwareInfo(&serial, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(serial, 99u);
    EXPECT_EQ(sensor.GetHardwareInfo(&serial, nullptr, nullptr, nullptr), 0);
}

// ---- without a controller ------------------------------------------------------------

TEST_F(Sensor7700QZTest, WithoutControllerHardwareOperationsFail)
{
    // Without a controller, each of these calls fails, leaves value and mode untouched and keeps
    // the gain at 64.
    CSensor7700QZ s(nullptr, 0x6C);
    uint32_t value = 5;
    int32_t mode = 5;
    EXPECT_EQ(s.IsCameraReady(), 0);
    EXPECT_EQ(s.Initialize(), 0);
    EXPECT_EQ(s.SetExposure(100), 0);
    EXPECT_EQ(s.SetGain(10), 0);
    EXPECT_EQ(s.SetTriggerMode(1), 0);
    EXPECT_EQ(s.GetTriggerMode(&value), 0);
    EXPECT_EQ(s.SetReadoutMode(1), 0);
    EXPECT_EQ(s.GetReadoutMode(&value), 0);
    EXPECT_EQ(s.IsSensorModeSupported(), 0);
    EXPECT_EQ(s.GetSensorMode(&mode), 0);
    EXPECT_EQ(s.SetModeSwitch(1), 0);
    EXPECT_EQ(s.GetModeSwitch(), 0xFFFFFFFFu);
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(mode, 5);
    EXPECT_EQ(s.Info().gain, 64);
}

} // namespace
