// CSensorBase: the answers of the base for slots a model does not override,
// the SensorInfo copy, and the shared helpers' register traffic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "sensors/RecordingController.h"
#include "sensors/SensorBase.h"
#include "sensors/family_fixture.h"

using sensors_test::Exchange;
using sensors_test::FakeClock;
using sensors_test::RecordingController;

namespace {

// Fixture that builds a CSensorBase at device address 0x48 on a RecordingController. ctl and clock
// are declared before sensor, so both exist before the sensor's constructor takes &ctl and before
// the constructor body wires up the clock.
class SensorBaseTest : public ::testing::Test {
protected:
    SensorBaseTest() : sensor(&ctl, 0x48)
    {
        // Sensor and controller get the same FakeClock, so the timeout tests below can measure
        // elapsed time through a single clock.now.
        sensor.SetClock(clock);
        ctl.clock = &clock;
    }

    RecordingController ctl;
    FakeClock clock;
    CSensorBase sensor;
};

// A null destination returns 0. A 400-byte buffer filled with 0xAB shows the copy writes exactly
// the first 344 bytes, equal to Info(), and leaves bytes 344 to 399 as they were.
TEST_F(SensorBaseTest, GetSensorInfoCopiesExactly344Bytes)
{
    EXPECT_EQ(sensor.GetSensorInfo(nullptr), 0);

    uint8_t buffer[400];
    std::memset(buffer, 0xAB, sizeof buffer);
    ASSERT_EQ(sensor.GetSensorInfo(reinterpret_cast<SensorInfo*>(buffer)), 1);
    EXPECT_EQ(std::memcmp(buffer, &sensor.Info(), 344), 0);
    for (size_t i = 344; i < sizeof buffer; ++i)
        ASSERT_EQ(buffer[i], 0xAB) << "byte " << i << " written past the block";
    // The base constructor leaves the whole block zero.
    for (size_t i = 0; i < 344; ++i)
        ASSERT_EQ(buffer[i], 0) << "byte " << i;
}

// Slots the base does not implement return 0, leave their output arguments at the sentinels 77, 77
// and 7.5, and put nothing in the controller log.
TEST_F(SensorBaseTest, UnsupportedSlotsAnswerZeroAndTouchNothing)
{
    int32_t value = 77;
    uint32_t lines = 77;
    double seconds = 7.5;
    EXPECT_EQ(sensor.IsCameraReady(), 0);
    EXPECT_EQ(sensor.Initialize(), 0);
    EXPECT_EQ(sensor.SetWindow(0, 100, 0, 100, 0), 0);
    EXPECT_EQ(sensor.SetExposure(100), 0);
    EXPECT_EQ(sensor.GetExposure(&lines), 0);
    EXPECT_EQ(sensor.SetGain(1), 0);
    EXPECT_EQ(sensor.GetGain(&value), 0);
    EXPECT_EQ(sensor.SetExposureTime(10), 0);
    EXPECT_EQ(sensor.GetTemperature(&seconds), 0);
    EXPECT_EQ(sensor.SetSensorMode(1), 0);
    EXPECT_EQ(sensor.SetReadoutMode(1), 0);
    EXPECT_EQ(sensor.HasHardwareInfo(1, 100), 0);
    EXPECT_EQ(sensor.Reserved79(5), 0);
    EXPECT_EQ(sensor.Reserved109(), 0);
    EXPECT_EQ(value, 77);
    EXPECT_EQ(lines, 77u);
    EXPECT_EQ(seconds, 7.5);
    // An empty log proves that none of the calls above reached the controller.
    EXPECT_TRUE(ctl.log.empty());

    // These queries have answers other than 0 in the base: the mode switch and mode lock read
    // 0xFFFFFFFF, and the three capability queries answer 1.
    EXPECT_EQ(sensor.GetModeSwitch(), 0xFFFFFFFFu);
    EXPECT_EQ(sensor.GetModeLock(), 0xFFFFFFFFu);
    EXPECT_EQ(sensor.Supports8BitModes(), 1);
    EXPECT_EQ(sensor.SupportsWideModes(0), 1);
    EXPECT_EQ(sensor.IsColorSensor(0), 1);
}

// The option word starts at 1. The start trigger state reads back as 0x10000, and the variant code
// and window are stored as given, with StoreCurrentWindow filling x, y, width, height and
// windowMode in Info().
TEST_F(SensorBaseTest, StoredWordsAndStates)
{
    EXPECT_EQ(sensor.OptionWord(), 1u);
    EXPECT_EQ(sensor.SetTriggerState(CSensorBase::kStartTriggerState), 1);
    EXPECT_EQ(sensor.GetTriggerState(), 0x10000u);
    EXPECT_EQ(sensor.SetVariantCode(59), 1);
    EXPECT_EQ(sensor.VariantCode(), 59);

    sensor.StoreCurrentWindow(8, 16, 640, 480, 1);
    EXPECT_EQ(sensor.Info().x, 8);
    EXPECT_EQ(sensor.Info().y, 16);
    EXPECT_EQ(sensor.Info().width, 640);
    EXPECT_EQ(sensor.Info().height, 480);
    EXPECT_EQ(sensor.Info().windowMode, 1);
}

TEST_F(SensorBaseTest, WriteFpgaVerifiedGivesUpAfterTenAttempts)
{
    // Every write forces the register to 0, so the read-back can never match 2.
    ctl.onWrite = [](RecordingController& c, uint8_t reg, uint8_t) { c.regs[reg] = 0x00; };
    // The call gives up with 0 after exactly 10 write and read-back pairs.
    EXPECT_EQ(sensor.WriteFpgaVerified(0x58, 2), 0);
    EXPECT_EQ(ctl.writesTo(0x58).size(), 10u);
    EXPECT_EQ(ctl.count(Exchange::FpgaRead, 0x58), 10u);
}

TEST_F(SensorBaseTest, WriteFpgaVerifiedSucceedsOnReadBack)
{
    // The default controller keeps what is written, so the first read-back matches: one write of 2
    // and a recorded sleep of 5 between the write and the check.
    EXPECT_EQ(sensor.WriteFpgaVerified(0x58, 2), 1);
    EXPECT_EQ(ctl.writesTo(0x58), std::vector<uint8_t>{2});
    EXPECT_EQ(clock.slept, 5u);
}

// A failed write is retried at once, with no read-back and no sleep, and is still capped at 10
// attempts.
TEST_F(SensorBaseTest, WriteFpgaVerifiedRetriesFailedWritesAtOnce)
{
    ctl.failWrites.insert(0x58);
    EXPECT_EQ(sensor.WriteFpgaVerified(0x58, 2), 0);
    EXPECT_EQ(ctl.count(Exchange::FpgaWrite, 0x58), 10u);
    EXPECT_EQ(ctl.count(Exchange::FpgaRead, 0x58), 0u);
    EXPECT_EQ(clock.slept, 0u);

    // A sensor with no controller returns 0.
    CSensorBase detached(nullptr, 0x48);
    EXPECT_EQ(detached.WriteFpgaVerified(0x58, 2), 0);
}

// PulseSensorReset writes 1 and then 0 to a reset register picked by variant code. Variants 103
// and 115 use 0x96, while 0, 59 and 114 use 0x6C.
TEST_F(SensorBaseTest, PulseSensorResetRegisterFollowsVariant)
{
    struct Case {
        int32_t variant;
        uint8_t reg;
    };
    for (const Case c : {Case{103, 0x96}, Case{115, 0x96}, Case{0, 0x6C}, Case{59, 0x6C}, Case{114, 0x6C}}) {
        // Each case gets a fresh controller, so writes() holds only that one pulse.
        RecordingController local;
        CSensorBase s(&local, 0x48);
        s.SetClock(clock);
        s.SetVariantCode(c.variant);
        EXPECT_EQ(s.PulseSensorReset(), 1);
        EXPECT_EQ(local.writes(), (std::vector<std::pair<uint8_t, uint8_t>>{{c.reg, 1}, {c.reg, 0}}))
            << "variant " << c.variant;
    }
}

TEST_F(SensorBaseTest, WaitBusIdleWaitsForBit7)
{
    // Bit 7 of 0x02 marks the bus as busy. Of these scripted reads, 0x01 is the first with bit 7
    // clear, so the wait ends on the fourth read.
    ctl.script[0x02] = {0x80, 0x81, 0x80, 0x01};
    EXPECT_EQ(sensor.WaitBusIdle(100), 1);
    EXPECT_EQ(ctl.count(Exchange::FpgaRead, 0x02), 4u);

    // A register stuck at 0x80 makes WaitBusIdle(100) return 0 once at least 100 clock units have
    // passed, and fewer than 110.
    ctl.regs[0x02] = 0x80;
    const uint32_t start = clock.now;
    EXPECT_EQ(sensor.WaitBusIdle(100), 0);
    EXPECT_GE(clock.now - start, 100u);
    EXPECT_LT(clock.now - start, 110u);
}

// Writing 8 to 0xA0 latches the count. 0x66 gives the low byte and the low 6 bits of 0x67 give the
// high byte: 0xC2 & 0x3F = 0x02, so the length is 0x0230.
TEST_F(SensorBaseTest, ReadLineLengthLatchesAndKeeps14Bits)
{
    ctl.regs[0x66] = 0x30;
    ctl.regs[0x67] = 0xC2; // the two high bits are not part of the count
    uint32_t length = 0;
    ASSERT_EQ(sensor.ReadLineLength(&length), 1);
    EXPECT_EQ(length, 0x230u);
    EXPECT_EQ(ctl.writesTo(0xA0), std::vector<uint8_t>{8});

    // A failed byte read or a failed latch write returns 0 and leaves *length untouched.
    ctl.failReads.insert(0x67);
    length = 99;
    EXPECT_EQ(sensor.ReadLineLength(&length), 0);
    EXPECT_EQ(length, 99u);

    ctl.failReads.clear();
    ctl.failWriteValues.insert({0xA0, 8});
    EXPECT_EQ(sensor.ReadLineLength(&length), 0);
    EXPECT_EQ(length, 99u);
}

// While 0x20 reads 0x01, the latch stays busy. The wait stops between 3000 and 3005 clock units,
// and the call fails without writing *length.
TEST_F(SensorBaseTest, LatchBusyWaitIsBoundedAt3000Ms)
{
    ctl.regs[0x20] = 0x01; // the latch never finishes
    ctl.regs[0x66] = 0x30;
    uint32_t length = 99;
    const uint32_t start = clock.now;
    EXPECT_EQ(sensor.ReadLineLength(&length), 0);
    EXPECT_EQ(length, 99u);
    EXPECT_GE(clock.now - start, 3000u);
    EXPECT_LE(clock.now - start, 3005u);
}

// A failed read of status register 0x20 ends the wait instead of failing the call, so the length
// is still read: 0x02 << 8 | 0x30 = 560.
TEST_F(SensorBaseTest, LatchWaitEndsOnAFailedStatusRead)
{
    ctl.failReads.insert(0x20);
    ctl.regs[0x66] = 0x30;
    ctl.regs[0x67] = 0x02;
    uint32_t length = 0;
    EXPECT_EQ(sensor.ReadLineLength(&length), 1);
    EXPECT_EQ(length, 560u);
}

// When 0x81 already reads 0x02, the link counts as up and nothing is written.
TEST_F(SensorBaseTest, ResetVideoLinkSucceedsAtOnceWhenLinkIsUp)
{
    ctl.regs[0x81] = 0x02;
    EXPECT_EQ(sensor.ResetVideoLink(), 1);
    EXPECT_TRUE(ctl.writes().empty());
}

// Otherwise 1 and then 0 are written to 0x81, and 0x81 is polled until it reads 0x02, here on the
// fourth read.
TEST_F(SensorBaseTest, ResetVideoLinkPulsesAndWaitsForTheLink)
{
    ctl.script[0x81] = {0x00, 0x00, 0x00, 0x02};
    EXPECT_EQ(sensor.ResetVideoLink(), 1);
    EXPECT_EQ(ctl.writesTo(0x81), (std::vector<uint8_t>{1, 0}));
    EXPECT_EQ(ctl.count(Exchange::FpgaRead, 0x81), 4u);

    // A fresh controller whose 0x81 never reads 0x02 fails after at least 5000 and fewer than 5400
    // clock units.
    RecordingController dead;
    CSensorBase s(&dead, 0x48);
    s.SetClock(clock);
    const uint32_t start = clock.now;
    EXPECT_EQ(s.ResetVideoLink(), 0);
    EXPECT_GE(clock.now - start, 5000u);
    EXPECT_LT(clock.now - start, 5400u);
}

} // namespace

