// The relay, CCD and FPGA-run families: relayed sensor words, timing words
// and channel registers on their simulated cameras; cooler, temperature
// and monitor arithmetic on a recording controller.
#include <cmath>
#include <memory>
#include <set>

#include "sensors/SensorCcd.h"
#include "sensors/SensorFactory.h"
#include "sensors/SensorFpgaModels.h"
#include "sensors/SensorModelF.h"
#include "sensors/SensorRelay.h"
#include "sensors/family_fixture.h"

using family_test::FamilyTest;
using sensors_test::RecordingController;

using RelayTest = FamilyTest;

// Each case opens the camera, writes one register and checks that the relay model's word log grew
// by exactly one word, or by none, with the expected length code and eight bytes. For R the 10-bit
// address sits above the 22-bit value: 0x155 << 22 | 0x2ABCDE = 0x556ABCDE, bytes 55 6A BC DE. For
// Q and T the address's top byte is the command and the value fills bytes 4 to 7.
TEST_F(RelayTest, WordsArePackedPerModel)
{
    // One register write per product: sent says whether a word must appear, and lengthCode and
    // bytes give its expected content.
    struct Case {
        uint16_t product;
        uint32_t address;
        uint32_t value;
        bool sent;
        uint8_t lengthCode;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        // R: 10-bit address, 22-bit value.
        {0x3320, 0x155, 0x2ABCDE, true, 3, {0x55, 0x6A, 0xBC, 0xDE, 0, 0, 0, 0}},
        {0x3320, 0x3FF, 0xFFFFFFFF, true, 3, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
        // Q and T: command byte, then 24 address bits above the 32-bit value.
        {0x3340, 0x0B123456, 0x89ABCDEF, true, 7, {0x0B, 0x12, 0x34, 0x56, 0x89, 0xAB, 0xCD, 0xEF}},
        {0x3340, 0x05000001, 0x2, true, 7, {0x05, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02}},
        {0x3310, 0x0D000010, 0x7, true, 7, {0x0D, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x07}},
        {0x3310, 0x0C000010, 0x7, false, 0, {}}, // T only sends commands 11 and 13
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << family_test::HexId(c.product) << " " << std::hex << c.address);
        Open(c.product);
        // Opening may already have relayed words, so only the growth from this count is checked.
        size_t before = 0;
        WithModel<sim::ModelRelay>([&](sim::ModelRelay& m) { before = m.words().size(); });
        // The write reports 1 in every case, even when T drops command 12 and nothing is sent.
        EXPECT_EQ(sensor_->WriteRegister(c.address, c.value), 1);
        WithModel<sim::ModelRelay>([&](sim::ModelRelay& m) {
            // ASSERT leaves only the lambda, so a count mismatch skips the content checks for that
            // case.
            ASSERT_EQ(m.words().size(), before + (c.sent ? 1 : 0));
            if (!c.sent)
                return;
            EXPECT_EQ(m.words().back().lengthCode, c.lengthCode);
            EXPECT_EQ(m.words().back().bytes, c.bytes);
            // Bit 0 of FPGA register 0x30 carries the handshake and must be low again once the
            // word has gone.
            EXPECT_EQ(m.fpga(0x30) & 1, 0); // handshake back low
        });
    }
}

// Exposure and gain both go out as relayed words. The exposure word has command 11 and the clamped
// value 1713 big-endian in bytes 6 and 7. The gain word has command 13 and its value in byte 7.
TEST_F(RelayTest, ExposureAndGainAreRelayed)
{
    Open(0x3340);
    ASSERT_EQ(sensor_->SetExposure(5000), 1); // clamped to 1713
    ASSERT_EQ(sensor_->SetGain(3), 1);
    WithModel<sim::ModelRelay>([&](sim::ModelRelay& m) {
        // SetExposure ran before SetGain, so the exposure word is second to last and the gain word
        // is last.
        ASSERT_GE(m.words().size(), 2u);
        const auto& exposure = m.words()[m.words().size() - 2].bytes;
        EXPECT_EQ(exposure[0], 11);
        EXPECT_EQ(exposure[6] << 8 | exposure[7], 1713);
        EXPECT_EQ(m.words().back().bytes[0], 13);
        EXPECT_EQ(m.words().back().bytes[7], 3);
        // The window is framed by the FPGA.
        EXPECT_EQ(m.fpga(0x44) | m.fpga(0x45) << 8, 5688);
        // Both window checks pair two FPGA registers into a 16-bit value, low byte first.
        EXPECT_EQ(m.fpga(0x40) | m.fpga(0x41) << 8, 3336);
    });
}

