// Preview, capture mode, snapshots and the latest image, against the
// simulated camera's ramp frames.
#include "capture_fixture.h"

#include <filesystem>

using namespace captest;
using insttest::drainErrors;

namespace {

using CapturePreviewTest = CaptureTest;
using Codes = std::vector<uint32_t>;

// One complete frame-info message for a preview of the given depth.
void expectFrameInfo(const platform::WindowMessage& m, int32_t bits, const uint8_t* buffer)
{
    ASSERT_EQ(m.message, uint32_t{WM_CAMERA_FRAME});
    ASSERT_NE(m.wParam, 0u);
    EXPECT_EQ(m.lParam, 0);
    const auto* info = reinterpret_cast<const KymlorFrameInfo*>(m.wParam);
    EXPECT_EQ(info->reserved, 0);
    EXPECT_EQ(info->width, kWidth);
    EXPECT_EQ(info->height, kRows);
    EXPECT_EQ(info->bits, bits);
    EXPECT_GE(info->rate, 0);
    EXPECT_EQ(info->buffer, buffer);
}

TEST_F(CapturePreviewTest, StartingTwiceKeepsOnePreviewAndStopReturnsToIdle)
{
    ASSERT_EQ(k().CallBackPreview(frames, nullptr, 0, 1), 1);
    EXPECT_EQ(k().StartPreview(), 1);
    EXPECT_EQ(k().CaptureState(), CKymlor::kStatePreview);
    platform::WindowMessage m{};
    ASSERT_TRUE(nextFrame(m));
    expectFrameInfo(m, 8, nullptr);
    EXPECT_EQ(k().StopPreview(), 1);
    EXPECT_EQ(k().CaptureState(), CKymlor::kStateIdle);
    EXPECT_FALSE(k().Core()->IsCapturing());
    EXPECT_EQ(drainErrors(k()), Codes{});
    // Stopped means stopped: nothing is posted after StopPreview returned.
    drain(frames);
    EXPECT_EQ(k().StopPreview(), 1);
    EXPECT_FALSE(platform::peekMessage(m, frames, 0, 0, false));
}

TEST_F(CapturePreviewTest, StartPreviewIsRefusedInCaptureStateAndCaptureDuringPreview)
{
    ASSERT_EQ(k().Capture(), 1);
    EXPECT_EQ(k().Capture(), 1);
    EXPECT_EQ(k().StartPreview(), 0);
    EXPECT_EQ(drainErrors(k()), Codes{ERR_NOT_READY});
    // A preview export in capture state changes nothing of capture mode,
    // nor does a recording, which needs preview.
    EXPECT_EQ(k().CallBackPreview(frames, nullptr, 0, 1), 0);
    EXPECT_EQ(drainErrors(k()), (Codes{ERR_CAPTURE, ERR_NOT_READY}));
    const std::filesystem::path avi = std::filesystem::path(::testing::TempDir()) / "refused-in-capture.avi";
    std::filesystem::remove(avi);
    EXPECT_EQ(k().Record(avi.string().c_str(), 1000, 0), 0);
    EXPECT_EQ(drainErrors(k()), (Codes{ERR_OPERATION_FAILED, ERR_NOT_READY}));
    EXPECT_FALSE(std::filesystem::exists(avi));
    EXPECT_EQ(k().CaptureState(), CKymlor::kStateCapture);
    ASSERT_EQ(k().StopPreview(), 1);

    ASSERT_EQ(k().StartPreview(), 1);
    EXPECT_EQ(k().Capture(), 0);
    EXPECT_EQ(drainErrors(k()), Codes{ERR_NOT_READY});
    EXPECT_EQ(k().StopPreview(), 1);
}

// Each delivered image arrives whole in the caller's buffer, rows in the
// order asked for; the frame-info record describes it.
struct RowOrderCase {
    int32_t bits;
    int32_t rowOrder;
};

void PrintTo(const RowOrderCase& c, std::ostream* os)
{
    *os << c.bits << " bits, row order " << c.rowOrder;
}

class CaptureRowOrderTest : public CaptureTest, public ::testing::WithParamInterface<RowOrderCase> {};

TEST_P(CaptureRowOrderTest, CallerBufferHoldsTheImageInTheRequestedRowOrder)
{
    const RowOrderCase c = GetParam();
    ASSERT_EQ(k().SetColorMode(c.bits), 1);
    const int32_t bytes = imageBytes(c.bits);
    const int32_t stride = bytes / kRows;
    std::vector<uint8_t> buffer(size_t(bytes) + 8, 0xEE);
    ASSERT_EQ(k().CallBackPreview(frames, buffer.data(), bytes, c.rowOrder), 1);
    platform::WindowMessage m{};
    ASSERT_TRUE(nextFrame(m));
    expectFrameInfo(m, c.bits, buffer.data());
    ASSERT_EQ(k().StopPreview(), 1);

    // After the stop the buffer holds the last processed image.
    std::vector<uint8_t> image(size_t(bytes), 0);
    ASSERT_EQ(k().GetImage(image.data(), bytes, 1), 1);
    for (int32_t r = 0; r < kRows; ++r) {
        const int32_t source = c.rowOrder ? r : kRows - 1 - r;
        ASSERT_EQ(std::memcmp(buffer.data() + size_t(r) * stride, image.data() + size_t(source) * stride, size_t(stride)), 0)
            << "row " << r;
    }
    for (size_t i = size_t(bytes); i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], 0xEE) << "beyond the image at " << i;
    if (c.bits == 8) {
        // The first sensor line is the first row of the image.
        EXPECT_EQ(rampErrors(image.data(), stride, 0, 1), 0u);
        EXPECT_EQ(rampErrors(buffer.data(), stride, c.rowOrder ? 0 : kRows - 1, c.rowOrder ? 1 : -1), 0u);
    }
    EXPECT_EQ(drainErrors(k()), Codes{});
}

