// WriterView: a borrowed, read-only look at a picture for the file writers and
// the AVI recorder. The writers take a view instead of a live frame buffer so
// that the caller copies the frame under its own lock and the (slow) encoding
// runs without any lock held.
#pragma once

#include <cstdint>

#include "imaging/DibImage.h"

namespace imaging {

struct WriterView {
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;    // bytes from one memory row to the next
    uint16_t bitCount = 0; // 8, 16, 24, 32, 48 or 64
    // Palette of an 8-bit picture (256 entries); null means the gray ramp.
    const DibRgbQuad* palette = nullptr;

    // Memory row y; row 0 is the top of the picture.
    const uint8_t* row(int32_t y) const { return pixels + static_cast<int64_t>(y) * stride; }
    int32_t bytesPerPixel() const { return bitCount / 8; }
    // Pixel bytes of one row without the padding.
    int64_t rowBytes() const { return static_cast<int64_t>(width) * bytesPerPixel(); }
    // True for a non-empty picture of one of the six depths whose rows hold
    // at least width pixels.
    bool valid() const;
    // valid() for a consumer that reads row by row through row() only (the
    // AVI recorder): the stride may also be negative, for a picture stored
    // bottom row first. The file writers also take the memory in blocks and
    // need valid().
    bool validRows() const;
};

// A view of an image; empty (not valid) for an empty image.
WriterView viewOf(const CDibImage& image);

}  // namespace imaging
