// Linux: the X server connection behind the display seam's real windows.
// libX11.so.6 is loaded with dlopen at the first connect(), so the library
// loads and runs without X11 installed; without a server (DISPLAY unset or
// unreachable) or without a 24-bit TrueColor visual connect() fails once and
// the display seam keeps to its off-screen surfaces.
//
// The connection is not thread-safe by itself: every call here is made with
// the display seam's lock held. Pixels are 0x00RRGGBB, rows top first.
// Window ids are X window ids; 0 is no window.
#pragma once

#include <cstdint>

#include "platform/display.h"

namespace platform::x11 {

using WindowId = uint64_t;

// Opens the connection on the first call, starting nothing else; true while
// it is usable. Later calls after a failure return false at once.
bool connect();

// The connection's file descriptor, for a poll() on incoming events; -1
// without a connection.
int fd();

// Size of the default screen.
display::Size screenSize();

// Creates an input-output window with a black background, of client size
// width x height (at least 1 x 1) at (x, y) in the parent's coordinates;
// parent 0 is the root window. A top-level window gets the title, asks the
// window manager for its position and size, and answers the close button
// with a Close event instead of being killed. Mapped when visible.
WindowId createWindow(WindowId parent, int32_t x, int32_t y, int32_t width, int32_t height, const char* title,
                      bool visible);

// Destroys a window made by createWindow (its children with it).
void destroyWindow(WindowId window);

// Maps or unmaps a window.
void setVisible(WindowId window, bool visible);

// Asks the server to resize the window's client area; returns the request's
// serial number, so that Resized events older than it can be told apart.
uint64_t resize(WindowId window, int32_t width, int32_t height);

// Checks that a window of another client exists, reads its client size and
// asks for its Configure and Destroyed events. False when it is no window.
bool watch(WindowId window, display::Size& size);

// Sends the rectangle [x0, x1) x [y0, y1) of a width x height picture to the
// same place in the window.
void put(WindowId window, const uint32_t* pixels, int32_t width, int32_t height, int32_t x0, int32_t y0, int32_t x1,
         int32_t y1);

// Sends the requests still buffered.
void flush();

// Sends them and waits until the server has handled them.
void sync();

struct Event {
    enum class Kind {
        Exposed,     // area needs painting again
        Resized,     // the client area is now area.width() x area.height()
        CloseAsked,  // the user asked a top-level window to close
        Destroyed,   // the window no longer exists
    };
    Kind kind = Kind::Exposed;
    WindowId window = 0;
    uint64_t serial = 0;  // last request the server had handled
    display::Rect area;
};

// Takes the next event of a window made or watched here off the queue,
// reading what the server has sent without blocking. False when none waits.
bool nextEvent(Event& event);

}  // namespace platform::x11
