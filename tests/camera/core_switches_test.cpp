// The product-specific steps of the camera core, each on the simulated camera
// of its product: start-up, sample width, readout offsets, trigger start-up,
// internal correction and closing.
#include "core_fixture.h"

#include <cstdio>

#include "sensors/RecordingController.h"
#include "sensors/SensorCcd.h"
#include "sensors/SensorMT9.h"
#include "sim/Fx3Protocol.h"
#include "sim/ModelFamilies.h"
#include "usb/BexCy3Cam.h"

using namespace camtest;

namespace {

class SwitchTest : public ProductCoreTest {
protected:
    // FPGA writes since the request log was last cleared, only those to
    // the given registers.
    std::vector<std::pair<uint8_t, uint8_t>> WritesTo(std::initializer_list<uint8_t> regs)
    {
        std::vector<std::pair<uint8_t, uint8_t>> out;
        for (const auto& w : fpgaWrites(serial())) {
            for (uint8_t r : regs) {
                if (w.first == r)
                    out.push_back(w);
            }
        }
        return out;
    }
};

using Pairs = std::vector<std::pair<uint8_t, uint8_t>>;

} // namespace

TEST_F(SwitchTest, Product3020ProbeChoosesTheDriver)
{
    struct Case {
        uint16_t chipId; // as the probe reads it
        bool newer;
    };
    for (const Case& c : {Case{0x012E, true}, Case{0x2E01, false}, Case{0x0000, false}}) {
        SCOPED_TRACE(c.chipId);
        Plug(0x3020, false);
        WithModel<sim::ModelMt9>([&](sim::ModelMt9& m) {
            m.setChipId(static_cast<uint16_t>((c.chipId & 0xFF) << 8 | c.chipId >> 8));
        });
        ASSERT_EQ(core_->OpenCamera(0), 1);
        EXPECT_EQ(dynamic_cast<CSensorMT9F002*>(core_->Sensor()) != nullptr, c.newer);
        EXPECT_NE(dynamic_cast<CSensorMT9*>(core_->Sensor()), nullptr);
    }
    // No answer to the probe: the open fails and leaves no driver.
    Plug(0x3020, false);
    ASSERT_TRUE(sim::SimControl::injectFault(serial(), sim::Fault::ControlFailure, 1, 0x31));
    EXPECT_EQ(core_->OpenCamera(0), 0);
    EXPECT_EQ(core_->Sensor(), nullptr);
}

TEST_F(SwitchTest, StartUpStepsPerProduct)
{
    Plug(0x3140);
    EXPECT_EQ(WritesTo({0x38, 0x3E}), (Pairs{{0x38, 0}, {0x3E, 3}, {0x38, 1}}));

    // The text-command camera is identified and prepared when it is not ready.
    Plug(0x3180);
    WithModel<sim::ModelSerial>([&](sim::ModelSerial& m) {
        ASSERT_GE(m.commands().size(), 2u);
        EXPECT_EQ(m.commands()[0], "n");
        EXPECT_EQ(m.commands()[1], "x -c");
    });
}

TEST_F(SwitchTest, SerialLinkThroughTheCore)
{
    Plug(0x3180);
    // Only 16-bit transfer: any mode asks the camera for 16 bits.
    ASSERT_EQ(core_->SetSampleWidth(0), 1);
    EXPECT_EQ(fpgaRegister(serial(), 0x3C), 2);
    EXPECT_EQ(core_->SampleWidth(), 1u);
    const char command[] = "g -v 12\n";
    ASSERT_EQ(core_->SerialWrite(command, sizeof command - 1), 1);
    char line[64] = {};
    int32_t n = 0;
    ASSERT_TRUE(eventually([&] { return (n = core_->SerialReadLine(line, sizeof line)) > 0; }));
    EXPECT_EQ(std::string(line, static_cast<size_t>(n)), "OK\r\n");
    WithModel<sim::ModelSerial>([&](sim::ModelSerial& m) { EXPECT_EQ(m.gain(), 12u); });

    Plug(0x3020);
    EXPECT_EQ(core_->SerialWrite(command, sizeof command - 1), 0); // other products have no link
}

