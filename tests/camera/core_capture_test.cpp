// The capture engine against the simulated 7700QZ camera.
#include "core_fixture.h"

#include <atomic>
#include <cstring>
#include <future>
#include <thread>

using namespace camtest;

namespace {

// This is the row length in samples for every window in these tests.
constexpr uint32_t kWidth = 2048;

// A window of `rows` lines from line 0, 8-bit samples.
void useWindow(CKymlorV3U2Base& core, int32_t rows)
{
    ASSERT_EQ(core.SetCaptureWindow(0, 0, kWidth, rows, 0), 1);
}

} // namespace

using CaptureTest = CoreTest;

TEST_F(CaptureTest, BuffersFollowTheWindowAndSampleWidth)
{
    useWindow(*core_, 512);
    // Setting a window only marks the buffers for rebuilding. PrepareFrameBuffers does the rebuild
    // and clears the mark.
    EXPECT_TRUE(core_->ReconfigurePending());
    ASSERT_EQ(core_->PrepareFrameBuffers(), 1);
    EXPECT_FALSE(core_->ReconfigurePending());
    // At 8 bits each sample is one byte: 2048 × 512 = 1048576 bytes.
    EXPECT_EQ(core_->FrameSize(), 2048u * 512u);
    // (512 + 128) x (2048 + 128) = 1392640, a whole number of 8 KiB blocks.
    EXPECT_EQ(core_->BufferCapacity(), 1392640u);
    // Sample width 1 means two bytes per sample, which doubles both sizes: 2097152 bytes per frame
    // and 2785280 bytes of capacity.
    ASSERT_EQ(core_->SetSampleWidth(1), 1);
    EXPECT_EQ(core_->FrameSize(), 2u * 2048u * 512u);
    EXPECT_EQ(core_->BufferCapacity(), 2u * 1392640u);
    // The FPGA learns the window: width in 0x9C/0x9D, height in 0x9A/0x9B,
    // readout offsets 20 and 136.
    EXPECT_EQ(fpgaRegister(serial(), 0x9C), 0x00);
    // 2048 is 0x0800, so 0x9C holds 0x00 and 0x9D holds 0x08. 512 is 0x0200, so 0x9A holds 0x00
    // and 0x9B holds 0x02, low byte first.
    EXPECT_EQ(fpgaRegister(serial(), 0x9D), 0x08);
    EXPECT_EQ(fpgaRegister(serial(), 0x9A), 0x00);
    EXPECT_EQ(fpgaRegister(serial(), 0x9B), 0x02);
    EXPECT_EQ(fpgaRegister(serial(), 0x48), 20);
    EXPECT_EQ(fpgaRegister(serial(), 0x4C), 136);
}

TEST_F(CaptureTest, RampRowsArriveUpright)
{
    useWindow(*core_, 64);
    // Both sample widths use the same 64-row window. Each pass starts and stops its own capture,
    // so the second pass reads a frame taken after the width changed.
    for (int32_t sampleWidth : {0, 1}) {
        ASSERT_EQ(core_->SetSampleWidth(sampleWidth), 1);
        ASSERT_EQ(core_->StartCapture(CKymlorV3U2Base::kModeContinuous), 1);
        ASSERT_EQ(core_->WaitFrame(5000), CKymlorV3U2Base::kWaitNewFrame);
        std::vector<uint8_t> frame(core_->FrameSize());
        ASSERT_EQ(core_->GetNextFrame(frame.data(), static_cast<uint32_t>(frame.size()), 1), 1);
        core_->StopCapture();
        if (sampleWidth == 0) {
            EXPECT_EQ(rampErrors8(frame, kWidth, 64, 0), 0u);
        } else {
            // 16-bit samples carry the 12-bit value itself.
            auto at = [&](uint32_t r, uint32_t c) {
                // Sample (r, c) sits at byte 2·(r·2048 + c), low byte first.
                const size_t i = 2 * (size_t(r) * kWidth + c);
                return uint32_t(frame[i] | (frame[i + 1] << 8));
            };
            const uint32_t n16 = at(0, 0); // 16 n mod 4096
            size_t wrong = 0;
            for (uint32_t r = 0; r < 64; ++r)
                for (uint32_t c = 0; c < kWidth; ++c)
                    wrong += at(r, c) != (2 * r + c + n16) % 4096;
            EXPECT_EQ(wrong, 0u);
        }
    }
}

