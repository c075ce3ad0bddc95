// An application's own X11 window as the parent of the preview, through the
// exports alone: the frames appear in it. Skipped where no X server is
// reachable.
#include "KymlorPosix.h"
#include "KymlorSdk.h"

#include <gtest/gtest.h>

#ifdef KYMLOR_TEST_X11
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The ramp scene in 8 bits at sensor row and column of frame n.
uint32_t ramp8(uint32_t row, uint32_t col, uint32_t n)
{
    // The ramp value (2·row + col + 16·n) mod 4096 is 12 bits wide, and shifting right by 4 keeps
    // its top 8. For example, row 0, column 32 and frame 1 give 48, which becomes 3.
    return ((2 * row + col + 16 * n) % 4096) >> 4;
}

TEST(PreviewInApplicationWindow, FramesArePaintedIntoTheWrappedWindow)
{
    // With a null name Xlib connects to the display named in DISPLAY, and it returns null when
    // that server cannot be reached.
    Display* x = XOpenDisplay(nullptr);
    if (x == nullptr)
        GTEST_SKIP() << "no X server";
    ::setenv("KYMLOR_SIM_SCENE", "ramp", 1);
    constexpr int kWidth = 1024;  // half the frame width: painted scaled
    constexpr int kRows = 16;
    const int screen = DefaultScreen(x);
    // The window is 64 rows tall with a white background, but only the top kRows rows are read
    // back later.
    const Window own = XCreateSimpleWindow(x, RootWindow(x, screen), 0, 0, kWidth, 64, 0, WhitePixel(x, screen),
                                           WhitePixel(x, screen));
    XMapWindow(x, own);
    // XSync waits until the server has created and mapped the window, so the wrapper below gets a
    // window that exists.
    XSync(x, False);

    // A window id of 0 is refused with null, and nothing is created for it.
    EXPECT_EQ(KymlorPosix_WrapX11Window(0), nullptr);
    const HWND parent = KymlorPosix_WrapX11Window(own);
    ASSERT_NE(parent, nullptr);
    const HWND frames = KymlorPosix_CreateMessageWindow();
    const int h = Kymlor_Initialize(nullptr);
    ASSERT_NE(h, 0);
    ASSERT_EQ(Kymlor_SetColorMode(h, 8), 1);
    ASSERT_EQ(Kymlor_SetCaptureWindowEx(h, 2048, 0, 2048, 2048, 0, kRows), 1);
    ASSERT_EQ(Kymlor_SetPreviewWindow(h, parent, 0, 0, kWidth, kRows), 1);
    // Each painted frame also posts a message to the frames window, so three received messages
    // mean at least three frames passed through the preview.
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
    // The frame number is not known in advance, so it is read back from pixel (0,0). ramp8(0, 0,
    // n) is (16n mod 4096) >> 4, which is n mod 256. Because 16·256 = 4096, using n mod 256 in
    // ramp8 gives the same pixels as the full n.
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
    // A nonzero result means the server still knows the window, even though its wrapper was
    // destroyed.
    EXPECT_NE(XGetWindowAttributes(x, own, &a), 0) << "the application's window stays";
    XDestroyWindow(x, own);
    XCloseDisplay(x);
}

// An X server of the test's own, on a free display number.
class OwnServer {
public:
    OwnServer()
    {
        // Returning here leaves display_ empty, and the test then skips.
        if (::access("/usr/bin/Xvfb", X_OK) != 0)
            return;
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        // If fork fails, pid_ is -1 and the parent just reads from a pipe whose write end it then
        // closes. The read sees end of file at once and display_ stays empty.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten",
                    "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        // Xvfb's -displayfd writes the display number and a newline once it is ready, so this read
        // blocks until then. If exec fails, the child's _exit closes the write end, the read
        // returns 0, and display_ stays empty.
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n')
            display_ += c;
        ::close(fds[0]);
    }
    ~OwnServer() { stop(); }
    const std::string& display() const { return display_; }
    void stop()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            // Resetting pid_ makes a second stop, such as the one in the destructor after an
            // explicit stop, do nothing.
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    std::string display_;
};

TEST(PreviewInApplicationWindow, ALostServerLeavesTheCameraRunning)
{
#ifdef KYMLOR_SANITIZED
    // Under KYMLOR_SANITIZED the whole test is skipped.
    GTEST_SKIP() << "left to the uninstrumented build";
#endif
    OwnServer server;
    if (server.display().empty())
        GTEST_SKIP() << "Xvfb is not installed";
    ::setenv("DISPLAY", (":" + server.display()).c_str(), 1);
    ::setenv("KYMLOR_SIM_SCENE", "ramp", 1);
    const HWND frames = KymlorPosix_CreateMessageWindow();
    const int h = Kymlor_Initialize(nullptr);
    ASSERT_NE(h, 0);
    ASSERT_EQ(Kymlor_SetColorMode(h, 8), 1);
    ASSERT_EQ(Kymlor_SetCaptureWindowEx(h, 2048, 0, 2048, 2048, 0, 16), 1);
    ASSERT_EQ(Kymlor_SetPreviewWindow(h, nullptr, 0, 0, 1, 1), 1);  // a top-level window on that server
    ASSERT_EQ(Kymlor_CallBackPreview(h, frames, nullptr, 0, 1), 1);
    auto frame = [&] {
        KymlorMessage m{};
        // A message counts as a frame only if it is WM_CAMERA_FRAME with a nonzero wParam, so a
        // timeout or any other message fails the check.
        return KymlorPosix_WaitMessage(&m, frames, 20000) == 1 && m.message == WM_CAMERA_FRAME && m.wParam != 0;
    };
    ASSERT_TRUE(frame());
    // The server is killed while the preview is still painting into its window.
    server.stop();
    // Painting meets the broken connection; frames keep coming.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(frame()) << "frame " << i << " after the server ended";
    EXPECT_EQ(Kymlor_StopPreview(h), 1);
    EXPECT_EQ(Kymlor_Release(h), 1);
    // The return value is not checked here, unlike in the first test.
    KymlorPosix_DestroyWindow(frames);
}

}  // namespace

#endif  // KYMLOR_TEST_X11
