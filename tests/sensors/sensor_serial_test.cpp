// CSensorModelD and its command protocol against the simulated command
// controller of the 0x3180 camera.
#include <cstring>

#include "sensors/family_fixture.h"
#include "sensors/SensorModelD.h"

using family_test::FamilyTest;
using sim::ModelSerial;

namespace {

class SerialTest : public FamilyTest {
protected:
    void SetUp() override
    {
        // Debug mode is remembered for the whole process. Each setup forgets it, so the first
        // serial FPGA write sends the entry command again.
        CSensorModelD::ForgetDebugMode();
        Open(0x3180, false);
    }
    // The concrete driver, for calls the base class does not have, such as SendCommand.
    CSensorModelD& D() { return Driver<CSensorModelD>(); }

    std::vector<std::string> Commands()
    {
        std::vector<std::string> out;
        WithModel<ModelSerial>([&](ModelSerial& m) { out = m.commands(); });
        return out;
    }
    void Queue(const std::string& text)
    {
        WithModel<ModelSerial>([&](ModelSerial& m) { m.queueReply(text); });
    }
};

} // namespace

TEST_F(SerialTest, LinkPreparationIdentifiesTheCamera)
{
    EXPECT_EQ(sensor_->IsCameraReady(), 0);
    ASSERT_EQ(sensor_->PrepareSerialLink(), 1);
    EXPECT_EQ(sensor_->IsCameraReady(), 1);
    // Preparation sends "n" then "x -c" and leaves FPGA 0xFF at 4 and 0x3C at 2.
    EXPECT_EQ(Commands(), (std::vector<std::string>{"n", "x -c"}));
    WithModel<ModelSerial>([&](ModelSerial& m) {
        EXPECT_EQ(m.fpga(0xFF), 4);
        EXPECT_EQ(m.fpga(0x3C), 2);
    });
    ASSERT_EQ(sensor_->Initialize(), 1);
}

TEST_F(SerialTest, ExposureAndGainCommands)
{
    ASSERT_EQ(sensor_->SetExposureTime(7), 1); // 7 x 4000 / 70 = 400 lines
    ASSERT_EQ(sensor_->SetGain(300), 1);       // clamped to 255
    // Each setting is one command, "i -v" for exposure lines and "g -v" for gain, with the value
    // in decimal.
    EXPECT_EQ(Commands(), (std::vector<std::string>{"i -v 400", "g -v 255"}));
    WithModel<ModelSerial>([&](ModelSerial& m) {
        EXPECT_EQ(m.exposure(), 400u);
        EXPECT_EQ(m.gain(), 255u);
    });
    // The driver records the line count, the requested time and the clamped gain.
    EXPECT_EQ(sensor_->Info().exposure, 400u);
    EXPECT_EQ(sensor_->Info().exposureTime, 7);
    EXPECT_EQ(sensor_->Info().gain, 255);
}

TEST_F(SerialTest, NgRepliesResendUpToTheRetryCount)
{
    struct Case {
        int refusals;
        int32_t result;
        size_t sends;
    };
    // Each refusal makes the driver resend: one refusal costs two sends, two cost three. With
    // three refusals the call fails after four sends and the stored gain stays as it was.
    const Case cases[] = {{1, 1, 2}, {2, 1, 3}, {3, 0, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusals);
        // Re-running SetUp opens a fresh camera, so each case counts its commands from zero.
        SetUp();
        WithModel<ModelSerial>([&](ModelSerial& m) { m.refuseNext(c.refusals); });
        const int32_t before = sensor_->Info().gain;
        EXPECT_EQ(sensor_->SetGain(5), c.result);
        EXPECT_EQ(Commands().size(), c.sends);
        EXPECT_EQ(sensor_->Info().gain, c.result ? 5 : before);
    }
}