using CcdTest = FamilyTest;

// Address bit 15 picks the bank: 0x8123 and 0x0123 differ only there. A word written at 0x8123 is
// read back only from 0x8123, both from the sensor's cache and from the model's timing words.
TEST_F(CcdTest, KaiRegistersAreCachedPerBank)
{
    Open(0x3090, false);
    uint32_t value = 0;
    // Nothing written yet: every read fails, whatever the address.
    for (uint32_t address : {0x0000u, 0x0123u, 0x8123u, 0xFFFFu})
        EXPECT_EQ(sensor_->ReadRegister(address, &value), 0) << std::hex << address;
    ASSERT_EQ(sensor_->WriteRegister(0x8123, 0xAAAA5555), 1);
    // The same low address in bank 0 was never written, so the cache still has nothing for it.
    EXPECT_EQ(sensor_->ReadRegister(0x0123, &value), 0); // the other bank
    ASSERT_EQ(sensor_->ReadRegister(0x8123, &value), 1);
    EXPECT_EQ(value, 0xAAAA5555u);
    WithModel<sim::ModelCcd>([&](sim::ModelCcd& m) {
        uint32_t word = 0;
        ASSERT_TRUE(m.timingWord(0x8123, word));
        EXPECT_EQ(word, 0xAAAA5555u);
        // The model keeps the timing word under the full address written, bit 15 included.
        EXPECT_FALSE(m.timingWord(0x0123, word));
    });
}

// Opening this camera runs its start-up sequence: more than eight timing writes, each listed FPGA
// strobe register left at 1, and a 6576 x 4384 frame.
TEST_F(CcdTest, KaiStartUpAndChannelRegisters)
{
    Open(0x30C0);
    WithModel<sim::ModelCcd>([&](sim::ModelCcd& m) {
        EXPECT_GT(m.timingWrites(), 8u);
        for (uint8_t strobe : {0x21, 0x20, 0x22, 0x23, 0x1F, 0x24, 0x25, 0xE0})
            EXPECT_EQ(m.fpga(strobe), 1) << int(strobe);
        const sim::FrameFormat f = m.frameFormat();
        EXPECT_EQ(f.width, 6576u);
        EXPECT_EQ(f.height, 4384u);
    });
    // gain picks SetChannelGain or SetChannelOffset. result is the expected return, and low is the
    // FPGA register of the value's low byte, with the high byte in the next register.
    struct Case {
        bool gain;
        int32_t channel;
        int32_t value;
        int32_t result;
        uint8_t low;
    };
    // Gains sit at 0x76 + 2 x channel (channel 1 at 0x78, channel 4 at 0x7E) and offsets at 0x6E +
    // 2 x channel (2 at 0x72, 3 at 0x74). Channels 0 and 5 are refused, and so is the 17-bit value
    // 0x10000.
    const Case cases[] = {
        {true, 1, 0x1234, 1, 0x78}, {true, 4, 0xFFFF, 1, 0x7E}, {false, 2, 0x0102, 1, 0x72},
        {false, 3, 7, 1, 0x74},     {true, 0, 1, 0, 0},         {false, 5, 1, 0, 0},
        {true, 2, 0x10000, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.gain << " " << c.channel);
        const int32_t r = c.gain ? sensor_->SetChannelGain(c.channel, c.value)
                                 : sensor_->SetChannelOffset(c.channel, c.value);
        EXPECT_EQ(r, c.result);
        // Refused calls are checked for their return value only.
        if (!c.result)
            continue;
        WithModel<sim::ModelCcd>([&](sim::ModelCcd& m) {
            // The value lands little-endian: 0x1234 puts 0x34 in 0x78 and 0x12 in 0x79.
            EXPECT_EQ(m.fpga(c.low), c.value & 0xFF);
            EXPECT_EQ(m.fpga(c.low + 1), (c.value >> 8) & 0xFF);
        });
        // Starting at -1 shows that the getter wrote its output.
        int32_t back = -1;
        ASSERT_EQ(c.gain ? sensor_->GetChannelGain(c.channel, &back) : sensor_->GetChannelOffset(c.channel, &back), 1);
        EXPECT_EQ(back, c.value);
    }
    int32_t def = 0;
    // Channel 1's default gain stays 4096 after channel 1 was set to 0x1234.
    ASSERT_EQ(sensor_->GetChannelGainDefault(1, &def), 1);
    EXPECT_EQ(def, 4096);
}

