#include "console.h"

#include "errors.h"

#include "KymlorPosix.h"

#include <cstdlib>
#include <unistd.h>

namespace kymlor_tool {

bool isTerminal(std::FILE* stream)
{
    return ::isatty(::fileno(stream)) != 0;
}

void setEnvironmentDefault(const char* name, const char* value)
{
    ::setenv(name, value, 0);
}

FrameWindow::FrameWindow() : window_(KymlorPosix_CreateMessageWindow())
{
    if (window_ == nullptr)
        throw ToolError(kExitFailed, "could not create a message window for the frame messages");
}

FrameWindow::~FrameWindow()
{
    KymlorPosix_DestroyWindow(window_);
}

bool FrameWindow::wait(WindowMessage& out, int timeoutMs)
{
    KymlorMessage message{};
    if (!KymlorPosix_WaitMessage(&message, window_, timeoutMs < 0 ? 0 : timeoutMs))
        return false;
    out.message = message.message;
    out.wParam = message.wParam;
    out.lParam = message.lParam;
    return true;
}

} // namespace kymlor_tool
