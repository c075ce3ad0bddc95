#include "console.h"

#include "errors.h"

#include <cstdlib>
#include <io.h>

namespace kymlor_tool {

namespace {

const char* const kClassName = "KymlorToolFrameWindow";

// A message-only window: it is never shown and only collects posted messages.
ATOM registerClass()
{
    static const ATOM atom = [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = kClassName;
        return RegisterClassExA(&wc);
    }();
    return atom;
}

} // namespace

bool isTerminal(std::FILE* stream)
{
    return _isatty(_fileno(stream)) != 0;
}

void setEnvironmentDefault(const char* name, const char* value)
{
    if (std::getenv(name) == nullptr)
        _putenv_s(name, value);
}

FrameWindow::FrameWindow()
{
    if (registerClass() != 0)
        window_ = CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (window_ == nullptr)
        throw ToolError(kExitFailed, "could not create a message window for the frame messages");
}

FrameWindow::~FrameWindow()
{
    DestroyWindow(window_);
}

bool FrameWindow::wait(WindowMessage& out, int timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        MSG msg{};
        if (PeekMessageA(&msg, window_, 0, 0, PM_REMOVE)) {
            out.message = msg.message;
            out.wParam = static_cast<std::uintptr_t>(msg.wParam);
            out.lParam = static_cast<std::intptr_t>(msg.lParam);
            return true;
        }
        const DWORD elapsed = GetTickCount() - start;
        if (timeoutMs <= 0 || elapsed >= static_cast<DWORD>(timeoutMs))
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(timeoutMs) - elapsed, QS_POSTMESSAGE);
    }
}

} // namespace kymlor_tool
