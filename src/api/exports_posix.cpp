// Linux: the message windows of include/KymlorPosix.h over the messages seam.
#include "KymlorPosix.h"

#include "platform/messages.h"

namespace {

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

int KymlorPosix_DestroyWindow(HWND window)
{
    try {
        return platform::destroyWindow(window) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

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