TEST_F(SwitchTest, SampleWidthPerProduct)
{
    struct Case {
        uint16_t product;
        int32_t mode;
        int32_t result;
        uint8_t reg;
        uint8_t value;
        uint32_t sampleWidth;
    };
    const Case cases[] = {
        {0x3310, 1, 1, 0x6E, 2, 1}, {0x3310, 0, 1, 0x6E, 0, 0}, {0x3320, 0, 1, 0x38, 1, 0},
        {0x3320, 1, 1, 0x38, 0, 1}, {0x3130, 2, 1, 0x3D, 2, 1}, {0x3130, 3, 0, 0x3D, 0, 0},
        {0x3300, 1, 1, 0x3C, 2, 1}, {0x3150, 0, 1, 0x3C, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << HexId(c.product) << " mode " << c.mode);
        Plug(c.product);
        EXPECT_EQ(core_->SetSampleWidth(c.mode), c.result);
        EXPECT_EQ(fpgaRegister(serial(), c.reg), c.value);
        EXPECT_EQ(core_->SampleWidth(), c.sampleWidth);
    }
    // The IMX chips learn the bit depth before the FPGA does.
    Plug(0x3300);
    ASSERT_EQ(core_->SetSampleWidth(1), 1);
    SensorInfo info{};
    ASSERT_EQ(core_->GetSensorInfo(&info), 1);
    EXPECT_EQ(info.bitDepth, 16);
}

TEST_F(SwitchTest, ReadoutOffsetsPerProduct)
{
    struct Case {
        uint16_t product;
        int32_t x, y, width, height, mode;
        int32_t vflip;
        uint8_t h;
        uint16_t v;
    };
    const Case cases[] = {
        {0x3300, 0, 0, 1440, 1080, 0, 0, 19, 8},  // full size, upright
        {0x3300, 0, 0, 1440, 1080, 0, 1, 11, 8},  // full size, flipped
        {0x3300, 0, 0, 800, 600, 0, 0, 11, 0},    // windowed
        {0x3300, 0, 0, 1440, 1080, 1, 0, 15, 4},  // binning
        {0x3100, 0, 0, 1920, 1200, 0, 0, 11, 0},
        {0x31B0, 0, 0, 2448, 2048, 0, 0, 11, 0},
        {0x31C0, 0, 0, 1024, 1536, 0, 0, 12, 1024},
        {0x31F0, 0, 16, 4168, 3000, 0, 0, 56, 64},
        {0x31F0, 0, 16, 4168, 3000, 0, 1, 57, 64},
        {0x32E0, 0, 0, 2848, 2848, 0, 0, 68, 0},
        {0x32F0, 0, 0, 2848, 2848, 0, 0, 68, 4},
        {0x32C0, 0, 0, 1280, 1024, 0, 0, 10, 32},
        {0x30F0, 0, 0, 3072, 2048, 0, 0, 0, 0},   // FPGA 0x11 below 19
        {0x3130, 0, 0, 1920, 1080, 0, 0, 20, 136},
        {0x31B4, 0, 0, 2448, 2048, 0, 0, 11, 0},
        {0x31C4, 0, 0, 1024, 1536, 0, 0, 12, 0},
        {0x3260, 0, 0, 1280, 1024, 0, 0, 25, 8},
        {0x3280, 0, 0, 640, 500, 0, 0, 21, 8},
        {0x32B0, 0, 0, 1936, 1096, 0, 0, 39, 79},
        {0x3370, 0, 0, 2560, 2048, 0, 0, 29, 112},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << HexId(c.product) << " " << c.width << "x" << c.height << " mode " << c.mode
                                        << " flip " << c.vflip);
        Plug(c.product);
        if (c.vflip != 0) {
            ASSERT_EQ(core_->SetVerticalFlip(c.vflip), 1);
        }
        ASSERT_EQ(core_->SetCaptureWindow(c.x, c.y, c.width, c.height, c.mode), 1);
        ASSERT_EQ(core_->PrepareFrameBuffers(), 1);
        EXPECT_EQ(fpgaRegister(serial(), 0x48), c.h);
        EXPECT_EQ(fpgaRegister(serial(), 0x4C) | fpgaRegister(serial(), 0x4D) << 8, c.v);
        SensorInfo info{};
        ASSERT_EQ(core_->GetSensorInfo(&info), 1);
        EXPECT_EQ(fpgaRegister(serial(), 0x44) | fpgaRegister(serial(), 0x45) << 8, info.width);
        EXPECT_EQ(fpgaRegister(serial(), 0x40) | fpgaRegister(serial(), 0x41) << 8, info.height);
    }
}

