// The window of kymlor view: a top-level window of the tool's own whose
// title shows the live figures, with the library's preview window inside
// it, and the keys the user presses. One implementation per system
// (viewer_posix.cpp over X11, viewer_win32.cpp).
#pragma once

#include "KymlorSdk.h"

#include <memory>
#include <string>

namespace kymlor_tool {

enum class ViewerInput { Idle, Quit, ExposureUp, ExposureDown, GainUp, GainDown, Snapshot, Store };

class Viewer {
public:
    virtual ~Viewer() = default;

    // A window for a picture of imageWidth x imageHeight, reduced by a
    // whole factor until it fits the screen. Throws ToolError when no window
    // can be shown (on Linux: no X server, or libX11 missing).
    static std::unique_ptr<Viewer> open(int imageWidth, int imageHeight, const std::string& title);

    // The window as the parent for Kymlor_SetPreviewWindow, and the client
    // size the preview fills.
    virtual HWND parent() const = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;

    virtual void setTitle(const std::string& title) = 0;

    // Waits up to timeoutMs for the user; the first key or close that came.
    // Closing the window is Quit.
    virtual ViewerInput next(int timeoutMs) = 0;
};

// The factor by which a picture is reduced to fit a screen (at most 90 % of
// its width and height), at least 1.
int fitFactor(int imageWidth, int imageHeight, int screenWidth, int screenHeight);

}  // namespace kymlor_tool
