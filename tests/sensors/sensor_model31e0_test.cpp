// CSensor7700QZ driving the simulated 0x31E0 camera model directly (the
// controller forwards each register exchange to the model): what the driver
// programs is what the camera then does.
#include <gtest/gtest.h>

#include "sensors/RecordingController.h"
#include "sensors/Sensor7700QZ.h"
#include "sim/Model31E0.h"

namespace {

// Minimal host for the camera model. It has a fixed product ID and serial, fast timing and the
// ramp scene, camera memory writes are dropped, and the clock moves only when a test changes now.
class Host final : public sim::ModelHost {
public:
    uint16_t productId() const override { return 0x31E0; }
    const std::string& serialNumber() const override { return serial; }
    sim::Timing timing() const override { return sim::Timing::Fast; }
    sim::Scene scene() const override { return sim::Scene::Ramp; }
    // The model reads time only through this method, so the temperature test advances now to let
    // time pass.
    uint64_t nowUs() const override { return now; }
    uint8_t transferMode() const override { return 0; }
    void writeCameraMemory(uint64_t, const uint8_t*, size_t) override {}

    // Returned by reference from serialNumber, so it must live as long as the host.
    std::string serial = "SIM31E0-0003";
    uint64_t now = 0;
};

// The bus between driver and camera model.
class ModelController final : public CControllerBase {
public:
    explicit ModelController(sim::CameraModel& model) : model_(model) {}
    bool WriteFpgaRegister(uint8_t reg, uint8_t value) override { return model_.writeFpga(reg, value); }
    bool ReadFpgaRegister(uint8_t reg, uint8_t* value) override { return model_.readFpga(reg, *value); }
    // Builds the version from register 0x10 as the low byte and 0x11 as the high byte. It reports
    // success whatever the two reads return.
    bool ReadFpgaVersion(uint16_t* version) override
    {
        uint8_t low = 0;
        uint8_t high = 0;
        model_.readFpga(0x10, low);
        model_.readFpga(0x11, high);
        *version = static_cast<uint16_t>(high << 8 | low);
        return true;
    }
    bool I2cWrite(uint8_t address, const uint8_t* data, uint32_t length, uint32_t = 3000) override
    {
        return model_.i2cWrite(address, data, length);
    }
    bool I2cRead(uint8_t address, uint8_t* data, uint32_t length, uint32_t = 3000) override
    {
        // The read sets bit 0 of the address byte, the I2C read bit, and succeeds only when the
        // model returns every requested byte.
        return model_.i2cRead(address | 1, data, length) == length;
    }

private:
    sim::CameraModel& model_;
};

class SensorOnModelTest : public ::testing::Test {
protected:
    // Members are built in declaration order: host, the model on it, the controller on the model,
    // the clock, then the sensor on the controller. Reordering the fields would hand an unbuilt
    // object to a constructor. The clock is attached before Initialize, so Initialize already runs
    // with it.
    SensorOnModelTest() : model(host), ctl(model), sensor(&ctl, 0x6C)
    {
        sensor.SetClock(clock);
        EXPECT_EQ(sensor.Initialize(), 1);
    }

