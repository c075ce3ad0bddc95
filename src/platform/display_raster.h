// Reading the device-independent bitmaps of the display seam and sampling
// them by nearest neighbour, shared by the display backends so that every
// system paints the same pixels: the off-screen surfaces of Linux and the
// windows of Windows. No system calls here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/display.h"

namespace platform::display::raster {

// The parsed description of a bitmap handed to the painting calls.
struct Bitmap {
    int32_t width = 0;
    int32_t height = 0;  // always positive
    bool bottomUp = true;
    int32_t bytesPerPixel = 0;
    int32_t stride = 0;
    const uint8_t* pixels = nullptr;
    uint32_t palette[256] = {};  // 0x00RRGGBB
    int32_t paletteSize = 0;

    // Memory of line y of the picture as shown (y = 0 on top).
    const uint8_t* line(int32_t y) const
    {
        const int32_t memoryRow = bottomUp ? height - 1 - y : y;
        return pixels + static_cast<ptrdiff_t>(memoryRow) * stride;
    }
};

// False for a bitmap the seam does not take (see DibView).
bool parseBitmap(const DibView& view, Bitmap& bm);

// One axis of a stretch: destination start and length, source start and
// length (both normalised to positive extents) and whether to mirror.
struct Axis {
    int32_t dst = 0;
    int32_t dstLength = 0;
    int32_t src = 0;
    int32_t srcLength = 0;
    bool mirror = false;

    Axis(int32_t d, int32_t dLen, int32_t s, int32_t sLen);

    // Source coordinate of destination step k (0 <= k < dstLength): the
    // source pixel under the destination pixel's centre.
    int32_t source(int32_t k) const;
};

// The part of the destination that the stretch paints: inside the target
// (0, 0, targetWidth, targetHeight) and with its source pixel inside the
// bitmap. Empty (width or height 0) when nothing is painted. The source
// coordinate runs monotonically along each axis, so the part is one
// rectangle.
Rect coveredRect(const Bitmap& bm, const Axis& ax, const Axis& ay, int32_t targetWidth, int32_t targetHeight);

// Writes the pixels of `covered` (from coveredRect) as 0x00RRGGBB into out,
// whose first element is the covered rectangle's top-left pixel and whose
// rows are outStride elements apart.
void sample(const Bitmap& bm, const Axis& ax, const Axis& ay, const Rect& covered, uint32_t* out,
            size_t outStride);

}  // namespace platform::display::raster
