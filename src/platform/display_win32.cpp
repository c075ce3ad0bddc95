// Windows and painting on user32 and GDI. Pictures reach a window through its
// device context: the bitmap is sampled by nearest neighbour (display_raster)
// into a top-down 32-bit row block of the painted rectangle, which
// SetDIBitsToDevice copies into the window, so every system paints the same
// pixels for the same request.
#include "platform/display.h"

#include "platform/display_raster.h"

#include <windows.h>

#include <vfw.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace platform::display {

namespace {

// Longest class name registerWindowClass accepts; windowInfo's class-name and title buffer is one
// byte longer for the terminating null, so longer names and titles come back truncated to this
// length.
constexpr size_t kMaxClassName = 255;

// What this seam made: the system knows every window, but isWindow and the
// counts of the test hooks are about the windows and device contexts made
// here.
struct State {
    // Guards every field below; each function that reads or changes State takes it, and paint
    // keeps it for the whole drawing.
    std::mutex mutex;
    // Windows returned by createWindow; an entry stays after the system destroys its window until
    // sweep removes it, and known rejects it meanwhile through IsWindow.
    std::set<HWND> windows;
    // Each device context handed out by getDc, mapped to the window it came from, until releaseDc
    // erases it; paint draws only on a context found here.
    std::map<HDC, HWND> dcs;
    // setScreenSize stores any pair, but screenSize uses it only when both sides are positive, so
    // a 0 x 600 override also means the real screen.
    Size screenOverride;  // 0 x 0: the real screen
    // Open DrawDib objects: open adds one only when it gets a new handle, and close subtracts one
    // only when it had one.
    int32_t drawDibs = 0;
    // Successful paints split by stretchDib and blitDib; a paint that covers nothing still counts.
    testing::PaintCounts paints;
    // One flag per testing::Failure, indexed by its integer value, which must therefore stay below
    // 4.
    bool fail[4] = {false, false, false, false};

    // Returns the flag and clears it, so one failNext makes only the next call of that kind fail;
    // callers hold the mutex.
    bool takeFailure(testing::Failure f)
    {
        bool& flag = fail[static_cast<int>(f)];
        const bool set = flag;
        flag = false;
        return set;
    }

