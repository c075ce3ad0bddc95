// Windows as surfaces: each window is a surface of XRGB pixels the size of its
// client area, which tests resize and read back. With an X server a
// top-level window, and a child of a window that has one, is also a real X
// window that shows the surface: painting sends the painted rectangle,
// exposed areas are sent again, and a size the user gives the window becomes
// the surface's size. Without a server nothing is shown.
// Every window is also a message window of the messages seam: its handle
// comes from there and posted messages reach the creating thread's queue.
#include "platform/display.h"

#include "platform/display_posix.h"
#include "platform/display_raster.h"
#include "platform/messages.h"
#include "platform/x11.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <poll.h>
#include <strings.h>
#include <thread>
#include <vector>

namespace platform::display {

struct DeviceContextTag {
    HWND window;
};

namespace {

// Frame of a sizeable window with title bar, as a default desktop draws it.
constexpr int32_t kThickFrame = 8;
constexpr int32_t kThinBorder = 1;
constexpr int32_t kCaptionHeight = 23;
constexpr size_t kMaxClassName = 255;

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
    x11::WindowId native = 0;      // its X window, 0 for none
    bool foreign = false;          // the X window is the application's, wrapped
    uint64_t resizeSerial = 0;     // X request of the last resize asked for here
};

struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const
    {
        return ::strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};

struct Registry {
    std::mutex mutex;
    std::set<std::string, CaseInsensitiveLess> classes;
    std::map<HWND, Surface> windows;
    std::map<DeviceContext, std::unique_ptr<DeviceContextTag>> dcs;
    HWND focus = nullptr;
    Size screen{1920, 1080};
    bool screenSet = false;  // by the test hook, in place of the X screen
    bool pumping = false;    // the X event thread runs
    int32_t drawDibs = 0;
    testing::PaintCounts paints;
    bool fail[4] = {false, false, false, false};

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


Surface* find(Registry& r, HWND window)
{
    auto it = r.windows.find(window);
    return it == r.windows.end() ? nullptr : &it->second;
}

HWND findNative(Registry& r, x11::WindowId native)
{
    for (const auto& [handle, s] : r.windows)
        if (s.native == native)
            return handle;
    return nullptr;
}

void pumpEvents();

// Connects to the X server at the first window asked for; caller holds the
// lock.
bool connectNative(Registry& r)
{
    if (!x11::connect())
        return false;
    if (!r.pumping) {
        r.pumping = true;
        std::thread(pumpEvents).detach();
    }
    return true;
}

// Sends the rectangle [x0, x1) x [y0, y1) of the surface to its X window.
void show(const Surface& s, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    if (s.native == 0)
        return;
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, s.client.width);
    y1 = std::min(y1, s.client.height);
    x11::put(s.native, s.pixels.data(), s.client.width, s.client.height, x0, y0, x1, y1);
    // Painted means on the server, as a painting call promises.
    x11::sync();
}

void resizeClient(Surface& s, int32_t width, int32_t height)
{
    s.client = Size{std::max(width, 0), std::max(height, 0)};
    s.pixels.assign(static_cast<size_t>(s.client.width) * static_cast<size_t>(s.client.height), 0u);
}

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
    for (int depth = 0; window != nullptr && depth < 64; ++depth) {
        Surface* s = find(r, window);
        if (s == nullptr)
            return true;  // a window of the application's own: taken as shown
        if (!s->visible)
            return false;
        window = s->parent;
    }
    return true;
}

void destroyTree(Registry& r, HWND window)
{
    std::vector<HWND> children;
    for (const auto& [handle, s] : r.windows)
        if (s.parent == window)
            children.push_back(handle);
    for (HWND child : children)
        destroyTree(r, child);
    if (r.focus == window)
        r.focus = nullptr;
    if (Surface* s = find(r, window); s != nullptr && s->native != 0 && !s->foreign) {
        x11::destroyWindow(s->native);
        x11::flush();
    }
    r.windows.erase(window);
    platform::destroyWindow(window);
}