INSTANTIATE_TEST_SUITE_P(Modes, CaptureRowOrderTest,
                         ::testing::Values(RowOrderCase{8, 1}, RowOrderCase{8, 0}, RowOrderCase{16, 1},
                                           RowOrderCase{16, 0}),
                         [](const ::testing::TestParamInfo<RowOrderCase>& info) {
                             return "Bits" + std::to_string(info.param.bits) + (info.param.rowOrder ? "BufferOrder" : "LastRowFirst");
                         });

// Under the callback contract the application reads the frame of a message
// while the camera goes on sending. The worker pauses between frames (wait
// time), the camera fills its ring many times over meanwhile, and the image
// the library then gives out must still be the delivered frame, whole.
TEST_F(CapturePreviewTest, DeliveredFrameIsNotRewrittenWhileTheApplicationHoldsIt)
{
    ASSERT_EQ(k().SetWaitTime(400), 1);
    const int32_t bytes = imageBytes(8);
    const int32_t stride = bytes / kRows;
    std::vector<uint8_t> buffer(size_t(bytes), 0);
    std::vector<uint8_t> image(size_t(bytes), 0);
    ASSERT_EQ(k().CallBackPreview(frames, buffer.data(), bytes, 1), 1);
    int checked = 0;
    for (int attempt = 0; attempt < 10 && checked < 3; ++attempt) {
        platform::WindowMessage m{};
        ASSERT_TRUE(nextFrame(m));
        const std::vector<uint8_t> delivered = buffer;
        const uint64_t stored = k().Core()->FramesStored();
        // Two laps of the ring and more while the application holds the frame.
        ASSERT_TRUE(eventually([&] { return k().Core()->FramesStored() >= stored + 10; }));
        ASSERT_EQ(k().GetImage(image.data(), bytes, 1), 1);
        platform::WindowMessage later{};
        if (platform::peekMessage(later, frames, WM_CAMERA_FRAME, WM_CAMERA_FRAME, false))
            continue; // a slow machine let the next frame in: no verdict
        EXPECT_EQ(rampErrors(delivered.data(), stride, 0, 1), 0u);
        EXPECT_EQ(image, delivered) << "attempt " << attempt;
        ++checked;
    }
    EXPECT_GE(checked, 1);
    ASSERT_EQ(k().StopPreview(), 1);
    EXPECT_EQ(drainErrors(k()), Codes{});
}

