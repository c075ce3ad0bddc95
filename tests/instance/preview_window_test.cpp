/*
 * Checks CPreviewWindow against the simulated display layer: creation from a placement, the class
 * name, failures during creation, teardown, and the painting paths. A 1:1 picture is stretched
 * straight into the window, while other sizes and the 16-bit mode go through a display buffer with
 * one blit. paintFrame reduces each colour mode into a scratch image before painting, and
 * paintRows reads a frame where it lies, top or bottom row first. The fixture counts windows,
 * device contexts and DrawDib handles after creating its parent, so expectNothingLeft can show a
 * preview released everything. Test pictures encode memory row and column in each pixel, so
 * read-back pixels prove orientation and scaling.
 */
#include "instance/PreviewWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/messages.h"
#include "scaled_view.h"

namespace display = platform::display;
namespace dtest = platform::display::testing;
using imaging::CDibImage;

namespace {

// A fixed owner pointer. The class-name test expects its low 32 bits, in lowercase hex, in the
// name.
const void* const kOwner = reinterpret_cast<const void*>(uintptr_t{0x7F1234ABCDEF});

uint32_t gray(uint32_t v)
{
    // Repeats an 8-bit level into all three channels of a 0xRRGGBB pixel, the form
    // readClientPixels returns for gray: 0x13 becomes 0x131313.
    return v * 0x010101u;
}

// An 8-bit picture whose gray level tells memory row and column apart.
uint8_t level8(int32_t m, int32_t x)
{
    // Distinct for every pixel while x stays below 16, and never 0: row 1, column 2 gives 19. In
    // an 8 x 3 picture the largest is 16 x 2 + 7 + 1 = 40.
    return static_cast<uint8_t>(16 * m + x + 1);
}

CDibImage mono8Picture(int32_t w, int32_t h)
{
    CDibImage img;
    // create returns 1 on success. row(m) is memory row m, so the levels record where each row
    // lies in memory.
    EXPECT_EQ(img.create(w, h, 8), 1);
    for (int32_t m = 0; m < h; ++m)
        for (int32_t x = 0; x < w; ++x)
            img.row(m)[x] = level8(m, x);
    return img;
}

uint32_t colour24(int32_t m, int32_t x)
{
    // Red carries row + 1, green carries column + 1, and blue is a fixed 0x40, so a read-back
    // pixel names its source row and column.
    return (static_cast<uint32_t>(m + 1) << 16) | (static_cast<uint32_t>(x + 1) << 8) | 0x40u;
}

CDibImage rgb24Picture(int32_t w, int32_t h)
{
    CDibImage img;
    EXPECT_EQ(img.create(w, h, 24), 1);
    for (int32_t m = 0; m < h; ++m)
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t c = colour24(m, x);
            uint8_t* p = img.row(m) + 3 * x;
            // Bytes are stored blue, green, red, the low byte of the colour first.
            p[0] = static_cast<uint8_t>(c);
            p[1] = static_cast<uint8_t>(c >> 8);
            p[2] = static_cast<uint8_t>(c >> 16);
        }
    return img;
}

using scaledview::scaledColumn;
using scaledview::scaledRow;

class PreviewWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every test starts from a 1920 x 1080 screen; the centring cases change it.
        dtest::setScreenSize(1920, 1080);
        // The application's window that holds child previews: a real, shown
        // window (a message window would hide its children on Windows).
        ASSERT_TRUE(display::registerWindowClass(kParentClass));
        parent_ = display::createWindow(kParentClass, "application", display::kStyleVisible, 0, 0, 0, 640, 480,
                                        nullptr, 0);
        ASSERT_NE(parent_, nullptr);
        // Counted after the parent exists, so the parent never shows up as a leftover of a
        // preview.
        windowsBefore_ = dtest::windowCount();
        dcsBefore_ = dtest::deviceContextCount();
        drawDibsBefore_ = dtest::drawDibCount();
    }
    void TearDown() override
    {
        // Unregistering the class lets the next test's SetUp register it again.
        display::destroyWindow(parent_);
        display::unregisterWindowClass(kParentClass);
    }

    static constexpr char kParentClass[] = "PreviewWindowTestParent";

    // A child window whose client area is w x h.
    void openChild(CPreviewWindow& preview, int32_t w, int32_t h)
    {
        // The placement must be set before create. Its width and height become the client size.
        preview.setPlacement(parent_, 0, 0, w, h);
        ASSERT_TRUE(preview.create(kOwner, w, h));
    }

    void expectNothingLeft(const CPreviewWindow& preview)
    {
        EXPECT_FALSE(preview.exists());
        // After teardown the class name is cleared as well as the window.
        EXPECT_TRUE(preview.className().empty());
        EXPECT_EQ(dtest::windowCount(), windowsBefore_);
        EXPECT_EQ(dtest::deviceContextCount(), dcsBefore_);
        EXPECT_EQ(dtest::drawDibCount(), drawDibsBefore_);
    }

    HWND parent_ = nullptr;
    int32_t windowsBefore_ = 0;
    int32_t dcsBefore_ = 0;
    int32_t drawDibsBefore_ = 0;
};

