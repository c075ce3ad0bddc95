/*
 * Exercises the display layer: window classes and windows (naming rules, children, frames,
 * visibility), painting device-independent bitmaps into a client area through a device context,
 * and the count of open DrawDib objects. TestBitmap builds a BITMAPINFO and padded pixel rows by
 * hand, and colourAt gives every pixel a value of its own. The testing hooks read the client area
 * back as 0x00RRGGBB values, top row first and left to right, for comparison. Each DisplayTest
 * registers a class named after the running test and creates windows through surface. TearDown
 * destroys those windows before unregistering the class, since unregistering fails while a window
 * of the class exists.
 */
#include "platform/display.h"
#include "platform/messages.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace display = platform::display;
namespace dtest = platform::display::testing;

namespace {

// A bitmap built by hand: BITMAPINFO (header + palette) and padded rows.
struct TestBitmap {
    // Forty zeroed header bytes followed by 256 four-byte palette entries; header fields the
    // constructor does not write, such as compression and image size, stay zero.
    std::vector<uint8_t> info = std::vector<uint8_t>(40 + 256 * 4, 0);
    std::vector<uint8_t> pixels;
    int32_t width;
    int32_t height;
    // Bytes per pixel, from bits / 8: 1 for 8-bit, 2 for 16-bit, 3 for 24-bit, 4 for 32-bit; set
    // uses it to find a pixel within a row.
    int32_t bytes;
    // Row length in bytes, rounded up to a multiple of four as device-independent bitmaps require:
    // for w = 3 at 24 bits, (72 + 31) / 32 * 4 = 12, so 9 bytes of pixels and 3 of padding.
    int32_t stride;

    TestBitmap(int32_t w, int32_t h, uint16_t bits, bool topDown = false)
        : width(w), height(h), bytes(bits / 8), stride((w * bits + 31) / 32 * 4)
    {
        const uint32_t size = 40;
        // A negative header height marks a top-down bitmap, whose memory row 0 is the top picture
        // row; with a positive height, memory row 0 is the bottom row.
        const int32_t headerHeight = topDown ? -h : h;
        const uint16_t planes = 1;
        // The fields go in at their BITMAPINFOHEADER offsets: size, width, height, planes and bit
        // count.
        std::memcpy(&info[0], &size, 4);
        std::memcpy(&info[4], &w, 4);
        std::memcpy(&info[8], &headerHeight, 4);
        std::memcpy(&info[12], &planes, 2);
        std::memcpy(&info[14], &bits, 2);
        // Pixels and padding start at zero, so any pixel that is not set reads back as black.
        pixels.assign(static_cast<size_t>(stride) * h, 0);
        for (int i = 0; i < 256; ++i) {
            // A palette that is not the identity, so that a lookup shows.
            info[40 + 4 * i + 0] = static_cast<uint8_t>(i);        // blue
            info[40 + 4 * i + 1] = static_cast<uint8_t>(255 - i);  // green
            // The fourth byte of each entry stays zero. Index 200 gives blue 200, green 55 and red
            // 100, and index 0 gives pure green; the eight-bit test expects both.
            info[40 + 4 * i + 2] = static_cast<uint8_t>(i / 2);    // red
        }
    }

    // Pixel at memory row m, column x, as 0x00RRGGBB (or a palette index).
    void set(int32_t m, int32_t x, uint32_t value)
    {
        // m counts rows in memory order, not picture order; which screen row it becomes depends on
        // the sign of the header height.
        uint8_t* p = &pixels[static_cast<size_t>(m) * stride + static_cast<size_t>(x) * bytes];
        // An eight-bit pixel is a single palette index byte.
        if (bytes == 1) {
            p[0] = static_cast<uint8_t>(value);
            return;
        }
        // Colour bytes are stored blue, green, red, taking the low byte of value first; for 32-bit
        // pixels the fourth byte stays zero.
        p[0] = static_cast<uint8_t>(value);
        p[1] = static_cast<uint8_t>(value >> 8);
        p[2] = static_cast<uint8_t>(value >> 16);
    }

