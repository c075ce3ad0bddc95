// An application's own X11 window as the parent of the preview, through the
// exports alone: the frames appear in it. Skipped where no X server is
// reachable.
#include "KymlorPosix.h"
#include "KymlorSdk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#ifdef KYMLOR_TEST_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The ramp scene in 8 bits at sensor row and column of frame n.
uint32_t ramp8(uint32_t row, uint32_t col, uint32_t n)
{
    return ((2 * row + col + 16 * n) % 4096) >> 4;
}

TEST(PreviewInApplicationWindow, FramesArePaintedIntoTheWrappedWindow)
{
    Display* x = XOpenDisplay(nullptr);
    if (x == nullptr)
        GTEST_SKIP() << "no X server";
    ::setenv("KYMLOR_SIM_SCENE", "ramp", 1);
    constexpr int kWidth = 1024;  // half the frame width: painted scaled
    constexpr int kRows = 16;
    const int screen = DefaultScreen(x);
    const Window own = XCreateSimpleWindow(x, RootWindow(x, screen), 0, 0, kWidth, 64, 0, WhitePixel(x, screen),
                                           WhitePixel(x, screen));
    XMapWindow(x, own);
    XSync(x, False);

    EXPECT_EQ(KymlorPosix_WrapX11Window(0), nullptr);
    const HWND parent = KymlorPosix_WrapX11Window(own);
    ASSERT_NE(parent, nullptr);
    const HWND frames = KymlorPosix_CreateMessageWindow();
    const int h = Kymlor_Initialize(nullptr);
    ASSERT_NE(h, 0);
    ASSERT_EQ(Kymlor_SetColorMode(h, 8), 1);
    ASSERT_EQ(Kymlor_SetCaptureWindowEx(h, 2048, 0, 2048, 2048, 0, kRows), 1);
    ASSERT_EQ(Kymlor_SetPreviewWindow(h, parent, 0, 0, kWidth, kRows), 1);
    ASSERT_EQ(Kymlor_CallBackPreview(h, frames, nullptr, 0, 1), 1);
    for (int i = 0; i < 3; ++i) {
        KymlorMessage m{};
        ASSERT_EQ(KymlorPosix_WaitMessage(&m, frames, 20000), 1);
    }
    ASSERT_EQ(Kymlor_StopPreview(h), 1);

    // The last frame painted stays: every column shows every second column
    // of the ramp, rows upright.
    XImage* image = XGetImage(x, own, 0, 0, kWidth, kRows, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    const uint32_t n = static_cast<uint32_t>(XGetPixel(image, 0, 0) & 0xFF);
    int wrong = 0;
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kWidth; ++c)
            wrong += (XGetPixel(image, c, r) & 0xFFFFFFu) != ramp8(r, 2 * c, n) * 0x010101u;
    XDestroyImage(image);
    EXPECT_EQ(wrong, 0);

    EXPECT_EQ(Kymlor_Release(h), 1);
    EXPECT_EQ(KymlorPosix_DestroyWindow(parent), 1);
    EXPECT_EQ(KymlorPosix_DestroyWindow(frames), 1);
    XWindowAttributes a;
    EXPECT_NE(XGetWindowAttributes(x, own, &a), 0) << "the application's window stays";
    XDestroyWindow(x, own);
    XCloseDisplay(x);
}

}  // namespace

#endif  // KYMLOR_TEST_X11