// ---- creation ----

struct PlacementCase {
    const char* name;
    bool withParent;
    int32_t x, y, w, h;
    // Whether a window is expected. A parent, or any non-zero placement value, negative ones
    // included, requests one.
    bool requested;
};

class PreviewPlacementTest : public PreviewWindowTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(PreviewPlacementTest, WindowOnlyWithParentOrPlacement)
{
    const PlacementCase& c = GetParam();
    CPreviewWindow preview;
    preview.setPlacement(c.withParent ? parent_ : nullptr, c.x, c.y, c.w, c.h);
    // A preview with nothing requested creates nothing and leaves no resources behind.
    EXPECT_EQ(preview.requested(), c.requested);
    EXPECT_EQ(preview.create(kOwner, 320, 240), c.requested);
    EXPECT_EQ(preview.exists(), c.requested);
    if (!c.requested) {
        expectNothingLeft(preview);
        return;
    }
    dtest::WindowInfo info;
    ASSERT_TRUE(dtest::windowInfo(preview.window(), info));
    EXPECT_EQ(info.parent, c.withParent ? parent_ : nullptr);
    // A child and a top-level window get different styles.
    EXPECT_EQ(info.style, c.withParent ? 0x52000000u : 0x16CF0000u);
    EXPECT_TRUE(info.visible);
    EXPECT_TRUE(info.focused);
    // A created preview holds exactly one device context.
    EXPECT_EQ(dtest::deviceContextCount(), dcsBefore_ + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewPlacementTest,
    ::testing::Values(PlacementCase{"NothingSet", false, 0, 0, 0, 0, false},
                      PlacementCase{"OnlyX", false, 5, 0, 0, 0, true},
                      PlacementCase{"OnlyY", false, 0, 5, 0, 0, true},
                      PlacementCase{"OnlyWidth", false, 0, 0, 5, 0, true},
                      PlacementCase{"OnlyHeight", false, 0, 0, 0, 5, true},
                      PlacementCase{"NegativeX", false, -1, 0, 0, 0, true},
                      PlacementCase{"ParentOnly", true, 0, 0, 0, 0, true},
                      PlacementCase{"ParentAndPlacement", true, 10, 20, 64, 48, true}),
    [](const ::testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

TEST_F(PreviewWindowTest, ChildWindowAtThePlacement)
{
    CPreviewWindow preview;
    preview.setPlacement(parent_, 10, 20, 64, 48);
    // The window takes its size from the placement, 64 x 48, not from the 320 x 240 image size
    // passed to create.
    ASSERT_TRUE(preview.create(kOwner, 320, 240));
    dtest::WindowInfo info;
    ASSERT_TRUE(dtest::windowInfo(preview.window(), info));
    EXPECT_EQ(info.title, "ActiveMovie Window");
    EXPECT_EQ(info.childId, 6540);
    EXPECT_EQ(info.exStyle, 0u);
    EXPECT_EQ(info.windowRect.left, 10);
    EXPECT_EQ(info.windowRect.top, 20);
    EXPECT_EQ(info.client.width, 64);
    EXPECT_EQ(info.client.height, 48);
    EXPECT_EQ(info.className, preview.className());
}

TEST_F(PreviewWindowTest, ClassNameCarriesTheOwnerAndARandomPart)
{
    CPreviewWindow preview;
    openChild(preview, 8, 8);
    const std::string name = preview.className();
    // Length 14 + 8 + 1 + 8: the prefix, eight hex digits of the owner, a separator and an
    // eight-digit random part.
    ASSERT_EQ(name.size(), std::strlen("VideoRenderer_") + 8 + 1 + 8) << name;
    EXPECT_EQ(name.substr(0, 23), "VideoRenderer_34abcdef_");
    // The random part must be lowercase hex, and the name must be registered under that exact
    // spelling.
    for (char c : name.substr(23))
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(c)) && !std::isupper(static_cast<unsigned char>(c)))
            << name;
    EXPECT_TRUE(dtest::isClassRegistered(name.c_str()));
}

struct CentreCase {
    const char* name;
    int32_t screenW, screenH;
    int32_t imageW, imageH;
};

class PreviewCentreTest : public PreviewWindowTest, public ::testing::WithParamInterface<CentreCase> {};

TEST_P(PreviewCentreTest, TopLevelWindowIsCentredAroundTheImageSize)
{
    const CentreCase& c = GetParam();
    dtest::setScreenSize(c.screenW, c.screenH);
    CPreviewWindow preview;
    // A height of 1 with no parent only requests a top-level window. The placement is not
    // otherwise used, and the window takes its size from the image.
    preview.setPlacement(nullptr, 0, 0, 0, 1);
    ASSERT_TRUE(preview.create(kOwner, c.imageW, c.imageH));

    dtest::WindowInfo info;
    ASSERT_TRUE(dtest::windowInfo(preview.window(), info));
    EXPECT_EQ(info.title, "Active Window");
    EXPECT_EQ(info.parent, nullptr);
#ifdef _WIN32
    if (c.imageW > c.screenW || c.imageH > c.screenH) {
        // Windows keeps a sizeable window within what the real screen can
        // track; for an image larger than any screen the client area is then
        // smaller than the image (the preview scales), and the window starts
        // at the screen's corner.
        EXPECT_LT(info.client.width, c.imageW);
        EXPECT_LT(info.client.height, c.imageH);
        EXPECT_EQ(info.windowRect.left, 0);
        EXPECT_EQ(info.windowRect.top, 0);
        return;
    }
#endif
    EXPECT_EQ(info.client.width, c.imageW);
    EXPECT_EQ(info.client.height, c.imageH);
    // The outer size is derived from the client size with the top-level style. The window is then
    // centred by halving the leftover with integer division and clamping at 0. Off Windows, a 4096
    // image on an 800 screen starts at 0.
    const display::Rect outer = display::windowRectForClient(display::Rect{0, 0, c.imageW, c.imageH}, 0x16CF0000u, 0);
    EXPECT_EQ(info.windowRect.width(), outer.width());
    EXPECT_EQ(info.windowRect.height(), outer.height());
    EXPECT_EQ(info.windowRect.left, std::max((c.screenW - outer.width()) / 2, 0));
    EXPECT_EQ(info.windowRect.top, std::max((c.screenH - outer.height()) / 2, 0));
}

INSTANTIATE_TEST_SUITE_P(Cases, PreviewCentreTest,
                         ::testing::Values(CentreCase{"FitsOnScreen", 1920, 1080, 640, 480},
                                           CentreCase{"OddDifference", 1001, 701, 300, 200},
                                           CentreCase{"LargerThanScreen", 800, 600, 4096, 4096}),
                         [](const ::testing::TestParamInfo<CentreCase>& info) { return std::string(info.param.name); });

struct FailureCase {
    const char* name;
    dtest::Failure failure;
};

class PreviewFailureTest : public PreviewWindowTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PreviewFailureTest, AFailedStepLeavesNothingBehind)
{
    CPreviewWindow preview;
    preview.setPlacement(parent_, 0, 0, 16, 16);
    // The failure hits a single step of one create. The second create therefore succeeds, which
    // shows the failed one left no state behind.
    dtest::failNext(GetParam().failure);
    EXPECT_FALSE(preview.create(kOwner, 16, 16));
    expectNothingLeft(preview);
    // The next start works again.
    EXPECT_TRUE(preview.create(kOwner, 16, 16));
}