TEST_F(SwitchTest, TriggerStartUpPerProduct)
{
    // 0x3030: FPGA 0x24 on, the chip's trigger bits, a header-only read, then
    // a triggered capture waiting for the camera.
    Plug(0x3030);
    sim::SimControl::clearRequests(serial());
    {
        // A trigger source pulsing while the camera is armed.
        TriggerPulses pulses(serial());
        EXPECT_EQ(core_->SetTriggerMode(1, 0), 1);
        EXPECT_EQ(core_->CaptureMode(), CKymlorV3U2Base::kModeTriggered);
        EXPECT_EQ(core_->WaitFrame(20000), CKymlorV3U2Base::kWaitNewFrame);
        pulses.stop();
    }
    core_->StopCapture();
    EXPECT_EQ(WritesTo({0x24}), (Pairs{{0x24, 1}}));
    WithModel<sim::ModelMt9>([&](sim::ModelMt9& m) { EXPECT_EQ(m.chipRegister(0x1E) & 0x310, 0x310); });

    // 0x30F0 and 0x3100: the trigger register 0x30 is cleared, then set (the
    // IMX178 arms its own trigger first; the IMX174 has none).
    const std::pair<uint16_t, Pairs> triggerCases[] = {
        {0x30F0, Pairs{{0x30, 1}, {0x30, 0}, {0x30, 1}}},
        {0x3100, Pairs{{0x30, 0}, {0x30, 1}}},
    };
    for (const auto& [product, writes] : triggerCases) {
        SCOPED_TRACE(HexId(product));
        Plug(product);
        sim::SimControl::clearRequests(serial());
        ASSERT_EQ(core_->SetTriggerMode(1, 0), 1);
        EXPECT_EQ(WritesTo({0x30}), writes);
    }

    // 0x3150 and 0x3170: the mode masked with 0x83 is the stored mode.
    for (uint16_t product : {0x3150, 0x3170}) {
        SCOPED_TRACE(HexId(product));
        Plug(product);
        sim::SimControl::clearRequests(serial());
        ASSERT_EQ(core_->SetTriggerMode(0xFF, 0), 1);
        EXPECT_EQ(WritesTo({0x24}), (Pairs{{0x24, 0x83}}));
    }

    // The same mode again without force changes nothing.
    sim::SimControl::clearRequests(serial());
    ASSERT_EQ(core_->SetTriggerMode(0x83, 0), 1);
    EXPECT_TRUE(WritesTo({0x24}).empty());
}

TEST_F(SwitchTest, InternalCorrectionPerProduct)
{
    for (uint16_t product : {0x3150, 0x3170, 0x3220}) {
        SCOPED_TRACE(HexId(product));
        Plug(product);
        EXPECT_EQ(core_->IsInternalCorrectionSupported(), 1);
        ASSERT_EQ(core_->SetInternalCorrection(1), 1);
        EXPECT_EQ(fpgaRegister(serial(), 0x90), 15);
        EXPECT_EQ(core_->GetInternalCorrection(), 1);
        ASSERT_EQ(core_->SetInternalCorrection(0), 1);
        EXPECT_EQ(fpgaRegister(serial(), 0x90), 8);
    }
    // IMX99x cameras: only with bit 15 of the FPGA version.
    Plug(0x3270);
    EXPECT_EQ(core_->IsInternalCorrectionSupported(), 0);
    Plug(0x3270, false);
    WithModel<sim::ModelImx>([](sim::ModelImx& m) { m.setFpga(0x11, 0x80); });
    ASSERT_EQ(core_->OpenCamera(0), 1);
    EXPECT_EQ(core_->IsInternalCorrectionSupported(), 1);
    ASSERT_EQ(core_->SetInternalCorrection(1), 1);
    EXPECT_EQ(fpgaRegister(serial(), 0xD1) & 1, 1);
    ASSERT_EQ(core_->SetCorrectionValue(0x1234), 1);
    EXPECT_EQ(fpgaRegister(serial(), 0xD0), 0x34);
    EXPECT_EQ(fpgaRegister(serial(), 0xD2), 0x12);
    EXPECT_EQ(core_->GetCorrectionValueMax(), 0xFFFF);
}

