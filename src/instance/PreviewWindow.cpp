/*
 * Creates, paints and tears down an instance's preview window. setPlacement() stores where the
 * window goes. create() then registers a uniquely named class, creates either a child or a centred
 * top-level window, and keeps its device context until destroy() undoes each of those steps.
 * paint(), paintFrame() and paintRows() each take the one mutex and check for a visible window
 * with a non-empty client area. They then either copy the picture 1:1 into the window or stretch
 * it into the display buffer, which is reallocated only when the client size or depth changes. The
 * *Locked helpers and ensureDisplayBuffer() expect the mutex to be held already.
 */
#include "instance/PreviewWindow.h"

#include <cstdio>
#include <cstdlib>

#include "imaging/PixelOps.h"
#include "platform/sync.h"

namespace display = platform::display;

namespace {

// A class name clash is unlikely (the owner's address is in it) but possible
// after many starts; a few fresh random parts settle it.
constexpr int kClassNameAttempts = 4;

// Pairs the image's bitmap header with its pixel memory, so the display calls can read the image
// in place.
display::DibView viewOf(const imaging::CDibImage& image)
{
    return display::DibView{&image.info(), image.pixels()};
}

// Maps a colour mode to the depth actually shown: modes 8 and 16 become 8-bit gray, and every
// other mode (for example 32, 48 or 64) becomes 24-bit.
uint16_t displayBits(int32_t modeBits)
{
    return (modeBits == 8 || modeBits == 16) ? 8 : 24;
}

}  // namespace

CPreviewWindow::~CPreviewWindow()
{
    // Goes through destroy(), so a frame still being painted on the worker thread finishes before
    // the window and device context go away.
    destroy();
}

void CPreviewWindow::setPlacement(HWND parent, int32_t x, int32_t y, int32_t width, int32_t height)
{
    std::lock_guard<std::mutex> lock(mutex_);
    parent_ = parent;
    x_ = x;
    y_ = y;
    width_ = width;
    height_ = height;
}

HWND CPreviewWindow::parent() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return parent_;
}

bool CPreviewWindow::requested() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requestedLocked();
}

bool CPreviewWindow::requestedLocked() const
{
    // An all-zero placement with no parent means no preview was asked for; any single non-zero
    // value is enough to want one.
    return parent_ != nullptr || x_ != 0 || y_ != 0 || width_ != 0 || height_ != 0;
}

bool CPreviewWindow::create(const void* owner, int32_t imageWidth, int32_t imageHeight)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!requestedLocked())
        return false;
    destroyLocked();

    // Only the low 32 bits of the owner's address go into the name, which keeps it to eight hex
    // digits.
    const auto ownerBits = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(owner));
    // destroyLocked() has just emptied className_, so the loop runs at least once and stops at the
    // first class that registers.
    for (int attempt = 0; attempt < kClassNameAttempts && className_.empty(); ++attempt) {
        char name[64];
        const uint32_t salt = platform::timeMs() + static_cast<uint32_t>(std::rand());
        std::snprintf(name, sizeof name, "VideoRenderer_%08x_%08x", ownerBits, salt);
        if (display::registerWindowClass(name))
            className_ = name;
    }
    if (className_.empty())
        return false;

    if (parent_ != nullptr) {
        window_ = display::createWindow(className_.c_str(), kChildTitle, kChildStyle, 0, x_, y_, width_, height_,
                                        parent_, kChildId);
    } else {
        const display::Rect outer =
            display::windowRectForClient(display::Rect{0, 0, imageWidth, imageHeight}, kTopLevelStyle, 0);
        const display::Size screen = display::screenSize();
        // Centres the outer rectangle, frame included; a window wider or taller than the screen
        // would get a negative position and is pinned to 0 instead. For example, a 2000-pixel-wide
        // window on a 1920-pixel screen gives (1920 - 2000) / 2 = -40, which becomes 0.
        int32_t x = (screen.width - outer.width()) / 2;
        int32_t y = (screen.height - outer.height()) / 2;
        if (x < 0)
            x = 0;
        if (y < 0)
            y = 0;
        window_ = display::createWindow(className_.c_str(), kTopLevelTitle, kTopLevelStyle, 0, x, y, outer.width(),
                                        outer.height(), nullptr, 0);
    }
    if (window_ == nullptr) {
        // Also unregisters the class registered above, so a failed create() leaves no class
        // behind.
        destroyLocked();
        return false;
    }

    display::setFocus(window_);
    display::showWindow(window_);
    // A window that cannot paint is taken down rather than left on screen.
    if (!display::updateWindow(window_)) {
        destroyLocked();
        return false;
    }
    dc_ = display::getDc(window_);
    if (dc_ == nullptr) {
        destroyLocked();
        return false;
    }
    // Opened only once every earlier step has succeeded; destroyLocked() closes it in every case.
    drawDib_.open();
    return true;
}

void CPreviewWindow::destroy()
{
    std::lock_guard<std::mutex> lock(mutex_);
    destroyLocked();
}

void CPreviewWindow::destroyLocked()
{
    // The device context belongs to the window, so it is released while the window still exists.
    if (dc_ != nullptr) {
        display::releaseDc(window_, dc_);
        dc_ = nullptr;
    }
    if (window_ != nullptr) {
        display::destroyWindow(window_);
        window_ = nullptr;
    }
    drawDib_.close();
    // Unregistering comes after the window that uses the class is gone.
    if (!className_.empty()) {
        display::unregisterWindowClass(className_.c_str());
        className_.clear();
    }
}

bool CPreviewWindow::exists() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return window_ != nullptr;
}

HWND CPreviewWindow::window() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return window_;
}

std::string CPreviewWindow::className() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return className_;
}

