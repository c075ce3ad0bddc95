// Windows, device contexts and the painting of device-independent bitmaps:
// what the preview window needs of a window system. display_win32.cpp maps
// each call onto user32/GDI; display_posix.cpp keeps every window as an
// off-screen surface (XRGB pixels of the client area) that tests can resize
// and read back.
//
// Coordinates follow GDI: x to the right, y downwards, (0, 0) the top-left
// corner of the client area; a window rectangle of a top-level window is in
// screen coordinates, of a child window in its parent's client coordinates.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KymlorSdk.h"  // HWND

namespace platform::display {

// Window styles, with their Win32 values.
constexpr uint32_t kStyleChild = 0x40000000u;           // WS_CHILD
constexpr uint32_t kStyleVisible = 0x10000000u;         // WS_VISIBLE
constexpr uint32_t kStyleClipSiblings = 0x04000000u;    // WS_CLIPSIBLINGS
constexpr uint32_t kStyleClipChildren = 0x02000000u;    // WS_CLIPCHILDREN
constexpr uint32_t kStyleCaption = 0x00C00000u;         // WS_CAPTION (border + title bar)
constexpr uint32_t kStyleBorder = 0x00800000u;          // WS_BORDER
constexpr uint32_t kStyleThickFrame = 0x00040000u;      // WS_THICKFRAME
constexpr uint32_t kStyleOverlappedWindow = 0x00CF0000u;  // WS_OVERLAPPEDWINDOW

struct Size {
    int32_t width = 0;
    int32_t height = 0;
};

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
};

// Registers a window class under this name whose window procedure leaves
// every message to the system's default handling, with the arrow cursor, a
// black background, no icon and no menu, for the module of the process's
// executable (RegisterClassExA). Class names compare without regard to case.
// False when the name is empty, longer than 255 characters or already
// registered, or the system refuses.
bool registerWindowClass(const char* className);

// Removes a class registered above (UnregisterClassA). False when no such
// class is registered or a window of it still exists.
bool unregisterWindowClass(const char* className);

// Width and height of the primary screen in pixels (GetSystemMetrics).
Size screenSize();

// The window rectangle whose client area is the given rectangle for a
// window of this style without menu (AdjustWindowRectEx). A child window
// without border gets no frame.
Rect windowRectForClient(const Rect& client, uint32_t style, uint32_t exStyle);

// Creates a window of a registered class (CreateWindowExA). With a parent,
// (x, y) is in the parent's client area and childId is the window's id;
// without one it is a top-level window at (x, y) on the screen. A negative
// width or height counts as 0. The window is an ordinary window for the
// messages seam too: postMessage reaches it, in the queue of the thread that
// created it; the parent may be any window of either seam (a child of a
// message window of the messages seam is never visible on Windows, where
// such a parent is a message-only window). A top-level window without
// caption is a plain rectangle without frame on every system (on Windows a
// WS_POPUP window, since a Win32 overlapped window always gets a title
// bar). Returns null
// when the class is unknown, the parent is not a window, or the system
// refuses. Does not block.
HWND createWindow(const char* className, const char* title, uint32_t style, uint32_t exStyle,
                  int32_t x, int32_t y, int32_t width, int32_t height, HWND parent, int32_t childId);

// Destroys a window made by createWindow and its child windows
// (DestroyWindow); device contexts still held for them stop painting.
// False for a handle that is not such a window.
bool destroyWindow(HWND window);

// True while the handle names a window made by createWindow.
bool isWindow(HWND window);

// ShowWindow(SW_SHOW): makes the window visible. False for an unknown
// window.
bool showWindow(HWND window);

// UpdateWindow: lets the window paint what is pending. False when it fails.
bool updateWindow(HWND window);

// SetFocus: gives the window the keyboard focus. False when it fails.
bool setFocus(HWND window);

// IsWindowVisible: the window and every parent it has made here are visible.
bool isWindowVisible(HWND window);

// GetClientRect: the client area's size; false (size 0 x 0) for an unknown
// window.
bool clientSize(HWND window, Size& size);

// A device context for drawing into a window's client area.
struct DeviceContextTag;
using DeviceContext = DeviceContextTag*;

// GetDC: a device context for the client area of the window, held until
// releaseDc. Null for an unknown window.
DeviceContext getDc(HWND window);