    // The view is built from pointers into this object's buffers, so the bitmap must outlive every
    // paint that uses it.
    display::DibView view() const { return display::DibView{info.data(), pixels.data()}; }
};

// A distinct colour per (memory row, column).
uint32_t colourAt(int32_t m, int32_t x)
{
    // Row + 1 goes in the red byte, column + 1 in the green byte and a fixed value in the blue
    // byte, so no pixel equals the zeroed background. Memory row 2, column 1 gives 0x03025A.
    // Values stay distinct only for rows and columns below 255.
    return (static_cast<uint32_t>(m + 1) << 16) | (static_cast<uint32_t>(x + 1) << 8) | 0x5Au;
}

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Naming the class after the running test keeps each test's class apart from every other
        // test's; an ASSERT in SetUp stops the test before its body if registration fails.
        className_ = "DisplayTest_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_TRUE(display::registerWindowClass(className_.c_str()));
    }
    void TearDown() override
    {
        // Windows go before the class because unregistering fails while one of them remains. The
        // list can hold windows that a test already destroyed, or null from a failed creation;
        // those destroy calls just return false.
        for (HWND w : windows_)
            display::destroyWindow(w);
        display::unregisterWindowClass(className_.c_str());
    }

    // A visible top-level window without frame whose client area is w x h.
    HWND surface(int32_t w, int32_t h)
    {
        // Position 0,0 with only kStyleVisible, so the window has no frame and its client area is
        // w by h.
        HWND window = display::createWindow(className_.c_str(), "t", display::kStyleVisible, 0, 0, 0, w, h,
                                            nullptr, 0);
        windows_.push_back(window);
        return window;
    }

    std::string className_;
    std::vector<HWND> windows_;
};

TEST_F(DisplayTest, ClassesAreUniqueCaseInsensitiveAndOutliveNoWindow)
{
    std::string upper = className_;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Class names compare without regard to case, so the upper-case copy collides with the class
    // already registered. Empty names and 256-character names are refused.
    EXPECT_FALSE(display::registerWindowClass(upper.c_str()));
    EXPECT_FALSE(display::registerWindowClass(""));
    EXPECT_FALSE(display::registerWindowClass(std::string(256, 'x').c_str()));

    EXPECT_EQ(display::createWindow("NoSuchClass", "t", 0, 0, 0, 0, 10, 10, nullptr, 0), nullptr);

    HWND w = surface(4, 4);
    ASSERT_NE(w, nullptr);
    // Unregistering fails while a window of the class exists; once that window is gone, the
    // upper-case name removes the class.
    EXPECT_FALSE(display::unregisterWindowClass(className_.c_str()));
    EXPECT_TRUE(display::destroyWindow(w));
    // A second destroy of the same handle fails.
    EXPECT_FALSE(display::destroyWindow(w));
    EXPECT_TRUE(display::unregisterWindowClass(upper.c_str()));
    EXPECT_FALSE(dtest::isClassRegistered(className_.c_str()));
}