TEST_F(CaptureTest, SingleFrameModeStoresOneFrameAndEnds)
{
    useWindow(*core_, 32);
    ASSERT_EQ(core_->StartCapture(CKymlorV3U2Base::kModeSingle), 1);
    EXPECT_EQ(core_->WaitFrame(5000), CKymlorV3U2Base::kWaitNewFrame);
    // In single mode the capture thread ends by itself after one frame, so this only polls until
    // IsCapturing turns false.
    ASSERT_TRUE(eventually([&] { return !core_->IsCapturing(); }));
    EXPECT_EQ(core_->FramesStored(), 1u);
    // The single stored frame went into slot 0, which moves the write index to 1.
    EXPECT_EQ(core_->RingWriteIndex(), 1);
    // The one signal was taken: no second report of the same frame.
    EXPECT_EQ(core_->WaitFrame(20), CKymlorV3U2Base::kWaitNoFrame);
    std::vector<uint8_t> frame(core_->FrameSize());
    EXPECT_EQ(core_->GetNextFrame(frame.data(), static_cast<uint32_t>(frame.size()), 1), 1);
    EXPECT_EQ(rampErrors8(frame, kWidth, 32, 0), 0u);
}

TEST_F(CaptureTest, FourFramesWrapTheRingAndTheNewestIsInSlotThree)
{
    useWindow(*core_, 16);
    ASSERT_EQ(core_->SetSampleWidth(1), 1);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(core_->StartCapture(CKymlorV3U2Base::kModeSingle), 1);
        ASSERT_EQ(core_->WaitFrame(5000), CKymlorV3U2Base::kWaitNewFrame);
        ASSERT_TRUE(eventually([&] { return !core_->IsCapturing(); }));
    }
    // After four single frames the write index has wrapped back to 0. The read marker points at
    // slot 3, which holds the newest frame.
    EXPECT_EQ(core_->RingWriteIndex(), 0);
    EXPECT_EQ(core_->RingReadMarker(), 3);
    std::vector<uint8_t> frame(core_->FrameSize());
    ASSERT_EQ(core_->GetNextFrame(frame.data(), static_cast<uint32_t>(frame.size()), 1), 1);
    // Reading the newest frame moves the read marker on to 0.
    EXPECT_EQ(core_->RingReadMarker(), 0);
    // The newest frame is the last one read from the camera.
    const uint32_t n = core_->LastFrameNumber();
    // At 16 bits, sample (0,0) of frame n is (16·n) mod 4096.
    EXPECT_EQ(uint32_t(frame[0] | (frame[1] << 8)), (16 * n) % 4096);
}

TEST_F(CaptureTest, CopyFrameRefusesABufferOneByteShort)
{
    useWindow(*core_, 16);
    ASSERT_EQ(core_->StartCapture(CKymlorV3U2Base::kModeSingle), 1);
    ASSERT_EQ(core_->WaitFrame(5000), CKymlorV3U2Base::kWaitNewFrame);
    std::vector<uint8_t> frame(core_->FrameSize(), 0xAB);
    // A buffer one byte short is refused with 0. The 0xAB fill checked next shows that nothing was
    // written into it.
    EXPECT_EQ(core_->CopyFrame(frame.data(), core_->FrameSize() - 1, 0, 1), 0);
    EXPECT_EQ(frame, std::vector<uint8_t>(core_->FrameSize(), 0xAB));
    EXPECT_EQ(core_->GetNextFrame(frame.data(), core_->FrameSize() - 1, 1), 0);
    EXPECT_EQ(core_->CopyFrame(nullptr, core_->FrameSize(), 0, 1), 0);
    // GetSingleFrame reports a null buffer as -2, not as the 0 that CopyFrame returns.
    EXPECT_EQ(core_->GetSingleFrame(nullptr, core_->FrameSize(), 1), -2);
    EXPECT_EQ(core_->CopyFrame(frame.data(), core_->FrameSize(), 0, 1), 1);
}

