// CSensor7700QZ on the whole stack: the camera controller, the FX3 driver
// requests and the simulated 0x31E0 camera behind them.
#include "common/test_support.h"
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "sensors/Sensor7700QZ.h"
#include "sensors/SensorFactory.h"
#include "sim/Model31E0.h"
#include "sim/SimControl.h"
#include "usb/BexCy3Cam.h"

namespace {

// Cameras plugged from now on send the ramp pattern.
void UseRampScene()
{
    // Cameras read this variable when they are plugged, so it must be set before the reset below.
    test_support::setEnv("KYMLOR_SIM_SCENE", "ramp");
}

class SensorOnSimulatedCameraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseRampScene();
        // Reset plugs one fresh 0x31E0 camera and returns its serial numbers.
        serials_ = sim::SimControl::reset("31E0");
        ASSERT_EQ(serials_.size(), 1u);
        camera_ = std::make_unique<CBexCy3Cam>();
        // The controller needs a device selected and its bounce buffer allocated before a sensor
        // can talk to it.
        ASSERT_GE(camera_->EnumerateDevices(), 1);
        ASSERT_TRUE(camera_->SelectDevice(0));
        ASSERT_TRUE(camera_->AllocateBounceBuffer());
        // Every test starts from a sensor on this controller that is ready and initialised.
        sensor_ = sensors::CreateSensor(0x31E0, camera_.get());
        ASSERT_NE(sensor_, nullptr);
        ASSERT_EQ(sensor_->IsCameraReady(), 1);
        ASSERT_EQ(sensor_->Initialize(), 1);
    }

    void TearDown() override
    {
        // The sensor was created with camera_.get(), so it is released before the camera it was
        // given.
        sensor_.reset();
        camera_.reset();
    }

    // Runs body on the camera's model.
    template <typename Body>
    void withModel(Body body)
    {
        // An ASSERT inside a lambda only returns from that lambda, so body runs only when the
        // model is a Model31E0. The outer ASSERT fails if no model is found for the serial.
        ASSERT_TRUE(sim::SimControl::withModel(serials_[0], [&](sim::CameraModel& model) {
            auto* m = dynamic_cast<sim::Model31E0*>(&model);
            ASSERT_NE(m, nullptr);
            body(*m);
        }));
    }

    // Reads one frame through the controller as the capture engine does.
    std::vector<uint8_t> readFrame()
    {
        // Room for a full 2048 × 2048 frame at two bytes per sample, plus 64 KiB.
        std::vector<uint8_t> buffer(2048u * 2048u * 2u + 65536u);
        FrameDescriptor descriptor{};
        descriptor.buffer = buffer.data();
        descriptor.capacity = static_cast<uint32_t>(buffer.size());
        // Stream handle, header, then data with a 3000 timeout, in that order. Any failure yields
        // an empty frame.
        if (!camera_->OpenStreamHandle() || !camera_->ReadFrameHeader(&descriptor) ||
            !camera_->ReadFrameData(&descriptor, 3000)) {
            ADD_FAILURE() << "frame read failed";
            return {};
        }
        uint32_t length = 0;
        // The payload length is header bytes 16 to 19, copied in host byte order, and the buffer
        // is cut to it.
        std::memcpy(&length, descriptor.header + 16, 4);
        // Kept so the ramp check can predict pixel values, which shift with each frame.
        lastFrameNumber_ = descriptor.frameNumber;
        buffer.resize(length);
        return buffer;
    }

    std::vector<std::string> serials_;
    std::unique_ptr<CBexCy3Cam> camera_;
    std::unique_ptr<CSensorBase> sensor_;
    uint32_t lastFrameNumber_ = 0;
};

TEST_F(SensorOnSimulatedCameraTest, OpensAsACameraWithHardwareInformation)
{
    auto* sensor = dynamic_cast<CSensor7700QZ*>(sensor_.get());
    ASSERT_NE(sensor, nullptr);
    EXPECT_EQ(sensor->LineLength(), 560u);
    EXPECT_EQ(sensor->HasHardwareInfo(0, 0), 1);
    EXPECT_EQ(sensor->IsSensorModeSupported(), 1);
    uint32_t serial = 0;
    ASSERT_EQ(sensor->GetHardwareInfo(&serial, nullptr, nullptr, nullptr), 1);
    EXPECT_GT(serial, 7u);
}

