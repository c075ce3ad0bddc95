// The capture window: stored values, the refusals, lookups by size under the
// library's key, and the capture preparation's own check.
#include "instance_fixture.h"

#include <array>

namespace insttest {
namespace {

// A camera that windows columns as well (the 7700QZ windows rows only): it
// reads whatever window it is given.
class WindowingCore : public CKymlorUSB3T2SimpleSdk {
public:
    // Returning 1 makes the instance treat this core as one that windows columns, so it allows
    // horizontal windows that the default core refuses.
    int32_t CanWindowH() override { return 1; }
    // Keeps whatever window reaches the core and reports success, so later bounds checks come from
    // the instance alone.
    int32_t SetCaptureWindow(int32_t x, int32_t y, int32_t width, int32_t height, int32_t) override
    {
        window_ = {x, y, width, height};
        return 1;
    }
    // Reads back the last window the instance applied, which shows what actually reached the core.
    int32_t GetCaptureWindow(int32_t* x, int32_t* y, int32_t* width, int32_t* height, int32_t*) override
    {
        *x = window_[0];
        *y = window_[1];
        *width = window_[2];
        *height = window_[3];
        return 1;
    }

private:
    // Starts at the whole 2048 x 2048 frame, the same window as kFull.
    std::array<int32_t, 4> window_{0, 0, 2048, 2048};
};

// Overriding MakeCore swaps in WindowingCore while everything else in the instance stays the same.
class WindowingInstance : public CKymlor {
protected:
    std::unique_ptr<CKymlorUSB3T2SimpleSdk> MakeCore() override { return std::make_unique<WindowingCore>(); }
};

// The fields follow the argument order of GetCaptureWindowEx and SetCaptureWindowEx. The defaulted
// == lets one EXPECT_EQ compare a whole window.
struct Window {
    int32_t th = 0, ehs = 0, eh = 0, tv = 0, evs = 0, ev = 0;
    bool operator==(const Window&) const = default;
};

// A failed read is flagged by the EXPECT, but the window is still returned, so the caller's
// comparison also runs.
Window stored(CKymlor& k)
{
    Window w;
    EXPECT_EQ(k.GetCaptureWindowEx(&w.th, &w.ehs, &w.eh, &w.tv, &w.evs, &w.ev), 1);
    return w;
}

// The default window of the simulated frame, reported whenever nothing valid is stored.
const Window kFull{2048, 0, 2048, 2048, 0, 2048};

using Geometry = InstanceTest;

// The default core windows rows only, so 1024 of 2048 columns is refused with ERR_INVALID_PARAM,
// and the stored window stays kFull.
TEST_F(Geometry, ColumnWindowOnACameraThatCannotIsRefusedAndNotStored)
{
    CKymlor& k = start("31E0");
    EXPECT_EQ(k.SetCaptureWindowEx(2048, 0, 1024, 2048, 0, 2048), 0);
    EXPECT_EQ(k.PopError(), static_cast<uint32_t>(ERR_INVALID_PARAM));
    EXPECT_EQ(stored(k), kFull);
}

// 1024 rows from row 512 end at row 1536, inside the 2048 rows. Width follows the third value and
// Height the sixth.
TEST_F(Geometry, RowWindowIsAppliedToTheCamera)
{
    CKymlor& k = start("31E0");
    ASSERT_EQ(k.SetCaptureWindowEx(2048, 0, 2048, 2048, 512, 1024), 1);
    EXPECT_EQ(stored(k), (Window{2048, 0, 2048, 2048, 512, 1024}));
    EXPECT_EQ(k.Width(), 2048);
    EXPECT_EQ(k.Height(), 1024);
    int32_t x = -1, y = -1, w = -1, h = -1, mode = -1;
    // Reading the core's own window shows that the rows were applied to the camera, not only
    // stored.
    ASSERT_EQ(k.Core()->GetCaptureWindow(&x, &y, &w, &h, &mode), 1);
    EXPECT_EQ(y, 512);
    EXPECT_EQ(h, 1024);
    EXPECT_TRUE(k.PrepareCapture());
    EXPECT_TRUE(drainErrors(k).empty());
}

// Starting at column 1 with 2048 columns ends at 2049, past the 2048-wide frame. The window is
// stored anyway, and PrepareCapture repeats the check and fails again.
TEST_F(Geometry, WindowBeyondTheFrameIsStoredButFailsPreparation)
{
    CKymlor& k = start("31E0");
    EXPECT_EQ(k.SetCaptureWindowEx(2048, 1, 2048, 2048, 0, 2048), 0);
    EXPECT_EQ(k.PopError(), static_cast<uint32_t>(ERR_GEOMETRY));
    EXPECT_EQ(stored(k), (Window{2048, 1, 2048, 2048, 0, 2048}));
    EXPECT_FALSE(k.PrepareCapture());
    EXPECT_EQ(k.PopError(), static_cast<uint32_t>(ERR_GEOMETRY));
}

// start() is bypassed only so that WindowingInstance can be built; serials and Initialize are
// handled as start() would. Here 100 + 2000 = 2100 columns overruns the 2048-wide frame.
TEST_F(Geometry, ColumnWindowsOnACameraThatCan)
{
    serials = sim::SimControl::reset("31E0");
    instance = std::make_unique<WindowingInstance>();
    CKymlor& k = *instance;
    k.Initialize(nullptr);
    EXPECT_EQ(k.SetCaptureWindowEx(2048, 100, 2000, 2048, 0, 2048), 0);
    EXPECT_EQ(k.PopError(), static_cast<uint32_t>(ERR_GEOMETRY));
    EXPECT_EQ(stored(k), (Window{2048, 100, 2000, 2048, 0, 2048}));

    // Negative and oversized values never pass.
    EXPECT_EQ(k.SetCaptureWindowEx(2048, -1, 1024, 2048, 0, 2048), 0);
    // 2049 columns is more than the 2048-column frame.
    EXPECT_EQ(k.SetCaptureWindowEx(2048, 0, 2049, 2048, 0, 2048), 0);
    // Both refusals queue ERR_GEOMETRY, so the newest-first order of drainErrors does not matter.
    EXPECT_EQ(drainErrors(k), (std::vector<uint32_t>{ERR_GEOMETRY, ERR_GEOMETRY}));

    // 1024 + 1024 ends exactly at 2048, which fits.
    EXPECT_EQ(k.SetCaptureWindowEx(2048, 1024, 1024, 2048, 0, 2048), 1);
    EXPECT_EQ(k.Width(), 1024);
}

// SubSample 1 under the camera's key is taken at startup. PrepareCapture refuses it with
// ERR_GEOMETRY until SetSubSample(0) clears it.
TEST_F(Geometry, StoredSubsampleModeFailsPreparation)
{
    // The values are written before start() so that Initialize reads them. Size 0 selects Size_00.
    writeDwords("Camera_00", {{"Size", 0}, {"SubSample", 1}});
    writeDwords("Camera_00\\Size_00", {{"TH", 2048}, {"TV", 2048}, {"EH", 2048}, {"EV", 2048},
                                       {"EHS", 0}, {"EVS", 0}, {"Buf", 4}});
    CKymlor& k = start("31E0");
    EXPECT_EQ(k.GetSubSample(), 1);
    EXPECT_FALSE(k.PrepareCapture());
    EXPECT_EQ(k.PopError(), static_cast<uint32_t>(ERR_GEOMETRY));
    ASSERT_EQ(k.SetSubSample(0), 1);
    EXPECT_TRUE(k.PrepareCapture());
}

// One snapshot of the stored window's size; true when it was delivered.
bool snapshotOfTheReportedSize(CKymlor& k)
{
    // Two bytes per pixel. The buffer is empty when either size is 0.
    std::vector<uint8_t> image(size_t(k.Width()) * size_t(k.Height()) * 2);
    // With an empty buffer SnapShot is never called and the helper reports failure.
    return !image.empty() && k.SnapShot(image.data(), int32_t(image.size()), 0) == 1;
}

// Each case stores a window the camera cannot capture. At startup the instance must fall back to
// kFull without queuing an error, and a snapshot of the reported size must succeed.
TEST_F(Geometry, StoredWindowTheCameraCannotCaptureNeverReachesTheCaller)
{
    struct Case {
        uint32_t eh, ev, ehs, evs;
    };
    // Outside the frame, without pixels, and off the camera's steps (the
    // 7700QZ reads whole lines, an even number from an even line).
    const Case cases[] = {{0x7FFFFFFFu, 2048, 0, 0}, {2048, 0xFFFFFFFFu, 0, 0}, {0xFFFFFFFFu, 0x7FFFFFFFu, 0, 0},
                          {2048, 2048, 0, 0x7FFFFFFFu}, {2048, 1024, 0, 1500}, {0, 0, 0, 0},
                          {1025, 3, 1, 1}, {2048, 1, 0, 0}, {2048, 4, 0, 7}};
    // Examples: 1024 rows from row 1500 end at 2524 > 2048; {1025, 3, 1, 1} has an odd row count
    // and an odd start; {2048, 4, 0, 7} starts on an odd row.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.eh << " x " << c.ev << " at " << c.ehs << ", " << c.evs);
        // Releasing the instance saves its settings, so it must go before the file is rewritten,
        // or its save would replace the case's values.
        instance.reset();
        writeDwords("Camera_00", {{"Size", 0}});
        writeDwords("Camera_00\\Size_00", {{"TH", 2048}, {"TV", 2048}, {"EH", c.eh}, {"EV", c.ev},
                                           {"EHS", c.ehs}, {"EVS", c.evs}, {"Buf", 4}});
        CKymlor& k = start("31E0");
        // The default window stands in for the one that fails the bounds.
        EXPECT_EQ(k.Width(), 2048);
        EXPECT_EQ(k.Height(), 2048);
        EXPECT_EQ(stored(k), kFull);
        // Fails if Width and Height described a window the camera cannot read.
        EXPECT_TRUE(snapshotOfTheReportedSize(k));
        EXPECT_TRUE(drainErrors(k).empty());
    }
}

// Only the last accepted window, 4 rows from row 512, may survive. Each refused window (3 rows,
// start at row 1, 0 rows, 1 row from row 2047) is odd or empty, and each gives ERR_INVALID_PARAM
// rather than ERR_GEOMETRY.
TEST_F(Geometry, WindowTheCameraWouldReadOtherwiseIsRefusedAndTheLastOneKept)
{
    CKymlor& k = start("31E0");
    ASSERT_EQ(k.SetCaptureWindowEx(2048, 0, 2048, 2048, 512, 4), 1);
    const Window kept{2048, 0, 2048, 2048, 512, 4};
    const Window refused[] = {{2048, 0, 2048, 2048, 0, 3}, {2048, 0, 2048, 2048, 1, 4}, {2048, 0, 2048, 2048, 0, 0},
                              {2048, 0, 2048, 2048, 2047, 1}};
    for (const Window& w : refused) {
        SCOPED_TRACE(testing::Message() << w.ev << " rows from row " << w.evs);
        EXPECT_EQ(k.SetCaptureWindowEx(w.th, w.ehs, w.eh, w.tv, w.evs, w.ev), 0);
        EXPECT_EQ(drainErrors(k), (std::vector<uint32_t>{ERR_INVALID_PARAM}));
        EXPECT_EQ(stored(k), kept);
        // Height still reports the kept 4 rows after every refusal.
        EXPECT_EQ(k.Height(), 4);
        EXPECT_TRUE(snapshotOfTheReportedSize(k));
    }
}

// 1024 rows from row 1500 end at 2524 > 2048. The window is stored, as in the earlier check, but
// Width and Height report 0 rather than its sizes.
TEST_F(Geometry, SizesAreNeverThoseOfAWindowThatFailsTheBounds)
{
    CKymlor& k = start("31E0");
    ASSERT_EQ(k.SetCaptureWindowEx(2048, 0, 2048, 2048, 1500, 1024), 0);
    EXPECT_EQ(k.PopError(), static_cast<uint32_t>(ERR_GEOMETRY));
    EXPECT_EQ(k.Width(), 0);
    EXPECT_EQ(k.Height(), 0);
}

// Capture enters capture state. Both window setters are then refused with ERR_NOT_READY, and the
// sizes stay at the 64 rows set before it.
TEST_F(Geometry, WindowChangeIsRefusedInCaptureStateAndSnapshotsKeepTheReportedSize)
{
    CKymlor& k = start("31E0");
    ASSERT_EQ(k.SetColorMode(8), 1);
    ASSERT_EQ(k.SetCaptureWindowEx(2048, 0, 2048, 2048, 0, 64), 1);
    ASSERT_EQ(k.Capture(), 1);
    EXPECT_EQ(k.SetCaptureWindowEx(2048, 0, 2048, 2048, 0, 16), 0);
    EXPECT_EQ(k.SetCaptureWindow(2048, 2048), 0);
    EXPECT_EQ(drainErrors(k), (std::vector<uint32_t>{ERR_NOT_READY, ERR_NOT_READY}));
    // What an application reads is what a snapshot fills.
    const size_t bytes = size_t(k.Width()) * size_t(k.Height());
    // With colour mode 8 the buffer holds one byte per pixel: 2048 x 64 = 131072 bytes.
    EXPECT_EQ(bytes, 2048u * 64u);
    std::vector<uint8_t> buffer(bytes);
    EXPECT_EQ(k.SnapShot(buffer.data(), int32_t(bytes), 0), 1);
    EXPECT_EQ(drainErrors(k), std::vector<uint32_t>{});
    // Left, the state takes a new window again.
    ASSERT_EQ(k.StopPreview(), 1);
    EXPECT_EQ(k.SetCaptureWindowEx(2048, 0, 2048, 2048, 0, 16), 1);
}

// PrepareCapture, not SetColorMode, passes the sample width to the core: 1 for mode 16, 0 for mode
// 8.
TEST_F(Geometry, PreparationSetsTheSampleWidthOfTheColourMode)
{
    CKymlor& k = start("31E0");
    ASSERT_EQ(k.SetColorMode(16), 1);
    ASSERT_TRUE(k.PrepareCapture());
    EXPECT_EQ(k.Core()->SampleWidth(), 1u);
    ASSERT_EQ(k.SetColorMode(8), 1);
    ASSERT_TRUE(k.PrepareCapture());
    EXPECT_EQ(k.Core()->SampleWidth(), 0u);
}

// Size 1 under Camera_00 selects Size_01, so its 600 rows from row 700 are loaded and Size_00 is
// ignored.
TEST_F(Geometry, StartupReadsTheActiveSizeEntryOfTheCamera)
{
    writeDwords("Camera_00", {{"Size", 1}});
    writeDwords("Camera_00\\Size_00", {{"TH", 2048}, {"TV", 2048}, {"EH", 2048}, {"EV", 2048},
                                       {"EHS", 0}, {"EVS", 0}, {"Buf", 4}});
    writeDwords("Camera_00\\Size_01", {{"TH", 2048}, {"TV", 2048}, {"EH", 2048}, {"EV", 600},
                                       {"EHS", 0}, {"EVS", 700}, {"Buf", 4}});
    CKymlor& k = start("31E0");
    EXPECT_EQ(stored(k), (Window{2048, 0, 2048, 2048, 700, 600}));
}

// SetCaptureWindow(width, height) looks for a Size_xx entry under the library's root whose EH and
// EV match. 2048 x 1024 finds Size_00 and takes its start row 256. A size with no entry gives
// ERR_WINDOW.
TEST_F(Geometry, CaptureWindowBySizeLooksUnderTheLibraryKey)
{
    writeDwords("Size_00", {{"TH", 2048}, {"TV", 2048}, {"EH", 2048}, {"EV", 1024},
                            {"EHS", 0}, {"EVS", 256}, {"Buf", 4}});
    // Out of the frame: taken, reported, and replaced by the full frame.
    writeDwords("Size_01", {{"TH", 2048}, {"TV", 2048}, {"EH", 2048}, {"EV", 512},
                            {"EHS", 0}, {"EVS", 1800}, {"Buf", 4}});
    CKymlor& k = start("31E0");

    ASSERT_EQ(k.SetCaptureWindow(2048, 1024), 1);
    EXPECT_EQ(stored(k), (Window{2048, 0, 2048, 2048, 256, 1024}));

    EXPECT_EQ(k.SetCaptureWindow(640, 480), 0);
    EXPECT_EQ(k.PopError(), static_cast<uint32_t>(ERR_WINDOW));
    // Camera_00\Size_00 holds 2048 x 2048, but only the library's own list counts.
    EXPECT_EQ(k.SetCaptureWindow(2048, 2048), 0);
    EXPECT_EQ(k.PopError(), static_cast<uint32_t>(ERR_WINDOW));

    // Size_01 is found (512 rows from row 1800, ending at 2312 > 2048). The call returns 1, queues
    // ERR_GEOMETRY and falls back to kFull.
    EXPECT_EQ(k.SetCaptureWindow(2048, 512), 1);
    EXPECT_EQ(k.PopError(), static_cast<uint32_t>(ERR_GEOMETRY));
    EXPECT_EQ(stored(k), kFull);
}

// While preview runs, both setters are refused with ERR_NOT_READY and Height keeps 512. After
// StopPreview the size lookup applies Size_00's 1024 rows.
TEST_F(Geometry, WindowCannotChangeWhilePreviewRuns)
{
    writeDwords("Size_00", {{"TH", 2048}, {"TV", 2048}, {"EH", 2048}, {"EV", 1024},
                            {"EHS", 0}, {"EVS", 0}, {"Buf", 4}});
    CKymlor& k = start("31E0");
    ASSERT_EQ(k.SetCaptureWindowEx(2048, 0, 2048, 2048, 0, 512), 1);
    ASSERT_EQ(k.StartPreview(), 1);
    EXPECT_EQ(k.SetCaptureWindowEx(2048, 0, 2048, 2048, 0, 2048), 0);
    EXPECT_EQ(k.SetCaptureWindow(2048, 1024), 0);
    EXPECT_EQ(drainErrors(k), (std::vector<uint32_t>{ERR_NOT_READY, ERR_NOT_READY}));
    EXPECT_EQ(k.Height(), 512);
    ASSERT_EQ(k.StopPreview(), 1);
    EXPECT_EQ(k.SetCaptureWindow(2048, 1024), 1);
    EXPECT_EQ(k.Height(), 1024);
}

// With no camera, GetCaptureWindowEx still fills the pointers it is given, here the default 2048,
// and skips the null ones. SetPreviewWindow accepts a null window.
TEST_F(Geometry, NullPointersAreSkipped)
{
    CKymlor& k = start("none");
    int32_t eh = 0;
    EXPECT_EQ(k.GetCaptureWindowEx(nullptr, nullptr, &eh, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(eh, 2048);
    EXPECT_EQ(k.SetPreviewWindow(nullptr, 10, 20, 320, 240), 1);
}

} // namespace
} // namespace insttest
