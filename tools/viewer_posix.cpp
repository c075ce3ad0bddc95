// kymlor view on Linux: an X11 window, over libX11 loaded at run time so that
// the tool starts on machines without it.
#include "viewer.h"

#include "errors.h"

#include "KymlorPosix.h"

#if __has_include(<X11/Xlib.h>)
// Defined only when the X11 headers are present at build time; without them, Viewer::open always
// throws.
#define KYMLOR_VIEWER_X11 1
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#endif

namespace kymlor_tool {

#ifdef KYMLOR_VIEWER_X11

namespace {

// The Xlib functions the viewer uses, held as pointers resolved at run time rather than linked, so
// the program starts even where libX11 is absent.
struct Xlib {
// X-macro: each F(name) entry is expanded once to declare a member and once to look it up, so
// adding a name to this list does both.
#define KYMLOR_VIEWER_FUNCTIONS(F)                                                                                 \
    F(XOpenDisplay)                                                                                                \
    F(XCloseDisplay)                                                                                               \
    F(XDefaultScreen)                                                                                              \
    F(XRootWindow)                                                                                                 \
    F(XDisplayWidth)                                                                                               \
    F(XDisplayHeight)                                                                                              \
    F(XBlackPixel)                                                                                                 \
    F(XCreateSimpleWindow)                                                                                         \
    F(XDestroyWindow)                                                                                              \
    F(XMapWindow)                                                                                                  \
    F(XSelectInput)                                                                                                \
    F(XStoreName)                                                                                                  \
    F(XChangeProperty)                                                                                             \
    F(XInternAtom)                                                                                                 \
    F(XSetWMProtocols)                                                                                             \
    F(XAllocSizeHints)                                                                                             \
    F(XSetWMNormalHints)                                                                                           \
    F(XFree)                                                                                                       \
    F(XSync)                                                                                                       \
    F(XFlush)                                                                                                      \
    F(XPending)                                                                                                    \
    F(XNextEvent)                                                                                                  \
    F(XLookupString)                                                                                               \
    F(XConnectionNumber)                                                                                           \
    F(XSetErrorHandler)
// Each member has the exact pointer type of the Xlib function of the same name, taken from the
// header with decltype, and starts null.
#define KYMLOR_VIEWER_MEMBER(name) decltype(&::name) name = nullptr;
    KYMLOR_VIEWER_FUNCTIONS(KYMLOR_VIEWER_MEMBER)
#undef KYMLOR_VIEWER_MEMBER

    bool load()
    {
        // RTLD_NOW resolves all symbols at once, so a broken library fails here rather than
        // mid-use. RTLD_LOCAL keeps its symbols out of the global namespace. The handle is never
        // closed, so the pointers stay valid for the whole run.
        void* module = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr)
            return false;
        // all turns false if any one symbol is missing, but the lookups go on for the rest. load
        // succeeds only when every listed function is found.
        bool all = true;
#define KYMLOR_VIEWER_LOAD(name)                                                                                   \
    name = reinterpret_cast<decltype(&::name)>(::dlsym(module, #name));                                            \
    all = all && name != nullptr;
        KYMLOR_VIEWER_FUNCTIONS(KYMLOR_VIEWER_LOAD)
#undef KYMLOR_VIEWER_LOAD
        return all;
    }
};

// Owns one display connection and one top-level window. The library's wrapper for that window is
// kept in parent_ and handed out as the preview's parent.
class X11Viewer final : public Viewer {
public:
    // Takes over display, which the destructor closes.
    X11Viewer(const Xlib& x, ::Display* display, int imageWidth, int imageHeight, const std::string& title)
        : x_(x), display_(display)
    {
        const int screen = x_.XDefaultScreen(display_);
        const int factor =
            fitFactor(imageWidth, imageHeight, x_.XDisplayWidth(display_, screen), x_.XDisplayHeight(display_, screen));
        // Integer division: a 2448 x 2048 image with factor 2 gives a 1224 x 1024 window.
        width_ = imageWidth / factor;
        height_ = imageHeight / factor;
        window_ = x_.XCreateSimpleWindow(display_, x_.XRootWindow(display_, screen), 0, 0,
                                         static_cast<unsigned>(width_), static_cast<unsigned>(height_), 0,
                                         x_.XBlackPixel(display_, screen), x_.XBlackPixel(display_, screen));
        // KeyPressMask brings the keys. StructureNotifyMask brings DestroyNotify, which translate
        // turns into Quit.
        x_.XSelectInput(display_, window_, KeyPressMask | StructureNotifyMask);
        // Registering WM_DELETE_WINDOW makes the window manager's close button send a
        // ClientMessage instead of cutting the connection.
        deleteWindow_ = x_.XInternAtom(display_, "WM_DELETE_WINDOW", False);
        protocols_ = x_.XInternAtom(display_, "WM_PROTOCOLS", False);
        x_.XSetWMProtocols(display_, window_, &deleteWindow_, 1);
        // The preview inside has a fixed size: so has the window.
        if (XSizeHints* hints = x_.XAllocSizeHints()) {
            // Equal minimum and maximum sizes ask the window manager not to let the user resize
            // the window. If XAllocSizeHints returns null, the window simply gets no hints.
            hints->flags = PMinSize | PMaxSize;
            hints->min_width = hints->max_width = width_;
            hints->min_height = hints->max_height = height_;
            x_.XSetWMNormalHints(display_, window_, hints);
            x_.XFree(hints);
        }
        setTitle(title);
        x_.XMapWindow(display_, window_);
        // XSync waits until the server has created and mapped the window, so the id handed to the
        // library below refers to a window that exists.
        x_.XSync(display_, False);
        // parent_ stays null when the library cannot use the window; open checks for that and
        // throws.
        parent_ = KymlorPosix_WrapX11Window(window_);
    }