// An application that takes turns with two windows and two buffers (as the
// Python package does) re-points the running preview with CallBackPreview.
// Once that call returns, the old buffer is no longer written and every
// message about it is already queued: draining the old window tells exactly
// how many frames went into it, and none arrives later.
TEST_F(CapturePreviewTest, RepointingThePreviewLeavesNoMessageAboutTheOldBufferBehind)
{
    ASSERT_EQ(k().SetWaitTime(0), 1);
    const int32_t bytes = imageBytes(8);
    const int32_t stride = bytes / kRows;
    const HWND windows[2] = {frames, platform::createMessageWindow()};
    ASSERT_NE(windows[1], nullptr);
    std::vector<uint8_t> buffers[2] = {std::vector<uint8_t>(size_t(bytes)), std::vector<uint8_t>(size_t(bytes))};
    auto nextFrameOf = [&](int which, platform::WindowMessage& m) {
        while (next(windows[which], m)) {
            if (m.message == WM_CAMERA_FRAME)
                return m.wParam != 0;
        }
        return false;
    };
    ASSERT_EQ(k().CallBackPreview(windows[0], buffers[0].data(), bytes, 1), 1);
    int current = 0;
    for (int round = 0; round < 200 && !HasFailure(); ++round) {
        platform::WindowMessage m{};
        ASSERT_TRUE(nextFrameOf(current, m));
        const int old = current;
        current = 1 - current;
        ASSERT_EQ(k().CallBackPreview(windows[current], buffers[current].data(), bytes, 1), 1);
        while (platform::peekMessage(m, windows[old], 0, 0, true))
            ASSERT_EQ(m.message, uint32_t{WM_CAMERA_FRAME});
        // A whole frame, no longer written: the worker writes only the new one.
        const std::vector<uint8_t> held = buffers[old];
        EXPECT_EQ(rampErrors(held.data(), stride, 0, 1), 0u) << "round " << round;
        // The next frame went to the new window; nothing more to the old one.
        ASSERT_TRUE(nextFrameOf(current, m));
        EXPECT_EQ(reinterpret_cast<const KymlorFrameInfo*>(m.wParam)->buffer, buffers[current].data());
        EXPECT_FALSE(platform::peekMessage(m, windows[old], 0, 0, false)) << "round " << round;
        EXPECT_EQ(buffers[old], held) << "round " << round;
    }
    ASSERT_EQ(k().StopPreview(), 1);
    platform::destroyWindow(windows[1]);
    EXPECT_EQ(drainErrors(k()), Codes{});
}

TEST_F(CapturePreviewTest, SnapShotDuringPreviewFailsAndPreviewGoesOn)
{
    ASSERT_EQ(k().CallBackPreview(frames, nullptr, 0, 1), 1);
    std::vector<uint8_t> buffer(static_cast<size_t>(imageBytes(8)));
    EXPECT_EQ(k().SnapShot(buffer.data(), imageBytes(8), 1), 0);
    EXPECT_EQ(drainErrors(k()), Codes{ERR_NOT_READY});
    EXPECT_EQ(k().CaptureState(), CKymlor::kStatePreview);
    drain(frames);
    platform::WindowMessage m{};
    ASSERT_TRUE(nextFrame(m));
    expectFrameInfo(m, 8, nullptr);
    EXPECT_EQ(k().StopPreview(), 1);
}

