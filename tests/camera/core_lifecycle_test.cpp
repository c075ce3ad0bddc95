// Identification, opening, start-up and closing of the camera core.
#include "core_fixture.h"

#include "sensors/Sensor7700QZ.h"

using namespace camtest;

namespace {

// The fixture creates the controller but leaves the camera unopened, so the tests can check the
// core before and during OpenCamera.
class NoCameraOpenTest : public CoreTest {
protected:
    bool openCamera() const override { return false; }
};

// The table holds 31E0, 3260, 31E0, so the core's camera number 1 maps to serials_[2].
class MixedCamerasTest : public NoCameraOpenTest {
protected:
    // Camera number 1 of product 0x31E0 is the third table entry.
    std::string cameras() const override { return "31E0,3260,31E0"; }
};

// A clock that advances when slept on, so that long start-up waits pass at
// once.
class FakeClock final : public sensors::SensorClock {
public:
    // sleepMs only adds to now, and nowMs returns the summed sleeps. A start-up wait of many 500
    // ms polls therefore finishes at once.
    uint32_t nowMs() override { return now.load(); }
    void sleepMs(uint32_t ms) override { now += ms; }
    std::atomic<uint32_t> now{0};
};

} // namespace

TEST_F(NoCameraOpenTest, OpensTheCameraAndItsSensor)
{
    // Counting and presence are answered before OpenCamera, but no sensor exists yet, so
    // GetFullWidth answers 0.
    EXPECT_EQ(core_->CountCameras(kProduct), 1);
    EXPECT_EQ(core_->IsCameraPresent(0), 1);
    EXPECT_EQ(core_->IsCameraPresent(1), 0);
    EXPECT_EQ(core_->GetFullWidth(), 0); // no sensor yet
    ASSERT_EQ(core_->OpenCamera(0), 1);
    EXPECT_NE(dynamic_cast<CSensor7700QZ*>(core_->Sensor()), nullptr);
    EXPECT_EQ(core_->GetFullWidth(), 2048);
    EXPECT_EQ(core_->GetFullHeight(), 2048);
    EXPECT_EQ(core_->CanWindowH(), 0);
    EXPECT_EQ(core_->CanWindowV(), 1);
    EXPECT_EQ(core_->GetCameraNumber(), 0);
    EXPECT_EQ(core_->GetVendorIdAt(0), 0x04B4);
    EXPECT_EQ(core_->GetProductIdAt(0), kProduct);
    EXPECT_EQ(core_->GetInstanceNumberAt(0), 0);
    // Index 32 is one past GetMaxCameras() = 32, so the instance number is -1 and the product id
    // is 0.
    EXPECT_EQ(core_->GetInstanceNumberAt(32), -1);
    EXPECT_EQ(core_->GetProductIdAt(32), 0);
    EXPECT_EQ(core_->GetMaxCameras(), 32);
    EXPECT_EQ(core_->HasNoFpga(), 0);
    EXPECT_TRUE(core_->ReconfigurePending());
    uint8_t info[64] = {};
    ASSERT_EQ(core_->GetDeviceInfo(info), 1);
    // Bytes 24 and 25 of the device information form a little-endian 16-bit value that must be
    // 0x1101.
    EXPECT_EQ(info[24] | (info[25] << 8), 0x1101);
}

TEST_F(NoCameraOpenTest, FailsWithoutProductIdControllerOrCamera)
{
    // A core without a product id answers -1 for the id, counts 0 cameras and cannot open. After
    // SetProductId it still cannot open, because it has no controller.
    CKymlorUSB3T2SimpleSdk bare;
    EXPECT_EQ(bare.GetProductId(), -1);
    EXPECT_EQ(bare.CountCameras(0), 0);
    EXPECT_EQ(bare.OpenCamera(0), 0);
    EXPECT_EQ(bare.SetProductId(kProduct), 1);
    EXPECT_EQ(bare.OpenCamera(0), 0); // still no controller
    EXPECT_EQ(bare.StartCapture(0), 0);
    EXPECT_EQ(bare.WaitFrame(0), CKymlorV3U2Base::kWaitNoFrame);
    EXPECT_EQ(bare.CaptureOneFrame(), 2);
    EXPECT_EQ(bare.SelectCamera(0), -1);
    // The fixture plugs one camera, so camera index 3 cannot be opened.
    EXPECT_EQ(core_->OpenCamera(3), 0);
}

TEST_F(NoCameraOpenTest, SelectCameraAnswersZeroOrMinusOne)
{
    EXPECT_EQ(core_->SelectCamera(0), 0);
    EXPECT_EQ(core_->SelectCamera(1), -1);
}

