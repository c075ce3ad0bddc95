// The preview window as the capture paths use it: created by the preview
// exports when asked for, painted upright by the worker after each frame.
#include "capture_fixture.h"
#include "scaled_view.h"

#include <algorithm>

#include "platform/display.h"

using namespace captest;
using insttest::drainErrors;
namespace dtest = platform::display::testing;

namespace {

using Codes = std::vector<uint32_t>;

// Copies an 8-bit level into each of the three low bytes, the pixel value the tests expect the
// window to show for a gray level: 0x40 becomes 0x404040.
uint32_t gray(uint32_t v)
{
    return v * 0x010101u;
}

using scaledview::scaledColumn;
using scaledview::scaledRow;

// Each test here starts from the capture fixture's instance; showOneFrame lets the paint tests run
// a short preview and get back the same frame the worker painted.
class CaptureWindowTest : public CaptureTest {
protected:
    // Runs preview until one frame was shown, stops, and returns the image
    // that was shown (8-bit, buffer order).
    std::vector<uint8_t> showOneFrame()
    {
        // Emptying the frame queue first makes nextFrame wait for a frame posted by this preview,
        // not one left over from an earlier run.
        drain(frames);
        EXPECT_EQ(k().StartPreview(), 1);
        platform::WindowMessage m{};
        EXPECT_TRUE(nextFrame(m));
        EXPECT_EQ(k().StopPreview(), 1);
        // GetImage runs after StopPreview, so it returns the last frame, the one the window was
        // last painted with.
        std::vector<uint8_t> image(static_cast<size_t>(imageBytes(8)));
        EXPECT_EQ(k().GetImage(image.data(), imageBytes(8), 1), 1);
        return image;
    }
};

// Without SetPreviewWindow the callback preview still delivers frames, but no window is made: the
// handle stays null and the platform's window count does not change.
TEST_F(CaptureWindowTest, NoWindowWithoutParentOrPlacement)
{
    const int32_t windows = dtest::windowCount();
    ASSERT_EQ(k().CallBackPreview(frames, nullptr, 0, 1), 1);
    platform::WindowMessage m{};
    ASSERT_TRUE(nextFrame(m));
    EXPECT_EQ(k().PreviewWindowHandle(), nullptr);
    EXPECT_EQ(dtest::windowCount(), windows);
    EXPECT_EQ(k().StopPreview(), 1);
}

TEST_F(CaptureWindowTest, TopLevelWindowShowsTheFrameUprightAtOneToOneAndScaled)
{
    // With a null parent the preview window comes out top-level, and its client area is the
    // image's size, kWidth by kRows, as checked below.
    ASSERT_EQ(k().SetPreviewWindow(nullptr, 0, 0, 0, 1), 1);
    ASSERT_EQ(k().CallBackPreview(frames, nullptr, 0, 1), 1);
    const HWND window = k().PreviewWindowHandle();
    ASSERT_NE(window, nullptr);
    dtest::WindowInfo info;
    ASSERT_TRUE(dtest::windowInfo(window, info));
    EXPECT_EQ(info.title, "Active Window");
    EXPECT_EQ(info.parent, nullptr);
    EXPECT_EQ(info.client.width, kWidth);
    EXPECT_EQ(info.client.height, kRows);
    ASSERT_EQ(k().StopPreview(), 1);

    // Client area of the image's size: the turning stretch copy, 1:1.
    const dtest::PaintCounts before = dtest::paintCounts();
    std::vector<uint8_t> image = showOneFrame();
    EXPECT_GT(dtest::paintCounts().stretch, before.stretch);
    // The shown image must itself be the ramp in buffer order before the window is compared with
    // it; otherwise a wrong frame in both places would pass.
    EXPECT_EQ(rampErrors(image.data(), kWidth, 0, 1), 0u);
    platform::display::Size size;
    std::vector<uint32_t> pixels = dtest::readClientPixels(window, &size);
    ASSERT_EQ(size.width, kWidth);
    ASSERT_EQ(size.height, kRows);
    // Image and client area have the same size here, so each pixel index y * kWidth + x means the
    // same place in both.
    size_t wrong = 0;
    for (int32_t y = 0; y < kRows; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            wrong += pixels[size_t(y) * kWidth + x] != gray(image[size_t(y) * kWidth + x]);
    EXPECT_EQ(wrong, 0u) << "the window does not show the image upright 1:1";

    // Any other client size: scaled through the display buffer.
    constexpr int32_t kClientW = 300;
    // Setting a client size other than the image's makes the next paint go through the scaled
    // path, seen as a rising blit count rather than a rising stretch count.
    constexpr int32_t kClientH = 7;
    ASSERT_TRUE(dtest::setClientSize(window, kClientW, kClientH));
    const dtest::PaintCounts beforeScaled = dtest::paintCounts();
    image = showOneFrame();
    EXPECT_GT(dtest::paintCounts().blit, beforeScaled.blit);
    pixels = dtest::readClientPixels(window, &size);
    ASSERT_EQ(size.width, kClientW);
    ASSERT_EQ(size.height, kClientH);
    wrong = 0;
    for (int32_t y = 0; y < kClientH; ++y)
        for (int32_t x = 0; x < kClientW; ++x) {
            // The expected pixel is the image pixel that scaledRow and scaledColumn pick for this
            // client pixel, so the check holds as long as the window maps rows and columns the
            // same way; client row 0 comes from an upper image row, meaning the picture stays
            // upright.
            const int32_t r = scaledRow(y, kClientH, kRows);
            const int32_t c = scaledColumn(x, kClientW, kWidth);
            wrong += pixels[size_t(y) * kClientW + x] != gray(image[size_t(r) * kWidth + c]);
        }
    EXPECT_EQ(wrong, 0u) << "the scaled picture is not the image upright";

    // Close takes the window down.
    EXPECT_EQ(k().Close(), 1);
    EXPECT_EQ(k().PreviewWindowHandle(), nullptr);
    EXPECT_FALSE(platform::display::isWindow(window));
}

TEST_F(CaptureWindowTest, ChildWindowInTheCallersWindowAtThePlacement)
{
    ASSERT_TRUE(platform::display::registerWindowClass("CaptureTestParent"));
    // An 800 by 600 parent window of the test's own class, for the preview to sit in as a child.
    const HWND parent = platform::display::createWindow("CaptureTestParent", "parent", 0x10CF0000u, 0, 0, 0, 800,
                                                        600, nullptr, 0);
    ASSERT_NE(parent, nullptr);
    // The placement is given as parent, then x, y, width and height; the child's client area comes
    // out at the 320 by 240 asked for.
    ASSERT_EQ(k().SetPreviewWindow(parent, 10, 20, 320, 240), 1);
    // Preview, not only CallBackPreview, creates the window when a placement is set.
    ASSERT_EQ(k().Preview(), 1);
    const HWND window = k().PreviewWindowHandle();
    ASSERT_NE(window, nullptr);
    dtest::WindowInfo info;
    ASSERT_TRUE(dtest::windowInfo(window, info));
    EXPECT_EQ(info.title, "ActiveMovie Window");
    EXPECT_EQ(info.parent, parent);
    EXPECT_EQ(info.childId, 6540);
    EXPECT_EQ(info.client.width, 320);
    EXPECT_EQ(info.client.height, 240);
    // Teardown order: Close takes down the preview child first, then the parent is destroyed and
    // its class unregistered.
    EXPECT_EQ(k().Close(), 1);
    EXPECT_FALSE(platform::display::isWindow(window));
    platform::display::destroyWindow(parent);
    platform::display::unregisterWindowClass("CaptureTestParent");
}

// In 16-bit mode every paint goes through the blit path, even with a top-level window of the
// image's size where 8-bit frames use the stretch copy.
TEST_F(CaptureWindowTest, SixteenBitFramesAreScaledEvenAtTheImageSize)
{
    ASSERT_EQ(k().SetColorMode(16), 1);
    ASSERT_EQ(k().SetPreviewWindow(nullptr, 1, 0, 0, 0), 1);
    const dtest::PaintCounts before = dtest::paintCounts();
    ASSERT_EQ(k().CallBackPreview(frames, nullptr, 0, 1), 1);
    ASSERT_NE(k().PreviewWindowHandle(), nullptr);
    platform::WindowMessage m{};
    ASSERT_TRUE(nextFrame(m));
    ASSERT_EQ(k().StopPreview(), 1);
    const dtest::PaintCounts after = dtest::paintCounts();
    EXPECT_GT(after.blit, before.blit);
    EXPECT_EQ(after.stretch, before.stretch);
}

// The window and the caller's buffer get the same frame, each in its own row
// order: a frame that needs no pixel work is painted straight from the
// camera's ring, not from the buffers it is later copied into.
struct PaintedCase {
    const char* name;
    int32_t bits;
    int32_t rowOrder;
};

class CaptureWindowPaintTest : public CaptureWindowTest, public ::testing::WithParamInterface<PaintedCase> {};

TEST_P(CaptureWindowPaintTest, WindowShowsTheFrameTheCallerGot)
{
    const PaintedCase& c = GetParam();
    ASSERT_EQ(k().SetColorMode(c.bits), 1);
    ASSERT_EQ(k().SetPreviewWindow(nullptr, 0, 0, 0, 1), 1);
    // Filling with 0xA5 makes any part of the buffer that the copy never wrote stand out in the
    // comparison.
    std::vector<uint8_t> buffer(static_cast<size_t>(imageBytes(c.bits)), 0xA5);
    drain(frames);
    ASSERT_EQ(k().CallBackPreview(frames, buffer.data(), imageBytes(c.bits), c.rowOrder), 1);
    const HWND window = k().PreviewWindowHandle();
    ASSERT_NE(window, nullptr);
    platform::WindowMessage m{};
    ASSERT_TRUE(nextFrame(m));
    // Painting and the copy to the caller happen under one hold of the
    // frame, so after the stop both show the last frame.
    ASSERT_EQ(k().StopPreview(), 1);

    // The caller's frame, upright, as the window shows it (16 bits: the high
    // byte of each sample).
    const int32_t stride = imaging::CDibImage::strideFor(kWidth, uint16_t(c.bits));
    std::vector<uint8_t> upright(static_cast<size_t>(kWidth) * kRows);
    for (int32_t y = 0; y < kRows; ++y) {
        // For rowOrder 0 the buffer holds rows bottom-up, so upright row y is buffer row kRows - 1
        // - y: upright row 0 is the buffer's last row.
        const uint8_t* row = buffer.data() + static_cast<size_t>(c.rowOrder != 0 ? y : kRows - 1 - y) * stride;
        for (int32_t x = 0; x < kWidth; ++x)
            upright[size_t(y) * kWidth + x] = c.bits == 8 ? row[x] : row[2 * x + 1];
    }
    // Only the 8-bit buffer is checked against the ramp; in both modes the window is compared with
    // the caller's frame.
    if (c.bits == 8) {
        EXPECT_EQ(rampErrors(upright.data(), kWidth, 0, 1), 0u) << "the caller's frame is not the ramp upright";
    }

    platform::display::Size size;
    const std::vector<uint32_t> pixels = dtest::readClientPixels(window, &size);
    ASSERT_EQ(size.width, kWidth);
    ASSERT_EQ(size.height, kRows);
    size_t wrong = 0;
    for (size_t i = 0; i < upright.size(); ++i)
        wrong += pixels[i] != gray(upright[i]);
    EXPECT_EQ(wrong, 0u) << "the window does not show the caller's frame upright";
}

// Four cases cover both modes with both row orders; the lambda names each test after its case.
INSTANTIATE_TEST_SUITE_P(Cases, CaptureWindowPaintTest,
                         ::testing::Values(PaintedCase{"Mode8BufferOrder", 8, 1}, PaintedCase{"Mode8Turned", 8, 0},
                                           PaintedCase{"Mode16BufferOrder", 16, 1},
                                           PaintedCase{"Mode16Turned", 16, 0}),
                         [](const ::testing::TestParamInfo<PaintedCase>& info) { return std::string(info.param.name); });

TEST_F(CaptureWindowTest, WindowFailureRecordsWindowErrorAndStartsNothing)
{
    ASSERT_EQ(k().SetPreviewWindow(nullptr, 0, 0, 640, 480), 1);
    // failNext makes only the next window creation fail: CallBackPreview returns 0, records
    // exactly one ERR_WINDOW and leaves the instance idle.
    dtest::failNext(dtest::Failure::CreateWindow);
    EXPECT_EQ(k().CallBackPreview(frames, nullptr, 0, 1), 0);
    EXPECT_EQ(drainErrors(k()), Codes{ERR_WINDOW});
    EXPECT_EQ(k().CaptureState(), CKymlor::kStateIdle);
    // A failure of the device context in Trigger is reported the same way, also with nothing left
    // running.
    dtest::failNext(dtest::Failure::GetDc);
    EXPECT_EQ(k().Trigger(frames, nullptr, 0, 1), 0);
    EXPECT_EQ(drainErrors(k()), Codes{ERR_WINDOW});
    EXPECT_EQ(k().CaptureState(), CKymlor::kStateIdle);
}

} // namespace