    // Forgets windows the system has destroyed (children go with a parent).
    void sweep()
    {
        // erase returns the following iterator, so the loop moves on in both cases without using
        // an invalidated one; callers hold the mutex.
        for (auto it = windows.begin(); it != windows.end();)
            it = ::IsWindow(*it) ? std::next(it) : windows.erase(it);
    }
};

// Never destroyed: a preview window may be torn down by a static object's
// destructor while the process exits.
State& state()
{
    // A function-local static is initialised once even when several threads call state() at the
    // same time.
    static State* const s = new State;
    return *s;
}

// The same module handle is used to register, unregister, create and look up classes, so all of
// them refer to the same class.
HINSTANCE executableModule()
{
    return ::GetModuleHandleA(nullptr);
}

// DeviceContext values are HDCs cast by getDc; this turns them back for the lookup in dcs.
HDC toHdc(DeviceContext dc)
{
    return reinterpret_cast<HDC>(dc);
}

// True only for windows made here that still exist; callers hold the mutex.
bool known(State& s, HWND window)
{
    return window != nullptr && s.windows.count(window) != 0 && ::IsWindow(window);
}

// A negative height makes the DIB top-down, so row 0 of the buffer is the top row, as sample and
// readClientPixels lay their rows out; 32-bit BI_RGB pixels read as uint32_t are 0x00RRGGBB.
BITMAPINFO topDown32(int32_t width, int32_t height)
{
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    return bi;
}

// Common path of stretchDib and blitDib: checks the context, bitmap and extents, clips to the
// client area, samples into a block and copies it; false leaves the paint counts unchanged.
bool paint(DeviceContext dc, const raster::Axis& ax, const raster::Axis& ay, const DibView& view, bool stretched)
{
    State& s = state();
    // Held across the drawing: a release of the device context on another
    // thread waits until the picture is in.
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto it = s.dcs.find(toHdc(dc));
    if (dc == nullptr || it == s.dcs.end() || !known(s, it->second))
        return false;
    raster::Bitmap bm;
    if (!raster::parseBitmap(view, bm))
        return false;
    // A zero extent on either side maps nothing, so it is rejected instead of being counted as a
    // paint.
    if (ax.dstLength == 0 || ay.dstLength == 0 || ax.srcLength == 0 || ay.srcLength == 0)
        return false;
    RECT client{};
    // GetClientRect gives left and top 0, so right and bottom are the client size used as the
    // target bounds.
    if (!::GetClientRect(it->second, &client))
        return false;
    // In a client 100 wide, a destination starting at x 80 with length 40 is clipped to at most
    // columns 80 to 99.
    const Rect covered = raster::coveredRect(bm, ax, ay, client.right, client.bottom);
    if (covered.width() > 0 && covered.height() > 0) {
        // Exactly the covered area; the product is formed in size_t so large sizes do not overflow
        // int.
        std::vector<uint32_t> block(static_cast<size_t>(covered.width()) * static_cast<size_t>(covered.height()));
        // The stride equals the width, so rows lie back to back, which is the layout a 32-bit DIB
        // of this width has.
        raster::sample(bm, ax, ay, covered, block.data(), static_cast<size_t>(covered.width()));
        const BITMAPINFO bi = topDown32(covered.width(), covered.height());
        if (::SetDIBitsToDevice(it->first, covered.left, covered.top, static_cast<DWORD>(covered.width()),
                                static_cast<DWORD>(covered.height()), 0, 0, 0, static_cast<UINT>(covered.height()),
                                block.data(), &bi, DIB_RGB_COLORS) == 0)
            return false;
        ::GdiFlush();
    }
    // Reached also when covered is empty, so a paint lying wholly outside the window succeeds and
    // is counted.
    if (stretched)
        ++s.paints.stretch;
    else
        ++s.paints.blit;
    return true;
}

}  // namespace

// Accepts names of 1 to 255 characters; the failure hook is checked under the lock, which the
// inner scope releases before RegisterClassExA.
bool registerWindowClass(const char* className)
{
    if (className == nullptr || className[0] == '\0' || std::strlen(className) > kMaxClassName)
        return false;
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.takeFailure(testing::Failure::RegisterClass))
            return false;
    }
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.style = 0;
    // Windows of this class get only the default message handling; what they show comes from
    // paint.
    wc.lpfnWndProc = ::DefWindowProcA;
    wc.hInstance = executableModule();
    wc.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
    // The system erases the background black, and setClientSize fills black too, so unpainted
    // pixels read back as 0.
    wc.hbrBackground = static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = className;
    return ::RegisterClassExA(&wc) != 0;
}

bool unregisterWindowClass(const char* className)
{
    if (className == nullptr)
        return false;
    // The system refuses while windows of the class still exist.
    return ::UnregisterClassA(className, executableModule()) != FALSE;
}

// The override wins when both sides are positive; otherwise the primary screen's size comes from
// the system metrics, read outside the lock.
Size screenSize()
{
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.screenOverride.width > 0 && s.screenOverride.height > 0)
            return s.screenOverride;
    }
    return Size{::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
}

// No menu is assumed; for a client rectangle at 0,0 the frame and title bar make the outer left
// and top negative.
Rect windowRectForClient(const Rect& client, uint32_t style, uint32_t exStyle)
{
    RECT r{client.left, client.top, client.right, client.bottom};
    ::AdjustWindowRectEx(&r, style, FALSE, exStyle);
    return Rect{r.left, r.top, r.right, r.bottom};
}

