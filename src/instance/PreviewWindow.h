// CPreviewWindow: the window an instance shows its frames in, either a child
// window inside a window of the application or a top-level window of its
// own, centred on the screen and sized to the capture window. The window
// procedure handles nothing itself; pictures are painted from the frame loop
// through a device context kept from creation to teardown.
//
// Thread use: create(), destroy() and setPlacement() on the application's
// thread that pumps the window's messages; paint() and paintFrame() on the
// worker thread. An internal lock serialises painting against teardown, so
// closing while a frame is being painted is safe. It is taken inside the
// instance's frame lock and never the other way round.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "KymlorSdk.h"
#include "imaging/DibImage.h"
#include "imaging/PixelOps.h"
#include "platform/display.h"

class CPreviewWindow {
public:
    // Child window: "ActiveMovie Window", WS_CHILD | WS_VISIBLE |
    // WS_CLIPCHILDREN, id 6540. Top-level window: "Active Window",
    // WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN.
    static constexpr uint32_t kChildStyle = 0x52000000u;
    static constexpr uint32_t kTopLevelStyle = 0x16CF0000u;
    static constexpr int32_t kChildId = 6540;
    static constexpr const char* kChildTitle = "ActiveMovie Window";
    static constexpr const char* kTopLevelTitle = "Active Window";

    CPreviewWindow() = default;
    ~CPreviewWindow();
    CPreviewWindow(const CPreviewWindow&) = delete;
    CPreviewWindow& operator=(const CPreviewWindow&) = delete;

    // Stores where the window goes (Kymlor_SetPreviewWindow); an existing
    // window stays where it is until the next create().
    void setPlacement(HWND parent, int32_t x, int32_t y, int32_t width, int32_t height);
    HWND parent() const;

    // A window is wanted when a parent is set or any placement value is
    // non-zero.
    bool requested() const;

    // Registers a fresh window class "VideoRenderer_<owner>_<random>" and
    // creates the window: a child at the placement when a parent is set,
    // else a top-level window whose client area is imageWidth x imageHeight,
    // centred on the primary screen. A window from an earlier create() is
    // torn down first. False when no window is requested or any step fails
    // (class, window, UpdateWindow, device context); nothing is left behind
    // then. The caller records ERR_WINDOW.
    bool create(const void* owner, int32_t imageWidth, int32_t imageHeight);

    // Releases the device context, destroys the window, unregisters the class
    // and empties the class name. Harmless without a window.
    void destroy();

    bool exists() const;
    HWND window() const;
    std::string className() const;

    // Sizes the display buffer to the client area when the window is visible
    // with a non-empty client area: 8-bit gray for colour modes 8 and 16,
    // 24-bit for the others.
    void prepareDisplayBuffer(int32_t modeBits);

    // Paints one picture, memory row 0 at the top: 8-bit gray for colour
    // modes 8 and 16, 24-bit for the others. A client area of the picture's
    // size is painted 1:1 by the turning stretch copy (except in mode 16);
    // any other size through the display buffer, scaled by nearest
    // neighbour. Nothing happens without a visible window with a non-empty
    // client area. False when nothing was painted.
    bool paint(const imaging::CDibImage& picture, int32_t modeBits);

    // paint() for the result image of a colour mode: mode 16 is first
    // reduced to its high bytes in mono8, mode 32 copied and modes 48 and 64
    // reduced (12 significant bits) into rgb24; both must have the result's
    // size (the instance's buffers of the capture preparation). Converts
    // nothing when there is no window to paint.
    bool paintFrame(int32_t modeBits, const imaging::CDibImage& result, imaging::CDibImage& mono8,
                    imaging::CDibImage& rgb24);

    // paintFrame() for a gray frame of colour mode 8 or 16 read where it
    // lies (still in the camera's ring), so that painting is its one copy:
    // straight into the window at the frame's size in mode 8, else into the
    // display buffer, scaled (mode 16: the high byte of each sample). header
    // is an 8-bit image of the frame's size and row length whose bitmap
    // header and palette stand for the frame in the 1:1 copy; without one
    // the display buffer is used at the frame's size. False when nothing
    // was painted.
    bool paintRows(int32_t modeBits, const imaging::RowsView& frame, const imaging::CDibImage& header);

    // The scaled path's buffer and how often it has been (re)allocated.
    const imaging::CDibImage& displayBuffer() const { return display_; }
    int64_t displayBufferAllocations() const;

private:
    bool requestedLocked() const;
    void destroyLocked();
    bool paintLocked(const imaging::CDibImage& picture, int32_t modeBits);
    bool ensureDisplayBuffer(const platform::display::Size& client, uint16_t bits);
    bool paintableLocked(platform::display::Size& client) const;

    mutable std::mutex mutex_;
    HWND parent_ = nullptr;
    int32_t x_ = 0;
    int32_t y_ = 0;
    int32_t width_ = 0;
    int32_t height_ = 0;

    std::string className_;
    HWND window_ = nullptr;
    platform::display::DeviceContext dc_ = nullptr;
    platform::display::DrawDib drawDib_;
    imaging::CDibImage display_;
    int64_t displayAllocations_ = 0;
};