TEST_F(DisplayTest, ChildAndFramedWindowsGetTheirClientAreas)
{
    HWND parent = surface(300, 200);
    const uint32_t childStyle = display::kStyleChild | display::kStyleVisible | display::kStyleClipChildren;
    // A child style with no parent window is refused.
    EXPECT_EQ(display::createWindow(className_.c_str(), "c", childStyle, 0, 0, 0, 8, 8, nullptr, 7), nullptr)
        << "a child window needs a parent";
    // Position 10,20, size 64 by 48, the parent, the style and child id 7 all come back through
    // windowInfo below.
    HWND child = display::createWindow(className_.c_str(), "c", childStyle, 0, 10, 20, 64, 48, parent, 7);
    ASSERT_NE(child, nullptr);
    EXPECT_NE(child, parent);

    dtest::WindowInfo info;
    ASSERT_TRUE(dtest::windowInfo(child, info));
    EXPECT_EQ(info.parent, parent);
    EXPECT_EQ(info.childId, 7);
    EXPECT_EQ(info.style, childStyle);
    EXPECT_EQ(info.windowRect.left, 10);
    EXPECT_EQ(info.windowRect.top, 20);
    EXPECT_EQ(info.client.width, 64);
    EXPECT_EQ(info.client.height, 48);

    // A framed window: the rectangle from windowRectForClient has exactly the
    // asked-for client area inside.
    const uint32_t framed = 0x16CF0000u;
    // windowRectForClient grows the client rectangle by whatever the framed style adds, so a
    // window created at the outer size must have a client area of exactly 320 by 240.
    const display::Rect outer = display::windowRectForClient(display::Rect{0, 0, 320, 240}, framed, 0);
    EXPECT_GT(outer.width(), 320);
    EXPECT_GT(outer.height(), 240);
    HWND top = display::createWindow(className_.c_str(), "f", framed, 0, 5, 6, outer.width(), outer.height(),
                                     nullptr, 0);
    // Recorded here so that TearDown destroys it; surface cannot be used because it creates
    // unframed windows.
    windows_.push_back(top);
    display::Size client;
    ASSERT_TRUE(display::clientSize(top, client));
    EXPECT_EQ(client.width, 320);
    EXPECT_EQ(client.height, 240);

    // Destroying the parent takes the child with it.
    EXPECT_TRUE(display::destroyWindow(parent));
    EXPECT_FALSE(display::isWindow(child));
}

TEST_F(DisplayTest, WindowsShareHandlesAndMessagesWithMessageWindows)
{
    // A window from the messages layer serves as parent: display windows and message windows share
    // one handle space, so postMessage and peekMessage also work on the display child.
    HWND appWindow = platform::createMessageWindow();
    ASSERT_NE(appWindow, nullptr);
    const uint32_t childStyle = display::kStyleChild | display::kStyleVisible;
    HWND child = display::createWindow(className_.c_str(), "c", childStyle, 0, 0, 0, 8, 8, appWindow, 1);
    ASSERT_NE(child, nullptr);
    EXPECT_NE(child, appWindow);
#ifdef _WIN32
    EXPECT_FALSE(display::isWindowVisible(child)) << "a message-only window never shows, nor do its children";
#else
    EXPECT_TRUE(display::isWindowVisible(child)) << "the application's window counts as shown";
#endif

    ASSERT_TRUE(platform::postMessage(child, 0x8002, 1, 2));
    platform::WindowMessage m{};
    // Filtering by child with range 0, 0 takes any message for that window.
    ASSERT_TRUE(platform::peekMessage(m, child, 0, 0, true));
    EXPECT_EQ(m.window, child);
    EXPECT_EQ(m.message, 0x8002u);

    EXPECT_TRUE(display::destroyWindow(child));
    EXPECT_FALSE(platform::postMessage(child, 0x8002, 1, 2)) << "a destroyed window takes no messages";
    EXPECT_FALSE(platform::isWindow(child));

    // A parent that is no window at all is refused.
    ASSERT_TRUE(platform::destroyWindow(appWindow));
    // appWindow is now destroyed, so it no longer counts as a window and creating a child under it
    // fails.
    EXPECT_EQ(display::createWindow(className_.c_str(), "c", childStyle, 0, 0, 0, 8, 8, appWindow, 1), nullptr);
}

TEST_F(DisplayTest, VisibilityFollowsParents)
{
    HWND parent = surface(50, 50);
    // Without kStyleVisible the child starts hidden.
    HWND child = display::createWindow(className_.c_str(), "c", display::kStyleChild, 0, 0, 0, 10, 10, parent, 1);
    ASSERT_NE(child, nullptr);
    EXPECT_FALSE(display::isWindowVisible(child));
    EXPECT_TRUE(display::showWindow(child));
    EXPECT_TRUE(display::isWindowVisible(child));
    // Hiding the parent makes the child report not visible, even though the child itself was
    // shown.
    ASSERT_TRUE(dtest::setVisible(parent, false));
    EXPECT_FALSE(display::isWindowVisible(child));
}