// Checks run in order: null class, failure hook, child without a parent, dead parent; only a
// window the system created is recorded.
HWND createWindow(const char* className, const char* title, uint32_t style, uint32_t exStyle,
                  int32_t x, int32_t y, int32_t width, int32_t height, HWND parent, int32_t childId)
{
    if (className == nullptr)
        return nullptr;
    State& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.takeFailure(testing::Failure::CreateWindow))
            return nullptr;
    }
    if ((style & kStyleChild) && parent == nullptr)
        return nullptr;
    // The parent may be any existing window, not only one made here.
    if (parent != nullptr && !::IsWindow(parent))
        return nullptr;
    // An overlapped window always gets a title bar from the system; a
    // top-level window asked for without one is a pop-up window.
    if (!(style & kStyleChild) && (style & kStyleCaption) != kStyleCaption)
        style |= WS_POPUP;
    // The menu argument of a child window is its id; other windows have none.
    const HMENU menu = (style & kStyleChild) ? reinterpret_cast<HMENU>(static_cast<intptr_t>(childId)) : nullptr;
    // Negative sizes are clamped to 0 and a null title becomes an empty one.
    const HWND window = ::CreateWindowExA(exStyle, className, title != nullptr ? title : "", style, x, y,
                                          std::max(width, 0), std::max(height, 0), parent, menu,
                                          executableModule(), nullptr);
    // The lock is taken only after CreateWindowExA returns, because creation sends messages to the
    // new window.
    if (window != nullptr) {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.windows.insert(window);
    }
    return window;
}

bool destroyWindow(HWND window)
{
    State& s = state();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Only windows made here can be destroyed through this call.
        if (!known(s, window))
            return false;
    }
    // Outside the lock: destruction sends messages that may paint.
    const bool destroyed = ::DestroyWindow(window) != FALSE;
    std::lock_guard<std::mutex> lock(s.mutex);
    // Drops the destroyed window and any recorded children that went with it; the system's result
    // is returned either way.
    s.sweep();
    return destroyed;
}

bool isWindow(HWND window)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return known(s, window);
}

// ShowWindow reports earlier visibility, not success, so true only means the window was known.
bool showWindow(HWND window)
{
    if (!isWindow(window))
        return false;
    ::ShowWindow(window, SW_SHOW);
    return true;
}

bool updateWindow(HWND window)
{
    {
        State& s = state();
        std::lock_guard<std::mutex> lock(s.mutex);
        // The hook is used up even when the window turns out to be unknown.
        if (s.takeFailure(testing::Failure::UpdateWindow))
            return false;
    }
    return isWindow(window) && ::UpdateWindow(window) != FALSE;
}

bool setFocus(HWND window)
{
    if (!isWindow(window))
        return false;
    // Null is also the answer when no window had the focus before.
    ::SetLastError(ERROR_SUCCESS);
    return ::SetFocus(window) != nullptr || ::GetLastError() == ERROR_SUCCESS;
}

bool isWindowVisible(HWND window)
{
    return isWindow(window) && ::IsWindowVisible(window) != FALSE;
}

// size is zeroed first, so a caller sees 0 x 0 on failure; windowInfo relies on this.
bool clientSize(HWND window, Size& size)
{
    size = Size{};
    RECT r{};
    if (!isWindow(window) || !::GetClientRect(window, &r))
        return false;
    size = Size{r.right - r.left, r.bottom - r.top};
    return true;
}

DeviceContext getDc(HWND window)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The lock is held across GetDC, so a context is recorded before any other thread can see it;
    // a failed GetDC records nothing.
    if (s.takeFailure(testing::Failure::GetDc) || !known(s, window))
        return nullptr;
    const HDC dc = ::GetDC(window);
    if (dc == nullptr)
        return nullptr;
    // A handle already in the map is overwritten with this window.
    s.dcs[dc] = window;
    return reinterpret_cast<DeviceContext>(dc);
}

