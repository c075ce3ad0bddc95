// Off-screen windows: each window is a surface of XRGB pixels the size of its
// client area. Nothing is shown; tests resize the surfaces and read them.
// Every window is also a message window of the messages seam: its handle
// comes from there and posted messages reach the creating thread's queue.
#include "platform/display.h"

#include "platform/display_raster.h"
#include "platform/messages.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <strings.h>
#include <vector>

namespace platform::display {

// Opaque handle behind DeviceContext. It records only the window it was obtained for; its address
// is the handle given out, and the registry owns it until releaseDc.
struct DeviceContextTag {
    HWND window;
};

namespace {

// Frame of a sizeable window with title bar, as a default desktop draws it.
constexpr int32_t kThickFrame = 8;
constexpr int32_t kThinBorder = 1;
// With kStyleOverlappedWindow, which holds both the thick-frame and caption bits, the frame is 8
// pixels left, right and below and 8 + 23 = 31 above.
constexpr int32_t kCaptionHeight = 23;
constexpr size_t kMaxClassName = 255;

// Everything known about one display window. windowRect is the outer rectangle as createWindow or
// setClientSize set it, client the inner size, and pixels holds exactly client.width *
// client.height entries.
struct Surface {
    std::string className;
    std::string title;
    uint32_t style = 0;
    uint32_t exStyle = 0;
    HWND parent = nullptr;
    int32_t childId = 0;
    Rect windowRect;
    Size client;
    bool visible = false;
    std::vector<uint32_t> pixels;  // client area, 0x00RRGGBB, top row first
};

// Orders names with strcasecmp, so the set treats "Preview" and "PREVIEW" as one key, as Win32
// class names are.
struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const
    {
        return ::strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};

// All state of the off-screen display, process-wide. Every public function takes mutex before
// touching a member, and windows is keyed by the handle the messages seam handed out.
struct Registry {
    std::mutex mutex;
    std::set<std::string, CaseInsensitiveLess> classes;
    std::map<HWND, Surface> windows;
    std::map<DeviceContext, std::unique_ptr<DeviceContextTag>> dcs;
    HWND focus = nullptr;
    Size screen{1920, 1080};
    int32_t drawDibs = 0;
    testing::PaintCounts paints;
    // One-shot failure flags indexed by the value of testing::Failure, so the array needs one
    // entry per enumerator.
    bool fail[4] = {false, false, false, false};

