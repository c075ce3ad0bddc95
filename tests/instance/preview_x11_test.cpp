// The preview window on a real X server: what the server shows is read back
// over the test's own connection. Skipped where no server is reachable.
#include "instance/PreviewWindow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "platform/display_posix.h"
#include "scaled_view.h"

#ifdef KYMLOR_TEST_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace display = platform::display;
namespace dtest = platform::display::testing;
using imaging::CDibImage;

namespace {

const void* const kOwner = reinterpret_cast<const void*>(uintptr_t{0x5EE1});

// Packs a test colour as 0x00RRGGBB from a row m and column x. A channel value above 255 carries
// into the next byte: m=0, x=51 gives red 7 and green 256, so the packed word is 0x080033. picture
// splits this same word, so the image and the expected pixels still agree.
uint32_t colour(int32_t m, int32_t x)
{
    return (static_cast<uint32_t>(3 * m + 7) << 16) | (static_cast<uint32_t>(5 * x + 1) << 8) |
           static_cast<uint32_t>((m + x) & 0xFF);
}

CDibImage picture(int32_t w, int32_t h)
{
    CDibImage img;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
    // returning void. A create failure is recorded and the loop still runs.
    EXPECT_EQ(img.create(w, h, 24), 1);
    for (int32_t m = 0; m < h; ++m)
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t c = colour(m, x);
            uint8_t* p = img.row(m) + 3 * x;
            // The low byte is written first, so each pixel is stored in blue, green, red order.
            p[0] = static_cast<uint8_t>(c);
            p[1] = static_cast<uint8_t>(c >> 8);
            p[2] = static_cast<uint8_t>(c >> 16);
        }
    return img;
}

