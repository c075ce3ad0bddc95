// The X server connection, over libX11 loaded at run time. Built without the
// X11 headers, it never connects.
#include "platform/x11.h"

#if __has_include(<X11/Xlib.h>)
// Selects between the real connection below and the stubs at the end of the file.
#define KYMLOR_HAVE_X11_HEADERS 1
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#endif

namespace platform::x11 {

#ifdef KYMLOR_HAVE_X11_HEADERS

namespace {

// The libX11 entry points used here, looked up by name.
struct Api {
// An X-macro: each use passes it a macro F that is applied to every name, once to declare the
// members and once to look them up, so adding an entry here is enough.
#define KYMLOR_X11_FUNCTIONS(F)                                                                                    \
    F(XOpenDisplay)                                                                                                \
    F(XDefaultScreen)                                                                                              \
    F(XRootWindow)                                                                                                 \
    F(XDisplayWidth)                                                                                               \
    F(XDisplayHeight)                                                                                              \
    F(XMatchVisualInfo)                                                                                            \
    F(XCreateColormap)                                                                                             \
    F(XCreateWindow)                                                                                               \
    F(XDestroyWindow)                                                                                              \
    F(XMapWindow)                                                                                                  \
    F(XUnmapWindow)                                                                                                \
    F(XResizeWindow)                                                                                               \
    F(XStoreName)                                                                                                  \
    F(XChangeProperty)                                                                                             \
    F(XInternAtom)                                                                                                 \
    F(XSetWMProtocols)                                                                                             \
    F(XAllocSizeHints)                                                                                             \
    F(XSetWMNormalHints)                                                                                           \
    F(XFree)                                                                                                       \
    F(XSelectInput)                                                                                                \
    F(XGetWindowAttributes)                                                                                        \
    F(XCreateGC)                                                                                                   \
    F(XCreateImage)                                                                                                \
    F(XPutImage)                                                                                                   \
    F(XFlush)                                                                                                      \
    F(XSync)                                                                                                       \
    F(XPending)                                                                                                    \
    F(XNextEvent)                                                                                                  \
    F(XConnectionNumber)                                                                                           \
    F(XNextRequest)                                                                                                \
    F(XSetErrorHandler)                                                                                            \
    F(XSetIOErrorHandler)                                                                                          \
    F(XInitThreads)
// decltype gives each member the exact pointer type of its Xlib declaration, so every call is
// type-checked against the headers.
#define KYMLOR_X11_MEMBER(name) decltype(&::name) name = nullptr;
    KYMLOR_X11_FUNCTIONS(KYMLOR_X11_MEMBER)
#undef KYMLOR_X11_MEMBER