    // Reports whether a failure was armed for f and disarms it, so failNext affects one call only.
    bool takeFailure(testing::Failure f)
    {
        bool& flag = fail[static_cast<int>(f)];
        const bool set = flag;
        flag = false;
        return set;
    }
};

// Never destroyed: a preview window may be torn down by a static object's
// destructor while the process exits.
Registry& registry()
{
    static Registry* const r = new Registry;
    return *r;
}


// Points into a map node. Nodes do not move on insertion, but the pointer dies when the window is
// erased, so use it only under the mutex.
Surface* find(Registry& r, HWND window)
{
    auto it = r.windows.find(window);
    return it == r.windows.end() ? nullptr : &it->second;
}

// Clamps negative sizes to 0 and refills with black, so any resize discards what was painted; a
// width of -5 gives an empty surface.
void resizeClient(Surface& s, int32_t width, int32_t height)
{
    s.client = Size{std::max(width, 0), std::max(height, 0)};
    s.pixels.assign(static_cast<size_t>(s.client.width) * static_cast<size_t>(s.client.height), 0u);
}

// A thick frame wins over a border. The caption adds its height on top only when both caption bits
// are set, and since WS_CAPTION contains the border bit, a caption without a thick frame gives 1
// on three sides and 24 on top.
Rect frameFor(uint32_t style)
{
    Rect f;
    int32_t edge = 0;
    if (style & kStyleThickFrame)
        edge = kThickFrame;
    else if (style & kStyleBorder)
        edge = kThinBorder;
    f.left = edge;
    f.right = edge;
    f.bottom = edge;
    f.top = edge + ((style & kStyleCaption) == kStyleCaption ? kCaptionHeight : 0);
    return f;
}

bool visibleWithParents(Registry& r, HWND window)
{
    // The walk is bounded at 64 levels; a chain deeper than that counts as visible.
    for (int depth = 0; window != nullptr && depth < 64; ++depth) {
        Surface* s = find(r, window);
        if (s == nullptr)
            return true;  // a window of the application's own: taken as shown
        if (!s->visible)
            return false;
        window = s->parent;
    }
    // Reaching a null parent means every window on the way was visible.
    return true;
}

void destroyTree(Registry& r, HWND window)
{
    // Children are gathered first because the recursive calls erase from windows, which would
    // invalidate an iterator still walking the map.
    std::vector<HWND> children;
    for (const auto& [handle, s] : r.windows)
        if (s.parent == window)
            children.push_back(handle);
    for (HWND child : children)
        destroyTree(r, child);
    // Focus is dropped, not passed to the parent.
    if (r.focus == window)
        r.focus = nullptr;
    // Device contexts of the window stay in dcs. paint then fails because their window is no
    // longer found, and releaseDc still accepts them.
    r.windows.erase(window);
    // Also frees the handle in the messages seam, where createWindow obtained it.
    platform::destroyWindow(window);
}

// Shared body of stretchDib and blitDib. It checks the context, window, bitmap and extents, clips
// with coveredRect, then lets raster::sample write straight into the surface.
bool paint(DeviceContext dc, const raster::Axis& ax, const raster::Axis& ay, const DibView& view, bool stretched)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Membership is checked before dc is dereferenced, since erase in releaseDc frees a released
    // context's tag.
    if (dc == nullptr || r.dcs.find(dc) == r.dcs.end())
        return false;
    Surface* s = find(r, dc->window);
    if (s == nullptr)
        return false;
    raster::Bitmap bm;
    if (!raster::parseBitmap(view, bm))
        return false;
    // Axis has already made the lengths non-negative, so only zero extents remain to reject.
    if (ax.dstLength == 0 || ay.dstLength == 0 || ax.srcLength == 0 || ay.srcLength == 0)
        return false;
    const Rect covered = raster::coveredRect(bm, ax, ay, s->client.width, s->client.height);
    const size_t stride = static_cast<size_t>(s->client.width);
    // out points at the covered rectangle's top-left pixel. When nothing is covered the rectangle
    // is all zero and sample returns at once.
    raster::sample(bm, ax, ay, covered,
                   s->pixels.data() + static_cast<size_t>(covered.top) * stride + static_cast<size_t>(covered.left),
                   stride);
    // A call counts once it gets here, even when no pixel fell inside the client area.
    if (stretched)
        ++r.paints.stretch;
    else
        ++r.paints.blit;
    return true;
}

}  // namespace

bool registerWindowClass(const char* className)
{
    // These checks come before takeFailure, so an invalid name does not use up an armed
    // RegisterClass failure.
    if (className == nullptr || className[0] == '\0' || std::strlen(className) > kMaxClassName)
        return false;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.takeFailure(testing::Failure::RegisterClass))
        return false;
    // emplace reports false for a name already present in any spelling of case.
    return r.classes.emplace(className).second;
}

bool unregisterWindowClass(const char* className)
{
    if (className == nullptr)
        return false;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.classes.find(className);
    if (it == r.classes.end())
        return false;
    // Windows are matched without regard to case, as the set is, so a live window of "foo" blocks
    // removing "FOO".
    for (const auto& entry : r.windows)
        if (::strcasecmp(entry.second.className.c_str(), className) == 0)
            return false;
    r.classes.erase(it);
    return true;
}

Size screenSize()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.screen;
}

// exStyle plays no part off screen. Client {0, 0, 640, 480} with kStyleOverlappedWindow becomes
// {-8, -31, 648, 488}; a child without border or caption bits gets its client rectangle back
// unchanged.
Rect windowRectForClient(const Rect& client, uint32_t style, uint32_t /*exStyle*/)
{
    const Rect f = frameFor(style);
    return Rect{client.left - f.left, client.top - f.top, client.right + f.right, client.bottom + f.bottom};
}