// Waits for what another connection asked of the server to have happened.
bool eventually(const std::function<bool()>& done)
{
    // Polls up to 500 times at 10 ms, about five seconds in all, then makes one last check.
    // Requests made on another connection reach this one only after the server has handled them.
    for (int i = 0; i < 500; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

class PreviewX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skips before XOpenDisplay, so x_ stays null and TearDown has nothing to close.
        if (!dtest::nativeDisplay())
            GTEST_SKIP() << "no X server";
        // A separate connection from the preview's, so every check here sees the server's state,
        // not the preview's own buffers.
        x_ = XOpenDisplay(nullptr);
        ASSERT_NE(x_, nullptr);
        // Asking about a window that is gone is part of the checks.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    }
    void TearDown() override
    {
        if (x_ != nullptr)
            XCloseDisplay(x_);
    }

    // Maps the preview's handle to the X window id that the checks below query.
    Window nativeOf(HWND window) const { return static_cast<Window>(dtest::nativeWindow(window)); }

    bool viewable(Window w)
    {
        XWindowAttributes a;
        // XGetWindowAttributes returns 0 for a window that no longer exists. IsViewable also needs
        // every ancestor to be mapped.
        return XGetWindowAttributes(x_, w, &a) != 0 && a.map_state == IsViewable;
    }

    // The server's pixels of a rectangle of a window, 0x00RRGGBB, top row first.
    std::vector<uint32_t> serverPixels(Window w, int32_t x, int32_t y, int32_t width, int32_t height)
    {
        std::vector<uint32_t> out;
        // Returns an empty vector on failure. That never equals a non-empty expectation, so an
        // eventually loop keeps polling.
        XImage* image = XGetImage(x_, w, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                                  ZPixmap);
        if (image == nullptr)
            return out;
        for (int32_t r = 0; r < height; ++r)
            for (int32_t c = 0; c < width; ++c)
                out.push_back(static_cast<uint32_t>(XGetPixel(image, c, r)) & 0xFFFFFFu);
        XDestroyImage(image);
        return out;
    }

    // Null until SetUp opens it; TearDown relies on that after a skip.
    Display* x_ = nullptr;
};

TEST_F(PreviewX11Test, TopLevelWindowIsCentredWithItsTitleAndTheImageSize)
{
    const int32_t w = 320, h = 200;
    CPreviewWindow preview;
    // With no parent, the checks below expect the image size and a centred top-level window, not
    // the 1x1 placement.
    preview.setPlacement(nullptr, 0, 0, 1, 1);
    ASSERT_TRUE(preview.create(kOwner, w, h));
    const Window native = nativeOf(preview.window());
    ASSERT_NE(native, 0u);
    ASSERT_TRUE(eventually([&] { return viewable(native); }));

    char* name = nullptr;
    ASSERT_NE(XFetchName(x_, native, &name), 0);
    EXPECT_STREQ(name, "Active Window");
    XFree(name);
    XWindowAttributes a;
    ASSERT_NE(XGetWindowAttributes(x_, native, &a), 0);
    EXPECT_EQ(a.width, w);
    EXPECT_EQ(a.height, h);
    // The client area sits inside the frame the centring counted with.
    const display::Rect outer =
        display::windowRectForClient(display::Rect{0, 0, w, h}, CPreviewWindow::kTopLevelStyle, 0);
    int rootX = 0, rootY = 0;
    Window child;
    XTranslateCoordinates(x_, native, DefaultRootWindow(x_), 0, 0, &rootX, &rootY, &child);
    // For example, a 1920-wide screen and an outer rect from -4 to 324 give (1920 - 328) / 2 + 4 =
    // 800 for the client's root x.
    EXPECT_EQ(rootX, (DisplayWidth(x_, DefaultScreen(x_)) - outer.width()) / 2 - outer.left);
    EXPECT_EQ(rootY, (DisplayHeight(x_, DefaultScreen(x_)) - outer.height()) / 2 - outer.top);

    preview.destroy();
    // After destroy, attribute queries fail; the error handler installed in SetUp keeps the
    // BadWindow error from ending the process.
    EXPECT_TRUE(eventually([&] {
        XWindowAttributes gone;
        return XGetWindowAttributes(x_, native, &gone) == 0;
    }));
}

TEST_F(PreviewX11Test, ServerShowsTheFrameOneToOneAndScaled)
{
    const int32_t w = 64, h = 48;
    CPreviewWindow preview;
    preview.setPlacement(nullptr, 0, 0, 1, 1);
    ASSERT_TRUE(preview.create(kOwner, w, h));
    const Window native = nativeOf(preview.window());
    ASSERT_TRUE(eventually([&] { return viewable(native); }));

    const CDibImage frame = picture(w, h);
    ASSERT_TRUE(preview.paint(frame, 24));
    std::vector<uint32_t> expected;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            expected.push_back(colour(y, x));
    EXPECT_TRUE(eventually([&] { return serverPixels(native, 0, 0, w, h) == expected; }));

    const int32_t cw = 100, ch = 70;
    // The client becomes 100x70 while the frame stays 64x48, so the next paint has to scale.
    ASSERT_TRUE(dtest::setClientSize(preview.window(), cw, ch));
    ASSERT_TRUE(preview.paint(frame, 24));
    expected.clear();
    for (int32_t y = 0; y < ch; ++y)
        for (int32_t x = 0; x < cw; ++x)
            expected.push_back(
                colour(scaledview::scaledRow(y, ch, h), scaledview::scaledColumn(x, cw, w)));
    // The preview's own pixels are checked at once; the server's copy may still lag, hence
    // eventually below.
    EXPECT_EQ(dtest::readClientPixels(preview.window()), expected);
    EXPECT_TRUE(eventually([&] { return serverPixels(native, 0, 0, cw, ch) == expected; }));
}

TEST_F(PreviewX11Test, UncoveredAreasArePaintedAgainWithoutANewFrame)
{
    const int32_t w = 64, h = 48;
    CPreviewWindow preview;
    preview.setPlacement(nullptr, 0, 0, 1, 1);
    ASSERT_TRUE(preview.create(kOwner, w, h));
    const Window native = nativeOf(preview.window());
    ASSERT_TRUE(eventually([&] { return viewable(native); }));
    ASSERT_TRUE(preview.paint(picture(w, h), 24));
    std::vector<uint32_t> expected;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            expected.push_back(colour(y, x));
    ASSERT_TRUE(eventually([&] { return serverPixels(native, 0, 0, w, h) == expected; }));

    // A white window of the test's over it, then gone again.
    int left = 0, top = 0;
    Window child;
    XTranslateCoordinates(x_, native, DefaultRootWindow(x_), 0, 0, &left, &top, &child);
    const int screen = DefaultScreen(x_);
    // override_redirect keeps the window manager from framing or moving the cover, so it lands
    // exactly over the preview's client area.
    XSetWindowAttributes over{};
    over.override_redirect = True;
    over.background_pixel = WhitePixel(x_, screen);
    const Window cover = XCreateWindow(x_, DefaultRootWindow(x_), left, top, w, h, 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWOverrideRedirect | CWBackPixel, &over);
    XMapRaised(x_, cover);
    XSync(x_, False);
    // What the screen shows there.
    const Window root = DefaultRootWindow(x_);
    // The root is read because X leaves the contents of an obscured window's region undefined; the
    // root image shows what is on screen.
    ASSERT_TRUE(eventually([&] { return serverPixels(root, left, top, 1, 1) == std::vector<uint32_t>{0xFFFFFFu}; }));
    XDestroyWindow(x_, cover);
    XSync(x_, False);
    // No paint call follows the uncovering, so the preview must redraw the last frame itself on
    // exposure.
    EXPECT_TRUE(eventually([&] { return serverPixels(root, left, top, w, h) == expected; }));
}

TEST_F(PreviewX11Test, ResizeAndCloseByTheUserAreFollowed)
{
    CPreviewWindow preview;
    preview.setPlacement(nullptr, 0, 0, 1, 1);
    ASSERT_TRUE(preview.create(kOwner, 40, 30));
    const HWND window = preview.window();
    const Window native = nativeOf(window);
    ASSERT_TRUE(eventually([&] { return viewable(native); }));

    // A resize from another client, as a window manager does when the user drags the frame.
    XResizeWindow(x_, native, 80, 50);
    XFlush(x_);
    ASSERT_TRUE(eventually([&] {
        display::Size s;
        return display::clientSize(window, s) && s.width == 80 && s.height == 50;
    }));
    const CDibImage frame = picture(40, 30);
    ASSERT_TRUE(preview.paint(frame, 24));
    // One display buffer allocation is expected after the resized window's paint.
    EXPECT_EQ(preview.displayBufferAllocations(), 1) << "a resized window is painted scaled";

    // The WM_DELETE_WINDOW client message a window manager sends when the user closes a window,
    // with the protocol atom in data.l[0] at format 32.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = native;
    close.xclient.message_type = XInternAtom(x_, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(x_, "WM_DELETE_WINDOW", False));
    XSendEvent(x_, native, False, NoEventMask, &close);
    XFlush(x_);
    EXPECT_TRUE(eventually([&] { return !display::isWindow(window); }));
    // Once the window is gone, paint fails, and destroy still clears the object.
    EXPECT_FALSE(preview.paint(frame, 24));
    preview.destroy();
    EXPECT_FALSE(preview.exists());
}

TEST_F(PreviewX11Test, WindowOfTheApplicationIsPaintedAsParent)
{
    const int screen = DefaultScreen(x_);
    // The white background makes any pixel outside the preview child read 0xFFFFFF.
    const Window own = XCreateSimpleWindow(x_, RootWindow(x_, screen), 0, 0, 200, 150, 0,
                                           WhitePixel(x_, screen), WhitePixel(x_, screen));
    XMapWindow(x_, own);
    XSync(x_, False);
    const HWND parent = display::wrapNativeWindow(own);
    ASSERT_NE(parent, nullptr);
    // Wrapping the same id twice yields the same handle.
    EXPECT_EQ(display::wrapNativeWindow(own), parent);
    EXPECT_EQ(display::wrapNativeWindow(0x7FFFFFF0u), nullptr) << "no such window";

    const int32_t w = 64, h = 48;
    CPreviewWindow preview;
    // Places the preview as a w x h child at (10, 20) inside the parent; the pixels are read back
    // at that offset.
    preview.setPlacement(parent, 10, 20, w, h);
    ASSERT_TRUE(preview.create(kOwner, w, h));
    ASSERT_TRUE(preview.paint(picture(w, h), 24));
    std::vector<uint32_t> expected;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            expected.push_back(colour(y, x));
    EXPECT_TRUE(eventually([&] { return serverPixels(own, 10, 20, w, h) == expected; }));
    EXPECT_EQ(serverPixels(own, 0, 0, 1, 1), std::vector<uint32_t>{0xFFFFFFu}) << "outside the child";

    // The application destroying its window takes the handle and the
    // preview window inside it along.
    const HWND child = preview.window();
    // X destroys a window's children along with it, so both handles have to become invalid.
    XDestroyWindow(x_, own);
    XFlush(x_);
    EXPECT_TRUE(eventually([&] { return !display::isWindow(parent) && !display::isWindow(child); }));
    preview.destroy();
}

}  // namespace

#endif  // KYMLOR_TEST_X11