TEST_F(SwitchTest, InternalCorrectionOn31E0WithAnUnwrittenOptionByte)
{
    for (uint8_t erased : {0xFF, 0x00, 0x09}) {
        SCOPED_TRACE(int(erased));
        Plug(0x31E0);
        ASSERT_TRUE(sim::SimControl::writeEeprom(serial(), 0x1080, erased));
        ASSERT_EQ(core_->SetInternalCorrection(1), 1);
        EXPECT_EQ(core_->GetInternalCorrection(), 1); // really on
        EXPECT_EQ(fpgaRegister(serial(), 0x90), 1);
        uint8_t option = 0;
        ASSERT_TRUE(sim::SimControl::readEeprom(serial(), 0x1080, option));
        EXPECT_EQ(option, 1); // and kept as the preference
    }
}

TEST_F(SwitchTest, KaiCamerasAreParkedAtClose)
{
    for (uint16_t product : {0x3090, 0x30B0, 0x30C0}) {
        SCOPED_TRACE(HexId(product));
        Plug(product);
        sim::SimControl::clearRequests(serial());
        ASSERT_EQ(core_->CloseCamera(), 1);
        EXPECT_EQ(WritesTo({0x25, 0x24, 0x1F, 0x23, 0x22, 0x20, 0x21, 0xE0}),
                  (Pairs{{0x25, 0}, {0x24, 0}, {0x1F, 0}, {0x23, 0}, {0x22, 0}, {0x20, 0}, {0x21, 0}, {0xE0, 0}}));
        WithModel<sim::ModelCcd>([](sim::ModelCcd& m) {
            uint32_t word = 0;
            ASSERT_TRUE(m.timingWord(0x0000, word));
            EXPECT_EQ(word, 3u);
            ASSERT_TRUE(m.timingWord(0x8000, word));
            EXPECT_EQ(word, 3u);
        });
    }
}

TEST_F(SwitchTest, KaiReadoutSetupAndItsStreamStop)
{
    Plug(0x30B0);
    ASSERT_EQ(core_->PrepareFrameBuffers(), 1);
    EXPECT_EQ(fpgaRegister(serial(), 0x40), 0xC0);

    Plug(0x30C0);
    sim::SimControl::clearRequests(serial());
    ASSERT_EQ(core_->PrepareFrameBuffers(), 1);
    EXPECT_EQ(WritesTo({0x40, 0x6C}), (Pairs{{0x40, 0x20}, {0x40, 0x22}, {0x6C, 1}, {0x6C, 0}}));
    // Its stream stop leaves the sensor reset alone.
    sim::SimControl::clearRequests(serial());
    ASSERT_EQ(core_->StopCapture(), 1);
    EXPECT_EQ(WritesTo({0x68, 0x6C}), (Pairs{{0x68, 2}}));
}

TEST_F(SwitchTest, Product32C0StartUp)
{
    // New enough: a ready camera gets register 0 = 4.
    Plug(0x32C0, false);
    WithModel<sim::ModelImx>([](sim::ModelImx& m) { m.setFpga(0x13, 9); });
    ASSERT_EQ(core_->OpenCamera(0), 1);
    WithModel<sim::ModelImx>([](sim::ModelImx& m) { EXPECT_EQ(m.chipRegister(0x0000), 4); });

    // Never ready: after 40 polls the output is enabled instead.
    sensors_test::FakeClock clock;
    Plug(0x32C0, false);
    core_ = std::make_unique<CKymlorUSB3T2SimpleSdk>(clock);
    core_->SetProductId(0x32C0);
    ASSERT_TRUE(core_->CreateController(nullptr));
    WithModel<sim::ModelImx>([](sim::ModelImx& m) { m.setFpga(0x13, 9); });
    ASSERT_TRUE(sim::SimControl::injectFault(serial(), sim::Fault::ControlFailure, 40, 0xC3));
    ASSERT_EQ(core_->OpenCamera(0), 1);
    WithModel<sim::ModelImx>([](sim::ModelImx& m) {
        EXPECT_EQ(m.chipRegister(0x0000), 0);
        EXPECT_EQ(m.fpga(0xA4) & 2, 2);
    });
    EXPECT_GE(clock.slept, 40u * 500u);
    core_.reset(); // before the clock it borrows
}

