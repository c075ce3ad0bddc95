// What the tool needs from the operating system besides the library: whether
// an output stream is a terminal, and a window that receives the library's
// frame messages. One implementation per system (console_posix.cpp,
// console_win32.cpp).
#pragma once

#include "KymlorSdk.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>

namespace kymlor_tool {

// True when `stream` is shown on a terminal (progress lines are then
// rewritten in place).
bool isTerminal(std::FILE* stream);

// Sets an environment variable of this process unless it is set already.
void setEnvironmentDefault(const char* name, const char* value);

// The value of an environment variable; empty when unset.
std::string environment(const char* name);

// The folder where this user's settings live by default, without the
// "Bexlan" part: %APPDATA% on Windows, $XDG_CONFIG_HOME or ~/.config
// elsewhere. Empty when the environment names none.
std::string userSettingsRoot();

// Replaces `file` by `contents` so that a reader sees either the old or the
// new file, never a part: written to a temporary file beside it, flushed to
// the disk, then renamed over it. Returns an empty string on success, else
// why it failed (the old file is then left as it was).
std::string writeFileAtomically(const std::string& file, const std::string& contents);

// An exclusive lock on `file` + ".lock" between processes, held while the
// object lives; waits for another holder. locked() is false when the lock
// file cannot be made (the caller goes on unlocked).
class FileLock {
public:
    explicit FileLock(const std::string& file);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool locked() const { return locked_; }

private:
    std::intptr_t handle_ = -1;
    bool locked_ = false;
};

// Ctrl-C while a long command runs: noted instead of ending the process, so
// that the camera is stopped and the handle released on the normal path
// (restoring the settings the command changed for itself).
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;
    bool interrupted() const;

private:
    void (*previous_)(int);
};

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
