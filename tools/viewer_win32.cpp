// kymlor view on Windows: a window of the tool's own class; the library's
// preview window is its child, and both are served by this thread's pump.
#include "viewer.h"

#include "errors.h"

#include <windows.h>

namespace kymlor_tool {

namespace {

// Registered once in open and used by every Win32Viewer.
const char* const kViewerClass = "KymlorToolViewer";
// There is no sizing border or maximize box, so the window keeps the preview's size.
// WS_CLIPCHILDREN stops the parent's black background from painting over the child preview window.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

// The window procedure records one input in pending_, and next hands it out. procedure finds the
// object through the window's GWLP_USERDATA.
class Win32Viewer final : public Viewer {
public:
    Win32Viewer(int imageWidth, int imageHeight, const std::string& title)
    {
        const int factor =
            fitFactor(imageWidth, imageHeight, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
        width_ = imageWidth / factor;
        height_ = imageHeight / factor;
        // AdjustWindowRect grows the rectangle by the caption and borders of kStyle, so the client
        // area, not the whole window, is width_ x height_.
        RECT r{0, 0, width_, height_};
        AdjustWindowRect(&r, kStyle, FALSE);
        window_ = CreateWindowExA(0, kViewerClass, title.c_str(), kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                                  r.right - r.left, r.bottom - r.top, nullptr, nullptr, GetModuleHandleA(nullptr),
                                  nullptr);
        // window_ is left null here; open sees this through parent() and throws.
        if (window_ == nullptr)
            return;
        // This is stored only after creation, so messages sent during CreateWindowExA find a null
        // pointer and go straight to DefWindowProcA.
        SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        ShowWindow(window_, SW_SHOW);
        UpdateWindow(window_);
    }

    ~Win32Viewer() override
    {
        if (window_ != nullptr) {
            // Cleared before DestroyWindow so that messages sent while the window is being
            // destroyed no longer reach this object.
            SetWindowLongPtrA(window_, GWLP_USERDATA, 0);
            DestroyWindow(window_);
        }
    }

    HWND parent() const override { return window_; }
    int width() const override { return width_; }
    int height() const override { return height_; }

    void setTitle(const std::string& title) override { SetWindowTextA(window_, title.c_str()); }

    ViewerInput next(int timeoutMs) override
    {
        const DWORD start = GetTickCount();
        for (;;) {
            // Draining stops as soon as one input is recorded, so later keys stay queued for the
            // next call instead of overwriting pending_.
            MSG msg{};
            // The window's messages and its children's (the preview window);
            // the frame window's stay for the tool's frame loop.
            while (pending_ == ViewerInput::Idle && PeekMessageA(&msg, window_, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            if (pending_ != ViewerInput::Idle) {
                const ViewerInput input = pending_;
                pending_ = ViewerInput::Idle;
                return input;
            }
            // Unsigned subtraction gives the right elapsed time even when GetTickCount wraps
            // around.
            const DWORD elapsed = GetTickCount() - start;
            if (timeoutMs <= 0 || elapsed >= static_cast<DWORD>(timeoutMs))
                return ViewerInput::Idle;
            // Wakes on any new input in the thread's queue or when the time left runs out; the
            // loop then drains again and checks the time again.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(timeoutMs) - elapsed, QS_ALLINPUT);
        }
    }

    // Only records inputs here; next acts on them and hands them to the caller.
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<Win32Viewer*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (self != nullptr) {
            switch (message) {
            // Returning 0 keeps DefWindowProcA from destroying the window; the destructor does
            // that.
            case WM_CLOSE:
                self->pending_ = ViewerInput::Quit;
                return 0;
            // Handles keys that produce no character. Other keys go on to DefWindowProcA, and
            // TranslateMessage in next turns character keys into WM_CHAR.
            case WM_KEYDOWN:
                switch (wParam) {
                case VK_UP: self->pending_ = ViewerInput::ExposureUp; return 0;
                case VK_DOWN: self->pending_ = ViewerInput::ExposureDown; return 0;
                case VK_RIGHT: self->pending_ = ViewerInput::GainUp; return 0;
                case VK_LEFT: self->pending_ = ViewerInput::GainDown; return 0;
                case VK_ESCAPE: self->pending_ = ViewerInput::Quit; return 0;
                default: break;
                }
                break;
            case WM_CHAR:
                switch (wParam) {
                // Case matters: 'E' (typed with Shift) raises exposure and 'e' lowers it; 'G' and
                // 'g' work the same way for gain.
                case 'E': case '+': self->pending_ = ViewerInput::ExposureUp; return 0;
                case 'e': case '-': self->pending_ = ViewerInput::ExposureDown; return 0;
                case 'G': self->pending_ = ViewerInput::GainUp; return 0;
                case 'g': self->pending_ = ViewerInput::GainDown; return 0;
                case 's': case 'S': case ' ': self->pending_ = ViewerInput::Snapshot; return 0;
                case 'w': case 'W': self->pending_ = ViewerInput::Store; return 0;
                case 'q': case 'Q': self->pending_ = ViewerInput::Quit; return 0;
                default: break;
                }
                break;
            default:
                break;
            }
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }

private:
    HWND window_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    ViewerInput pending_ = ViewerInput::Idle;
};

}  // namespace

std::unique_ptr<Viewer> Viewer::open(int imageWidth, int imageHeight, const std::string& title)
{
    // Registered once per process by this static initializer. A refusal leaves atom at 0, so every
    // call then throws.
    static const ATOM atom = [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = Win32Viewer::procedure;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        wc.lpszClassName = kViewerClass;
        return RegisterClassExA(&wc);
    }();
    if (atom == 0)
        throw ToolError(kExitFailed, "cannot show a window: the window class was refused");
    auto viewer = std::make_unique<Win32Viewer>(imageWidth, imageHeight, title);
    if (viewer->parent() == nullptr)
        throw ToolError(kExitFailed, "cannot show a window: the system refused to create it");
    return viewer;
}

}  // namespace kymlor_tool