TEST_F(SwitchTest, ClockModeFollowsTheLinkSpeed)
{
    struct Case {
        int32_t speed;
        int32_t asked;
        uint16_t divider;
    };
    for (const Case& c : {Case{4, 2, 1}, Case{3, 2, 2}, Case{3, 1, 4}}) {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed << " mode " << c.asked);
        Plug(0x3040);
        ASSERT_TRUE(sim::SimControl::setSpeed(serial(), c.speed));
        ASSERT_EQ(core_->SetClockMode(c.asked), 1);
        WithModel<sim::ModelMt9>([&](sim::ModelMt9& m) { EXPECT_EQ(m.chipRegister(0x302), c.divider); });
    }
}

TEST_F(SwitchTest, Product3200HandsTheExposureToTheCaptureThread)
{
    Plug(0x3200);
    ASSERT_EQ(core_->SetCaptureWindow(0, 0, 640, 64, 0), 1);
    ASSERT_EQ(core_->StartCapture(CKymlorV3U2Base::kModeContinuous), 1);
    ASSERT_EQ(core_->SetExposureTime(50005), 1);
    EXPECT_EQ(core_->TransferTimeout(), 10001u);
    const uint64_t stored = core_->FramesStored();
    ASSERT_EQ(core_->SetExposureTime(100), 1);
    EXPECT_EQ(core_->TransferTimeout(), 5000u);
    // The capture thread applies it before its next frame; the sensor is read
    // once that thread has ended.
    ASSERT_TRUE(eventually([&] { return core_->FramesStored() >= stored + 2; }));
    core_->StopCapture();
    EXPECT_EQ(core_->Sensor()->Info().exposureTime, 100);
    const uint32_t lines = core_->Sensor()->Info().exposure;
    EXPECT_EQ(fpgaRegister(serial(), 0x50) | fpgaRegister(serial(), 0x51) << 8 | fpgaRegister(serial(), 0x52) << 16,
              lines);
}

TEST_F(SwitchTest, TriggeredFramesOnTheOtherProducts)
{
    // Products whose trigger is the sensor's alone: the camera waits for the
    // trigger input and the core counts from the FPGA frame counter.
    for (uint16_t product : {0x3110, 0x31C0, 0x3190, 0x3180}) {
        SCOPED_TRACE(HexId(product));
        Plug(product);
        ASSERT_EQ(core_->SetTriggerMode(1, 0), 1);
        uint32_t on = 0;
        ASSERT_EQ(core_->Sensor()->GetTriggerMode(&on), 1);
        EXPECT_EQ(on, 1u);
        ASSERT_EQ(core_->StartCapture(CKymlorV3U2Base::kModeTriggered), 1);
        EXPECT_EQ(core_->WaitFrame(50), CKymlorV3U2Base::kWaitNoFrame); // nothing without a trigger
        ASSERT_TRUE(sim::SimControl::fireTrigger(serial()));
        EXPECT_EQ(core_->WaitFrame(20000), CKymlorV3U2Base::kWaitNewFrame);
        core_->StopCapture();
        ASSERT_EQ(core_->SetTriggerMode(0, 0), 1);
        EXPECT_FALSE(sim::SimControl::fireTrigger(serial()));
    }
}

