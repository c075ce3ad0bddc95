// The camera core's parameter operations against the simulated camera.
#include "core_fixture.h"

#include "sim/Model31E0.h"

using namespace camtest;

using ParameterTest = CoreTest;

TEST_F(ParameterTest, LongExposuresLengthenTheTransferTimeout)
{
    struct Case {
        int32_t tenthsMs;
        uint32_t timeoutMs;
    };
    for (const Case& c : {Case{100, 5000}, Case{50000, 5000}, Case{50005, 10001}, Case{100000, 20000}}) {
        core_->SetExposureTime(c.tenthsMs);
        EXPECT_EQ(core_->TransferTimeout(), c.timeoutMs) << c.tenthsMs;
    }
    core_->SetRealExposure(2.5);
    EXPECT_EQ(core_->TransferTimeout(), 3500u);
    core_->SetRealExposure(1.5); // short exposures keep the last time-out
    EXPECT_EQ(core_->TransferTimeout(), 3500u);
    core_->SetRealExposure(1e300);
    EXPECT_EQ(core_->TransferTimeout(), 0xFFFFFFFFu);
}

TEST_F(ParameterTest, ExposureTimeReachesTheSensor)
{
    ASSERT_EQ(core_->SetExposureTime(100), 1);
    EXPECT_EQ(core_->GetExposureTime(), 100);
    // 10 ms at 11.2 us per line.
    EXPECT_EQ(core_->GetExposure(), 892u);
    double seconds = 0;
    ASSERT_NE(core_->GetRealExposure(&seconds), 0);
    EXPECT_DOUBLE_EQ(seconds, 0.01);
}

TEST_F(ParameterTest, SampleWidthOfThe7700QZRebuildsEveryTime)
{
    ASSERT_EQ(core_->PrepareFrameBuffers(), 1);
    sim::SimControl::clearRequests(serial());
    ASSERT_EQ(core_->SetSampleWidth(1), 1);
    EXPECT_EQ(fpgaRegister(serial(), 0xA3), 2);
    EXPECT_EQ(core_->SampleWidth(), 1u);
    EXPECT_EQ(core_->FrameSize(), 2u * 2048u * 2048u);
    EXPECT_TRUE(wroteFpga(serial(), 0x9C));
    ASSERT_EQ(core_->SetSampleWidth(0), 1);
    EXPECT_EQ(fpgaRegister(serial(), 0xA3), 1);
    EXPECT_EQ(core_->FrameSize(), 2048u * 2048u);
}

TEST_F(ParameterTest, SampleWidthFallsBackToTheTransferRegister)
{
    ASSERT_EQ(core_->SetSampleWidth(1), 1);
    // The 0xA3 write fails: the generic path writes 0x3C and, the width
    // being stored already, does not rebuild.
    sim::SimControl::clearRequests(serial());
    ASSERT_TRUE(sim::SimControl::injectFault(serial(), sim::Fault::ControlFailure, 1, 0x30));
    ASSERT_EQ(core_->SetSampleWidth(1), 1);
    EXPECT_EQ(fpgaRegister(serial(), 0x3C), 2);
    EXPECT_FALSE(wroteFpga(serial(), 0x9C));
    // Both writes failing fails before anything changes.
    ASSERT_TRUE(sim::SimControl::injectFault(serial(), sim::Fault::ControlFailure, 2, 0x30));
    EXPECT_EQ(core_->SetSampleWidth(0), 0);
    EXPECT_EQ(core_->SampleWidth(), 1u);
}

TEST_F(ParameterTest, UnknownSampleWidthOfTheThreeByteModelIsRefused)
{
    CKymlorUSB3T2SimpleSdk core;
    core.SetProductId(0x3130);
    ASSERT_EQ(core.CreateController(nullptr), 1);
    EXPECT_EQ(core.SetSampleWidth(3), 0);
}