void handle(Registry& r, const x11::Event& event)
{
    const HWND window = findNative(r, event.window);
    Surface* s = find(r, window);
    if (s == nullptr)
        return;
    switch (event.kind) {
    case x11::Event::Kind::Exposed:
        show(*s, event.area.left, event.area.top, event.area.right, event.area.bottom);
        break;
    case x11::Event::Kind::Resized:
        // Older than the last resize asked for here: that resize decides.
        if (event.serial < s->resizeSerial)
            break;
        if (event.area.width() != s->client.width || event.area.height() != s->client.height) {
            const Rect f = frameFor(s->style);
            s->windowRect.right = s->windowRect.left + f.left + event.area.width() + f.right;
            s->windowRect.bottom = s->windowRect.top + f.top + event.area.height() + f.bottom;
            resizeClient(*s, event.area.width(), event.area.height());
        }
        break;
    case x11::Event::Kind::CloseAsked:
        // The default handling of a close: the window goes.
        if (!s->foreign)
            destroyTree(r, window);
        break;
    case x11::Event::Kind::Destroyed:
        s->native = 0;
        destroyTree(r, window);
        break;
    }
}

// The X event loop: waits outside the lock, handles under it, until the
// connection is lost.
void pumpEvents()
{
    Registry& r = registry();
    for (;;) {
        int fd = -1;
        {
            std::lock_guard<std::mutex> lock(r.mutex);
            fd = x11::fd();
        }
        if (fd < 0)
            return;  // the server went away; the surfaces go on off-screen
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 100);
        std::lock_guard<std::mutex> lock(r.mutex);
        x11::Event event;
        while (x11::nextEvent(event))
            handle(r, event);
        x11::flush();
    }
}

bool paint(DeviceContext dc, const raster::Axis& ax, const raster::Axis& ay, const DibView& view, bool stretched)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (dc == nullptr || r.dcs.find(dc) == r.dcs.end())
        return false;
    Surface* s = find(r, dc->window);
    if (s == nullptr)
        return false;
    raster::Bitmap bm;
    if (!raster::parseBitmap(view, bm))
        return false;
    if (ax.dstLength == 0 || ay.dstLength == 0 || ax.srcLength == 0 || ay.srcLength == 0)
        return false;
    const Rect covered = raster::coveredRect(bm, ax, ay, s->client.width, s->client.height);
    const size_t stride = static_cast<size_t>(s->client.width);
    raster::sample(bm, ax, ay, covered,
                   s->pixels.data() + static_cast<size_t>(covered.top) * stride + static_cast<size_t>(covered.left),
                   stride);
    if (covered.width() > 0 && covered.height() > 0)
        show(*s, covered.left, covered.top, covered.right, covered.bottom);
    if (stretched)
        ++r.paints.stretch;
    else
        ++r.paints.blit;
    return true;
}

}  // namespace

bool registerWindowClass(const char* className)
{
    if (className == nullptr || className[0] == '\0' || std::strlen(className) > kMaxClassName)
        return false;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.takeFailure(testing::Failure::RegisterClass))
        return false;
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
    if (!r.screenSet && connectNative(r))
        return x11::screenSize();
    return r.screen;
}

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
    if (r.takeFailure(testing::Failure::CreateWindow))
        return nullptr;
    if (r.classes.find(className) == r.classes.end())
        return nullptr;
    if ((style & kStyleChild) && parent == nullptr)
        return nullptr;
    if (parent != nullptr && !platform::isWindow(parent))
        return nullptr;

    Surface s;
    s.className = className;
    s.title = title != nullptr ? title : "";
    s.style = style;
    s.exStyle = exStyle;
    s.parent = parent;
    s.childId = parent != nullptr ? childId : 0;
    width = std::max(width, 0);
    height = std::max(height, 0);
    s.windowRect = Rect{x, y, x + width, y + height};
    const Rect f = frameFor(style);
    resizeClient(s, width - f.left - f.right, height - f.top - f.bottom);
    s.visible = (style & kStyleVisible) != 0;

    // A real window where it can be seen: on the screen, or inside a window
    // that is real.
    const Surface* parentSurface = parent != nullptr ? find(r, parent) : nullptr;
    const x11::WindowId nativeParent = parentSurface != nullptr ? parentSurface->native : 0;
    if ((parent == nullptr && connectNative(r)) || nativeParent != 0) {
        // Mapped as the surface is visible; X shows it once its parents are.
        s.native = x11::createWindow(nativeParent, x + f.left, y + f.top, s.client.width, s.client.height,
                                     s.title.c_str(), s.visible);
        x11::flush();
    }

    // The handle is a message window as well, so that handles of both kinds
    // never collide and messages can be posted to a display window.
    const HWND handle = platform::createMessageWindow();
    if (handle == nullptr) {
        x11::destroyWindow(s.native);
        return nullptr;
    }
    r.windows.emplace(handle, std::move(s));
    return handle;
}

