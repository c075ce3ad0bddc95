// The camera core against the simulated camera's variants and faults: a
// camera that is slow to become ready, one without hardware information,
// short data pieces and the restart that follows a failed read.
#include "core_fixture.h"

#include <cstdio>

#include "sensors/RecordingController.h"
#include "sim/Fx3Protocol.h"
#include "sim/Model31E0.h"

using namespace camtest;

namespace {

// The fixture's SetUp creates the controller but leaves OpenCamera to the test, so model settings
// can be made before the camera is opened. withModel31E0 fails the test if the plugged model is
// not a Model31E0.
class NotOpenedTest : public CoreTest {
protected:
    bool openCamera() const override { return false; }

    void withModel31E0(const std::function<void(sim::Model31E0&)>& body)
    {
        ASSERT_TRUE(sim::SimControl::withModel(serial(), [&](sim::CameraModel& model) {
            auto* m = dynamic_cast<sim::Model31E0*>(&model);
            ASSERT_NE(m, nullptr);
            body(*m);
        }));
    }
};

// Counts the entries in the simulator's request log for this serial that match. Callers clear the
// log first, so only the steps under test are counted.
size_t countRequests(const std::string& serial, const std::function<bool(const sim::RequestRecord&)>& match)
{
    size_t n = 0;
    for (const sim::RequestRecord& r : sim::SimControl::requests(serial))
        n += match(r) ? 1 : 0;
    return n;
}

// A ready-status poll is a control transfer whose second input byte is the ready-status request
// code. The size check guards the read of index 1.
bool isReadyStatusRequest(const sim::RequestRecord& r)
{
    return r.ioctl == sim::fx3sim::kIoctlControlTransfer && r.input.size() > 1 &&
           r.input[1] == sim::fx3sim::kRequestReadyStatus;
}

} // namespace

// The test builds its own core on a FakeClock, so the waits between polls cost no real time. Five
// not-ready answers mean six polls: five refused and one that reports ready. The clock must also
// have slept at least 5 × 500 = 2500 ms.
TEST_F(NotOpenedTest, StartUpWaitsUntilTheCameraReportsReady)
{
    sensors_test::FakeClock clock;
    CKymlorUSB3T2SimpleSdk core(clock);
    core.SetProductId(kProduct);
    ASSERT_EQ(core.CreateController(nullptr), 1);
    withModel31E0([](sim::Model31E0& m) { m.setNotReadyPolls(5); });
    // The log is cleared after setup so that only the requests made by OpenCamera are counted.
    sim::SimControl::clearRequests(serial());
    ASSERT_EQ(core.OpenCamera(0), 1);
    EXPECT_EQ(countRequests(serial(), isReadyStatusRequest), 6u);
    EXPECT_GE(clock.slept, 5u * 500u);
}

TEST_F(NotOpenedTest, CameraWithoutHardwareInformationDropsTheLastRow)
{
    withModel31E0([](sim::Model31E0& m) { m.setWithoutHardwareInfo(); });
    ASSERT_EQ(core_->OpenCamera(0), 1);
    EXPECT_EQ(core_->Sensor()->HasHardwareInfo(0, 0), 0);
    constexpr uint32_t kRows = 16;
    ASSERT_EQ(core_->SetCaptureWindow(0, 0, 2048, kRows, 0), 1);
    ASSERT_EQ(core_->StartCapture(CKymlorV3U2Base::kModeSingle), 1);
    ASSERT_EQ(core_->WaitFrame(5000), CKymlorV3U2Base::kWaitNewFrame);
    std::vector<uint8_t> frame(core_->FrameSize());
    ASSERT_EQ(core_->GetNextFrame(frame.data(), static_cast<uint32_t>(frame.size()), 1), 1);
    // Rows 1.. are the sensor's rows 1..; row 0 repeats sensor row 1, and
    // sensor row 0 (the last row sent) is not copied.
    std::vector<uint8_t> rest(frame.begin() + 2048, frame.end());
    // With y0 = 1, frame rows 1 to 15 (kRows − 1 = 15 rows) are checked against sensor rows 1 to
    // 15.
    EXPECT_EQ(rampErrors8(rest, 2048, kRows - 1, 1), 0u);
    // Frame row 0 must be a byte-for-byte copy of frame row 1.
    EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 2048, frame.begin() + 2048));
}

