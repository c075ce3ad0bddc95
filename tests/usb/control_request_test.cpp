// Control requests as the camera receives them, byte for byte, and the values
// the controller makes of the replies.
#include <functional>

#include "sim/CameraModel.h"
#include "usb_fixture.h"

using namespace usbtest;

namespace {

// The ioctl code under which the fixture records control requests; controlRequests filters by it.
constexpr uint32_t kIoctlControl = 0x00220020;

class ControlRequestTest : public ControllerTest {
protected:
    // Each test starts with one simulated camera, serials_[0], connected and prepared, with
    // camera_ ready to use.
    void SetUp() override
    {
        plugCameras("3260");
        prepare();
    }
    // The input buffers of the recorded control requests to the first camera, in the order they
    // were sent.
    std::vector<std::vector<uint8_t>> controlRequests()
    {
        std::vector<std::vector<uint8_t>> out;
        for (auto& record : requestsOf(serials_[0], kIoctlControl))
            out.push_back(record.input);
        return out;
    }
};

struct RequestCase {
    const char* name;
    // Returns the method's success flag, which the test expects to be true.
    std::function<bool(CBexCy3Cam&)> call;
    std::vector<std::vector<uint8_t>> expected;
};

TEST_F(ControlRequestTest, RequestsAreBuiltByteForByte)
{
    // Reads are sent as two requests: a 0x30 request carrying the address, then a 0x31 request for
    // the reply. For example, the FPGA read sends 0x05 and then asks for 2 bytes. A timing address
    // 0x8123 splits into bank 1 and 0x0123, with data sent little-endian; sensor writes send
    // address and value big-endian.
    const RequestCase cases[] = {
        {"fpga write", [](CBexCy3Cam& c) { return c.WriteFpgaRegister(0x6C, 1); },
         {controlRequest(0x40, 0x30, 3, 0x40, {0x6C, 0x00, 0x01})}},
        {"fpga read", [](CBexCy3Cam& c) { uint8_t v; return c.ReadFpgaRegister(5, &v); },
         {controlRequest(0x40, 0x30, 1, 0x40, {0x05}), controlRequest(0xC0, 0x31, 2, 0x41)}},
        {"eeprom read", [](CBexCy3Cam& c) { uint8_t v; return c.ReadEeprom(0x1234, &v); },
         {controlRequest(0x40, 0x30, 2, 0xA2, {0x12, 0x34}), controlRequest(0xC0, 0x31, 1, 0xA3)}},
        {"eeprom write", [](CBexCy3Cam& c) { return c.WriteEeprom(0x0102, 0x7E); },
         {controlRequest(0x40, 0x30, 3, 0xA2, {0x01, 0x02, 0x7E})}},
        {"i2c read", [](CBexCy3Cam& c) { uint8_t d[4]; return c.I2cRead(0x20, d, 4); },
         {controlRequest(0xC0, 0x31, 4, 0x21)}},
        {"aux read", [](CBexCy3Cam& c) { uint8_t v; return c.ReadAuxRegister(0x12, &v); },
         {controlRequest(0x40, 0x30, 1, 0x5A, {0x12}), controlRequest(0xC0, 0x31, 1, 0x5B)}},
        {"sensor write", [](CBexCy3Cam& c) { return c.WriteSensorRegister(0x3012, 0xABCD); },
         {controlRequest(0x40, 0x3E, 0, 0, {0x30, 0x12, 0xAB, 0xCD})}},
        {"sensor read", [](CBexCy3Cam& c) { uint32_t v; return c.ReadSensorRegister(0x3012, &v); },
         {controlRequest(0xC0, 0x3F, 0x3012, 0)}},
        {"timing write bank 1", [](CBexCy3Cam& c) { return c.WriteTimingRegister(0x8123, 0x11223344); },
         {controlRequest(0x40, 0xD0, 1, 0x0123, {0x44, 0x33, 0x22, 0x11})}},
        {"timing read", [](CBexCy3Cam& c) { uint32_t v; return c.ReadTimingRegister(0x0042, &v); },
         {controlRequest(0xC0, 0xD1, 0, 0x0042)}},
        {"transfer mode", [](CBexCy3Cam& c) { return c.SetTransferMode(1); },
         {controlRequest(0x40, 0x3C, 0, 0, {0x01})}},
        {"endpoint command", [](CBexCy3Cam& c) { return c.SendEndpointCommand(); },
         {controlRequest(0x42, 0xCC, 0, 0)}},
        {"restart stream", [](CBexCy3Cam& c) { return c.RestartStream(); },
         {controlRequest(0x40, 0xC0, 0, 0)}},
        {"device info", [](CBexCy3Cam& c) { uint8_t b[64]; return c.ReadDeviceInfo(b); },
         {controlRequest(0xC0, 0xB0, 0, 0)}},
        {"ready status", [](CBexCy3Cam& c) { uint8_t s; return c.ReadReadyStatus(&s); },
         {controlRequest(0xC0, 0xC3, 0, 0)}},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the log first leaves only this case's requests to compare.
        sim::SimControl::clearRequests(serials_[0]);
        EXPECT_TRUE(c.call(*camera_));
        EXPECT_EQ(controlRequests(), c.expected);
    }
}

TEST_F(ControlRequestTest, RegisterValuesComeFromTheReplies)
{
    // Values are placed straight into the model, so the reads below must fetch them through the
    // replies.
    sim::SimControl::withModel(serials_[0], [](sim::CameraModel& model) {
        model.writeFpga(0x05, 0xA5);
        model.writeFpga(0x10, 0x34);
        model.writeFpga(0x11, 0x12);
        model.writeAux(0x07, 0x5C);
    });
    sim::SimControl::writeEeprom(serials_[0], 0x1234, 0x9B);

    uint8_t value = 0;
    ASSERT_TRUE(camera_->ReadFpgaRegister(0x05, &value));
    EXPECT_EQ(value, 0xA5);
    uint16_t version = 0;
    ASSERT_TRUE(camera_->ReadFpgaVersion(&version));
    // The version joins FPGA register 0x10 (low byte 0x34) and 0x11 (high byte 0x12).
    EXPECT_EQ(version, 0x1234);
    ASSERT_TRUE(camera_->ReadAuxRegister(0x07, &value));
    EXPECT_EQ(value, 0x5C);
    ASSERT_TRUE(camera_->ReadEeprom(0x1234, &value));
    EXPECT_EQ(value, 0x9B);

    ASSERT_TRUE(camera_->WriteFpgaRegister(0x3C, 2));
    // The write is checked against the model itself, not through another read.
    sim::SimControl::withModel(serials_[0], [&](sim::CameraModel& model) { model.readFpga(0x3C, value); });
    EXPECT_EQ(value, 2);

    ASSERT_TRUE(camera_->WriteTimingRegister(0x8005, 0xBEEF));
    uint32_t timing = 0;
    ASSERT_TRUE(camera_->ReadTimingRegister(0x8005, &timing));
    EXPECT_EQ(timing, 0xBEEFu);

    ASSERT_TRUE(camera_->WriteSensorRegister(0x0202, 0x0456));
    uint32_t sensor = 0;
    ASSERT_TRUE(camera_->ReadSensorRegister(0x0202, &sensor));
    EXPECT_EQ(sensor, 0x0456u);
}

TEST_F(ControlRequestTest, EepromHoldsTheSerialNumberEndedBy0xFF)
{
    const std::string expected = serials_[0];
    EXPECT_EQ(expected, "SIM3260-0001");
    // The loop runs one step past the serial so that it also checks the 0xFF byte that ends it.
    for (size_t i = 0; i <= expected.size(); ++i) {
        uint8_t byte = 0;
        ASSERT_TRUE(camera_->ReadEeprom(static_cast<uint16_t>(0x1040 + i), &byte));
        EXPECT_EQ(byte, i < expected.size() ? uint8_t(expected[i]) : 0xFF) << "offset " << i;
    }
    ASSERT_TRUE(camera_->WriteEeprom(0x0010, 0x42));
    uint8_t byte = 0;
    ASSERT_TRUE(camera_->ReadEeprom(0x0010, &byte));
    EXPECT_EQ(byte, 0x42);
}

TEST_F(ControlRequestTest, FailedControlRequestFailsTheOperation)
{
    // One injected failure of request 0x31: the read fails and leaves value unchanged, and the
    // next read succeeds, so the fault is used up after one.
    sim::SimControl::injectFault(serials_[0], sim::Fault::ControlFailure, 1, 0x31);
    uint8_t value = 0x77;
    EXPECT_FALSE(camera_->ReadFpgaRegister(0x05, &value));
    EXPECT_EQ(value, 0x77);
    EXPECT_TRUE(camera_->ReadFpgaRegister(0x05, &value));
}

TEST_F(ControlRequestTest, OversizedI2cTransfersSendNothing)
{
    uint8_t data[65] = {};
    // 65-byte transfers are refused before any request goes out, as the empty log shows.
    EXPECT_FALSE(camera_->I2cWrite(0x20, data, 65));
    EXPECT_FALSE(camera_->I2cRead(0x20, data, 65));
    EXPECT_TRUE(controlRequests().empty());
}

TEST_F(ControlRequestTest, SpeedAndDeviceInformation)
{
    int32_t speed = 0;
    ASSERT_TRUE(camera_->GetDeviceSpeed(&speed));
    // The simulated camera starts at speed 4; setSpeed changes what the next query reports.
    EXPECT_EQ(speed, 4);
    sim::SimControl::setSpeed(serials_[0], 3);
    ASSERT_TRUE(camera_->GetDeviceSpeed(&speed));
    EXPECT_EQ(speed, 3);

    uint8_t info[64] = {};
    ASSERT_TRUE(camera_->ReadDeviceInfo(info));
    // Bytes 24 and 25 are read little-endian and must be at least 0x1100.
    EXPECT_GE(info[24] | info[25] << 8, 0x1100);
    uint8_t status = 0;
    ASSERT_TRUE(camera_->ReadReadyStatus(&status));
    EXPECT_EQ(status, 1);
}

} // namespace