HWND wrapNativeWindow(uint64_t native)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (native == 0 || !connectNative(r))
        return nullptr;
    if (const HWND known = findNative(r, native); known != nullptr)
        return known;
    Size size;
    if (!x11::watch(native, size))
        return nullptr;
    Surface s;
    s.native = native;
    s.foreign = true;
    s.visible = true;  // the application shows it as it likes
    s.windowRect = Rect{0, 0, size.width, size.height};
    resizeClient(s, size.width, size.height);
    const HWND handle = platform::createMessageWindow();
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
    if (!s->visible)
        x11::setVisible(s->native, true);
    s->visible = true;
    return true;
}

bool updateWindow(HWND window)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.takeFailure(testing::Failure::UpdateWindow))
        return false;
    x11::flush();
    return find(r, window) != nullptr;
}

bool setFocus(HWND window)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (find(r, window) == nullptr)
        return false;
    r.focus = window;
    return true;
}

bool isWindowVisible(HWND window)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return find(r, window) != nullptr && visibleWithParents(r, window);
}

bool clientSize(HWND window, Size& size)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const Surface* s = find(r, window);
    size = s != nullptr ? s->client : Size{};
    return s != nullptr;
}

DeviceContext getDc(HWND window)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (r.takeFailure(testing::Failure::GetDc) || find(r, window) == nullptr)
        return nullptr;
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
    if (it == r.dcs.end() || it->second->window != window)
        return false;
    r.dcs.erase(it);
    return true;
}

bool stretchDib(DeviceContext dc, int32_t xDst, int32_t yDst, int32_t wDst, int32_t hDst,
                int32_t xSrc, int32_t ySrc, int32_t wSrc, int32_t hSrc, const DibView& source)
{
    return paint(dc, raster::Axis(xDst, wDst, xSrc, wSrc), raster::Axis(yDst, hDst, ySrc, hSrc), source, true);
}

bool blitDib(DeviceContext dc, int32_t xDst, int32_t yDst, int32_t width, int32_t height,
             int32_t xSrc, int32_t ySrc, const DibView& source)
{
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
    if (handle_ != nullptr)
        return true;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    handle_ = this;
    ++r.drawDibs;
    return true;
}

void DrawDib::close()
{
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
    r.screen = Size{width, height};
    r.screenSet = true;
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
    s->windowRect.right = s->windowRect.left + f.left + width + f.right;
    s->windowRect.bottom = s->windowRect.top + f.top + height + f.bottom;
    resizeClient(*s, width, height);
    if (s->native != 0) {
        s->resizeSerial = x11::resize(s->native, width, height);
        x11::flush();
    }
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
    x11::setVisible(s->native, visible);
    x11::flush();
    return true;
}

std::vector<uint32_t> readClientPixels(HWND window, Size* size)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const Surface* s = find(r, window);
    if (size != nullptr)
        *size = s != nullptr ? s->client : Size{};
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
    info.focused = r.focus == window;
    return true;
}

bool isClassRegistered(const char* className)
{
    if (className == nullptr)
        return false;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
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

bool nativeDisplay()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return connectNative(r);
}

uint64_t nativeWindow(HWND window)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    const Surface* s = find(r, window);
    return s != nullptr ? s->native : 0;
}

void failNext(Failure failure)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.fail[static_cast<int>(failure)] = true;
}

}  // namespace testing

}  // namespace platform::display