TEST_F(SwitchTest, FirstFailedHeaderEndsCaptureOnSomeProducts)
{
    struct Case {
        uint16_t product;
        int32_t mode;
        int32_t wait;
    };
    const Case cases[] = {
        {0x3380, CKymlorV3U2Base::kModeSingle, CKymlorV3U2Base::kWaitStopped},
        {0x3190, CKymlorV3U2Base::kModeTriggered, CKymlorV3U2Base::kWaitStopped},
        {0x3190, CKymlorV3U2Base::kModeSingle, CKymlorV3U2Base::kWaitNewFrame},
        {0x3370, CKymlorV3U2Base::kModeSingle, CKymlorV3U2Base::kWaitNewFrame},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << HexId(c.product) << " mode " << c.mode);
        Plug(c.product);
        if (c.mode == CKymlorV3U2Base::kModeTriggered) {
            ASSERT_EQ(core_->SetTriggerMode(1, 0), 1);
        }
        // One failed header read: the controller's every attempt fails.
        ASSERT_TRUE(sim::SimControl::injectFault(serial(), sim::Fault::FailedHeader, fx3::kHeaderAttempts));
        TriggerPulses pulses(serial(), 2);
        ASSERT_EQ(core_->StartCapture(c.mode), 1);
        const int32_t wait = core_->WaitFrame(20000);
        pulses.stop();
        EXPECT_EQ(wait, c.wait);
        core_->StopCapture();
    }
}

TEST_F(SwitchTest, Imx99xTriggerStartUpDependsOnTheFpgaVersion)
{
    // Old FPGA (version 0): the sensor's trigger, then the counter is synced.
    Plug(0x3260);
    ASSERT_EQ(core_->SetTriggerMode(1, 0), 1);
    EXPECT_EQ(fpgaRegister(serial(), 0x58), 2); // the FPGA times the trigger
    EXPECT_FALSE(core_->IsCapturing());

    // Newer FPGA: a triggered capture is started and waits for the trigger.
    Plug(0x3260, false);
    WithModel<sim::ModelImx>([](sim::ModelImx& m) { m.setFpga(0x10, 0x20); m.setFpga(0x11, 0x01); });
    ASSERT_EQ(core_->OpenCamera(0), 1);
    // One pulse, so that no later frame moves the counter after the sync.
    OneTriggerPulse pulse(serial());
    EXPECT_EQ(core_->SetTriggerMode(1, 0), 1);
    EXPECT_TRUE(pulse.stop());
    EXPECT_EQ(fpgaRegister(serial(), 0x58), 2); // the FPGA times the trigger
    EXPECT_EQ(core_->LastFrameNumber(), fpgaRegister(serial(), 0x08));
    core_->StopCapture();
}

TEST_F(SwitchTest, CommandReadRestartResetsThePipeOn3340Only)
{
    struct Case {
        uint16_t product;
        size_t pipeResets;
    };
    for (const Case& c : {Case{0x3340, 1}, Case{0x3320, 0}}) {
        SCOPED_TRACE(HexId(c.product));
        Plug(c.product);
        ASSERT_EQ(core_->SetCaptureWindow(0, 0, 512, 32, 0), 1);
        // A first frame so that the next start changes no mode.
        ASSERT_EQ(core_->StartCapture(CKymlorV3U2Base::kModeSingle), 1);
        ASSERT_EQ(core_->WaitFrame(20000), CKymlorV3U2Base::kWaitNewFrame);
        ASSERT_TRUE(eventually([&] { return !core_->IsCapturing(); }));
        ASSERT_TRUE(sim::SimControl::injectFault(serial(), sim::Fault::ShortData));
        sim::SimControl::clearRequests(serial());
        ASSERT_EQ(core_->StartCapture(CKymlorV3U2Base::kModeSingle), 1);
        ASSERT_EQ(core_->WaitFrame(20000), CKymlorV3U2Base::kWaitNewFrame);
        ASSERT_TRUE(eventually([&] { return !core_->IsCapturing(); }));
        size_t resets = 0;
        for (const sim::RequestRecord& r : sim::SimControl::requests(serial()))
            resets += r.ioctl == sim::fx3sim::kIoctlResetPipe && r.endpoint == sim::fx3sim::kEndpointIn;
        // The stream stop after the failed read resets the pipe on every
        // product (firmware 0x1101); the restart adds one on 0x3340.
        EXPECT_EQ(resets, 1 + c.pipeResets);
    }
}