    Host host;
    sim::Model31E0 model;
    ModelController ctl;
    sensors_test::FakeClock clock;
    CSensor7700QZ sensor;
};

TEST_F(SensorOnModelTest, InitializeReadsTheCamerasIdentity)
{
    // 560 clocks per line at 50 MHz make a line of 11.2 µs, the base for the exposure figures
    // below.
    EXPECT_EQ(sensor.LineLength(), 560u);
    EXPECT_EQ(sensor.Info().pixelClockKHz, 50000);
    EXPECT_EQ(sensor.IsSensorModeSupported(), 1);
    EXPECT_EQ(sensor.HasHardwareInfo(0, 0), 1);
    uint32_t serial = 0;
    uint16_t revision = 0;
    ASSERT_EQ(sensor.GetHardwareInfo(&serial, &revision, nullptr, nullptr), 1);
    EXPECT_GT(serial, 7u);
    EXPECT_EQ(serial, model.hardwareSerial());
    EXPECT_EQ(model.frameFormat().height, 2048u);
}

TEST_F(SensorOnModelTest, ExposureReachesTheCameraAndReadsBack)
{
    ASSERT_EQ(sensor.SetExposureTime(100), 1);
    // 100 means 10 ms (the stack test reads 390 lines at 25.6 µs as 10 ms). 10 ms / 11.2 µs ≈
    // 892.9, truncated to 892.
    EXPECT_EQ(model.exposureLines(), 892u);
    uint32_t lines = 0;
    ASSERT_EQ(sensor.GetExposure(&lines), 1);
    EXPECT_EQ(lines, 892u);

    ASSERT_EQ(sensor.SetRealExposure(0.5), 1);
    ASSERT_EQ(sensor.GetExposure(&lines), 1);
    // 0.5 s / 11.2 µs ≈ 44642.9, truncated to 44642.
    EXPECT_EQ(lines, 44642u);
}

TEST_F(SensorOnModelTest, WindowDecidesTheFrame)
{
    // The odd start 3 and height 5 come back in the camera's frame format as 4 and 6.
    ASSERT_EQ(sensor.SetWindow(0, 2048, 3, 5, 0), 1);
    const sim::FrameFormat format = model.frameFormat();
    EXPECT_EQ(format.height, 6u);
    EXPECT_EQ(format.width, 2048u);
    EXPECT_EQ(format.y, 4u);
    EXPECT_EQ(model.frameLines(), 8u);
}

TEST_F(SensorOnModelTest, ReadoutModeChangesTheLineTime)
{
    // The exposure is kept in seconds, and its line count is redone when the line length changes.
    // 0.0112 s / 25.6 µs (1280 clocks at 50 MHz) = 437.5, truncated to 437. Back at 11.2 µs it is
    // exactly 1000.
    ASSERT_EQ(sensor.SetRealExposure(0.0112), 1);
    ASSERT_EQ(sensor.SetReadoutMode(3), 1);
    EXPECT_EQ(model.lineLength(), 1280u);
    EXPECT_EQ(sensor.LineLength(), 1280u);
    EXPECT_EQ(model.exposureLines(), 437u);
    uint32_t mode = 0;
    ASSERT_EQ(sensor.GetReadoutMode(&mode), 1);
    EXPECT_EQ(mode, 3u);

    ASSERT_EQ(sensor.SetReadoutMode(0), 1);
    EXPECT_EQ(model.lineLength(), 560u);
    EXPECT_EQ(model.exposureLines(), 1000u);
}

TEST_F(SensorOnModelTest, SensorModeHandshakeWithTheCamera)
{
    int32_t mode = -1;
    ASSERT_EQ(sensor.GetSensorMode(&mode), 1);
    EXPECT_EQ(mode, 0);

    ASSERT_EQ(sensor.SetSensorMode(1), 1);
    // Mode 1 shows in the camera as mode code 0x5F and sensor parameter 5 = 0xD9. Mode 0 restores
    // 0x29 and puts 5 in the low four bits of parameter 1.
    EXPECT_EQ(model.sensorModeCode(), 0x5F);
    EXPECT_EQ(model.sensorParameter(5), 0xD9);
    ASSERT_EQ(sensor.GetSensorMode(&mode), 1);
    EXPECT_EQ(mode, 1);

    ASSERT_EQ(sensor.SetSensorMode(0), 1);
    EXPECT_EQ(model.sensorParameter(5), 0x29);
    EXPECT_EQ(model.sensorParameter(1) & 0x0F, 5);
    ASSERT_EQ(sensor.GetSensorMode(&mode), 1);
    EXPECT_EQ(mode, 0);
}

TEST_F(SensorOnModelTest, TemperatureIsPlausibleAndDriftsSlowly)
{
    double start = 0;
    ASSERT_EQ(sensor.GetTemperature(&start), 1);
    EXPECT_GT(start, 15.0);
    EXPECT_LT(start, 45.0);

    host.now += 1000000; // one second later
    double second = 0;
    ASSERT_EQ(sensor.GetTemperature(&second), 1);
    // After one second the drift stays under half a degree. After half an hour the reading must
    // rise by more than five degrees yet stay below 45.
    EXPECT_LT(std::abs(second - start), 0.5);

    host.now += 30ull * 60 * 1000000; // half an hour later the camera is warm
    double warm = 0;
    ASSERT_EQ(sensor.GetTemperature(&warm), 1);
    EXPECT_GT(warm, start + 5.0);
    EXPECT_LT(warm, 45.0);
}

TEST_F(SensorOnModelTest, GainModeSwitchAndTrigger)
{
    ASSERT_EQ(sensor.SetGain(200), 1);
    EXPECT_EQ(model.gain(), 200u);

    // The mode switch is checked only through the driver's getter, not in the camera.
    ASSERT_EQ(sensor.SetModeSwitch(1), 1);
    EXPECT_EQ(sensor.GetModeSwitch(), 1u);
    ASSERT_EQ(sensor.SetModeSwitch(0), 1);
    EXPECT_EQ(sensor.GetModeSwitch(), 0u);

    // Trigger mode is off after Initialize. It is then confirmed both in the camera and through
    // the getter.
    EXPECT_FALSE(model.triggerMode());
    ASSERT_EQ(sensor.SetTriggerMode(1), 1);
    EXPECT_TRUE(model.triggerMode());
    uint32_t on = 0;
    ASSERT_EQ(sensor.GetTriggerMode(&on), 1);
    EXPECT_EQ(on, 1u);
}

} // namespace