// How each way of painting puts the memory rows of a 3 x 4 bitmap onto a
// 3 x 4 client area: which memory row lands on client row y.
struct OrientationCase {
    const char* name;
    bool topDown;
    bool stretchTurned;  // stretchDib (0, h, w, -h) instead of a plain blit
    // True when memory row 0 appears on client row 0, false when it appears on the bottom row.
    bool memoryRowZeroOnTop;
};

class DisplayOrientationTest : public DisplayTest, public ::testing::WithParamInterface<OrientationCase> {};

TEST_P(DisplayOrientationTest, RowsLandWhereTheSystemPutsThem)
{
    const OrientationCase& c = GetParam();
    const int32_t w = 3, h = 4;
    HWND window = surface(w, h);
    // Every memory row gets its own colours, so the read-back shows which row went where.
    TestBitmap bm(w, h, 24, c.topDown);
    for (int32_t m = 0; m < h; ++m)
        for (int32_t x = 0; x < w; ++x)
            bm.set(m, x, colourAt(m, x));

    display::DeviceContext dc = display::getDc(window);
    ASSERT_NE(dc, nullptr);
    // Source y = h with height -h reads the picture rows in reverse, turning the result upside
    // down compared with a plain blit.
    if (c.stretchTurned)
        ASSERT_TRUE(display::stretchDib(dc, 0, 0, w, h, 0, h, w, -h, bm.view()));
    else
        ASSERT_TRUE(display::blitDib(dc, 0, 0, w, h, 0, 0, bm.view()));
    EXPECT_TRUE(display::releaseDc(window, dc));

    const std::vector<uint32_t> pixels = dtest::readClientPixels(window);
    ASSERT_EQ(pixels.size(), static_cast<size_t>(w * h));
    for (int32_t y = 0; y < h; ++y) {
        // For a bottom-up blit with h = 4, client row 0 shows memory row 3 and client row 3 shows
        // memory row 0.
        const int32_t m = c.memoryRowZeroOnTop ? y : h - 1 - y;
        for (int32_t x = 0; x < w; ++x)
            EXPECT_EQ(pixels[static_cast<size_t>(y * w + x)], colourAt(m, x)) << "client row " << y << " column " << x;
    }
}

// Together the four cases show that a negative source height reverses whatever orientation the
// header sets: bottom-up plus reversal lands like top-down, and top-down plus reversal lands like
// bottom-up. The lambda turns each case's name into the test's suffix, which gtest accepts only if
// it is made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayOrientationTest,
    ::testing::Values(OrientationCase{"BottomUpBlit", false, false, false},
                      OrientationCase{"TopDownBlit", true, false, true},
                      OrientationCase{"BottomUpTurnedByNegativeHeight", false, true, true},
                      OrientationCase{"TopDownTurnedByNegativeHeight", true, true, false}),
    [](const ::testing::TestParamInfo<OrientationCase>& info) { return std::string(info.param.name); });