// On this camera the exposure is timing-generator word 0x10. 2000 lines clamp to 1252, and
// ReadRegister answers with that same word.
TEST_F(CcdTest, Icx274WritesAndReadsTheTimingGenerator)
{
    Open(0x3050);
    ASSERT_EQ(sensor_->SetExposure(2000), 1); // clamped to 1252
    ASSERT_EQ(sensor_->SetVerticalFlip(1), 1);
    WithModel<sim::ModelCcd>([&](sim::ModelCcd& m) {
        uint32_t word = 0;
        ASSERT_TRUE(m.timingWord(0x10, word));
        EXPECT_EQ(word, 1252u);
    });
    uint32_t value = 0;
    ASSERT_EQ(sensor_->ReadRegister(0x10, &value), 1);
    EXPECT_EQ(value, 1252u);
}

namespace {

// The G1467x cooler behind FPGA registers 0x50-0x54: a write strobe
// (0x52 = 1) takes the target code from 0x50/0x53; a read strobe (0x52 = 2)
// answers in 0x50/0x53 the code that 0x54 asks for (2 the target, 1 the
// thermistor). A sensor code of 0 is a cooler that does not answer.
void EmulateG1467xCooler(RecordingController& ctl, uint32_t sensorCode)
{
    // The target sits behind a shared pointer so the non-mutable lambda, copied into onWrite, can
    // still change it between writes.
    auto target = std::make_shared<uint32_t>(0);
    ctl.onWrite = [target, sensorCode](RecordingController& c, uint8_t reg, uint8_t value) {
        // Only writes to 0x52 drive the emulation. Writes to 0x50, 0x53 and 0x54 simply land in
        // regs.
        if (reg != 0x52)
            return;
        // Strobe 1 latches the 16-bit target, with 0x50 as the low byte and 0x53 as the high byte.
        if (value == 1)
            *target = c.regs[0x50] | c.regs[0x53] << 8;
        if (value == 2) {
            // Any select value other than 2 in 0x54, 0 and 1 included, answers with the
            // thermistor's code.
            const uint32_t code = c.regs[0x54] == 2 ? *target : sensorCode;
            c.regs[0x50] = static_cast<uint8_t>(code);
            c.regs[0x53] = static_cast<uint8_t>(code >> 8);
        }
    };
}

} // namespace

// At 25 °C x = exp(0) = 1, so code = floor(9994.24 / 19.76) = floor(505.78) = 505. Colder targets
// give smaller codes. Each case also drives a fresh sensor against an emulated cooler whose
// thermistor answers 505.
TEST(G1467xCooler, TargetFormulaRoundTrips)
{
    struct Case {
        int32_t celsius;
        uint32_t code;
    };
    // code = floor(9994.24 / (10 x + 9.76)), x = exp((1/(T+273.15) - 1/298.15) 3950)
    const Case cases[] = {{25, 505}, {0, 230}, {-20, 86}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.celsius);
        const uint32_t code = CSensorG1467x::CodeForCelsius(c.celsius);
        EXPECT_EQ(code, c.code);
        RecordingController ctl;
        EmulateG1467xCooler(ctl, 505);
        CSensorG1467x sensor(&ctl, 0x6C);
        ASSERT_EQ(sensor.SetCoolerTarget(c.celsius), 1);
        EXPECT_EQ(ctl.regs[0x50], code & 0xFF);
        EXPECT_EQ(ctl.regs[0x53], code >> 8);
        // The set point's strobe follows the read that finds the cooler.
        const std::vector<uint8_t> strobes = ctl.writesTo(0x52);
        // A read strobe (2) comes before the write strobe (1), each preceded by a 0. 0x54 gets 1,
        // the thermistor, and then 0.
        EXPECT_EQ(strobes, (std::vector<uint8_t>{0, 2, 0, 1}));
        EXPECT_EQ(ctl.writesTo(0x54), (std::vector<uint8_t>{1, 0}));
        EXPECT_EQ(sensor.StoredTarget(), c.celsius);
        int32_t back = 999;
        ASSERT_EQ(sensor.GetCoolerTarget(&back), 1);
        // The read-back goes through the code, whose floor can lose up to a degree, so a gap of 1
        // is allowed. The read selects the target with 0x54 = 2.
        EXPECT_LE(std::abs(back - c.celsius), 1);
        EXPECT_EQ(ctl.writesTo(0x54).back(), 2);
    }
}