    bool load(void* module)
    {
        // Stays false after the first name that is missing, while the remaining names are still
        // looked up.
        bool all = true;
#define KYMLOR_X11_LOAD(name)                                                                                      \
    name = reinterpret_cast<decltype(&::name)>(::dlsym(module, #name));                                            \
    all = all && name != nullptr;
        KYMLOR_X11_FUNCTIONS(KYMLOR_X11_LOAD)
#undef KYMLOR_X11_LOAD
        return all;
    }
};

struct Connection {
    // Set by the first connect(), so open() runs at most once per process.
    bool tried = false;
    bool lost = false;  // the server went away: the connection is never used again
    Api x;
    ::Display* display = nullptr;
    ::Window root = 0;
    ::Visual* visual = nullptr;
    // The depth of the matched visual, used for every window and image.
    int depth = 0;
    ::Colormap colormap = 0;
    ::GC gc = nullptr;
    ::Atom protocols = 0;
    ::Atom deleteWindow = 0;
    ::Atom netWmName = 0;
    ::Atom utf8 = 0;
    // The handlers in place before open() installed its own; errors of other connections are
    // passed on to them.
    XErrorHandler previousHandler = nullptr;
    XIOErrorHandler previousIoHandler = nullptr;
};

// Never destroyed: the seam's event thread may use it while the process exits.
Connection& connection()
{
    static Connection* const c = new Connection;
    return *c;
}

// The server went away (it ended, or the connection broke): Xlib would end
// the process; the camera goes on without a window instead.
void onConnectionLost(::Display*, void*)
{
    // Only marks the connection; every entry point goes through live(), which then reports no
    // connection.
    connection().lost = true;
}

// A broken connection of the application's own is the application's
// handler's (by default: print and end the process); for this one, returning
// hands over to onConnectionLost.
int onIoError(::Display* display)
{
    Connection& c = connection();
    // Returning 0 lets Xlib go on to the exit handler set in open(), which is onConnectionLost.
    if (display != c.display && c.previousIoHandler != nullptr)
        return c.previousIoHandler(display);
    return 0;
}

// Errors of this connection are expected (a window of the application's
// destroyed under it) and ignored; those of the application's own
// connections go to the handler it had set.
int onError(::Display* display, ::XErrorEvent* error)
{
    Connection& c = connection();
    if (display == c.display)
        return 0;
    return c.previousHandler != nullptr ? c.previousHandler(display, error) : 0;
}

bool open(Connection& c)
{
    // Without a server named there is nothing to load libX11 for.
    const char* name = std::getenv("DISPLAY");
    // An unset or empty DISPLAY both mean no server.
    if (name == nullptr || name[0] == '\0')
        return false;
    // RTLD_NOW resolves the library's own symbols at load, so an unusable library fails here;
    // RTLD_LOCAL keeps its symbols out of the global namespace.
    void* module = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        return false;
    if (!c.x.load(module))
        return false;  // the module stays loaded: unloading libX11 is not safe
    // Called before any other Xlib call, which Xlib requires for its own locking to take effect.
    c.x.XInitThreads();
    // A null name makes Xlib use DISPLAY, the variable tested above.
    c.display = c.x.XOpenDisplay(nullptr);
    if (c.display == nullptr)
        return false;
    const int screen = c.x.XDefaultScreen(c.display);
    c.root = c.x.XRootWindow(c.display, screen);
    // Pixels go out as they are, 0x00RRGGBB in 32 bits: a TrueColor visual
    // of 24 bits with the usual masks takes them unchanged.
    XVisualInfo info;
    if (c.x.XMatchVisualInfo(c.display, screen, 24, TrueColor, &info) == 0 || info.red_mask != 0xFF0000u ||
        info.green_mask != 0x00FF00u || info.blue_mask != 0x0000FFu) {
        c.display = nullptr;  // left open: closing a display some thread may touch is worse
        return false;
    }
    c.visual = info.visual;
    c.depth = info.depth;
    // Windows with a visual other than the parent's need a colormap of that visual; a TrueColor
    // map needs no allocated entries, hence AllocNone.
    c.colormap = c.x.XCreateColormap(c.display, c.root, c.visual, AllocNone);
    // The Xlib error handler is one per process, which is why onError compares the display.
    c.previousHandler = c.x.XSetErrorHandler(onError);
    // Only in libX11 1.7 and later; older ones end the process on a lost server.
    using ExitHandlerSetter = void (*)(::Display*, void (*)(::Display*, void*), void*);
    // Looked up apart from the Api table, so that a library without it still connects; the I/O
    // handler is then left as it was and previousIoHandler stays null.
    if (auto setExitHandler = reinterpret_cast<ExitHandlerSetter>(::dlsym(module, "XSetIOErrorExitHandler"))) {
        setExitHandler(c.display, onConnectionLost, nullptr);
        c.previousIoHandler = c.x.XSetIOErrorHandler(onIoError);
    }
    // False creates each atom if the server does not know it yet.
    c.protocols = c.x.XInternAtom(c.display, "WM_PROTOCOLS", False);
    c.deleteWindow = c.x.XInternAtom(c.display, "WM_DELETE_WINDOW", False);
    c.netWmName = c.x.XInternAtom(c.display, "_NET_WM_NAME", False);
    c.utf8 = c.x.XInternAtom(c.display, "UTF8_STRING", False);
    // If this fails, display is set but gc is null, and live() reports no connection.
    c.gc = c.x.XCreateGC(c.display, c.root, 0, nullptr);
    return c.gc != nullptr;
}

Connection* live()
{
    Connection& c = connection();
    // Usable only while the display and the GC exist and the server has not gone away.
    return c.display != nullptr && c.gc != nullptr && !c.lost ? &c : nullptr;
}

}  // namespace

bool connect()
{
    Connection& c = connection();
    if (!c.tried) {
        c.tried = true;
        // Clears the display after any failure in open(), even one after XOpenDisplay succeeded,
        // so that live() stays false.
        if (!open(c))
            c.display = nullptr;
    }
    return live() != nullptr;
}

int fd()
{
    Connection* c = live();
    // The socket of the connection, which the caller polls for incoming events.
    return c != nullptr ? c->x.XConnectionNumber(c->display) : -1;
}

display::Size screenSize()
{
    Connection* c = live();
    if (c == nullptr)
        return {};
    const int screen = c->x.XDefaultScreen(c->display);
    return display::Size{c->x.XDisplayWidth(c->display, screen), c->x.XDisplayHeight(c->display, screen)};
}

WindowId createWindow(WindowId parent, int32_t x, int32_t y, int32_t width, int32_t height, const char* title,
                      bool visible)
{
    Connection* c = live();
    if (c == nullptr)
        return 0;
    // Parent 0 stands for the root window.
    const bool topLevel = parent == 0;
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0;
    // With a visual other than the parent's, X requires an explicit border pixel along with the
    // colormap, or the window is refused.
    attributes.border_pixel = 0;
    attributes.colormap = c->colormap;
    // ForgetGravity drops the contents on a resize, and the server then sends Expose for the whole
    // window.
    attributes.bit_gravity = ForgetGravity;
    // Expose and StructureNotify give the Exposed, Resized and Destroyed events that nextEvent()
    // reports.
    attributes.event_mask = ExposureMask | StructureNotifyMask;
    const ::Window window = c->x.XCreateWindow(
        c->display, topLevel ? c->root : static_cast<::Window>(parent), x, y,
        static_cast<unsigned>(std::max(width, 1)), static_cast<unsigned>(std::max(height, 1)), 0, c->depth,
        InputOutput, c->visual, CWBackPixel | CWBorderPixel | CWColormap | CWBitGravity | CWEventMask, &attributes);
    if (window == 0)
        return 0;
    if (topLevel) {
        const char* name = title != nullptr ? title : "";
        // WM_NAME in the locale's encoding and _NET_WM_NAME as UTF-8 bytes of format 8, both from
        // the same text.
        c->x.XStoreName(c->display, window, name);
        c->x.XChangeProperty(c->display, window, c->netWmName, c->utf8, 8, PropModeReplace,
                             reinterpret_cast<const unsigned char*>(name), static_cast<int>(std::strlen(name)));
        ::Atom protocols[] = {c->deleteWindow};
        // With WM_DELETE_WINDOW listed, the window manager sends a ClientMessage instead of
        // killing the client; nextEvent() reports it as CloseAsked.
        c->x.XSetWMProtocols(c->display, window, protocols, 1);
        // The position is the client area's own, as computed by the caller;
        // a window manager otherwise places top-level windows as it likes.
        if (XSizeHints* hints = c->x.XAllocSizeHints()) {
            hints->flags = USPosition | USSize | PWinGravity;
            hints->x = x;
            hints->y = y;
            hints->width = width;
            hints->height = height;
            // StaticGravity makes x and y the client area's position rather than that of the frame
            // the window manager adds.
            hints->win_gravity = StaticGravity;
            c->x.XSetWMNormalHints(c->display, window, hints);
            c->x.XFree(hints);
        }
    }
    // Mapped last, so that the window manager sees the title, protocols and hints before the
    // window appears.
    if (visible)
        c->x.XMapWindow(c->display, window);
    return window;
}

void destroyWindow(WindowId window)
{
    // Window 0 and a connection that is gone are both ignored.
    if (Connection* c = live(); c != nullptr && window != 0)
        c->x.XDestroyWindow(c->display, static_cast<::Window>(window));
}

void setVisible(WindowId window, bool visible)
{
    Connection* c = live();
    if (c == nullptr || window == 0)
        return;
    if (visible)
        c->x.XMapWindow(c->display, static_cast<::Window>(window));
    else
        c->x.XUnmapWindow(c->display, static_cast<::Window>(window));
}

uint64_t resize(WindowId window, int32_t width, int32_t height)
{
    Connection* c = live();
    if (c == nullptr || window == 0)
        return 0;
    // The serial the resize request will carry: if it is 120, a Resized event with serial 118
    // reports a size from before this request.
    const uint64_t serial = c->x.XNextRequest(c->display);
    c->x.XResizeWindow(c->display, static_cast<::Window>(window), static_cast<unsigned>(std::max(width, 1)),
                       static_cast<unsigned>(std::max(height, 1)));
    return serial;
}

bool watch(WindowId window, display::Size& size)
{
    Connection* c = live();
    if (c == nullptr || window == 0)
        return false;
    XWindowAttributes attributes{};
    // Zero for a window that does not exist; the BadWindow error goes to onError, which ignores
    // errors of this connection.
    if (c->x.XGetWindowAttributes(c->display, static_cast<::Window>(window), &attributes) == 0)
        return false;
    // Other clients' selections stay; this connection adds its own.
    c->x.XSelectInput(c->display, static_cast<::Window>(window), StructureNotifyMask);
    size = display::Size{attributes.width, attributes.height};
    return true;
}

void put(WindowId window, const uint32_t* pixels, int32_t width, int32_t height, int32_t x0, int32_t y0, int32_t x1,
         int32_t y1)
{
    Connection* c = live();
    // An empty rectangle, such as x0 equal to x1, sends nothing.
    if (c == nullptr || window == 0 || pixels == nullptr || x0 >= x1 || y0 >= y1)
        return;
    // The image borrows the pixels; it is freed without them.
    XImage* image = c->x.XCreateImage(c->display, c->visual, static_cast<unsigned>(c->depth), ZPixmap, 0,
                                      reinterpret_cast<char*>(const_cast<uint32_t*>(pixels)),
                                      static_cast<unsigned>(width), static_cast<unsigned>(height), 32, width * 4);
    if (image == nullptr)
        return;
    // The pixels are in host byte order; telling Xlib so lets it reorder them for a server of the
    // other order.
    image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
    // Source and destination offsets are the same, so the rectangle lands where it lies in the
    // picture.
    c->x.XPutImage(c->display, static_cast<::Window>(window), c->gc, image, x0, y0, x0, y0,
                   static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0));
    // Cleared first, so that destroying the image frees only the XImage and leaves the caller's
    // pixels alone.
    image->data = nullptr;
    image->f.destroy_image(image);
}

void flush()
{
    // Sends the buffered requests without waiting for the server.
    if (Connection* c = live())
        c->x.XFlush(c->display);
}

void sync()
{
    // A round trip: returns once the server has handled every request sent before.
    if (Connection* c = live())
        c->x.XSync(c->display, False);
}

bool nextEvent(Event& event)
{
    Connection* c = live();
    if (c == nullptr)
        return false;
    // XPending does not block; events of kinds not handled below are dropped and the loop reads
    // on, so one call may take several events off the queue.
    while (c->x.XPending(c->display) > 0) {
        XEvent e;
        c->x.XNextEvent(c->display, &e);
        // Taken from the common header first; the cases below replace the window where the event
        // names it elsewhere.
        event.serial = e.xany.serial;
        event.window = e.xany.window;
        switch (e.type) {
        case Expose:
            event.kind = Event::Kind::Exposed;
            // Right and bottom are exclusive: an Expose at x 10 of width 20 gives 10 to 30.
            event.area = display::Rect{e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width,
                                       e.xexpose.y + e.xexpose.height};
            return true;
        case ConfigureNotify:
            event.kind = Event::Kind::Resized;
            // The window that was configured, which can differ from the window the event was
            // reported on.
            event.window = e.xconfigure.window;
            // Only the size is kept; the position in the event is ignored.
            event.area = display::Rect{0, 0, e.xconfigure.width, e.xconfigure.height};
            return true;
        case DestroyNotify:
            event.kind = Event::Kind::Destroyed;
            event.window = e.xdestroywindow.window;
            return true;
        case ClientMessage:
            // A window manager close request: type WM_PROTOCOLS, format 32, and the
            // WM_DELETE_WINDOW atom in the first data word.
            if (e.xclient.message_type == c->protocols && e.xclient.format == 32 &&
                static_cast<::Atom>(e.xclient.data.l[0]) == c->deleteWindow) {
                event.kind = Event::Kind::CloseAsked;
                return true;
            }
            // Other client messages are dropped.
            break;
        default:
            break;
        }
    }
    // The queue holds no event that maps to one of the four kinds.
    return false;
}

#else  // no X11 headers at build time

// Without the headers every call reports no connection: false, fd -1, an empty size, window 0 and
// serial 0.
bool connect() { return false; }
int fd() { return -1; }
display::Size screenSize() { return {}; }
WindowId createWindow(WindowId, int32_t, int32_t, int32_t, int32_t, const char*, bool) { return 0; }
void destroyWindow(WindowId) {}
void setVisible(WindowId, bool) {}
uint64_t resize(WindowId, int32_t, int32_t) { return 0; }
bool watch(WindowId, display::Size&) { return false; }
void put(WindowId, const uint32_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {}
void flush() {}
void sync() {}
bool nextEvent(Event&) { return false; }

#endif

}  // namespace platform::x11