HWND createWindow(const char* className, const char* title, uint32_t style, uint32_t exStyle,
                  int32_t x, int32_t y, int32_t width, int32_t height, HWND parent, int32_t childId)
{
    if (className == nullptr)
        return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // An armed failure is used up before any other check, even when the call would have failed
    // anyway.
    if (r.takeFailure(testing::Failure::CreateWindow))
        return nullptr;
    if (r.classes.find(className) == r.classes.end())
        return nullptr;
    if ((style & kStyleChild) && parent == nullptr)
        return nullptr;
    // The parent is checked through the messages seam, so any message window is accepted, not only
    // windows in this registry.
    if (parent != nullptr && !platform::isWindow(parent))
        return nullptr;

    Surface s;
    s.className = className;
    s.title = title != nullptr ? title : "";
    s.style = style;
    s.exStyle = exStyle;
    s.parent = parent;
    // A top-level window has no id, so childId is stored as 0.
    s.childId = parent != nullptr ? childId : 0;
    width = std::max(width, 0);
    height = std::max(height, 0);
    // width and height are the outer size and the client is what remains inside the frame. 800 x
    // 600 with kStyleOverlappedWindow leaves 784 x 561; a frame larger than the window leaves 0.
    s.windowRect = Rect{x, y, x + width, y + height};
    const Rect f = frameFor(style);
    resizeClient(s, width - f.left - f.right, height - f.top - f.bottom);
    s.visible = (style & kStyleVisible) != 0;

    // The handle is a message window as well, so that handles of both kinds
    // never collide and messages can be posted to a display window.
    const HWND handle = platform::createMessageWindow();
    // On failure the Surface is dropped and nothing is registered.
    if (handle == nullptr)
        return nullptr;
    r.windows.emplace(handle, std::move(s));
    return handle;
}

bool destroyWindow(HWND window)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (find(r, window) == nullptr)
        return false;
    destroyTree(r, window);
    return true;
}

bool isWindow(HWND window)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return find(r, window) != nullptr;
}

bool showWindow(HWND window)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    Surface* s = find(r, window);
    if (s == nullptr)
        return false;
    s->visible = true;
    return true;
}

bool updateWindow(HWND window)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.takeFailure(testing::Failure::UpdateWindow))
        return false;
    // takeFailure runs first, so an armed failure is used up even for an unknown window; a known
    // window has nothing pending and succeeds.
    return find(r, window) != nullptr;
}

bool setFocus(HWND window)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (find(r, window) == nullptr)
        return false;
    // Only one window holds the focus; the previous one loses it.
    r.focus = window;
    return true;
}

bool isWindowVisible(HWND window)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // find must come first, because visibleWithParents takes an unknown handle as shown.
    return find(r, window) != nullptr && visibleWithParents(r, window);
}

bool clientSize(HWND window, Size& size)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const Surface* s = find(r, window);
    // size is written on both paths, 0 x 0 when the window is unknown.
    size = s != nullptr ? s->client : Size{};
    return s != nullptr;
}

DeviceContext getDc(HWND window)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The || runs takeFailure first, so an armed failure is used up even for an unknown window.
    if (r.takeFailure(testing::Failure::GetDc) || find(r, window) == nullptr)
        return nullptr;
    // Every call makes a new context, so one window may hold several at once, each counted by
    // deviceContextCount.
    auto dc = std::make_unique<DeviceContextTag>(DeviceContextTag{window});
    DeviceContext handle = dc.get();
    r.dcs.emplace(handle, std::move(dc));
    return handle;
}

bool releaseDc(HWND window, DeviceContext dc)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.dcs.find(dc);
    // A context offered with the wrong window stays held.
    if (it == r.dcs.end() || it->second->window != window)
        return false;
    r.dcs.erase(it);
    return true;
}