// ReleaseDC: gives back a device context obtained for this window. False
// when the pair does not match. Painting through it afterwards fails.
bool releaseDc(HWND window, DeviceContext dc);

// A device-independent bitmap as the system takes it: info points at a
// BITMAPINFO (the 40-byte header, then for 8 bits per pixel the palette of
// clrUsed entries, 256 when clrUsed is 0), pixels at rows padded to 4
// bytes. A positive header height makes a bottom-up bitmap (the last row in
// memory is its top line), a negative one a top-down bitmap. 8-bit
// (palette), 24-bit (B, G, R) and 32-bit (B, G, R, X) pixels, no
// compression.
struct DibView {
    const void* info = nullptr;
    const uint8_t* pixels = nullptr;
};

// StretchBlt with SRCCOPY from the bitmap as the system shows it (its top
// line is y = 0) onto the device context, with nearest-neighbour sampling
// (COLORONCOLOR). A source or destination extent may be negative: the
// rectangle then runs from its origin backwards, and where the signs of the
// two extents differ the picture is mirrored along that axis. So
// (xSrc, ySrc, wSrc, hSrc) = (0, height, width, -height) turns a bottom-up
// bitmap whose first memory row is the top of the picture right way up.
// Pixels outside the client area or outside the bitmap are left alone.
// False for a released or unknown device context, an unsupported bitmap or
// an empty rectangle. Blocks until the pixels are written.
bool stretchDib(DeviceContext dc, int32_t xDst, int32_t yDst, int32_t wDst, int32_t hDst,
                int32_t xSrc, int32_t ySrc, int32_t wSrc, int32_t hSrc, const DibView& source);

// BitBlt with SRCCOPY: copies width x height pixels of the bitmap as shown,
// from (xSrc, ySrc), to (xDst, yDst) without scaling. Same failures as
// stretchDib.
bool blitDib(DeviceContext dc, int32_t xDst, int32_t yDst, int32_t width, int32_t height,
             int32_t xSrc, int32_t ySrc, const DibView& source);

// A video-for-Windows DrawDib context (DrawDibOpen/DrawDibClose), closed at
// the latest by the destructor.
class DrawDib {
public:
    DrawDib() = default;
    ~DrawDib();
    DrawDib(const DrawDib&) = delete;
    DrawDib& operator=(const DrawDib&) = delete;

    // Opens the context unless it is open; false when the system refuses.
    bool open();
    void close();
    bool isOpen() const { return handle_ != nullptr; }

private:
    void* handle_ = nullptr;
};

// Hooks for tests: they stand in for the user and the screen. On Windows
// they act on the real windows; on Linux on the off-screen surfaces.
namespace testing {

// The primary screen's size as screenSize() reports it (Linux default
// 1920 x 1080).
void setScreenSize(int32_t width, int32_t height);

// Resizes a window so that its client area is width x height, as a user
// dragging its frame does; the client area is black afterwards. False for
// an unknown window or a negative size.
bool setClientSize(HWND window, int32_t width, int32_t height);

// Hides or shows a window (a minimised window counts as hidden).
bool setVisible(HWND window, bool visible);

// The client area's pixels as 0x00RRGGBB, top row first, width x height of
// the client size; empty for an unknown window.
std::vector<uint32_t> readClientPixels(HWND window, Size* size = nullptr);

// What a window was made with and where it is.
struct WindowInfo {
    std::string className;
    std::string title;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    HWND parent = nullptr;
    int32_t childId = 0;
    Rect windowRect;
    Size client;
    bool visible = false;
    bool focused = false;
};
bool windowInfo(HWND window, WindowInfo& info);

bool isClassRegistered(const char* className);

// Windows that exist, device contexts held, DrawDib contexts open,
// process-wide.
int32_t windowCount();
int32_t deviceContextCount();
int32_t drawDibCount();

// Calls of stretchDib and blitDib that painted, process-wide.
struct PaintCounts {
    int64_t stretch = 0;
    int64_t blit = 0;
};
PaintCounts paintCounts();

// Makes the next call of one operation fail as the system may refuse it.
enum class Failure { RegisterClass, CreateWindow, UpdateWindow, GetDc };
void failNext(Failure failure);

}  // namespace testing

}  // namespace platform::display