TEST_F(SerialTest, MissingOrWrongRepliesEndAfterSixtySeconds)
{
    WithModel<ModelSerial>([&](ModelSerial& m) { m.setSilent(true); });
    // clock_.now is fake time, so the elapsed value shows how long the driver waited without any
    // real delay.
    const uint32_t start = clock_.now;
    EXPECT_EQ(sensor_->SetExposure(10), 0);
    EXPECT_GT(clock_.now - start, CSensorModelD::kTransactionLimitMs);
    EXPECT_LT(clock_.now - start, CSensorModelD::kTransactionLimitMs + 1000);
    EXPECT_EQ(Commands().size(), 1u); // silence is not a reason to resend

    // A reply that is not the expected one is skipped until the time is up.
    SetUp();
    // The model's reply to "n" is not "OK\r\n", so the call runs out of time after one send.
    EXPECT_EQ(D().SendCommand(3, "n\r\n", 4, "OK\r\n", 5), 0);
    EXPECT_EQ(Commands().size(), 1u);
}

TEST_F(SerialTest, LinesAreNormalised)
{
    struct Case {
        std::string sent;
        std::string line;
    };
    // A lone CR is completed to CRLF. LF and NUL each end a line as they stand. A bare CR gives an
    // empty line. A line must end within 256 bytes: 255 bytes plus LF pass, while 256 bytes
    // without an end give nothing.
    const Case cases[] = {
        {std::string("OK\r"), "OK\r\n"},
        {std::string("OK\n"), "OK\n"},
        {std::string("OK\0", 3), std::string("OK\0", 3)},
        {std::string("\r"), ""},
        {std::string(256, 'a'), ""}, // no end within 256 bytes
        {std::string(255, 'a') + "\n", std::string(255, 'a') + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent.size());
        SetUp();
        Queue(c.sent);
        char buffer[300] = {};
        // n is the line's length, so lines holding a NUL still compare in full.
        const int32_t n = sensor_->SerialReadLine(buffer, sizeof buffer);
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(n)), c.line);
    }
    // "OK" ended by "\r" answers a command that expects "OK\r\n"; the stale
    // line before it is dropped when the command is sent.
    SetUp();
    // The silent model adds no reply of its own, so only the queued text can answer.
    WithModel<ModelSerial>([&](ModelSerial& m) { m.setSilent(true); });
    Queue("stale\r\nOK\r");
    EXPECT_EQ(D().SendCommand(3, "x -c\r\n", 7, nullptr, 0), 1);
}

TEST_F(SerialTest, DebugModeIsEnteredOnceForTheProcess)
{
    ASSERT_EQ(D().WriteFpgaBySerial(0x30, 1), 1);
    ASSERT_EQ(D().WriteFpgaBySerial(0x3C, 0), 1);
    // The entry command precedes only the first write. Each write is "q -w" followed by the
    // register and value as two lowercase hex digits after "x".
    EXPECT_EQ(Commands(), (std::vector<std::string>{"d -y 3860517", "q -w x30 x01", "q -w x3c x00"}));
    WithModel<ModelSerial>([&](ModelSerial& m) {
        EXPECT_EQ(m.fpga(0x30), 1);
        EXPECT_TRUE(m.debugMode());
    });
    // From now on the process counts as being in debug mode.
    EXPECT_EQ(CSensorModelD::DebugMode(), 1);

    // Another camera in the same process skips the entry command (and, never
    // told, refuses the write: one send and three resends).
    Open(0x3180, false);
    EXPECT_EQ(D().WriteFpgaBySerial(0x30, 0), 0);
    EXPECT_EQ(Commands(), std::vector<std::string>(4, "q -w x30 x00"));
}

TEST_F(SerialTest, TriggerModeGoesThroughSerialFpgaWrites)
{
    ASSERT_EQ(sensor_->SetTriggerMode(1), 1);
    // Trigger mode 1 becomes serial FPGA writes 0x30 = 1, 0x3C = 0 and 0x3C = 1, after the debug
    // entry command.
    EXPECT_EQ(Commands(),
              (std::vector<std::string>{"d -y 3860517", "q -w x30 x01", "q -w x3c x00", "q -w x3c x01"}));
    uint32_t mode = 0;
    ASSERT_EQ(sensor_->GetTriggerMode(&mode), 1);
    EXPECT_EQ(mode, 1u);
    // This camera has no 8-bit modes and reports itself as monochrome.
    EXPECT_EQ(sensor_->Supports8BitModes(), 0);
    EXPECT_EQ(sensor_->IsColorSensor(0), 0);
}