bool stretchDib(DeviceContext dc, int32_t xDst, int32_t yDst, int32_t wDst, int32_t hDst,
                int32_t xSrc, int32_t ySrc, int32_t wSrc, int32_t hSrc, const DibView& source)
{
    // Axis turns negative extents into a length and a mirror flag, so flips need no special case
    // here.
    return paint(dc, raster::Axis(xDst, wDst, xSrc, wSrc), raster::Axis(yDst, hDst, ySrc, hSrc), source, true);
}

bool blitDib(DeviceContext dc, int32_t xDst, int32_t yDst, int32_t width, int32_t height,
             int32_t xSrc, int32_t ySrc, const DibView& source)
{
    // Negative extents are refused because blitDib does not mirror. With equal lengths,
    // Axis::source maps k to k, a one-to-one copy.
    if (width < 0 || height < 0)
        return false;
    return paint(dc, raster::Axis(xDst, width, xSrc, width), raster::Axis(yDst, height, ySrc, height), source, false);
}

DrawDib::~DrawDib()
{
    close();
}

bool DrawDib::open()
{
    // Opening twice returns true without counting a second context.
    if (handle_ != nullptr)
        return true;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The object's own address serves as a non-null marker; no system resource exists off screen.
    handle_ = this;
    ++r.drawDibs;
    return true;
}

void DrawDib::close()
{
    // Closing a closed context does nothing, so close and the destructor may both run.
    if (handle_ == nullptr)
        return;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    handle_ = nullptr;
    --r.drawDibs;
}

namespace testing {

void setScreenSize(int32_t width, int32_t height)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Stored as given, without checks.
    r.screen = Size{width, height};
}

bool setClientSize(HWND window, int32_t width, int32_t height)
{
    if (width < 0 || height < 0)
        return false;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    Surface* s = find(r, window);
    if (s == nullptr)
        return false;
    const Rect f = frameFor(s->style);
    // The window keeps its left and top edges and grows or shrinks to the right and downwards by
    // the new client size plus the frame.
    s->windowRect.right = s->windowRect.left + f.left + width + f.right;
    s->windowRect.bottom = s->windowRect.top + f.top + height + f.bottom;
    resizeClient(*s, width, height);
    return true;
}

bool setVisible(HWND window, bool visible)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    Surface* s = find(r, window);
    if (s == nullptr)
        return false;
    s->visible = visible;
    return true;
}

std::vector<uint32_t> readClientPixels(HWND window, Size* size)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const Surface* s = find(r, window);
    if (size != nullptr)
        *size = s != nullptr ? s->client : Size{};
    // A copy of the surface: rows of client.width pixels, top row first.
    return s != nullptr ? s->pixels : std::vector<uint32_t>{};
}

bool windowInfo(HWND window, WindowInfo& info)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const Surface* s = find(r, window);
    if (s == nullptr)
        return false;
    info.className = s->className;
    info.title = s->title;
    info.style = s->style;
    info.exStyle = s->exStyle;
    info.parent = s->parent;
    info.childId = s->childId;
    info.windowRect = s->windowRect;
    info.client = s->client;
    info.visible = s->visible;
    // Compared with the single focus handle that setFocus records and destroyTree clears.
    info.focused = r.focus == window;
    return true;
}

bool isClassRegistered(const char* className)
{
    if (className == nullptr)
        return false;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Matches without regard to case, as registerWindowClass does.
    return r.classes.find(className) != r.classes.end();
}

int32_t windowCount()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return static_cast<int32_t>(r.windows.size());
}

int32_t deviceContextCount()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Includes contexts of destroyed windows that were never released.
    return static_cast<int32_t>(r.dcs.size());
}

int32_t drawDibCount()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.drawDibs;
}

PaintCounts paintCounts()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.paints;
}

void failNext(Failure failure)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // The flag stays armed until the matching operation runs; arming twice still fails only one
    // call.
    r.fail[static_cast<int>(failure)] = true;
}

}  // namespace testing

}  // namespace platform::display