TEST(G1467xCooler, OperationsNeedACoolerThatAnswers)
{
    struct Case {
        const char* name;
        uint32_t sensorCode; // what the cooler's thermistor answers
        // 1 when a cooler is expected to be found. Every cooler call below must return it.
        int32_t present;
    };
    const Case cases[] = {
        {"answers", 505, 1},
        {"silent", 0, 0},
        {"out of range", 0x0FFF, 0}, // beyond what the divider can give
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingController ctl;
        EmulateG1467xCooler(ctl, c.sensorCode);
        CSensorG1467x sensor(&ctl, 0x6C);
        EXPECT_EQ(sensor.IsCoolerSupported(), c.present);
        EXPECT_EQ(sensor.IsCoolerTargetSupported(), c.present);
        EXPECT_EQ(sensor.SetCoolerTarget(-10), c.present);
        // Without a cooler no set point is written and none is kept.
        EXPECT_EQ(ctl.writesTo(0x52).size() > 0 && ctl.writesTo(0x52).back() == 1, c.present == 1);
        // A refused set point leaves the stored target at its starting 0.
        EXPECT_EQ(sensor.StoredTarget(), c.present ? -10 : 0);
        int32_t target = 999;
        EXPECT_EQ(sensor.GetCoolerTarget(&target), c.present);
        if (c.present) {
            EXPECT_LE(std::abs(target + 10), 1);
        }
        int32_t on = -1;
        EXPECT_EQ(sensor.GetCooler(&on), c.present);
        // Without a cooler, GetCooler leaves its output untouched at -1.
        EXPECT_EQ(on, c.present ? 1 : -1);
        EXPECT_EQ(sensor.SetCooler(1), c.present);
        // The cooler regulates whenever the camera runs: it cannot be
        // switched off.
        EXPECT_EQ(sensor.SetCooler(0), 0);
    }
}

// Each case fails the reads or writes of one FPGA register used by the relay exchange, on both R
// (0x3320) and Q (0x3340). Any such failure makes WriteRegister and SetExposure return 0 and
// leaves Info().exposure as it was.
TEST(RelayFailures, AFailedExchangeReachesTheCaller)
{
    // A sensor word that did not reach the chip must not be reported as
    // set: the setters keep the previous value then.
    struct Case {
        const char* name;
        std::set<uint8_t> failReads, failWrites;
        int32_t result;
    };
    const Case cases[] = {
        {"all answer", {}, {}, 1},
        {"staging", {}, {0x22}, 0},
        {"length code", {}, {0x31}, 0},
        {"handshake read", {0x30}, {}, 0},
        {"handshake pulse", {}, {0x30}, 0},
    };
    for (uint16_t product : {0x3320, 0x3340}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << family_test::HexId(product) << " " << c.name);
            RecordingController ctl;
            sensors_test::FakeClock clock;
            // The sensor is built by the factory on a bare RecordingController, not by the
            // fixture.
            std::unique_ptr<CSensorBase> sensor = sensors::CreateSensor(product, &ctl);
            ASSERT_NE(sensor, nullptr);
            sensor->SetClock(clock);
            // The failures are set after the sensor is built, so only the calls below meet them.
            ctl.failReads = c.failReads;
            ctl.failWrites = c.failWrites;
            const uint32_t before = sensor->Info().exposure;
            // 0x0B000001 carries command 11, a word both products relay when nothing fails.
            EXPECT_EQ(sensor->WriteRegister(0x0B000001, 5), c.result);
            EXPECT_EQ(sensor->SetExposure(700), c.result);
            EXPECT_EQ(sensor->Info().exposure, c.result ? 700u : before);
        }
    }
}