int64_t CPreviewWindow::displayBufferAllocations() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return displayAllocations_;
}

// On success, client holds the current client size for the caller to size or scale with.
bool CPreviewWindow::paintableLocked(display::Size& client) const
{
    if (window_ == nullptr || dc_ == nullptr)
        return false;
    if (!display::clientSize(window_, client) || !display::isWindowVisible(window_))
        return false;
    return client.width > 0 && client.height > 0;
}

bool CPreviewWindow::ensureDisplayBuffer(const display::Size& client, uint16_t bits)
{
    // The depth is compared as well as the size: a buffer of the previous
    // colour mode would be overrun by a deeper picture.
    if (!display_.empty() && display_.width() == client.width && display_.height() == client.height &&
        display_.bitCount() == bits)
        return true;
    display_.release();
    // Counts attempts, so a failed create() is counted too; the buffer is then empty and the next
    // paint tries again.
    ++displayAllocations_;
    return display_.create(client.width, client.height, bits) != 0;
}

// Lets the buffer be allocated before the first frame, so painting does not pay for it.
void CPreviewWindow::prepareDisplayBuffer(int32_t modeBits)
{
    std::lock_guard<std::mutex> lock(mutex_);
    display::Size client;
    if (paintableLocked(client))
        ensureDisplayBuffer(client, displayBits(modeBits));
}

bool CPreviewWindow::paint(const imaging::CDibImage& picture, int32_t modeBits)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return paintLocked(picture, modeBits);
}

bool CPreviewWindow::paintLocked(const imaging::CDibImage& picture, int32_t modeBits)
{
    // Only 8-bit gray and 24-bit pictures can be shown; deeper modes must be reduced first, as
    // paintFrame() does.
    if (picture.empty() || (picture.bitCount() != 8 && picture.bitCount() != 24))
        return false;
    display::Size client;
    if (!paintableLocked(client))
        return false;

    const int32_t w = client.width;
    const int32_t h = client.height;
    if (w == picture.width() && h == picture.height() && modeBits != 16) {
        // Memory row 0 is the top of the picture, the last row of a bottom-up
        // bitmap: the negative source height turns it right way up.
        return display::stretchDib(dc_, 0, 0, w, h, 0, h, w, -h, viewOf(picture));
    }
    // The buffer takes the picture's own depth, not displayBits(modeBits).
    if (!ensureDisplayBuffer(client, picture.bitCount()))
        return false;
    // The stretch turns the rows, so the buffer is an ordinary bottom-up
    // bitmap and goes out unturned.
    if (!imaging::StretchImage(display_, picture))
        return false;
    return display::blitDib(dc_, 0, 0, w, h, 0, 0, viewOf(display_));
}

bool CPreviewWindow::paintFrame(int32_t modeBits, const imaging::CDibImage& result, imaging::CDibImage& mono8,
                                imaging::CDibImage& rgb24)
{
    std::lock_guard<std::mutex> lock(mutex_);
    display::Size client;
    // A result whose depth does not match the mode is refused before any conversion is done.
    if (!paintableLocked(client) || result.empty() || result.bitCount() != modeBits)
        return false;

    const imaging::CDibImage* picture = &result;
    imaging::PixelOp convert = nullptr;
    imaging::CDibImage* target = nullptr;
    switch (modeBits) {
    case 8:
    case 24:
        break;
    case 16:
        convert = imaging::To8HighByte;
        target = &mono8;
        break;
    case 32:
        convert = imaging::Copy24;
        target = &rgb24;
        break;
    case 48:
    case 64:
        convert = imaging::To24FromTwelve;
        target = &rgb24;
        break;
    default:
        return false;
    }
    if (target != nullptr) {
        // The conversion target must already match the result's size and the depth shown for the
        // mode. For example, mode 48 needs a 24-bit rgb24, and mode 16 needs an 8-bit mono8.
        if (target->width() != result.width() || target->height() != result.height() ||
            target->bitCount() != displayBits(modeBits))
            return false;
        if (!imaging::ApplyPixelOp(*target, convert, result))
            return false;
        picture = target;
    }
    return paintLocked(*picture, modeBits);
}

bool CPreviewWindow::paintRows(int32_t modeBits, const imaging::RowsView& frame, const imaging::CDibImage& header)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Only gray modes can be read straight out of the frame; the colour modes go through
    // paintFrame().
    if (frame.empty() || frame.bitCount != modeBits || (modeBits != 8 && modeBits != 16))
        return false;
    display::Size client;
    if (!paintableLocked(client))
        return false;

    const int32_t w = client.width;
    const int32_t h = client.height;
    // The header's stride must equal the frame's row step in bytes, whatever the step's sign.
    // Otherwise the bitmap header would describe rows of the wrong length.
    const bool headerFits = header.bitCount() == 8 && header.width() == frame.width &&
                            header.height() == frame.height && header.stride() == std::abs(frame.step);
    // The direct copy needs mode 8, a client area exactly the frame's size and a header that fits.
    // Anything else is scaled through the 8-bit display buffer.
    if (modeBits == 8 && w == frame.width && h == frame.height && headerFits) {
        const display::DibView view{&header.info(), frame.lowest()};
        // Stored bottom row first, the frame is an ordinary bottom-up bitmap;
        // stored top row first, the negative source height turns it as in
        // paint().
        if (frame.step < 0)
            return display::stretchDib(dc_, 0, 0, w, h, 0, 0, w, h, view);
        return display::stretchDib(dc_, 0, 0, w, h, 0, h, w, -h, view);
    }
    if (!ensureDisplayBuffer(client, 8))
        return false;
    if (!imaging::StretchRows(display_, frame))
        return false;
    return display::blitDib(dc_, 0, 0, w, h, 0, 0, viewOf(display_));
}