INSTANTIATE_TEST_SUITE_P(Cases, PreviewFailureTest,
                         ::testing::Values(FailureCase{"CreateWindow", dtest::Failure::CreateWindow},
                                           FailureCase{"UpdateWindow", dtest::Failure::UpdateWindow},
                                           FailureCase{"GetDc", dtest::Failure::GetDc}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST_F(PreviewWindowTest, ARefusedClassNameIsRetriedWithAnotherRandomPart)
{
    CPreviewWindow preview;
    preview.setPlacement(parent_, 0, 0, 16, 16);
    dtest::failNext(dtest::Failure::RegisterClass);
    // One refused class registration does not fail create: the name is retried with a new random
    // part and then registered.
    EXPECT_TRUE(preview.create(kOwner, 16, 16));
    EXPECT_TRUE(dtest::isClassRegistered(preview.className().c_str()));
}

TEST_F(PreviewWindowTest, TeardownReleasesEverythingAndANewStartMakesANewClass)
{
    CPreviewWindow preview;
    openChild(preview, 16, 16);
    const HWND first = preview.window();
    const std::string firstClass = preview.className();

    // A second start without close replaces the window instead of leaking it.
    ASSERT_TRUE(preview.create(kOwner, 16, 16));
    EXPECT_FALSE(display::isWindow(first));
    EXPECT_FALSE(dtest::isClassRegistered(firstClass.c_str()));
    EXPECT_EQ(dtest::windowCount(), windowsBefore_ + 1);
    EXPECT_EQ(dtest::deviceContextCount(), dcsBefore_ + 1);
    EXPECT_EQ(dtest::drawDibCount(), drawDibsBefore_ + 1);

    const std::string secondClass = preview.className();
    preview.destroy();
    expectNothingLeft(preview);
    EXPECT_FALSE(dtest::isClassRegistered(secondClass.c_str()));
    // A second destroy is harmless, and painting after teardown returns false.
    preview.destroy();

    const CDibImage picture = mono8Picture(16, 16);
    EXPECT_FALSE(preview.paint(picture, 8));
}

TEST_F(PreviewWindowTest, DestructorTearsDown)
{
    std::string name;
    {
        CPreviewWindow preview;
        openChild(preview, 8, 8);
        name = preview.className();
    }
    // Leaving the scope tears the preview down just as destroy does.
    EXPECT_EQ(dtest::windowCount(), windowsBefore_);
    EXPECT_EQ(dtest::deviceContextCount(), dcsBefore_);
    EXPECT_FALSE(dtest::isClassRegistered(name.c_str()));
}

// ---- painting ----

TEST_F(PreviewWindowTest, OneToOnePaintsUprightWithTheTurningStretch)
{
    const int32_t w = 5, h = 3;
    CPreviewWindow preview;
    openChild(preview, w, h);
    const CDibImage picture = mono8Picture(w, h);
    const dtest::PaintCounts before = dtest::paintCounts();
    ASSERT_TRUE(preview.paint(picture, 8));

    // At the picture's own size, one stretch call draws straight from the picture: there is no
    // blit and no display buffer.
    EXPECT_EQ(dtest::paintCounts().stretch, before.stretch + 1);
    EXPECT_EQ(dtest::paintCounts().blit, before.blit);
    EXPECT_EQ(preview.displayBufferAllocations(), 0);
    const std::vector<uint32_t> px = dtest::readClientPixels(preview.window());
    ASSERT_EQ(px.size(), static_cast<size_t>(w * h));
    // Memory row y shows at client row y, so the first memory row is painted at the top.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            EXPECT_EQ(px[static_cast<size_t>(y * w + x)], gray(level8(y, x))) << "row " << y << " column " << x;
}

struct ScaleCase {
    const char* name;
    int32_t modeBits;
    int32_t srcW, srcH;
    int32_t clientW, clientH;
};

class PreviewScaleTest : public PreviewWindowTest, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(PreviewScaleTest, ScaledPathPaintsUprightByNearestNeighbour)
{
    const ScaleCase& c = GetParam();
    CPreviewWindow preview;
    openChild(preview, c.clientW, c.clientH);
    // Modes 8 and 16 paint the gray picture. Modes 24 and 48 paint a 24-bit picture, and their
    // display buffer is 24-bit.
    const bool eightBit = c.modeBits == 8 || c.modeBits == 16;
    const CDibImage picture = eightBit ? mono8Picture(c.srcW, c.srcH) : rgb24Picture(c.srcW, c.srcH);
    const dtest::PaintCounts before = dtest::paintCounts();
    ASSERT_TRUE(preview.paint(picture, c.modeBits));

    // Every scaled case, and the 16-bit mode even at the image size, paints with one blit from a
    // display buffer allocated once.
    EXPECT_EQ(dtest::paintCounts().blit, before.blit + 1);
    EXPECT_EQ(dtest::paintCounts().stretch, before.stretch);
    EXPECT_EQ(preview.displayBufferAllocations(), 1);
    EXPECT_EQ(preview.displayBuffer().bitCount(), eightBit ? 8 : 24);
    const std::vector<uint32_t> px = dtest::readClientPixels(preview.window());
    ASSERT_EQ(px.size(), static_cast<size_t>(c.clientW * c.clientH));
    for (int32_t y = 0; y < c.clientH; ++y)
        for (int32_t x = 0; x < c.clientW; ++x) {
            // Each client pixel must hold the source pixel that scaledRow and scaledColumn choose,
            // by nearest neighbour.
            const int32_t m = scaledRow(y, c.clientH, c.srcH);
            const int32_t sx = scaledColumn(x, c.clientW, c.srcW);
            const uint32_t expected = eightBit ? gray(level8(m, sx)) : colour24(m, sx);
            ASSERT_EQ(px[static_cast<size_t>(y * c.clientW + x)], expected) << "row " << y << " column " << x;
        }
    // Upright: the top client row comes from the picture's first scaling
    // step, the bottom one from its last row.
    EXPECT_LT(static_cast<float>(scaledRow(0, c.clientH, c.srcH)),
              std::max(1.0f, static_cast<float>(c.srcH) / static_cast<float>(c.clientH)));
    EXPECT_EQ(scaledRow(c.clientH - 1, c.clientH, c.srcH), c.srcH - 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, PreviewScaleTest,
                         ::testing::Values(ScaleCase{"Mode16AtImageSize", 16, 5, 3, 5, 3},
                                           ScaleCase{"Mode8Enlarged", 8, 5, 3, 8, 4},
                                           ScaleCase{"Mode24Enlarged", 24, 5, 3, 8, 4},
                                           ScaleCase{"Mode24Reduced", 24, 8, 4, 5, 3},
                                           ScaleCase{"Mode48OnlyWider", 48, 4, 4, 8, 4}),
                         [](const ::testing::TestParamInfo<ScaleCase>& info) { return std::string(info.param.name); });

TEST_F(PreviewWindowTest, DisplayBufferIsReallocatedOncePerClientSize)
{
    CPreviewWindow preview;
    openChild(preview, 8, 6);
    const HWND window = preview.window();
    const CDibImage picture = rgb24Picture(4, 3);

    // The buffer can be prepared before any paint. It takes the client size and depth, and later
    // paints at that size reuse it.
    preview.prepareDisplayBuffer(24);
    EXPECT_EQ(preview.displayBufferAllocations(), 1);
    EXPECT_EQ(preview.displayBuffer().width(), 8);
    EXPECT_EQ(preview.displayBuffer().height(), 6);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(preview.paint(picture, 24));
    EXPECT_EQ(preview.displayBufferAllocations(), 1);

    // A new client size costs one reallocation, however many paints follow.
    ASSERT_TRUE(dtest::setClientSize(window, 10, 7));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(preview.paint(picture, 24));
    EXPECT_EQ(preview.displayBufferAllocations(), 2);
    EXPECT_EQ(preview.displayBuffer().width(), 10);
    EXPECT_EQ(preview.displayBuffer().height(), 7);

    // Back to the picture's own size: 1:1 again, the buffer is left alone.
    ASSERT_TRUE(dtest::setClientSize(window, 4, 3));
    ASSERT_TRUE(preview.paint(picture, 24));
    EXPECT_EQ(preview.displayBufferAllocations(), 2);

    // The buffer still has the 10 x 7 size, so the first paint at 8 x 6 reallocates it and the
    // second reuses it: three allocations in all.
    ASSERT_TRUE(dtest::setClientSize(window, 8, 6));
    ASSERT_TRUE(preview.paint(picture, 24));
    ASSERT_TRUE(preview.paint(picture, 24));
    EXPECT_EQ(preview.displayBufferAllocations(), 3);
}

TEST_F(PreviewWindowTest, AChangedColourDepthGetsAFreshBufferAtTheSameSize)
{
    CPreviewWindow preview;
    openChild(preview, 8, 6);
    ASSERT_TRUE(preview.paint(mono8Picture(4, 3), 8));
    EXPECT_EQ(preview.displayBuffer().bitCount(), 8);
    const CDibImage colour = rgb24Picture(4, 3);
    // The size is unchanged, but the 8-bit buffer cannot take a 24-bit picture, so a fresh one is
    // allocated.
    ASSERT_TRUE(preview.paint(colour, 24));
    EXPECT_EQ(preview.displayBufferAllocations(), 2);
    EXPECT_EQ(preview.displayBuffer().bitCount(), 24);
    const std::vector<uint32_t> px = dtest::readClientPixels(preview.window());
    // The bottom-right client pixel of the 8 x 6 window comes from the picture's last row 2 and
    // last column 3.
    EXPECT_EQ(px.back(), colour24(2, 3));
}

TEST_F(PreviewWindowTest, HiddenOrEmptyWindowsAreNotPainted)
{
    CPreviewWindow preview;
    openChild(preview, 4, 3);
    const CDibImage picture = mono8Picture(4, 3);
    const dtest::PaintCounts before = dtest::paintCounts();

    ASSERT_TRUE(dtest::setVisible(preview.window(), false));
    // A hidden window, or one whose client area is zero wide, is neither painted nor given a
    // buffer by prepareDisplayBuffer.
    EXPECT_FALSE(preview.paint(picture, 8));
    preview.prepareDisplayBuffer(8);
    ASSERT_TRUE(dtest::setVisible(preview.window(), true));
    ASSERT_TRUE(dtest::setClientSize(preview.window(), 0, 3));
    EXPECT_FALSE(preview.paint(picture, 8));
    preview.prepareDisplayBuffer(8);

    EXPECT_EQ(dtest::paintCounts().stretch, before.stretch);
    EXPECT_EQ(dtest::paintCounts().blit, before.blit);
    EXPECT_EQ(preview.displayBufferAllocations(), 0);

    // A picture of no paintable depth is refused as well.
    ASSERT_TRUE(dtest::setClientSize(preview.window(), 4, 3));
    CDibImage deep;
    ASSERT_EQ(deep.create(4, 3, 48), 1);
    EXPECT_FALSE(preview.paint(deep, 48));
    // A 48-bit picture and an empty image are both refused.
    EXPECT_FALSE(preview.paint(CDibImage{}, 8));
}

// ---- the result image of each colour mode ----

struct FrameCase {
    const char* name;
    int32_t modeBits;
};

class PreviewFrameTest : public PreviewWindowTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(PreviewFrameTest, ResultOfEachModeIsReducedAndPaintedUpright)
{
    const int32_t modeBits = GetParam().modeBits;
    const int32_t w = 4, h = 3;
    CPreviewWindow preview;
    openChild(preview, w, h);

    CDibImage result;
    // The result image has the mode's depth. paintFrame reduces it into the 8- or 24-bit scratch
    // image and paints that.
    ASSERT_EQ(result.create(w, h, static_cast<uint16_t>(modeBits)), 1);
    CDibImage mono8;
    CDibImage rgb24;
    ASSERT_EQ(mono8.create(w, h, 8), 1);
    ASSERT_EQ(rgb24.create(w, h, 24), 1);

    // Each channel of each pixel gets a distinct 8-bit value v, stored the
    // way the mode's reduction reads it back.
    auto value = [](int32_t m, int32_t x, int32_t channel) { return static_cast<uint32_t>(40 * m + 8 * x + channel + 1); };
    std::vector<uint32_t> expected(static_cast<size_t>(w * h));
    for (int32_t m = 0; m < h; ++m)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = result.row(m) + x * result.bytesPerPixel();
            if (modeBits == 8) {
                p[0] = static_cast<uint8_t>(value(m, x, 0));
                expected[static_cast<size_t>(m * w + x)] = gray(value(m, x, 0));
                continue;
            }
            if (modeBits == 16) {
                // The level sits in the high byte. The low 0xFF must be dropped by the reduction.
                const uint16_t s = static_cast<uint16_t>((value(m, x, 0) << 8) | 0xFF);
                std::memcpy(p, &s, 2);
                expected[static_cast<size_t>(m * w + x)] = gray(value(m, x, 0));
                continue;
            }
            uint32_t rgb = 0;
            for (int32_t ch = 0; ch < 3; ++ch) {
                const uint32_t v = value(m, x, ch);
                if (modeBits == 48 || modeBits == 64) {
                    // 12 significant bits: the display keeps bits 4..11.
                    const uint16_t s = static_cast<uint16_t>((v << 4) | 0xF);
                    std::memcpy(p + 2 * ch, &s, 2);
                } else {
                    p[ch] = static_cast<uint8_t>(v);
                }
                rgb |= v << (8 * ch);  // channel 0 is blue
            }
            if (modeBits == 32)
                p[3] = 0xEE;
            expected[static_cast<size_t>(m * w + x)] = rgb;
        }

    ASSERT_TRUE(preview.paintFrame(modeBits, result, mono8, rgb24));
    const std::vector<uint32_t> px = dtest::readClientPixels(preview.window());
    ASSERT_EQ(px.size(), expected.size());
    for (size_t i = 0; i < px.size(); ++i)
        EXPECT_EQ(px[i], expected[i]) << "pixel " << i;
    // Only the 16-bit mode paints through a display buffer, as it does even at the image size.
    EXPECT_EQ(preview.displayBufferAllocations(), modeBits == 16 ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, PreviewFrameTest,
                         ::testing::Values(FrameCase{"Mode8", 8}, FrameCase{"Mode16", 16}, FrameCase{"Mode24", 24},
                                           FrameCase{"Mode32", 32}, FrameCase{"Mode48", 48}, FrameCase{"Mode64", 64}),
                         [](const ::testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.name); });

// ---- a gray frame read where it lies ----

struct RowsCase {
    const char* name;
    int32_t modeBits;
    bool bottomFirst; // stored bottom row first, as the camera sends it
    int32_t clientW, clientH;
};

class PreviewRowsTest : public PreviewWindowTest, public ::testing::WithParamInterface<RowsCase> {};

TEST_P(PreviewRowsTest, FrameIsPaintedUprightInOneCopy)
{
    const RowsCase& c = GetParam();
    const int32_t w = 8, h = 3;
    CPreviewWindow preview;
    openChild(preview, c.clientW, c.clientH);

    // The frame's memory, rows in the stored order; 16-bit samples carry the
    // level in their high byte.
    const int32_t bytes = c.modeBits / 8;
    std::vector<uint8_t> memory(static_cast<size_t>(w * h * bytes));
    for (int32_t m = 0; m < h; ++m) {
        // In bottom-first order, picture row m is stored at memory row h - 1 - m.
        uint8_t* row = memory.data() + static_cast<size_t>((c.bottomFirst ? h - 1 - m : m) * w * bytes);
        for (int32_t x = 0; x < w; ++x) {
            if (bytes == 1) {
                row[x] = level8(m, x);
            } else {
                // The low byte, 0x3C, must be discarded; only the high byte reaches the display.
                const uint16_t sample = static_cast<uint16_t>((level8(m, x) << 8) | 0x3C);
                std::memcpy(row + 2 * x, &sample, 2);
            }
        }
    }
    imaging::RowsView frame;
    frame.width = w;
    frame.height = h;
    frame.bitCount = static_cast<uint16_t>(c.modeBits);
    // For a bottom-first frame, top points at the last memory row and the step is negative, so
    // walking from top by step visits the picture rows in order.
    frame.step = c.bottomFirst ? -w * bytes : w * bytes;
    frame.top = memory.data() + (c.bottomFirst ? static_cast<size_t>((h - 1) * w * bytes) : 0);
    // The gray picture supplies the image header paintRows paints with; its pixels are not the
    // frame.
    const CDibImage header = mono8Picture(w, h);

    const dtest::PaintCounts before = dtest::paintCounts();
    ASSERT_TRUE(preview.paintRows(c.modeBits, frame, header));
    // Only an 8-bit frame at its own size goes straight to the window with one stretch. Every
    // other case is copied once into a buffer and blitted.
    const bool direct = c.modeBits == 8 && c.clientW == w && c.clientH == h;
    EXPECT_EQ(dtest::paintCounts().stretch, before.stretch + (direct ? 1 : 0));
    EXPECT_EQ(dtest::paintCounts().blit, before.blit + (direct ? 0 : 1));
    EXPECT_EQ(preview.displayBufferAllocations(), direct ? 0 : 1) << "the 1:1 copy goes straight to the window";

    const std::vector<uint32_t> px = dtest::readClientPixels(preview.window());
    ASSERT_EQ(px.size(), static_cast<size_t>(c.clientW * c.clientH));
    for (int32_t y = 0; y < c.clientH; ++y)
        for (int32_t x = 0; x < c.clientW; ++x) {
            const int32_t m = scaledRow(y, c.clientH, h);
            const int32_t sx = scaledColumn(x, c.clientW, w);
            ASSERT_EQ(px[static_cast<size_t>(y * c.clientW + x)], gray(level8(m, sx))) << "row " << y << " column " << x;
        }

    // A frame of another depth than the mode is refused.
    EXPECT_FALSE(preview.paintRows(c.modeBits == 8 ? 16 : 8, frame, header));
}

INSTANTIATE_TEST_SUITE_P(Cases, PreviewRowsTest,
                         ::testing::Values(RowsCase{"Mode8TopFirstOneToOne", 8, false, 8, 3},
                                           RowsCase{"Mode8BottomFirstOneToOne", 8, true, 8, 3},
                                           RowsCase{"Mode8BottomFirstScaled", 8, true, 5, 7},
                                           RowsCase{"Mode16TopFirstAtImageSize", 16, false, 8, 3},
                                           RowsCase{"Mode16BottomFirstAtImageSize", 16, true, 8, 3},
                                           RowsCase{"Mode16BottomFirstScaled", 16, true, 13, 2}),
                         [](const ::testing::TestParamInfo<RowsCase>& info) { return std::string(info.param.name); });

TEST_F(PreviewWindowTest, FrameIsNeitherConvertedNorPaintedIntoMismatchedBuffers)
{
    CDibImage result;
    ASSERT_EQ(result.create(4, 3, 16), 1);
    CDibImage mono8 = mono8Picture(4, 3);
    CDibImage rgb24;

    // Without a window nothing is converted.
    CPreviewWindow idle;
    // Without a window, paintFrame fails before converting, so the scratch image keeps its first
    // level.
    EXPECT_FALSE(idle.paintFrame(16, result, mono8, rgb24));
    EXPECT_EQ(mono8.row(0)[0], level8(0, 0));

    CPreviewWindow preview;
    openChild(preview, 4, 3);
    CDibImage small = mono8Picture(2, 2);
    // A scratch image smaller than the result, a result whose depth differs from the mode, and a
    // value that is no mode are each refused.
    EXPECT_FALSE(preview.paintFrame(16, result, small, rgb24));
    EXPECT_FALSE(preview.paintFrame(48, result, mono8, rgb24)) << "a result of another depth than the mode";
    EXPECT_FALSE(preview.paintFrame(12, result, mono8, rgb24));
}

TEST_F(PreviewWindowTest, CloseWhilePaintingIsSafe)
{
    CPreviewWindow preview;
    openChild(preview, 32, 24);
    const CDibImage picture = rgb24Picture(16, 12);
    std::atomic<int> painted{0};
    std::atomic<bool> stop{false};
    // Paints as fast as it can, yielding whenever a paint is refused, until it is told to stop.
    std::thread worker([&] {
        while (!stop.load()) {
            if (preview.paint(picture, 24))
                ++painted;
            else
                std::this_thread::yield();
        }
    });
    // Waits until painting is under way, so destroy runs while the worker is painting.
    while (painted.load() < 5)
        std::this_thread::yield();
    preview.destroy();
    const int afterClose = painted.load();
    for (int i = 0; i < 100; ++i)
        std::this_thread::yield();
    stop = true;
    worker.join();
    // At most one paint that was already in progress when destroy ran may still be counted after
    // it.
    EXPECT_LE(painted.load(), afterClose + 1) << "no painting once the window is gone";
    expectNothingLeft(preview);
}

}  // namespace