TEST(ModelFMonitor, QueueKeepsTheLastTwentySamples)
{
    RecordingController ctl;
    ctl.regs[0x11] = 0x01; // FPGA version 0x100: cooler present
    ctl.regs[0x97] = 0x01; // cooler on
    CSensorModelF sensor(&ctl, 0x48);
    double celsius = 0;
    // The sample queue starts empty, so there is no temperature to report.
    EXPECT_EQ(sensor.GetTemperature(&celsius), 0); // no sample yet

    // A sample is a 16-bit reading in regs 0x04 (low) and 0x05 (high), picked up by one
    // MonitorStep.
    auto sample = [&](uint32_t reading) {
        ctl.regs[0x04] = static_cast<uint8_t>(reading);
        ctl.regs[0x05] = static_cast<uint8_t>(reading >> 8);
        sensor.MonitorStep();
    };
    for (uint32_t r : {1000u, 2000u, 3000u})
        sample(r);
    ASSERT_EQ(sensor.GetTemperature(&celsius), 1);
    // 2000 is both the middle and the mean of 1000, 2000 and 3000.
    EXPECT_DOUBLE_EQ(celsius, CSensorModelF::CelsiusForReading(2000));

    // Readings out of range are not samples.
    sample(100);
    sample(0x1000);
    // 100 lies below and 0x1000 (4096) lies above the readings accepted here (600 to 3000), so
    // neither adds a sample.
    EXPECT_EQ(sensor.SampleCount(), 3u);

    // Twenty readings from 600 to 619 fill the queue to its limit of 20 and push out the first
    // three. Their middle and mean are both 609.5.
    for (uint32_t r = 0; r < 20; ++r)
        sample(600 + r);
    EXPECT_EQ(sensor.SampleCount(), 20u);
    ASSERT_EQ(sensor.GetTemperature(&celsius), 1);
    EXPECT_DOUBLE_EQ(celsius, CSensorModelF::CelsiusForReading(609.5));

    ctl.regs[0x97] = 0; // cooler off: the queue empties
    sensor.MonitorStep();
    EXPECT_EQ(sensor.SampleCount(), 0u);
}

TEST(ModelFMonitor, FormulaAndCooler)
{
    // v = 2048 x 3.3 / 4096 = 1.65: (0.75 - ((1.65 - 2.57) / 20.1 + 0.88)) / 0.00133 + 49.607
    const double expected = (0.75 - ((1.65 - 0.07 - 2.5) / 20.1 + 0.865 + 0.015)) / 0.00133 + 49.607;
    // 2048 of 4096 counts at 3.3 V gives v = 1.65, so the result is (0.75 - 0.834229) / 0.00133 +
    // 49.607, about -13.72 °C.
    EXPECT_NEAR(CSensorModelF::CelsiusForReading(2048), expected, 1e-9);

    RecordingController ctl;
    // A controller whose registers are all 0 reads as FPGA version 0, which has no cooler.
    CSensorModelF old(&ctl, 0x48);
    EXPECT_EQ(old.IsCoolerSupported(), 0); // version 0
    RecordingController ctl2;
    ctl2.regs[0x11] = 1;
    CSensorModelF sensor(&ctl2, 0x48);
    // SetCooler(1) sets bit 0 of register 0x97, and the value 2 is refused.
    ASSERT_EQ(sensor.SetCooler(1), 1);
    EXPECT_EQ(ctl2.regs[0x97] & 1, 1);
    int32_t on = 0;
    EXPECT_EQ(sensor.GetCooler(&on), 1);
    EXPECT_EQ(sensor.SetCooler(2), 0);
    // The aux switch goes to register 0x82, and the value 3 is refused.
    EXPECT_EQ(sensor.SetAuxSwitch(1), 1);
    EXPECT_EQ(ctl2.regs[0x82], 1);
    EXPECT_EQ(sensor.SetAuxSwitch(3), 0);
}

TEST(ModelFMonitor, ThreadStartsAndStops)
{
    RecordingController ctl;
    CSensorModelF sensor(&ctl, 0x48);
    sensors_test::FakeClock clock;
    sensor.SetClock(clock);
    // Starting twice restarts the monitor thread, and stopping twice must still return. The test
    // passes if none of these calls hangs or crashes.
    sensor.StartMonitor();
    sensor.StartMonitor(); // restarts
    sensor.StopMonitor();
    sensor.StopMonitor();
}

TEST(ModelFFrameRate, FrameLengthFromTheRate)
{
    RecordingController ctl;
    CSensorModelF sensor(&ctl, 0x48);
    int32_t rate = 100;
    // At 100 frames per second, 100000 / 100 = 1000 divided by 600 x 3 / 2.2 / 9000 = 0.0909 gives
    // 11000 lines in 0x54 (low) and 0x55 (high).
    ASSERT_EQ(sensor.SetFrameRate(0, &rate), 1);
    // 100000 / 100 / (600 x 3 / 2.2 / 9000) = 11000 lines
    EXPECT_EQ(ctl.regs[0x54] | ctl.regs[0x55] << 8, 11000);
    rate = 100000;
    ASSERT_EQ(sensor.SetFrameRate(0, &rate), 1);
    // A rate of 100000 would give 11 lines, so the frame length stops at the 512-line window plus
    // 46, which is 558.
    EXPECT_EQ(ctl.regs[0x54] | ctl.regs[0x55] << 8, 512 + 46); // at least the window + 46
}
