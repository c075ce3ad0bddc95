// The application's side of the library's window messages, as a test uses
// it on either system: the message windows of KymlorPosix.h on Linux, a
// message-only window and the thread's queue of user32 on Windows.
#pragma once

#include "KymlorPosix.h"
#include "KymlorSdk.h"

#include <cstdint>

namespace app {

#ifdef _WIN32

inline HWND createMessageWindow()
{
    return ::CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ::GetModuleHandleA(nullptr),
                             nullptr);
}

inline int destroyWindow(HWND window)
{
    return ::DestroyWindow(window) ? 1 : 0;
}

inline int peekMessage(KymlorMessage* out, HWND window, uint32_t first, uint32_t last, int remove)
{
    MSG m{};
    if (!::PeekMessageA(&m, window, first, last, remove ? PM_REMOVE : PM_NOREMOVE))
        return 0;
    *out = KymlorMessage{m.hwnd, m.message, static_cast<uintptr_t>(m.wParam), static_cast<intptr_t>(m.lParam)};
    return 1;
}

inline int waitMessage(KymlorMessage* out, HWND window, int timeoutMs)
{
    const DWORD start = ::GetTickCount();
    for (;;) {
        if (peekMessage(out, window, 0, 0, 1))
            return 1;
        const DWORD elapsed = ::GetTickCount() - start;
        if (timeoutMs >= 0 && elapsed >= static_cast<DWORD>(timeoutMs))
            return 0;
        const DWORD left = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs) - elapsed;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, left, QS_ALLINPUT);
    }
}

#else

inline HWND createMessageWindow()
{
    return KymlorPosix_CreateMessageWindow();
}

inline int destroyWindow(HWND window)
{
    return KymlorPosix_DestroyWindow(window);
}

inline int peekMessage(KymlorMessage* out, HWND window, uint32_t first, uint32_t last, int remove)
{
    return KymlorPosix_PeekMessage(out, window, first, last, remove);
}

inline int waitMessage(KymlorMessage* out, HWND window, int timeoutMs)
{
    return KymlorPosix_WaitMessage(out, window, timeoutMs);
}

#endif

} // namespace app