    // Torn down in reverse order of creation: first the library's wrapper, then the window, then
    // the display connection that both of them use.
    ~X11Viewer() override
    {
        KymlorPosix_DestroyWindow(parent_);
        x_.XDestroyWindow(display_, window_);
        x_.XCloseDisplay(display_);
    }

    HWND parent() const override { return parent_; }
    int width() const override { return width_; }
    int height() const override { return height_; }

    // Sets both the old WM_NAME, through XStoreName, and _NET_WM_NAME as UTF-8 bytes (format 8,
    // with the length excluding the terminator), so window managers that read either one show the
    // title. The flush sends it at once, because no event call may follow soon.
    void setTitle(const std::string& title) override
    {
        x_.XStoreName(display_, window_, title.c_str());
        const ::Atom utf8 = x_.XInternAtom(display_, "UTF8_STRING", False);
        x_.XChangeProperty(display_, window_, x_.XInternAtom(display_, "_NET_WM_NAME", False), utf8, 8,
                           PropModeReplace, reinterpret_cast<const unsigned char*>(title.c_str()),
                           static_cast<int>(title.size()));
        x_.XFlush(display_);
    }

    // Returns the first queued event that means something. Otherwise it sleeps on the connection's
    // socket for the time left and looks again. Example: with a 100 ms timeout and 30 ms already
    // used, poll waits at most 70 ms. A timeout of 0 or less handles what is queued and returns
    // Idle.
    ViewerInput next(int timeoutMs) override
    {
        using Clock = std::chrono::steady_clock;
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // XPending also reads what has arrived on the socket, so events that came in during
            // poll are seen on the next pass.
            while (x_.XPending(display_) > 0) {
                XEvent e;
                x_.XNextEvent(display_, &e);
                if (const ViewerInput input = translate(e); input != ViewerInput::Idle)
                    return input;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0)
                return ViewerInput::Idle;
            // poll's result is not needed: either data came and the next pass reads it, or time
            // ran out and the next pass returns Idle.
            pollfd p{x_.XConnectionNumber(display_), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left));
        }
    }

private:
    // Events that carry no meaning give Idle, which next skips.
    ViewerInput translate(XEvent& e)
    {
        if (e.type == ClientMessage && e.xclient.message_type == protocols_ &&
            static_cast<::Atom>(e.xclient.data.l[0]) == deleteWindow_)
            return ViewerInput::Quit;
        if (e.type == DestroyNotify)
            return ViewerInput::Quit;
        if (e.type != KeyPress)
            return ViewerInput::Idle;
        // One byte is held back from XLookupString so the buffer stays zero-terminated; only key
        // is used after the call.
        char text[8] = {};
        KeySym key = 0;
        x_.XLookupString(&e.xkey, text, sizeof text - 1, &key, nullptr);
        switch (key) {
        // The keysyms for E and e differ by Shift, so Shift+E raises exposure and plain e lowers
        // it; G and g work the same way for gain.
        case XK_Up: case XK_plus: case XK_KP_Add: case XK_E: return ViewerInput::ExposureUp;
        case XK_Down: case XK_minus: case XK_KP_Subtract: case XK_e: return ViewerInput::ExposureDown;
        case XK_Right: case XK_G: return ViewerInput::GainUp;
        case XK_Left: case XK_g: return ViewerInput::GainDown;
        case XK_s: case XK_S: case XK_space: return ViewerInput::Snapshot;
        case XK_w: case XK_W: return ViewerInput::Store;
        case XK_q: case XK_Q: case XK_Escape: return ViewerInput::Quit;
        default: return ViewerInput::Idle;
        }
    }

    // Refers to the static Xlib in open, which lives for the rest of the program and so outlives
    // every viewer.
    const Xlib& x_;
    ::Display* display_;
    ::Window window_ = 0;
    ::Atom deleteWindow_ = 0;
    ::Atom protocols_ = 0;
    HWND parent_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace

// DISPLAY is checked first, so a session with no display gets a clear message without libX11 being
// loaded.
std::unique_ptr<Viewer> Viewer::open(int imageWidth, int imageHeight, const std::string& title)
{
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || name[0] == '\0')
        throw ToolError(kExitFailed, "cannot show a window: no X server (DISPLAY is not set)");
    // Function-local statics: libX11 is loaded once per process. A failed load is remembered, so
    // every later call throws as well.
    static Xlib x;
    static const bool loaded = x.load();
    if (!loaded)
        throw ToolError(kExitFailed, "cannot show a window: libX11.so.6 is not installed");
    ::Display* display = x.XOpenDisplay(nullptr);
    if (display == nullptr)
        throw ToolError(kExitFailed, "cannot show a window: no X server (is DISPLAY set?)");
    // A window the tool asks about may be gone already; that is no reason
    // to end the program as Xlib's own handler does.
    x.XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    auto viewer = std::make_unique<X11Viewer>(x, display, imageWidth, imageHeight, title);
    if (viewer->parent() == nullptr)
        throw ToolError(kExitFailed, "the library cannot reach the X server to paint into the window");
    return viewer;
}

#else

// For builds without the X11 headers: every call throws.
std::unique_ptr<Viewer> Viewer::open(int, int, const std::string&)
{
    throw ToolError(kExitFailed, "cannot show a window: this kymlor was built without X11");
}

#endif

}  // namespace kymlor_tool