TEST_F(NoCameraOpenTest, CountsEntriesAndPresentCameras)
{
    ASSERT_EQ(core_->CountCameras(kProduct), 1);
    // plug adds a second 0x31E0 camera and returns its serial, which is used below to unplug it.
    const std::string second = sim::SimControl::plug(kProduct);
    EXPECT_EQ(core_->CountCameras(kProduct), 2);
    ASSERT_TRUE(sim::SimControl::unplug(second));
    // The table keeps the unplugged camera's entry.
    EXPECT_EQ(core_->CountCameras(0), 2);
    // Counting by product counts only cameras still present, while counting with 0 counts every
    // table entry.
    EXPECT_EQ(core_->CountCameras(kProduct), 1);
    EXPECT_EQ(core_->IsCameraPresent(1), 0);
}

TEST_F(MixedCamerasTest, CameraNumberCountsOnlyTheCoresProduct)
{
    EXPECT_EQ(core_->CountCameras(0), 3);
    EXPECT_EQ(core_->CountCameras(kProduct), 2);
    EXPECT_EQ(core_->IsCameraPresent(1), 1);
    ASSERT_EQ(core_->OpenCamera(1), 1);
    EXPECT_EQ(core_->GetCameraNumber(), 1);
    // Unplugging the third entry makes camera 1 absent while camera 0 stays present, which
    // confirms that camera 1 was that entry.
    ASSERT_TRUE(sim::SimControl::unplug(serials_[2]));
    EXPECT_EQ(core_->IsCameraPresent(1), 0);
    EXPECT_EQ(core_->IsCameraPresent(0), 1);
}

TEST_F(CoreTest, CloseCameraTwiceIsHarmless)
{
    ASSERT_EQ(core_->SetCaptureWindow(0, 0, 2048, 16, 0), 1);
    ASSERT_EQ(core_->StartCapture(CKymlorV3U2Base::kModeContinuous), 1);
    // CloseCamera is called while a continuous capture runs, and the second close must also return
    // 1.
    EXPECT_EQ(core_->CloseCamera(), 1);
    EXPECT_EQ(core_->CloseCamera(), 1);
    EXPECT_EQ(core_->Controller(), nullptr);
    EXPECT_EQ(core_->Sensor(), nullptr);
    EXPECT_EQ(core_->FrameSize(), 0u);
    EXPECT_EQ(core_->GetGain(), 0);
    EXPECT_EQ(core_->IsColorSensor(0), 1); // capability flags default to 1
    // With no sensor, the mode switch reads 0xFFFFFFFF rather than 0.
    EXPECT_EQ(core_->GetModeSwitch(), 0xFFFFFFFFu);
    // A new controller opens the camera again.
    ASSERT_EQ(core_->CreateController(nullptr), 1);
    EXPECT_EQ(core_->OpenCamera(0), 1);
}

TEST_F(CoreTest, OpeningAgainWhileCapturingReplacesTheSensorSafely)
{
    ASSERT_EQ(core_->SetCaptureWindow(0, 0, 2048, 16, 0), 1);
    ASSERT_EQ(core_->StartCapture(CKymlorV3U2Base::kModeContinuous), 1);
    ASSERT_EQ(core_->WaitFrame(5000), CKymlorV3U2Base::kWaitNewFrame);
    // Reopening during a continuous capture must end the capture and leave a reconfiguration
    // pending.
    EXPECT_EQ(core_->OpenCamera(0), 1);
    EXPECT_FALSE(core_->IsCapturing());
    EXPECT_TRUE(core_->ReconfigurePending());
}

TEST_F(NoCameraOpenTest, StartUpWaitsForTheReadyStatusAndWakesTheCamera)
{
    FakeClock clock;
    CKymlorUSB3T2SimpleSdk core(clock);
    core.SetProductId(kProduct);
    ASSERT_EQ(core.CreateController(nullptr), 1);
    // The ready-status request fails 120 times (60 s of polls 500 ms apart).
    ASSERT_TRUE(sim::SimControl::injectFault(serial(), sim::Fault::ControlFailure, 120, 0xC3));
    sim::SimControl::clearRequests(serial());
    ASSERT_EQ(core.OpenCamera(0), 1);
    int wakes = 0;
    // Each write of 1 to register 0x81 counts as one wake; the comparison adds 0 or 1.
    for (const auto& [reg, value] : fpgaWrites(serial()))
        wakes += reg == 0x81 && value == 1;
    EXPECT_EQ(wakes, 2); // at 25 s and 50 s
}

TEST_F(NoCameraOpenTest, StartUpFailsWhenTheCameraNeverBecomesReady)
{
    FakeClock clock;
    CKymlorUSB3T2SimpleSdk core(clock);
    core.SetProductId(kProduct);
    ASSERT_EQ(core.CreateController(nullptr), 1);
    // 400 refused polls span 200 s at 500 ms apart. OpenCamera must give up and return 0 before
    // they run out.
    ASSERT_TRUE(sim::SimControl::injectFault(serial(), sim::Fault::ControlFailure, 400, 0xC3));
    EXPECT_EQ(core.OpenCamera(0), 0);
}