namespace {

using ExposureUnitsTest = family_test::FamilyTest;

// Whole 0.1 ms units of a time in seconds, truncated.
int32_t TenthsMs(double seconds) { return static_cast<int32_t>(std::floor(seconds * 10000.0 + 1e-9)); }

} // namespace

TEST_F(ExposureUnitsTest, EveryModelKeepsTheExposureUnitsInStep)
{
    // Each unit is clamped to its own limits and, once the camera took it,
    // stored with the other unit; a time that is not a number is taken as
    // the shortest exposure, never stored as it is.
    for (uint16_t product : {0x31E0, 0x32D0, 0x3300, 0x3260, 0x32C0, 0x3320}) {
        SCOPED_TRACE(family_test::HexId(product));
        Open(product);
        // info is a reference, so each check sees the block as the preceding setter left it.
        const SensorInfo& info = sensor_->Info();
        EXPECT_EQ(sensor_->SetExposureTime(info.exposureTimeMax + 1000), 1);
        EXPECT_EQ(info.exposureTime, info.exposureTimeMax);
        EXPECT_DOUBLE_EQ(info.realExposure, info.exposureTimeMax / 10000.0);

        EXPECT_EQ(sensor_->SetRealExposure(0.0123), 1);
        EXPECT_DOUBLE_EQ(info.realExposure, 0.0123);
        EXPECT_EQ(info.exposureTime, 123);

        EXPECT_EQ(sensor_->SetRealExposure(std::nan("")), 1);
        EXPECT_DOUBLE_EQ(info.realExposure, info.realExposureMin);
        EXPECT_EQ(info.exposureTime, TenthsMs(info.realExposureMin));
    }
}
