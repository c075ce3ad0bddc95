// Hardware-trigger capture against the simulated camera's trigger input.
#include "capture_fixture.h"

#include <filesystem>

using namespace captest;
using insttest::drainErrors;

namespace {

using Codes = std::vector<uint32_t>;

// Calls must come in order: Trigger sets up trigger mode, fireWhenArmed waits for the worker
// before firing, and nextRecord reads what that trigger produced.
class CaptureTriggerTest : public CaptureTest {
protected:
    // Fires once the worker's first triggered read is armed (a trigger fired
    // before that is counted away when the loop begins).
    void fireWhenArmed()
    {
        // An ASSERT failing inside this void helper only returns from the helper, so the calling
        // test goes on after a timeout.
        ASSERT_TRUE(eventually([&] { return k().Core()->IsCapturing(); }));
        ASSERT_TRUE(sim::SimControl::fireTrigger(serials[0]));
    }

    // The frame-info record of the next frame message.
    const KymlorFrameInfo* nextRecord()
    {
        platform::WindowMessage m{};
        // Null comes back both when no message arrives in time and when the message carries no
        // record (wParam 0, error code in lParam), so callers cannot tell these apart.
        if (!nextFrame(m) || m.wParam == 0)
            return nullptr;
        return reinterpret_cast<const KymlorFrameInfo*>(m.wParam);
    }
};

TEST_F(CaptureTriggerTest, EachTriggerDeliversOneFrameAndOneMessage)
{
    const int32_t bytes = imageBytes(8);
    std::vector<uint8_t> buffer(size_t(bytes), 0xEE);
    // Trigger returns at once; the empty queue checked just below shows nothing is posted before
    // the first trigger fires.
    ASSERT_EQ(k().Trigger(frames, buffer.data(), bytes, 1), 1);
    EXPECT_EQ(k().CaptureState(), CKymlor::kStateTrigger);
    platform::WindowMessage m{};
    EXPECT_FALSE(platform::peekMessage(m, frames, 0, 0, false));

    std::vector<uint32_t> frameNumbers;
    std::vector<const KymlorFrameInfo*> records;
    fireWhenArmed();
    for (int i = 0; i < 4; ++i) {
        const KymlorFrameInfo* info = nextRecord();
        ASSERT_NE(info, nullptr);
        // Triggered frames are expected to carry rate 0, whereas preview frames are only checked
        // to be non-negative.
        EXPECT_EQ(info->rate, 0);
        EXPECT_EQ(info->width, kWidth);
        EXPECT_EQ(info->height, kRows);
        EXPECT_EQ(info->bits, 8);
        EXPECT_EQ(info->buffer, buffer.data());
        records.push_back(info);
        // Until the next trigger the buffer keeps this frame.
        EXPECT_EQ(rampErrors(buffer.data(), kWidth, 0, 1), 0u);
        // Byte 0 is row 0, column 0, which holds the frame number mod 256, so consecutive triggers
        // give values such as 254, 255, 0, and the uint8_t cast in the check below follows that
        // wrap.
        frameNumbers.push_back(buffer[0]);
        if (i < 3) {
            ASSERT_TRUE(sim::SimControl::fireTrigger(serials[0]));
        }
    }
    ASSERT_EQ(k().StopPreview(), 1);
    EXPECT_EQ(k().CaptureState(), CKymlor::kStateIdle);
    // Four triggers: four consecutive frames, four messages, each with a
    // record of its own, and nothing more.
    for (size_t i = 1; i < frameNumbers.size(); ++i)
        EXPECT_EQ(frameNumbers[i], uint8_t(frameNumbers[i - 1] + 1));
    // Adjacent messages must point at different records, so a record is not reused for the next
    // frame while the application may still read it.
    for (size_t i = 1; i < records.size(); ++i)
        EXPECT_NE(records[i], records[i - 1]);
    EXPECT_FALSE(platform::peekMessage(m, frames, 0, 0, false));
    EXPECT_EQ(drainErrors(k()), Codes{});
}

TEST_F(CaptureTriggerTest, SecondTriggerCallRedirectsTheRunningLoop)
{
    const int32_t bytes = imageBytes(8);
    std::vector<uint8_t> first(size_t(bytes), 0xEE);
    std::vector<uint8_t> second(size_t(bytes), 0xEE);
    HWND other = platform::createMessageWindow();
    ASSERT_EQ(k().Trigger(frames, first.data(), bytes, 1), 1);
    // The second call takes over the same trigger loop with another window and row order 0, so the
    // frame is checked last row first: first row kRows - 1, step -1.
    ASSERT_EQ(k().Trigger(other, second.data(), bytes, 0), 1);
    EXPECT_EQ(k().CaptureState(), CKymlor::kStateTrigger);
    fireWhenArmed();

    platform::WindowMessage m{};
    ASSERT_TRUE(next(other, m));
    ASSERT_EQ(m.message, uint32_t{WM_CAMERA_FRAME});
    ASSERT_NE(m.wParam, 0u);
    EXPECT_EQ(reinterpret_cast<const KymlorFrameInfo*>(m.wParam)->buffer, second.data());
    EXPECT_EQ(rampErrors(second.data(), kWidth, kRows - 1, -1), 0u);
    // Still all 0xEE: the redirected loop never wrote into the first buffer.
    EXPECT_EQ(first, std::vector<uint8_t>(size_t(bytes), 0xEE));

    // One worker ran; StopPreview ends it and nothing is left behind.
    auto stop = std::async(std::launch::async, [&] { return k().StopPreview(); });
    // The stop runs on another thread and is waited on for kLimitMs, so a hang fails the test
    // instead of blocking it.
    ASSERT_EQ(stop.wait_for(std::chrono::milliseconds(kLimitMs)), std::future_status::ready);
    EXPECT_EQ(stop.get(), 1);
    EXPECT_FALSE(platform::peekMessage(m, frames, 0, 0, false));
    EXPECT_FALSE(platform::peekMessage(m, other, 0, 0, false));
    EXPECT_EQ(drainErrors(k()), Codes{});
    platform::destroyWindow(other);
}

TEST_F(CaptureTriggerTest, TriggerAndPreviewExcludeEachOther)
{
    ASSERT_EQ(k().StartPreview(), 1);
    EXPECT_EQ(k().Trigger(frames, nullptr, 0, 1), 0);
    EXPECT_EQ(drainErrors(k()), Codes{ERR_NOT_READY});
    ASSERT_EQ(k().StopPreview(), 1);

    ASSERT_EQ(k().Trigger(frames, nullptr, 0, 1), 1);
    EXPECT_EQ(k().Preview(), 0);
    // Preview in trigger state records two codes, the same pair as CallBackPreview in capture
    // state.
    EXPECT_EQ(drainErrors(k()), (Codes{ERR_CAPTURE, ERR_NOT_READY}));
    EXPECT_EQ(k().SnapShot(nullptr, 0, 1), 0);
    EXPECT_EQ(k().Capture(), 0);
    EXPECT_EQ(drainErrors(k()), (Codes{ERR_NOT_READY, ERR_NOT_READY}));
    const std::filesystem::path avi = std::filesystem::path(::testing::TempDir()) / "refused-in-trigger.avi";
    std::filesystem::remove(avi);
    EXPECT_EQ(k().Record(avi.string().c_str(), 1000, 0), 0);
    EXPECT_EQ(drainErrors(k()), (Codes{ERR_OPERATION_FAILED, ERR_NOT_READY}));
    EXPECT_FALSE(std::filesystem::exists(avi));
    // The refused calls left trigger mode as it was, frame window included.
    fireWhenArmed();
    // The null buffer is the one given at the earlier Trigger call, showing that the refused calls
    // did not replace it.
    const KymlorFrameInfo* info = nextRecord();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->buffer, nullptr);
    EXPECT_EQ(k().StopPreview(), 1);
}

TEST_F(CaptureTriggerTest, ShortBufferReportsEachTriggeredFrameWithoutFrameInfo)
{
    const int32_t bytes = imageBytes(8);
    std::vector<uint8_t> buffer(size_t(bytes), 0xEE);
    // With a buffer one byte short, each triggered frame gives a message with wParam 0 and
    // ERR_BUFFER in lParam, and the buffer stays untouched.
    ASSERT_EQ(k().Trigger(frames, buffer.data(), bytes - 1, 1), 1);
    fireWhenArmed();
    platform::WindowMessage m{};
    ASSERT_TRUE(nextFrame(m));
    EXPECT_EQ(m.wParam, 0u);
    EXPECT_EQ(m.lParam, ERR_BUFFER);
    ASSERT_EQ(k().StopPreview(), 1);
    EXPECT_FALSE(platform::peekMessage(m, frames, 0, 0, false));
    EXPECT_EQ(drainErrors(k()), Codes{ERR_BUFFER});
    EXPECT_EQ(buffer, std::vector<uint8_t>(size_t(bytes), 0xEE));
}

} // namespace