TEST_F(DisplayTest, StretchSamplesNearestAndMirrorsOnOppositeSigns)
{
    HWND window = surface(4, 4);
    TestBitmap bm(2, 2, 32, true);  // top-down: memory row = picture row
    for (int32_t m = 0; m < 2; ++m)
        for (int32_t x = 0; x < 2; ++x)
            bm.set(m, x, colourAt(m, x));
    display::DeviceContext dc = display::getDc(window);
    ASSERT_NE(dc, nullptr);

    // Doubling in both directions with nearest sampling: client pixel (y, x) shows source (y / 2,
    // x / 2), so client (3, 1) shows source row 1, column 0.
    ASSERT_TRUE(display::stretchDib(dc, 0, 0, 4, 4, 0, 0, 2, 2, bm.view()));
    std::vector<uint32_t> px = dtest::readClientPixels(window);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(px[static_cast<size_t>(y * 4 + x)], colourAt(y / 2, x / 2)) << y << "," << x;

    // Source from its right edge backwards: left and right exchanged.
    ASSERT_TRUE(display::stretchDib(dc, 0, 0, 4, 4, 2, 0, -2, 2, bm.view()));
    // The second paint covers the whole area again, so every pixel is checked against the mirrored
    // source: client column 0 shows source column 1.
    px = dtest::readClientPixels(window);
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(px[static_cast<size_t>(y * 4 + x)], colourAt(y / 2, 1 - x / 2)) << y << "," << x;
    // The context stays held across both paints and is given back only here.
    display::releaseDc(window, dc);
}

TEST_F(DisplayTest, EightBitPixelsGoThroughThePalette)
{
    HWND window = surface(2, 1);
    // A bottom-up bitmap of one row, so orientation plays no part.
    TestBitmap bm(2, 1, 8);
    bm.set(0, 0, 0);
    bm.set(0, 1, 200);
    display::DeviceContext dc = display::getDc(window);
    // The blit reads the stored indices and paints their palette colours, not the indices
    // themselves.
    ASSERT_TRUE(display::blitDib(dc, 0, 0, 2, 1, 0, 0, bm.view()));
    const std::vector<uint32_t> px = dtest::readClientPixels(window);
    EXPECT_EQ(px[0], 0x00FF00u);                                   // red 0, green 255, blue 0
    EXPECT_EQ(px[1], (100u << 16) | (55u << 8) | 200u);            // red 100, green 55, blue 200
    display::releaseDc(window, dc);
}

TEST_F(DisplayTest, PaintingIsClippedAndRefusedWithoutAValidContext)
{
    HWND window = surface(4, 4);
    TestBitmap bm(8, 8, 24);
    for (int32_t m = 0; m < 8; ++m)
        for (int32_t x = 0; x < 8; ++x)
            bm.set(m, x, 0xFFFFFFu);
    display::DeviceContext dc = display::getDc(window);
    ASSERT_NE(dc, nullptr);
    // Far larger and partly outside the client area: only the client area changes.
    EXPECT_TRUE(display::stretchDib(dc, -3, -3, 100, 100, 0, 0, 8, 8, bm.view()));
    // Every pixel is white, so the stretch filled the visible part and dropped what fell outside,
    // and the call still succeeded.
    for (uint32_t p : dtest::readClientPixels(window))
        EXPECT_EQ(p, 0xFFFFFFu);

    // Unsupported bitmaps are refused.
    TestBitmap bad(2, 2, 16);
    // Sixteen-bit pixels are refused, and so is a default-constructed view.
    EXPECT_FALSE(display::blitDib(dc, 0, 0, 2, 2, 0, 0, bad.view()));
    EXPECT_FALSE(display::blitDib(dc, 0, 0, 2, 2, 0, 0, display::DibView{}));

    // After the refused release with the wrong window the context is still held, so the proper
    // release succeeds; after that, the released context can no longer paint.
    EXPECT_FALSE(display::releaseDc(nullptr, dc)) << "a context goes back to its own window only";
    EXPECT_TRUE(display::releaseDc(window, dc));
    EXPECT_FALSE(display::blitDib(dc, 0, 0, 2, 2, 0, 0, bm.view()));

    // A context whose window has gone paints nothing.
    display::DeviceContext late = display::getDc(window);
    ASSERT_NE(late, nullptr);
    // Destroying the window leaves late still held: painting through it fails, but releasing it
    // against the same handle still succeeds. TearDown's later destroy of window returns false.
    display::destroyWindow(window);
    EXPECT_FALSE(display::blitDib(late, 0, 0, 2, 2, 0, 0, bm.view()));
    EXPECT_TRUE(display::releaseDc(window, late));
}