TEST_F(ParameterTest, SameWindowTouchesNothingAndANewOneReconfigures)
{
    ASSERT_EQ(core_->PrepareFrameBuffers(), 1);
    sim::SimControl::clearRequests(serial());
    EXPECT_EQ(core_->SetCaptureWindow(0, 0, 2048, 2048, 0), 1);
    EXPECT_TRUE(fpgaWrites(serial()).empty());
    EXPECT_FALSE(core_->ReconfigurePending());
    // The model reads whole lines from an even line: 3, 5 -> 4, 6.
    EXPECT_EQ(core_->SetCaptureWindow(0, 3, 100, 5, 0), 1);
    EXPECT_TRUE(core_->ReconfigurePending());
    int32_t x = -1, y = -1, w = -1, h = -1, m = -1;
    ASSERT_EQ(core_->GetCaptureWindow(&x, &y, &w, &h, &m), 1);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 4);
    EXPECT_EQ(w, 2048);
    EXPECT_EQ(h, 6);
    EXPECT_EQ(m, 0);
    EXPECT_EQ(core_->SetCaptureWindow(0, 1024, 2048, 1025, 0), 0);
}

TEST_F(ParameterTest, SameTriggerModeWithoutForceKeepsCapturing)
{
    ASSERT_EQ(core_->SetTriggerMode(0, 1), 1);
    ASSERT_EQ(core_->StartCapture(CKymlorV3U2Base::kModeContinuous), 1);
    EXPECT_EQ(core_->SetTriggerMode(0, 0), 1);
    EXPECT_TRUE(core_->IsCapturing());
    EXPECT_EQ(core_->SetTriggerMode(0, 1), 1);
    EXPECT_FALSE(core_->IsCapturing());
    ASSERT_EQ(core_->SetTriggerMode(1, 0), 1);
    EXPECT_EQ(fpgaRegister(serial(), 0x98), 1);
    uint32_t on = 0;
    EXPECT_EQ(core_->GetTriggerMode(&on), 1);
    EXPECT_EQ(on, 1u);
    // Entering trigger mode brings the frame counter in step.
    EXPECT_EQ(core_->LastFrameNumber(), fpgaRegister(serial(), 0x08));
}

TEST_F(ParameterTest, FrameRateOnlyForTheFirstDriver)
{
    int32_t rate = 10;
    EXPECT_EQ(core_->SetFrameRateAt(0, 0, &rate), 1);
    EXPECT_EQ(core_->SetFrameRateAt(1, 0, &rate), 0);
    EXPECT_EQ(core_->SetFrameRateAt(-1, 0, &rate), 0);
}

TEST_F(ParameterTest, FpgaAndSensorRegisterAccess)
{
    ASSERT_EQ(core_->WriteFpga(0x107, 0x1A5), 1); // low 8 bits of each
    int32_t ok = 0;
    EXPECT_EQ(core_->ReadFpga(0x07, &ok), 0xA5u);
    EXPECT_EQ(ok, 1);
    EXPECT_EQ(fpgaRegister(serial(), 0x07), 0xA5);
    ASSERT_EQ(core_->SyncFrameCounter(), 1);
    EXPECT_EQ(core_->LastFrameNumber(), fpgaRegister(serial(), 0x08));
    // The 7700QZ has no sensor-chip registers of its own: a failed read
    // leaves ok alone.
    ok = 7;
    EXPECT_EQ(core_->ReadRegister(0x10, &ok), 0u);
    EXPECT_EQ(ok, 7);
}

TEST_F(ParameterTest, InternalCorrectionUsesTheStoredReadoutMode)
{
    EXPECT_EQ(core_->IsInternalCorrectionSupported(), 1);
    EXPECT_EQ(core_->GetInternalCorrection(), 0);
    ASSERT_EQ(core_->SetEepromOption(3), 1);
    uint8_t option = 0;
    ASSERT_EQ(core_->GetEepromOption(&option), 1);
    EXPECT_EQ(option, 3);
    ASSERT_EQ(core_->SetInternalCorrection(1), 1);
    EXPECT_EQ(fpgaRegister(serial(), 0x90), 3);
    EXPECT_EQ(core_->GetInternalCorrection(), 1);
    ASSERT_EQ(core_->SetInternalCorrection(0), 1);
    EXPECT_EQ(fpgaRegister(serial(), 0x90), 0);
    EXPECT_EQ(core_->GetInternalCorrection(), 0);
    // Correction values belong to other models.
    EXPECT_EQ(core_->IsCorrectionValueSupported(), 0);
    EXPECT_EQ(core_->SetCorrectionValue(5), 0);
    EXPECT_EQ(core_->GetCorrectionValueMax(), 0);
}