TEST_F(SensorOnSimulatedCameraTest, SettingsReachTheCamera)
{
    ASSERT_EQ(sensor_->SetExposureTime(100), 1);
    uint32_t lines = 0;
    ASSERT_EQ(sensor_->GetExposure(&lines), 1);
    EXPECT_EQ(lines, 892u);

    ASSERT_EQ(sensor_->SetReadoutMode(2), 1);
    ASSERT_EQ(sensor_->SetSensorMode(1), 1);
    int32_t mode = 0;
    ASSERT_EQ(sensor_->GetSensorMode(&mode), 1);
    EXPECT_EQ(mode, 1);
    double celsius = 0;
    ASSERT_EQ(sensor_->GetTemperature(&celsius), 1);
    EXPECT_GT(celsius, 15.0);
    EXPECT_LT(celsius, 45.0);

    withModel([](sim::Model31E0& model) {
        EXPECT_EQ(model.lineLength(), 1280u);
        EXPECT_EQ(model.sensorModeCode(), 0x5F);
        EXPECT_EQ(model.exposureLines(), 390u); // 10 ms in 25.6 µs lines
    });
}

TEST_F(SensorOnSimulatedCameraTest, WindowAndSampleWidthDecideTheFrame)
{
    ASSERT_EQ(sensor_->SetWindow(0, 2048, 10, 6, 0), 1);
    // These writes go straight to the camera's FPGA, past the driver. After them the frame is
    // expected at two bytes per sample.
    ASSERT_TRUE(camera_->WriteFpgaRegister(0x9C, 0x00));
    ASSERT_TRUE(camera_->WriteFpgaRegister(0x9D, 0x08));
    ASSERT_TRUE(camera_->WriteFpgaRegister(0xA3, 2));

    const std::vector<uint8_t> frame = readFrame();
    ASSERT_EQ(frame.size(), 2048u * 6u * 2u);
    // Ramp rows bottom row first: the first row sent is sensor row 15.
    if (::testing::Test::HasFailure())
        return;
    const uint32_t n = lastFrameNumber_;
    for (uint32_t i = 0; i < 6; ++i) {
        // The window starts at row 10 with 6 rows, so the rows sent run from 15 down to 10.
        const uint32_t row = 15 - i;
        for (uint32_t col : {0u, 7u, 2047u}) {
            const size_t at = (size_t(i) * 2048 + col) * 2;
            const uint32_t value = frame[at] | frame[at + 1] << 8;
            // For example, the first row, column 7, frame 0 gives (2 × 15 + 7) % 4096 = 37, and
            // each further frame adds 16.
            EXPECT_EQ(value, (2 * row + col + 16 * n) % 4096) << i << "," << col;
        }
    }
}

TEST_F(SensorOnSimulatedCameraTest, TriggerModeGivesAFramePerTrigger)
{
    ASSERT_EQ(sensor_->SetTriggerMode(1), 1);
    uint8_t before = 0;
    ASSERT_TRUE(camera_->ReadFpgaRegister(0x08, &before));
    ASSERT_TRUE(sim::SimControl::fireTrigger(serials_[0]));
    ASSERT_TRUE(sim::SimControl::fireTrigger(serials_[0]));
    uint8_t after = 0;
    ASSERT_TRUE(camera_->ReadFpgaRegister(0x08, &after));
    // FPGA 0x08 counts triggers. The uint8_t cast keeps the difference right if the counter wraps,
    // for example 255 to 1 gives 2.
    EXPECT_EQ(static_cast<uint8_t>(after - before), 2);

    const std::vector<uint8_t> frame = readFrame();
    // Without the sample-width writes, the frame is one byte per sample: 2048 × 2048 bytes.
    EXPECT_EQ(frame.size(), 2048u * 2048u);

    ASSERT_EQ(sensor_->SetTriggerMode(0), 1);
    // Once trigger mode is off, fireTrigger reports failure.
    EXPECT_FALSE(sim::SimControl::fireTrigger(serials_[0]));
}

} // namespace
