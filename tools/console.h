// What the tool needs from the operating system besides the library: whether
// an output stream is a terminal, and a window that receives the library's
// frame messages. One implementation per system (console_posix.cpp,
// console_win32.cpp).
#pragma once

#include "KymlorSdk.h"

#include <cstdint>
#include <cstdio>

namespace kymlor_tool {

// True when `stream` is shown on a terminal (progress lines are then
// rewritten in place).
bool isTerminal(std::FILE* stream);

// Sets an environment variable of this process unless it is set already.
void setEnvironmentDefault(const char* name, const char* value);

struct WindowMessage {
    std::uint32_t message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
};

// A window for Kymlor_CallBackPreview: the library posts WM_CAMERA_FRAME to
// it, the tool takes the messages off its queue.
class FrameWindow {
public:
    FrameWindow();  // throws ToolError when the window cannot be made
    ~FrameWindow();
    FrameWindow(const FrameWindow&) = delete;
    FrameWindow& operator=(const FrameWindow&) = delete;

    HWND handle() const { return window_; }
    // Waits up to timeoutMs for the next message; false when none came.
    bool wait(WindowMessage& out, int timeoutMs);

private:
    HWND window_ = nullptr;
};

} // namespace kymlor_tool
