// Linux: the message windows of include/KymlorPosix.h over the messages seam.
#include "KymlorPosix.h"

#include "platform/display.h"
#include "platform/display_posix.h"
#include "platform/messages.h"

namespace {

// Copies field by field from the platform message into the caller's public struct. out must be
// non-null, which both callers check first.
void copyOut(KymlorMessage* out, const platform::WindowMessage& m)
{
    out->window = m.window;
    out->message = m.message;
    out->wParam = m.wParam;
    out->lParam = m.lParam;
}

} // namespace

HWND KymlorPosix_CreateMessageWindow(void)
{
    try {
        return platform::createMessageWindow();
    } catch (...) {
        return nullptr;
    }
}

HWND KymlorPosix_WrapX11Window(unsigned long xwindow)
{
    try {
        return platform::display::wrapNativeWindow(xwindow);
    } catch (...) {
        return nullptr;
    }
}

// Returns 1 only when the chosen destroy call reports success. Display windows go to the display
// layer; any other window goes to the message-window layer.
int KymlorPosix_DestroyWindow(HWND window)
{
    try {
        // A display window takes its child windows with it.
        if (platform::display::isWindow(window))
            return platform::display::destroyWindow(window) ? 1 : 0;
        return platform::destroyWindow(window) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// Fills *out and returns 1 only when platform::peekMessage finds a message. remove is turned into
// a bool, so any non-zero value counts as true.
int KymlorPosix_PeekMessage(KymlorMessage* out, HWND window, uint32_t first, uint32_t last, int remove)
{
    if (!out)
        return 0;
    try {
        platform::WindowMessage m;
        if (!platform::peekMessage(m, window, first, last, remove != 0))
            return 0;
        copyOut(out, m);
        return 1;
    } catch (...) {
        return 0;
    }
}

// Same contract as the peek form, with timeoutMs passed on. Whenever platform::waitMessage reports
// false, *out is left untouched and 0 is returned.
int KymlorPosix_WaitMessage(KymlorMessage* out, HWND window, int timeoutMs)
{
    if (!out)
        return 0;
    try {
        platform::WindowMessage m;
        if (!platform::waitMessage(m, window, timeoutMs))
            return 0;
        copyOut(out, m);
        return 1;
    } catch (...) {
        return 0;
    }
}
