// Window messages on user32: message-only windows (parent HWND_MESSAGE) and
// the thread message queues of the system.
#include "platform/messages.h"

#include <windows.h>

#include <deque>
#include <mutex>

namespace platform {

namespace {

constexpr char kMessageWindowClass[] = "KymlorMessageWindow";

// Messages the system sends (never posts) to the message windows that a
// reader still expects to find in the queue: the device notifications. Their
// lParam points at a record that lives only during the send, so they are kept
// with lParam 0, as the other systems post them.
struct SentMessages {
    std::mutex mutex;
    std::deque<WindowMessage> messages;
};

// Never destroyed: windows may receive messages while the process exits.
SentMessages& sentMessages()
{
    static SentMessages* const sent = new SentMessages;
    return *sent;
}

bool matches(const WindowMessage& m, HWND window, uint32_t first, uint32_t last)
{
    if (window ? m.window != window
               : ::GetWindowThreadProcessId(m.window, nullptr) != ::GetCurrentThreadId())
        return false;
    return (first == 0 && last == 0) || (m.message >= first && m.message <= last);
}

bool takeSent(WindowMessage& out, HWND window, uint32_t first, uint32_t last, bool remove)
{
    SentMessages& sent = sentMessages();
    std::lock_guard lock(sent.mutex);
    for (auto it = sent.messages.begin(); it != sent.messages.end(); ++it) {
        if (matches(*it, window, first, last)) {
            out = *it;
            if (remove)
                sent.messages.erase(it);
            return true;
        }
    }
    return false;
}

LRESULT CALLBACK messageWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DEVICECHANGE) {
        SentMessages& sent = sentMessages();
        std::lock_guard lock(sent.mutex);
        if (sent.messages.size() < kMaxQueuedMessages)
            sent.messages.push_back(WindowMessage{window, message, static_cast<uintptr_t>(wParam), 0});
        return TRUE;
    }
    if (message == WM_NCDESTROY) {
        SentMessages& sent = sentMessages();
        std::lock_guard lock(sent.mutex);
        std::erase_if(sent.messages, [window](const WindowMessage& m) { return m.window == window; });
    }
    return ::DefWindowProcA(window, message, wParam, lParam);
}

HINSTANCE moduleHandle()
{
    return ::GetModuleHandleA(nullptr);
}

// Registered once per process; never unregistered, since windows of it may
// live until the process ends.
bool ensureClass()
{
    static const bool registered = [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = messageWindowProc;
        wc.hInstance = moduleHandle();
        wc.lpszClassName = kMessageWindowClass;
        return ::RegisterClassExA(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    }();
    return registered;
}

bool ownedByCallingThread(HWND window)
{
    return ::IsWindow(window) && ::GetWindowThreadProcessId(window, nullptr) == ::GetCurrentThreadId();
}

void copyOut(WindowMessage& out, const MSG& msg)
{
    out.window = msg.hwnd;
    out.message = msg.message;
    out.wParam = static_cast<uintptr_t>(msg.wParam);
    out.lParam = static_cast<intptr_t>(msg.lParam);
}

} // namespace

bool postMessage(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    if (!window) {
        // A thread gets its queue with its first look at it; posting to the
        // thread's own queue needs the queue to exist.
        MSG msg;
        ::PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    }
    return ::PostMessageA(window, message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam)) != FALSE;
}

HWND createMessageWindow()
{
    if (!ensureClass())
        return nullptr;
    return ::CreateWindowExA(0, kMessageWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, moduleHandle(),
                             nullptr);
}

bool destroyWindow(HWND window)
{
    if (!ownedByCallingThread(window))
        return false;
    // Drop what is still queued for it, so that a later read of the thread's
    // queue does not meet messages of a window that is gone.
    MSG msg;
    while (::PeekMessageA(&msg, window, 0, 0, PM_REMOVE | PM_NOYIELD)) {
    }
    return ::DestroyWindow(window) != FALSE;
}

bool isWindow(HWND window)
{
    return window && ::IsWindow(window);
}

bool peekMessage(WindowMessage& out, HWND window, uint32_t first, uint32_t last, bool remove)
{
    if (window && !ownedByCallingThread(window))
        return false;
    MSG msg;
    // Lets the messages sent to this thread's windows arrive first (the
    // device notifications among them), without taking a posted one.
    ::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    if (takeSent(out, window, first, last, remove))
        return true;
    if (!::PeekMessageA(&msg, window, first, last, remove ? PM_REMOVE : PM_NOREMOVE))
        return false;
    copyOut(out, msg);
    return true;
}

bool waitMessage(WindowMessage& out, HWND window, int32_t timeoutMs)
{
    if (window && !ownedByCallingThread(window))
        return false;
    const DWORD start = ::GetTickCount();
    for (;;) {
        if (peekMessage(out, window, 0, 0, true))
            return true;
        if (window && !::IsWindow(window))
            return false;
        DWORD remaining = INFINITE;
        if (timeoutMs >= 0) {
            const DWORD elapsed = ::GetTickCount() - start;
            if (elapsed >= static_cast<DWORD>(timeoutMs))
                return false;
            remaining = static_cast<DWORD>(timeoutMs) - elapsed;
        }
        // Wakes for input that arrived since the peek above, so messages of
        // the thread's other windows left in the queue do not spin this loop.
        if (::MsgWaitForMultipleObjectsEx(0, nullptr, remaining, QS_ALLINPUT, 0) == WAIT_FAILED)
            return false;
    }
}

} // namespace platform