bool releaseDc(HWND window, DeviceContext dc)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const auto it = s.dcs.find(toHdc(dc));
    // The window must be the one recorded by getDc, but need not exist any more.
    if (dc == nullptr || it == s.dcs.end() || it->second != window)
        return false;
    // The window may be gone already; its device context is given back all
    // the same.
    ::ReleaseDC(window, it->first);
    // Erased whatever ReleaseDC returns, so deviceContextCount drops with every accepted release.
    s.dcs.erase(it);
    return true;
}

bool stretchDib(DeviceContext dc, int32_t xDst, int32_t yDst, int32_t wDst, int32_t hDst,
                int32_t xSrc, int32_t ySrc, int32_t wSrc, int32_t hSrc, const DibView& source)
{
    // Axis normalises negative extents, which gives the mirroring.
    return paint(dc, raster::Axis(xDst, wDst, xSrc, wSrc), raster::Axis(yDst, hDst, ySrc, hSrc), source, true);
}

bool blitDib(DeviceContext dc, int32_t xDst, int32_t yDst, int32_t width, int32_t height,
             int32_t xSrc, int32_t ySrc, const DibView& source)
{
    // Unlike stretchDib, negative sizes are refused here; source and destination share one length,
    // so there is no scaling or mirroring, and a zero size is rejected in paint.
    if (width < 0 || height < 0)
        return false;
    return paint(dc, raster::Axis(xDst, width, xSrc, width), raster::Axis(yDst, height, ySrc, height), source,
                 false);
}

DrawDib::~DrawDib()
{
    // Closing here keeps drawDibCount balanced for objects that were never closed.
    close();
}

bool DrawDib::open()
{
    // A second open keeps the existing handle and does not count again.
    if (handle_ != nullptr)
        return true;
    const HDRAWDIB context = ::DrawDibOpen();
    if (context == nullptr)
        return false;
    handle_ = context;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.drawDibs;
    return true;
}

void DrawDib::close()
{
    // A second close, or one after a failed open, returns at once.
    if (handle_ == nullptr)
        return;
    ::DrawDibClose(static_cast<HDRAWDIB>(handle_));
    handle_ = nullptr;
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    --s.drawDibs;
}

namespace testing {

void setScreenSize(int32_t width, int32_t height)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A zero or negative side brings back the real screen size.
    s.screenOverride = Size{width, height};
}