TEST_F(CaptureTest, WaitFrameAfterStopCaptureReportsNoFrame)
{
    // In trigger mode without triggers no frame ever comes: a waiter is
    // released by StopCapture, and later waits return at once.
    ASSERT_EQ(core_->SetTriggerMode(1, 0), 1);
    // No trigger is fired, so this capture never delivers a frame.
    ASSERT_EQ(core_->StartCapture(CKymlorV3U2Base::kModeTriggered), 1);
    auto waiter = std::async(std::launch::async, [&] { return core_->WaitFrame(60000); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    core_->StopCapture();
    // Ten seconds is far below the 60000 the waiter asked for, so a ready future shows that
    // StopCapture released it.
    ASSERT_EQ(waiter.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(waiter.get(), CKymlorV3U2Base::kWaitNoFrame);
    EXPECT_EQ(core_->WaitFrame(60000), CKymlorV3U2Base::kWaitNoFrame);
    EXPECT_FALSE(core_->IsCapturing());
}

TEST_F(CaptureTest, TriggeredCaptureTakesTheTriggeredFrame)
{
    useWindow(*core_, 16);
    ASSERT_EQ(core_->SetTriggerMode(1, 0), 1);
    ASSERT_EQ(core_->StartCapture(CKymlorV3U2Base::kModeTriggered), 1);
    // Without a trigger, a 50 ms wait finds no frame.
    EXPECT_EQ(core_->WaitFrame(50), CKymlorV3U2Base::kWaitNoFrame);
    ASSERT_TRUE(sim::SimControl::fireTrigger(serial()));
    EXPECT_EQ(core_->WaitFrame(5000), CKymlorV3U2Base::kWaitNewFrame);
    ASSERT_TRUE(eventually([&] { return !core_->IsCapturing(); }));
    EXPECT_EQ(core_->FramesStored(), 1u);
    // The frame number the core recorded must equal what the simulated FPGA holds in register
    // 0x08.
    EXPECT_EQ(core_->LastFrameNumber(), fpgaRegister(serial(), 0x08));
}

TEST_F(CaptureTest, HeaderOnlyModeRecordsTheFrameNumberAndStoresNothing)
{
    useWindow(*core_, 16);
    ASSERT_EQ(core_->StartCapture(CKymlorV3U2Base::kModeHeaderOnly), 1);
    ASSERT_TRUE(eventually([&] { return !core_->IsCapturing(); }));
    EXPECT_EQ(core_->FramesStored(), 0u);
    EXPECT_GT(core_->LastFrameNumber(), 0u);
    EXPECT_FALSE(core_->ErrorFlag());
}

// One failed header read of the core is 30 failed attempts at the camera.
constexpr uint32_t kAttemptsPerHeaderRead = 30;

TEST_F(CaptureTest, FourHeaderFailuresInARowAreRetried)
{
    useWindow(*core_, 16);
    // 4 × 30 = 120 failed attempts make four failed header reads in a row, which the core still
    // retries until the frame arrives.
    ASSERT_TRUE(sim::SimControl::injectFault(serial(), sim::Fault::FailedHeader, 4 * kAttemptsPerHeaderRead));
    ASSERT_EQ(core_->StartCapture(CKymlorV3U2Base::kModeSingle), 1);
    EXPECT_EQ(core_->WaitFrame(30000), CKymlorV3U2Base::kWaitNewFrame);
    EXPECT_FALSE(core_->ErrorFlag());
}

TEST_F(CaptureTest, FiveHeaderFailuresInARowGiveUp)
{
    useWindow(*core_, 16);
    // 5 × 30 = 150 failed attempts make five failed reads in a row. The core stops, sets the error
    // flag, and WaitFrame reports kWaitStopped.
    ASSERT_TRUE(sim::SimControl::injectFault(serial(), sim::Fault::FailedHeader, 5 * kAttemptsPerHeaderRead));
    ASSERT_EQ(core_->StartCapture(CKymlorV3U2Base::kModeContinuous), 1);
    EXPECT_EQ(core_->WaitFrame(30000), CKymlorV3U2Base::kWaitStopped);
    EXPECT_TRUE(core_->ErrorFlag());
    ASSERT_TRUE(eventually([&] { return !core_->IsCapturing(); }));
    EXPECT_EQ(core_->FramesStored(), 0u);
    // The flag stays until the next capture starts.
    EXPECT_EQ(core_->WaitFrame(0), CKymlorV3U2Base::kWaitStopped);
    // Starting a new capture clears the flag, and the frame comes normally.
    ASSERT_EQ(core_->StartCapture(CKymlorV3U2Base::kModeSingle), 1);
    EXPECT_EQ(core_->WaitFrame(5000), CKymlorV3U2Base::kWaitNewFrame);
}

TEST_F(CaptureTest, DataTimeoutIsRetried)
{
    useWindow(*core_, 16);
    // A short transfer timeout makes the one injected data timeout end quickly, so the retry
    // fetches the frame well within the wait.
    core_->SetTransferTimeout(50);
    ASSERT_TRUE(sim::SimControl::injectFault(serial(), sim::Fault::DataTimeout, 1));
    ASSERT_EQ(core_->StartCapture(CKymlorV3U2Base::kModeSingle), 1);
    EXPECT_EQ(core_->WaitFrame(30000), CKymlorV3U2Base::kWaitNewFrame);
    EXPECT_FALSE(core_->ErrorFlag());
}

TEST_F(CaptureTest, SecondStartCaptureStopsTheFirstThread)
{
    useWindow(*core_, 16);
    ASSERT_EQ(core_->StartCapture(CKymlorV3U2Base::kModeContinuous), 1);
    ASSERT_EQ(core_->WaitFrame(5000), CKymlorV3U2Base::kWaitNewFrame);
    // Clearing the request log leaves only the writes made by the second StartCapture for the
    // check below.
    sim::SimControl::clearRequests(serial());
    ASSERT_EQ(core_->StartCapture(CKymlorV3U2Base::kModeContinuous), 1);
    // The stop in between ended the stream (FPGA 0x68 = 2).
    bool stopped = false;
    for (const auto& [reg, value] : fpgaWrites(serial()))
        stopped |= reg == 0x68 && value == 2;
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(core_->IsCapturing());
    std::vector<uint8_t> frame(core_->FrameSize());
    ASSERT_EQ(core_->WaitFrame(5000), CKymlorV3U2Base::kWaitNewFrame);
    EXPECT_EQ(core_->GetNextFrame(frame.data(), static_cast<uint32_t>(frame.size()), 1), 1);
    EXPECT_EQ(rampErrors8(frame, kWidth, 16, 0), 0u);
}

TEST_F(CaptureTest, UnplugDuringCaptureGivesUpWithoutHanging)
{
    useWindow(*core_, 16);
    ASSERT_EQ(core_->StartCapture(CKymlorV3U2Base::kModeContinuous), 1);
    ASSERT_EQ(core_->WaitFrame(5000), CKymlorV3U2Base::kWaitNewFrame);
    ASSERT_TRUE(sim::SimControl::unplug(serial()));
    // The unplugged camera may take a while to be noticed, so WaitFrame is polled for up to 60000
    // until it reports kWaitStopped.
    EXPECT_TRUE(eventually([&] { return core_->WaitFrame(100) == CKymlorV3U2Base::kWaitStopped; }, 60000));
    EXPECT_TRUE(eventually([&] { return !core_->IsCapturing(); }));
    EXPECT_EQ(core_->StopCapture(), 1);
    EXPECT_EQ(core_->CloseCamera(), 1);
}

// Frames taken while the capture thread keeps filling the ring are each one
// whole ramp frame (the ring's own test drives the race much harder).
TEST_F(CaptureTest, FramesReadDuringCaptureAreWholeFrames)
{
    useWindow(*core_, 256);
    ASSERT_EQ(core_->StartCapture(CKymlorV3U2Base::kModeContinuous), 1);
    std::vector<uint8_t> frame(core_->FrameSize());
    int checked = 0;
    // Waits that time out are skipped, but at least one of the 40 rounds must check a whole frame.
    for (int i = 0; i < 40; ++i) {
        if (core_->WaitFrame(5000) != CKymlorV3U2Base::kWaitNewFrame)
            continue;
        ASSERT_EQ(core_->GetNextFrame(frame.data(), static_cast<uint32_t>(frame.size()), 1), 1);
        // Dawdle so that the capture thread laps the ring meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        ASSERT_EQ(rampErrors8(frame, kWidth, 256, 0), 0u) << "frame " << i;
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST_F(CaptureTest, SampleWidthChangeDuringCaptureRebuildsSafely)
{
    useWindow(*core_, 64);
    ASSERT_EQ(core_->StartCapture(CKymlorV3U2Base::kModeContinuous), 1);
    ASSERT_EQ(core_->WaitFrame(5000), CKymlorV3U2Base::kWaitNewFrame);
    // The width changes while the capture keeps running, and FrameSize doubles at once: 2 × 2048 ×
    // 64 = 262144 bytes.
    ASSERT_EQ(core_->SetSampleWidth(1), 1);
    EXPECT_TRUE(core_->IsCapturing());
    EXPECT_EQ(core_->FrameSize(), 2u * kWidth * 64u);
    std::vector<uint8_t> frame(core_->FrameSize());
    // This polls until a frame arrives and GetNextFrame accepts it at the new, larger size,
    // without the error flag being raised.
    ASSERT_TRUE(eventually([&] {
        return core_->WaitFrame(100) == CKymlorV3U2Base::kWaitNewFrame &&
               core_->GetNextFrame(frame.data(), static_cast<uint32_t>(frame.size()), 1) == 1;
    }));
    EXPECT_FALSE(core_->ErrorFlag());
}

TEST_F(CaptureTest, CaptureOneFrameFillsTheFirstSlot)
{
    useWindow(*core_, 32);
    // CaptureOneFrame reports success as 0, not as the 1 the other calls use.
    EXPECT_EQ(core_->CaptureOneFrame(), 0);
    EXPECT_FALSE(core_->ErrorFlag());
    std::vector<uint8_t> frame(core_->FrameSize());
    // The frame is fetched with GetSingleFrame. FramesStored staying 0 shows it never entered the
    // count that WaitFrame reports.
    ASSERT_EQ(core_->GetSingleFrame(frame.data(), static_cast<uint32_t>(frame.size()), 1), 1);
    EXPECT_EQ(rampErrors8(frame, kWidth, 32, 0), 0u);
    // Not a frame for WaitFrame.
    EXPECT_EQ(core_->FramesStored(), 0u);
}

TEST_F(CaptureTest, FrameRateIsMeasured)
{
    useWindow(*core_, 16);
    ASSERT_EQ(core_->StartCapture(CKymlorV3U2Base::kModeContinuous), 1);
    // The rate is polled for up to 10000, since it stays 0 until a measurement exists.
    EXPECT_TRUE(eventually([&] { return core_->FramesPerSecond() > 0.0f; }, 10000));
    EXPECT_GT(core_->TransferRate(), 0.0);
}

class TwoCameraCaptureTest : public CoreTest {
protected:
    // Two simulated cameras of the same product are present, so each core can open its own.
    std::string cameras() const override { return "31E0,31E0"; }
};

TEST_F(TwoCameraCaptureTest, EachCoreWaitsForItsOwnThread)
{
    CKymlorUSB3T2SimpleSdk second;
    second.SetProductId(kProduct);
    ASSERT_EQ(second.CreateController(nullptr), 1);
    // The second core has its own controller and opens the camera at index 1.
    ASSERT_EQ(second.OpenCamera(1), 1);
    useWindow(*core_, 16);
    useWindow(second, 16);
    ASSERT_EQ(core_->StartCapture(CKymlorV3U2Base::kModeContinuous), 1);
    ASSERT_EQ(second.StartCapture(CKymlorV3U2Base::kModeContinuous), 1);
    ASSERT_EQ(core_->WaitFrame(5000), CKymlorV3U2Base::kWaitNewFrame);
    // Ending one camera's capture leaves the other one running.
    core_->StopCapture();
    EXPECT_FALSE(core_->IsCapturing());
    EXPECT_TRUE(second.IsCapturing());
    std::vector<uint8_t> frame(second.FrameSize());
    // The second capture keeps delivering frames after the first was stopped, so a new frame shows
    // up within the polling.
    ASSERT_TRUE(eventually([&] { return second.WaitFrame(100) == CKymlorV3U2Base::kWaitNewFrame; }));
    EXPECT_EQ(second.GetNextFrame(frame.data(), static_cast<uint32_t>(frame.size()), 1), 1);
    EXPECT_EQ(rampErrors8(frame, kWidth, 16, 0), 0u);
    second.StopCapture();
    EXPECT_FALSE(second.IsCapturing());
}