TEST_F(CapturePreviewTest, SnapShotTakesOneUprightFrameInIdleAndCaptureState)
{
    const int32_t bytes = imageBytes(8);
    for (bool captureMode : {false, true}) {
        SCOPED_TRACE(captureMode);
        if (captureMode) {
            ASSERT_EQ(k().Capture(), 1);
        }
        for (int32_t rowOrder : {1, 0}) {
            std::vector<uint8_t> buffer(size_t(bytes), 0);
            ASSERT_EQ(k().SnapShot(buffer.data(), bytes, rowOrder), 1);
            EXPECT_EQ(rampErrors(buffer.data(), kWidth, rowOrder ? 0 : kRows - 1, rowOrder ? 1 : -1), 0u);
        }
        EXPECT_EQ(k().CaptureState(), captureMode ? CKymlor::kStateCapture : CKymlor::kStateIdle);
    }
    EXPECT_EQ(drainErrors(k()), Codes{});
    // A snapshot neither paints nor posts a frame message.
    platform::WindowMessage m{};
    EXPECT_FALSE(platform::peekMessage(m, frames, 0, 0, false));
}

TEST_F(CapturePreviewTest, SnapShotIntoABufferOneByteShortRecordsBufferTwiceAndReleasesTheLock)
{
    // The frame window of an earlier preview hears about the short buffer.
    ASSERT_EQ(k().CallBackPreview(frames, nullptr, 0, 1), 1);
    ASSERT_EQ(k().StopPreview(), 1);
    drain(frames);
    postedErrors();

    const int32_t bytes = imageBytes(8);
    std::vector<uint8_t> buffer(size_t(bytes), 0xEE);
    EXPECT_EQ(k().SnapShot(buffer.data(), bytes - 1, 1), 0);
    EXPECT_EQ(drainErrors(k()), (Codes{ERR_BUFFER, ERR_BUFFER}));
    EXPECT_EQ(postedErrors(), (std::vector<intptr_t>{ERR_BUFFER, ERR_BUFFER}));
    platform::WindowMessage m{};
    ASSERT_TRUE(next(frames, m));
    EXPECT_EQ(m.message, uint32_t{WM_CAMERA_FRAME});
    EXPECT_EQ(m.wParam, 0u);
    EXPECT_EQ(m.lParam, ERR_BUFFER);
    EXPECT_EQ(buffer, std::vector<uint8_t>(size_t(bytes), 0xEE));
    EXPECT_EQ(k().CaptureState(), CKymlor::kStateIdle);

    // The frame was processed; another thread can read it at once.
    auto other = std::async(std::launch::async, [&] { return k().GetImage(buffer.data(), bytes, 1); });
    ASSERT_EQ(other.wait_for(std::chrono::milliseconds(kLimitMs)), std::future_status::ready);
    EXPECT_EQ(other.get(), 1);
    EXPECT_EQ(rampErrors(buffer.data(), kWidth, 0, 1), 0u);
}

TEST_F(CapturePreviewTest, ShortBufferKeepsPreviewRunningWithBufferMessagesOnly)
{
    const int32_t bytes = imageBytes(8);
    std::vector<uint8_t> buffer(size_t(bytes), 0xEE);
    ASSERT_EQ(k().CallBackPreview(frames, buffer.data(), bytes - 1, 1), 1);
    for (int i = 0; i < 3; ++i) {
        platform::WindowMessage m{};
        ASSERT_TRUE(nextFrame(m));
        EXPECT_EQ(m.wParam, 0u) << "a frame-info message for a frame that was not delivered";
        EXPECT_EQ(m.lParam, ERR_BUFFER);
    }
    EXPECT_EQ(k().CaptureState(), CKymlor::kStatePreview);

    std::vector<uint8_t> image(static_cast<size_t>(bytes));
    auto other = std::async(std::launch::async, [&] { return k().GetImage(image.data(), bytes, 1); });
    ASSERT_EQ(other.wait_for(std::chrono::milliseconds(kLimitMs)), std::future_status::ready);
    EXPECT_EQ(other.get(), 1);
    EXPECT_EQ(k().StopPreview(), 1);
    EXPECT_EQ(buffer, std::vector<uint8_t>(size_t(bytes), 0xEE));
    for (uint32_t code : drainErrors(k()))
        EXPECT_EQ(code, uint32_t{ERR_BUFFER});
}