TEST_F(ParameterTest, ActiveCorrectionBecomesThePreferredMode)
{
    // A camera running readout mode 5 with no preference stored (0xFF).
    ASSERT_EQ(core_->SetEepromOption(0xFF), 1);
    sim::SimControl::withModel(serial(), [](sim::CameraModel& model) { model.writeFpga(0x90, 5); });
    EXPECT_EQ(core_->GetInternalCorrection(), 1);
    uint8_t option = 0;
    ASSERT_EQ(core_->GetEepromOption(&option), 1);
    EXPECT_EQ(option, 5);
}

TEST_F(ParameterTest, SensorForwardsAnswerTheSensorsValues)
{
    EXPECT_EQ(core_->GetGainMin(), 0);
    EXPECT_EQ(core_->GetGainMax(), 255);
    EXPECT_EQ(core_->GetGainDefault(), 64);
    ASSERT_EQ(core_->SetGain(100), 1);
    EXPECT_EQ(core_->GetGain(), 100);
    EXPECT_EQ(core_->IsColorSensor(0), 0);
    EXPECT_EQ(core_->IsTemperatureSupported(), 1);
    double celsius = -1000;
    EXPECT_EQ(core_->GetTemperature(&celsius), 1);
    EXPECT_GT(celsius, -50.0);
    EXPECT_EQ(core_->IsModeSwitchSupported(), 1);
    ASSERT_EQ(core_->SetModeSwitch(1), 1);
    EXPECT_EQ(core_->GetModeSwitch(), 1u);
    EXPECT_EQ(core_->HasHardwareInfo(0, 0), 1);
    EXPECT_EQ(core_->IsHorizontalFlipSupported(), 0);
    EXPECT_EQ(core_->GetHorizontalFlip(), 0);
    // The serial link belongs to one other model.
    char line[8] = {};
    EXPECT_EQ(core_->SerialReadLine(line, sizeof line), 0);
    EXPECT_EQ(core_->SerialWrite("x", 1), 0);
}

using ProductParameterTest = ProductCoreTest;

TEST_F(ProductParameterTest, Product3200ExposureIsSharedSafelyWithTheCaptureThread)
{
    // The 0x3200 camera takes exposure times from the capture thread between
    // frames, while this thread reads the exposure and writes the same FPGA
    // bytes with an exposure in lines. (A race here is what a thread
    // sanitizer build reports.)
    Plug(0x3200);
    ASSERT_EQ(core_->StartCapture(CKymlorV3U2Base::kModeContinuous), 1);
    struct Step {
        int32_t tenthsMs;
        uint32_t lines;
    };
    for (const Step& s : {Step{20, 0x010203}, Step{35, 0x040506}, Step{50, 0x070809}, Step{65, 0x0A0B0C}}) {
        SCOPED_TRACE(s.tenthsMs);
        ASSERT_EQ(core_->SetExposureTime(s.tenthsMs), 1);
        ASSERT_EQ(core_->SetExposure(s.lines), 1);
        double seconds = 0;
        core_->GetRealExposure(&seconds);
        ASSERT_TRUE(eventually([&] { return core_->GetExposureTime() == s.tenthsMs; }));
    }
    core_->StopCapture();
    // Whichever thread wrote last, the camera holds what the driver reports.
    const uint32_t held = fpgaRegister(serial(), 0x50) | fpgaRegister(serial(), 0x51) << 8 |
                          fpgaRegister(serial(), 0x52) << 16;
    EXPECT_EQ(held, core_->GetExposure());
}