// With the busy bit stuck, GetExposure must fail after sleeping at least kBusyWaitLimitMs but less
// than twice that. The wait is therefore bounded by one limit and does not block forever.
TEST_F(CoreTest, StuckBusyBitFailsTheReadBackWithoutHanging)
{
    sensors_test::FakeClock clock;
    core_->Sensor()->SetClock(clock);
    auto setStuck = [&](bool stuck) {
        ASSERT_TRUE(sim::SimControl::withModel(serial(), [&](sim::CameraModel& model) {
            // dynamic_cast to a reference throws std::bad_cast if the model is not a Model31E0.
            dynamic_cast<sim::Model31E0&>(model).setBusyStuck(stuck);
        }));
    };
    setStuck(true);
    uint32_t lines = 0;
    EXPECT_EQ(core_->Sensor()->GetExposure(&lines), 0);
    EXPECT_GE(clock.slept, CSensorBase::kBusyWaitLimitMs);
    EXPECT_LT(clock.slept, 2u * CSensorBase::kBusyWaitLimitMs);
    setStuck(false);
    EXPECT_EQ(core_->Sensor()->GetExposure(&lines), 1);
    // The system clock is restored so the sensor no longer uses the local FakeClock. That clock
    // goes out of scope before TearDown destroys the core.
    core_->Sensor()->SetClock(sensors::SensorClock::system());
}

TEST_F(CoreTest, ShortDataPieceRestartsTheStream)
{
    ASSERT_EQ(core_->SetCaptureWindow(0, 0, 2048, 64, 0), 1);
    // A first frame in single mode, so that the next start changes no mode.
    ASSERT_EQ(core_->StartCapture(CKymlorV3U2Base::kModeSingle), 1);
    ASSERT_EQ(core_->WaitFrame(10000), CKymlorV3U2Base::kWaitNewFrame);
    // The fault is injected only after the first single-frame capture has ended, so it hits the
    // second start.
    ASSERT_TRUE(eventually([&] { return !core_->IsCapturing(); }));
    ASSERT_TRUE(sim::SimControl::injectFault(serial(), sim::Fault::ShortData));
    // The log is cleared so the counts below cover only the second capture and its restart.
    sim::SimControl::clearRequests(serial());
    ASSERT_EQ(core_->StartCapture(CKymlorV3U2Base::kModeSingle), 1);
    ASSERT_EQ(core_->WaitFrame(10000), CKymlorV3U2Base::kWaitNewFrame);
    ASSERT_TRUE(eventually([&] { return !core_->IsCapturing(); }));
    // The restart: pipe 0x81 reset, then the sensor reset pulse (0x96 on
    // this camera) before the stream is opened again.
    EXPECT_EQ(countRequests(serial(),
                            [](const sim::RequestRecord& r) {
                                // Exactly one pipe reset on the input endpoint is expected for the
                                // restart.
                                return r.ioctl == sim::fx3sim::kIoctlResetPipe && r.endpoint == sim::fx3sim::kEndpointIn;
                            }),
              1u);
    std::vector<uint8_t> pulses;
    for (const auto& [reg, value] : fpgaWrites(serial())) {
        if (reg == 0x96)
            pulses.push_back(value);
    }
    // The vector comparison checks the order too: 0x96 is written once with 1 and then once with
    // 0.
    EXPECT_EQ(pulses, (std::vector<uint8_t>{1, 0}));
    std::vector<uint8_t> frame(core_->FrameSize());
    ASSERT_EQ(core_->GetNextFrame(frame.data(), static_cast<uint32_t>(frame.size()), 1), 1);
    // The frame delivered after the restart must be a whole upright ramp starting at sensor row 0.
    EXPECT_EQ(rampErrors8(frame, 2048, 64, 0), 0u);
}

TEST_F(CoreTest, StopCaptureResetsThePipeAndTheSensor)
{
    sim::SimControl::clearRequests(serial());
    ASSERT_EQ(core_->StopCapture(), 1);
    EXPECT_EQ(countRequests(serial(),
                            [](const sim::RequestRecord& r) {
                                return r.ioctl == sim::fx3sim::kIoctlResetPipe && r.endpoint == sim::fx3sim::kEndpointIn;
                            }),
              1u);
    std::vector<std::pair<uint8_t, uint8_t>> writes;
    for (const auto& w : fpgaWrites(serial())) {
        if (w.first == 0x96 || w.first == 0x68)
            writes.push_back(w);
    }
    // The comparison fixes the order: the 0x96 pulse (1, then 0) comes before 2 is written to
    // 0x68.
    EXPECT_EQ(writes, (std::vector<std::pair<uint8_t, uint8_t>>{{0x96, 1}, {0x96, 0}, {0x68, 2}}));
}