TEST_F(CapturePreviewTest, GetImageNeedsPreparedBuffersAndAWholeCallerBuffer)
{
    const int32_t bytes = imageBytes(8);
    std::vector<uint8_t> buffer(size_t(bytes), 0xEE);
    // No capture preparation yet: no pixel memory.
    EXPECT_EQ(k().GetImage(buffer.data(), bytes, 1), 0);
    EXPECT_EQ(drainErrors(k()), Codes{ERR_BUFFER});

    ASSERT_EQ(k().Capture(), 1);
    // Prepared but never filled: whatever the buffer holds (zeros) is copied.
    EXPECT_EQ(k().GetImage(buffer.data(), bytes, 1), 1);
    EXPECT_EQ(buffer, std::vector<uint8_t>(size_t(bytes), 0));
    EXPECT_EQ(k().GetImage(nullptr, bytes, 1), 0);
    EXPECT_EQ(drainErrors(k()), Codes{ERR_BUFFER});
    EXPECT_EQ(k().GetImage(buffer.data(), bytes - 1, 1), 0);
    EXPECT_EQ(drainErrors(k()), (Codes{ERR_BUFFER, ERR_BUFFER}));
}

TEST_F(CapturePreviewTest, NegativeWaitTimeIsRefusedQuietly)
{
    ASSERT_EQ(k().SetWaitTime(25), 1);
    postedErrors();
    EXPECT_EQ(k().SetWaitTime(-1), 0);
    EXPECT_EQ(k().GetWaitTime(), 25);
    EXPECT_EQ(drainErrors(k()), Codes{});
    EXPECT_EQ(postedErrors(), std::vector<intptr_t>{});
    EXPECT_EQ(k().SetWaitTime(0), 1);
    EXPECT_EQ(k().GetWaitTime(), 0);
}

TEST_F(CapturePreviewTest, TransferStoppedEndsPreviewUntilStoppedAndStartedAgain)
{
    ASSERT_EQ(k().CallBackPreview(frames, nullptr, 0, 1), 1);
    platform::WindowMessage m{};
    ASSERT_TRUE(nextFrame(m));
    // Five failed header reads in a row (30 attempts each) make the camera
    // core give up.
    ASSERT_TRUE(sim::SimControl::injectFault(serials[0], sim::Fault::FailedHeader, 5 * 30));
    do {
        ASSERT_TRUE(nextFrame(m));
    } while (m.wParam != 0);
    EXPECT_EQ(m.lParam, ERR_TRANSFER_STOPPED);
    ASSERT_TRUE(eventually([&] { return !k().Core()->IsCapturing(); }));
    EXPECT_EQ(drainErrors(k()), Codes{ERR_TRANSFER_STOPPED});

    // Still in preview state: starting again changes nothing.
    EXPECT_EQ(k().CaptureState(), CKymlor::kStatePreview);
    EXPECT_EQ(k().StartPreview(), 1);
    EXPECT_FALSE(k().Core()->IsCapturing());

    EXPECT_EQ(k().StopPreview(), 1);
    drain(frames);
    ASSERT_EQ(k().StartPreview(), 1);
    ASSERT_TRUE(nextFrame(m));
    expectFrameInfo(m, 8, nullptr);
    EXPECT_EQ(k().StopPreview(), 1);
}

