/*
 * Windows versions of the console.h functions. It uses the C runtime for the terminal and
 * environment questions and %APPDATA% for the settings folder. Files are replaced with
 * FlushFileBuffers and MoveFileEx, and the lock is LockFileEx. Frames arrive through a
 * message-only window whose wait loop peeks and then sleeps until a message is posted.
 */
#include "console.h"

#include "errors.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <io.h>
#include <process.h>

namespace kymlor_tool {

namespace {

const char* const kClassName = "KymlorToolFrameWindow";

// A message-only window: it is never shown and only collects posted messages.
ATOM registerClass()
{
    // The class is registered at most once per process, through the static's one-time
    // initialization. A 0 result means it failed, and later calls get that same 0.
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
    // Sets the variable only when it is unset, as the POSIX setenv with overwrite 0 does.
    if (std::getenv(name) == nullptr)
        _putenv_s(name, value);
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::string userSettingsRoot()
{
    // Only %APPDATA% is used; it is empty when unset.
    return environment("APPDATA");
}

namespace {

std::string systemMessage(DWORD code)
{
    char text[256] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                   text, sizeof text, nullptr);
    std::string message(text, n);
    // Trailing newlines, carriage returns and periods are trimmed. If no text is left, the code
    // number stands in its place.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message.empty() ? "system error " + std::to_string(code) : message;
}

} // namespace

std::string writeFileAtomically(const std::string& file, const std::string& contents)
{
    const std::string temporary = file + ".new-" + std::to_string(_getpid());
    // A share mode of 0 opens the temporary file exclusively.
    HANDLE h = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return systemMessage(GetLastError());
    DWORD error = 0;
    std::size_t written = 0;
    while (written < contents.size()) {
        // Writes in pieces of at most 16 MiB (1 << 24), so the DWORD byte count cannot overflow
        // for large contents.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(contents.size() - written, 1u << 24));
        DWORD n = 0;
        if (!WriteFile(h, contents.data() + written, chunk, &n, nullptr) || n == 0) {
            error = GetLastError();
            break;
        }
        written += n;
    }
    if (error == 0 && !FlushFileBuffers(h))
        error = GetLastError();
    // The handle is closed before the move, because it was opened with no sharing.
    CloseHandle(h);
    if (error == 0 &&
        !MoveFileExA(temporary.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = GetLastError();
    if (error != 0) {
        DeleteFileA(temporary.c_str());
        return systemMessage(error);
    }
    return {};
}

FileLock::FileLock(const std::string& file)
{
    HANDLE h = CreateFileA((file + ".lock").c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return;
    handle_ = reinterpret_cast<std::intptr_t>(h);
    OVERLAPPED whole{};
    // Locks the whole range, with MAXDWORD in both halves. Without LOCKFILE_FAIL_IMMEDIATELY the
    // call waits for another holder to let go.
    locked_ = LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) != 0;
}

FileLock::~FileLock()
{
    if (handle_ != -1)
        CloseHandle(reinterpret_cast<HANDLE>(handle_));  // also releases the lock
}

FrameWindow::FrameWindow()
{
    // The HWND_MESSAGE parent makes the window message-only. Without a registered class, window_
    // stays null and the constructor throws.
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
    // The unsigned tick subtraction keeps `elapsed` right across a GetTickCount wrap-around. A
    // time-out of 0 or less gives one peek only.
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
        // Wakes when a message is posted; the loop then peeks again and waits only for the time
        // that is left.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(timeoutMs) - elapsed, QS_POSTMESSAGE);
    }
}

} // namespace kymlor_tool