namespace {

// The fixture plugs a 3320 camera and leaves it unopened. SetUp gives the core kProduct, so the
// test sets 0x3320 itself before opening.
class CommandReadTest : public CoreTest {
protected:
    std::string cameras() const override { return "3320"; }
    bool openCamera() const override { return false; }
};

} // namespace

TEST_F(CommandReadTest, TenFailedReadsInARowGiveUpNineDoNot)
{
    core_->SetProductId(0x3320);
    ASSERT_EQ(core_->OpenCamera(0), 1);
    ASSERT_EQ(core_->SetCaptureWindow(0, 0, 512, 64, 0), 1);
    sim::SimControl::setWaitDivisor(50);
    struct Case {
        uint32_t failures;
        int32_t wait;
    };
    // Nine short reads in a row still end in a new frame, while ten make the core stop and
    // WaitFrame report kWaitStopped. This puts the limit at ten consecutive failures.
    for (const Case& c : {Case{9, CKymlorV3U2Base::kWaitNewFrame}, Case{10, CKymlorV3U2Base::kWaitStopped}}) {
        SCOPED_TRACE(c.failures);
        ASSERT_TRUE(sim::SimControl::injectFault(serial(), sim::Fault::ShortData, c.failures));
        ASSERT_EQ(core_->StartCapture(CKymlorV3U2Base::kModeSingle), 1);
        EXPECT_EQ(core_->WaitFrame(60000), c.wait);
        // Capture must have ended before StopCapture and clearFaults. Clearing the faults drops
        // any that were not used, so the next case starts with only its own count.
        ASSERT_TRUE(eventually([&] { return !core_->IsCapturing(); }, 60000));
        core_->StopCapture();
        sim::SimControl::clearFaults(serial());
    }
    sim::SimControl::setWaitDivisor(1);
}

namespace {

class NoFpgaTest : public CoreTest {
protected:
    std::string cameras() const override { return "3042"; }
    bool openCamera() const override { return false; }
};

} // namespace

TEST_F(NoFpgaTest, FailedReadsResetThePortAndGiveUpAfterTen)
{
    core_->SetProductId(0x3042);
    ASSERT_EQ(core_->OpenCamera(0), 1);
    // HasNoFpga reports 1 for the 0x3042 camera.
    EXPECT_EQ(core_->HasNoFpga(), 1);
    ASSERT_EQ(core_->SetCaptureWindow(0, 0, 640, 48, 0), 1);
    sim::SimControl::setWaitDivisor(50);
    struct Case {
        uint32_t failures;
        int32_t wait;
    };
    // On this camera ten failures still recover and only eleven give up.
    for (const Case& c : {Case{10, CKymlorV3U2Base::kWaitNewFrame}, Case{11, CKymlorV3U2Base::kWaitStopped}}) {
        SCOPED_TRACE(c.failures);
        ASSERT_TRUE(sim::SimControl::injectFault(serial(), sim::Fault::ShortData, c.failures));
        sim::SimControl::clearRequests(serial());
        ASSERT_EQ(core_->StartCapture(CKymlorV3U2Base::kModeSingle), 1);
        EXPECT_EQ(core_->WaitFrame(60000), c.wait);
        ASSERT_TRUE(eventually([&] { return !core_->IsCapturing(); }, 60000));
        // Each retried failure resets the port (one more reset is the stream
        // stop of the change to single-frame mode).
        const size_t portResets = countRequests(serial(), [](const sim::RequestRecord& r) {
            return r.ioctl == sim::fx3sim::kIoctlResetParentPort;
        });
        // Both cases expect 10 + 1 = 11 port resets. The ten-failure case retries all ten; the
        // eleven-failure case retries ten before giving up. The extra reset is the stream stop of
        // the switch to single-frame mode.
        EXPECT_EQ(portResets, 10u + 1u);
        core_->StopCapture();
        sim::SimControl::clearFaults(serial());
    }
    sim::SimControl::setWaitDivisor(1);
    // Frames come without header on 0x83: the window of the chip.
    ASSERT_EQ(core_->StartCapture(CKymlorV3U2Base::kModeSingle), 1);
    ASSERT_EQ(core_->WaitFrame(10000), CKymlorV3U2Base::kWaitNewFrame);
    // 640 × 48 = 30720 bytes, one byte per pixel of the window, so the frame size includes no
    // header.
    EXPECT_EQ(core_->FrameSize(), 640u * 48u);
}