TEST_F(CapturePreviewTest, StopFromTheThreadThatReadsTheFrameMessages)
{
    const int32_t bytes = imageBytes(8);
    std::vector<uint8_t> buffer(static_cast<size_t>(bytes));
    // The reader owns its window: on Windows only the thread that made a
    // window reads its messages.
    std::promise<HWND> made;
    auto reader = std::async(std::launch::async, [&] {
        const HWND window = platform::createMessageWindow();
        made.set_value(window);
        int32_t stopped = -1;
        platform::WindowMessage m{};
        while (stopped < 0 && platform::waitMessage(m, window, kLimitMs)) {
            if (m.message == WM_CAMERA_FRAME && m.wParam != 0)
                stopped = k().StopPreview();
        }
        platform::destroyWindow(window);
        return stopped;
    });
    const HWND window = made.get_future().get();
    ASSERT_NE(window, nullptr);
    ASSERT_EQ(k().CallBackPreview(window, buffer.data(), bytes, 1), 1);
    ASSERT_EQ(reader.wait_for(std::chrono::milliseconds(2 * kLimitMs)), std::future_status::ready);
    EXPECT_EQ(reader.get(), 1);
    EXPECT_EQ(k().CaptureState(), CKymlor::kStateIdle);
}

TEST_F(CapturePreviewTest, StopsFromSeveralThreadsWhileFramesAreProcessedNeverDeadlock)
{
    // Taller 16-bit frames make each frame's work long enough for the stops
    // to land in the middle of it.
    constexpr int32_t kTallRows = 512;
    ASSERT_EQ(k().SetCaptureWindowEx(kWidth, 0, kWidth, 2048, 0, kTallRows), 1);
    ASSERT_EQ(k().SetColorMode(16), 1);
    ASSERT_EQ(k().SetWaitTime(0), 1);
    const int32_t bytes = 2 * kWidth * kTallRows;
    std::vector<uint8_t> buffer(static_cast<size_t>(bytes));
    for (int round = 0; round < 5; ++round) {
        ASSERT_EQ(k().CallBackPreview(frames, buffer.data(), bytes, round % 2), 1);
        platform::WindowMessage m{};
        ASSERT_TRUE(nextFrame(m));
        auto a = std::async(std::launch::async, [&] { return k().StopPreview(); });
        auto b = std::async(std::launch::async, [&] { return k().StopPreview(); });
        ASSERT_EQ(a.wait_for(std::chrono::milliseconds(kLimitMs)), std::future_status::ready);
        ASSERT_EQ(b.wait_for(std::chrono::milliseconds(kLimitMs)), std::future_status::ready);
        EXPECT_EQ(a.get(), 1);
        EXPECT_EQ(b.get(), 1);
        EXPECT_EQ(k().CaptureState(), CKymlor::kStateIdle);
        drain(frames);
    }
    EXPECT_EQ(drainErrors(k()), Codes{});
}

TEST_F(CapturePreviewTest, UnplugEndsPreviewAndAReplugResumesIt)
{
    ASSERT_EQ(k().CallBackPreview(frames, nullptr, 0, 1), 1);
    platform::WindowMessage m{};
    ASSERT_TRUE(nextFrame(m));
    ASSERT_TRUE(sim::SimControl::unplug(serials[0]));
    do {
        ASSERT_TRUE(nextFrame(m));
    } while (m.wParam != 0);
    EXPECT_EQ(m.lParam, ERR_TRANSFER_STOPPED);
    const Codes errors = drainErrors(k());
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.front(), uint32_t{ERR_TRANSFER_STOPPED});

    auto stop = std::async(std::launch::async, [&] { return k().StopPreview(); });
    ASSERT_EQ(stop.wait_for(std::chrono::milliseconds(kLimitMs)), std::future_status::ready);
    EXPECT_EQ(stop.get(), 1);

    ASSERT_TRUE(sim::SimControl::replug(serials[0]));
    drain(frames);
    ASSERT_EQ(k().StartPreview(), 1);
    ASSERT_TRUE(nextFrame(m));
    expectFrameInfo(m, 8, nullptr);
    EXPECT_EQ(k().StopPreview(), 1);
}

} // namespace