TEST_F(DisplayTest, ClientResizeClearsAndReadsBackAtTheNewSize)
{
    HWND window = surface(4, 4);
    // The context obtained before the resize keeps working after it.
    display::DeviceContext dc = display::getDc(window);
    TestBitmap bm(4, 4, 24);
    for (int32_t m = 0; m < 4; ++m)
        for (int32_t x = 0; x < 4; ++x)
            bm.set(m, x, 0x123456u);
    ASSERT_TRUE(display::blitDib(dc, 0, 0, 4, 4, 0, 0, bm.view()));

    // Resizing clears the client area to zero; a negative width is refused.
    ASSERT_TRUE(dtest::setClientSize(window, 6, 3));
    EXPECT_FALSE(dtest::setClientSize(window, -1, 3));
    display::Size size;
    const std::vector<uint32_t> px = dtest::readClientPixels(window, &size);
    EXPECT_EQ(size.width, 6);
    EXPECT_EQ(size.height, 3);
    ASSERT_EQ(px.size(), 18u);
    for (uint32_t p : px)
        EXPECT_EQ(p, 0u);
    ASSERT_TRUE(display::blitDib(dc, 0, 0, 4, 4, 0, 0, bm.view()));
    // The 4 by 4 blit is clipped to 6 by 3. Index 3 * 6 - 3 = 15 is row 2, column 3, which lies
    // inside the blit; index 17 is column 5, which lies outside it and stays zero.
    EXPECT_EQ(dtest::readClientPixels(window)[3 * 6 - 3], 0x123456u);
    EXPECT_EQ(dtest::readClientPixels(window)[3 * 6 - 1], 0u);
    display::releaseDc(window, dc);
}

TEST_F(DisplayTest, InjectedFailuresHitOneCallOnly)
{
    // failNext makes only the next call of that kind fail; the call after it succeeds, which each
    // pair below checks.
    dtest::failNext(dtest::Failure::CreateWindow);
    EXPECT_EQ(display::createWindow(className_.c_str(), "t", 0, 0, 0, 0, 4, 4, nullptr, 0), nullptr);
    HWND window = surface(4, 4);
    ASSERT_NE(window, nullptr);

    dtest::failNext(dtest::Failure::UpdateWindow);
    EXPECT_FALSE(display::updateWindow(window));
    EXPECT_TRUE(display::updateWindow(window));

    dtest::failNext(dtest::Failure::GetDc);
    EXPECT_EQ(display::getDc(window), nullptr);
    display::DeviceContext dc = display::getDc(window);
    EXPECT_NE(dc, nullptr);
    display::releaseDc(window, dc);

    dtest::failNext(dtest::Failure::RegisterClass);
    // A name other than the fixture's class, unregistered at the end so it does not stay
    // registered after this test.
    EXPECT_FALSE(display::registerWindowClass("DisplayTest_Other"));
    EXPECT_TRUE(display::registerWindowClass("DisplayTest_Other"));
    EXPECT_TRUE(display::unregisterWindowClass("DisplayTest_Other"));
}

TEST(DisplayDrawDib, ClosedByCloseOrDestructor)
{
    // The counter is shared by all DrawDib objects, so the test compares against its starting
    // value instead of zero.
    const int32_t before = dtest::drawDibCount();
    {
        display::DrawDib a;
        display::DrawDib b;
        ASSERT_TRUE(a.open());
        // Opening an already open DrawDib succeeds without counting a second time: a opened twice
        // and b once give before + 2.
        ASSERT_TRUE(a.open());
        ASSERT_TRUE(b.open());
        EXPECT_EQ(dtest::drawDibCount(), before + 2);
        // close lowers the count at once. Later, a's destructor does not lower it again, and b's
        // destructor closes b, which brings the count back to before.
        a.close();
        EXPECT_FALSE(a.isOpen());
        EXPECT_EQ(dtest::drawDibCount(), before + 1);
    }
    EXPECT_EQ(dtest::drawDibCount(), before);
}

}  // namespace