// Sizes the outer window so the client area gets the requested size, paints it black and reports
// whether the system kept that exact size.
bool setClientSize(HWND window, int32_t width, int32_t height)
{
    if (width < 0 || height < 0 || !isWindow(window))
        return false;
    const auto style = static_cast<uint32_t>(::GetWindowLongA(window, GWL_STYLE));
    const auto exStyle = static_cast<uint32_t>(::GetWindowLongA(window, GWL_EXSTYLE));
    // Starting at 0,0, the outer width and height are the client size plus the frame.
    const Rect outer = windowRectForClient(Rect{0, 0, width, height}, style, exStyle);
    if (!::SetWindowPos(window, nullptr, 0, 0, outer.width(), outer.height(),
                        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE))
        return false;
    // Read after the move, so the check below sees the size the system chose.
    RECT client{};
    ::GetClientRect(window, &client);
    // A context taken directly, not through getDc, so deviceContextCount does not see it.
    if (const HDC dc = ::GetDC(window)) {
        ::FillRect(dc, &client, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
        ::GdiFlush();
        ::ReleaseDC(window, dc);
    }
    // The system keeps a sizeable top-level window at least as large as its
    // title bar needs; such a request is refused.
    return client.right == width && client.bottom == height;
}

bool setVisible(HWND window, bool visible)
{
    if (!isWindow(window))
        return false;
    ::ShowWindow(window, visible ? SW_SHOW : SW_HIDE);
    return true;
}

// Copies the client area through a memory context into a top-down DIB section; any failure gives
// an empty vector and, when asked, a 0 x 0 size.
std::vector<uint32_t> readClientPixels(HWND window, Size* size)
{
    Size client;
    std::vector<uint32_t> pixels;
    if (clientSize(window, client) && client.width > 0 && client.height > 0) {
        const HDC windowDc = ::GetDC(window);
        const HDC memory = windowDc ? ::CreateCompatibleDC(windowDc) : nullptr;
        const BITMAPINFO bi = topDown32(client.width, client.height);
        void* bits = nullptr;
        const HBITMAP bitmap = memory ? ::CreateDIBSection(memory, &bi, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
        if (bitmap && bits) {
            const HGDIOBJ old = ::SelectObject(memory, bitmap);
            if (::BitBlt(memory, 0, 0, client.width, client.height, windowDc, 0, 0, SRCCOPY)) {
                ::GdiFlush();
                const auto* p = static_cast<const uint32_t*>(bits);
                pixels.assign(p, p + static_cast<size_t>(client.width) * static_cast<size_t>(client.height));
                // Clears the top byte so values compare with the 0x00RRGGBB output of sample.
                for (uint32_t& px : pixels)
                    px &= 0x00FFFFFFu;
            }
            ::SelectObject(memory, old);
        }
        // The bitmap was selected out again above, before it is deleted here.
        if (bitmap)
            ::DeleteObject(bitmap);
        if (memory)
            ::DeleteDC(memory);
        if (windowDc)
            ::ReleaseDC(window, windowDc);
    }
    if (size != nullptr)
        *size = pixels.empty() ? Size{} : client;
    return pixels;
}

bool windowInfo(HWND window, WindowInfo& info)
{
    if (!isWindow(window))
        return false;
    char text[kMaxClassName + 1] = {};
    ::GetClassNameA(window, text, sizeof text);
    info.className = text;
    // Cleared so a failed GetWindowTextA leaves an empty title instead of the class name.
    text[0] = '\0';
    ::GetWindowTextA(window, text, sizeof text);
    info.title = text;
    info.style = static_cast<uint32_t>(::GetWindowLongA(window, GWL_STYLE));
    info.exStyle = static_cast<uint32_t>(::GetWindowLongA(window, GWL_EXSTYLE));
    // Parent and child id are reported only for child windows.
    info.parent = (info.style & kStyleChild) ? ::GetParent(window) : nullptr;
    info.childId = (info.style & kStyleChild) ? ::GetDlgCtrlID(window) : 0;
    RECT r{};
    ::GetWindowRect(window, &r);
    if (info.parent != nullptr)
        ::MapWindowPoints(nullptr, info.parent, reinterpret_cast<POINT*>(&r), 2);
    info.windowRect = Rect{r.left, r.top, r.right, r.bottom};
    clientSize(window, info.client);
    // Taken from the window's own WS_VISIBLE bit, so a child of a hidden parent still counts as
    // visible.
    info.visible = (info.style & kStyleVisible) != 0;
    // GetFocus reports the focus of the calling thread's message queue.
    info.focused = ::GetFocus() == window;
    return true;
}

bool isClassRegistered(const char* className)
{
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    return className != nullptr && ::GetClassInfoExA(executableModule(), className, &wc) != FALSE;
}

int32_t windowCount()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Sweeps first, so windows the system has destroyed are not counted.
    s.sweep();
    return static_cast<int32_t>(s.windows.size());
}

int32_t deviceContextCount()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Not swept: contexts of destroyed windows still count until releaseDc erases them.
    return static_cast<int32_t>(s.dcs.size());
}

int32_t drawDibCount()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.drawDibs;
}

PaintCounts paintCounts()
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.paints;
}

void failNext(Failure failure)
{
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Several calls before the failing one still make only one call fail.
    s.fail[static_cast<int>(failure)] = true;
}

}  // namespace testing

}  // namespace platform::display
