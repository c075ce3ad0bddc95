// Linux additions to the display seam: windows of the application's own X
// connection taken in as parents, and what tests need to find the X windows.
#pragma once

#include <cstdint>

#include "KymlorSdk.h"  // HWND

namespace platform::display {

// A handle for an X11 window of the application (its window id), usable as
// the parent of windows made here and as a message window. The same id gives
// the same handle while it lives; destroyWindow on it forgets the window
// without destroying it, and destroys the windows made inside it. When the
// X window is destroyed, the handle and the windows inside it go too. Null
// without an X server or when the id names no window. Blocks for one round
// trip to the server.
HWND wrapNativeWindow(uint64_t native);

namespace testing {

// True when windows are real X windows (an X server was reached).
bool nativeDisplay();

// The X window id that shows a window; 0 for an off-screen one.
uint64_t nativeWindow(HWND window);

}  // namespace testing

}  // namespace platform::display
