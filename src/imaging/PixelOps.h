// ApplyPixelOp and the conversions that run through it.
//
// A pixel operation works on a rectangle of a source image and writes to a
// destination image at a placed position. ApplyPixelOp clips the rectangle
// against both images and converts it to memory rows with the bottom-up rule
// of device-independent bitmaps: source rows [top, bottom) become memory rows
// [height - bottom, height - top) and the destination y becomes
// dstHeight - (y + rectHeight). For whole images this changes nothing; a
// sub-rectangle is counted from the last memory row.
//
// "Turned" operations write source memory row (bottom - 1 - i) to destination
// row dstY + i, so that a bottom-up consumer sees memory row 0 at the top.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/DibImage.h"

namespace imaging {

struct PixelRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
};

// What an operation receives. rect is in source memory rows and pixel
// columns; (dstX, dstY) is the destination pixel column and memory row where
// rect.left/rect.top land. Strides and pixel sizes are in bytes.
struct PixelOpArgs {
    uint8_t* dst = nullptr;
    const uint8_t* src = nullptr;
    PixelRect rect;
    int32_t dstX = 0;
    int32_t dstY = 0;
    int32_t dstBpp = 0;
    int32_t srcBpp = 0;
    int32_t dstStride = 0;
    int32_t srcStride = 0;
    int32_t p1 = 0;
    int32_t p2 = 0;
    // Tables or parameter blocks that do not fit in p1/p2.
    const void* context = nullptr;
    // Where a measuring operation stores what it measured.
    void* out = nullptr;
};

using PixelOp = int (*)(const PixelOpArgs& args);

// Runs op over srcRect (the whole source when null) placed at (dstX, dstY) in
// dst. Returns 0 without calling op when op is null, either image is empty or
// nothing remains after clipping; otherwise op's result. dst and src may be
// the same image.
int ApplyPixelOp(CDibImage& dst, PixelOp op, const CDibImage& src, const PixelRect* srcRect = nullptr,
                 int32_t dstX = 0, int32_t dstY = 0, int32_t p1 = 0, int32_t p2 = 0,
                 const void* context = nullptr, void* out = nullptr);

// ---- operations (each usable with ApplyPixelOp) ----

// In place (dst == src): rows that arrived tightly packed (rect width x pixel
// size bytes each) are moved to their stride positions, last row first; the
// padding bytes are cleared.
int RepackRows8(const PixelOpArgs& a);
int RepackRows16(const PixelOpArgs& a);

// 24/32-bit -> 8-bit: gray = (R * 30 + G * 59 + B * 11) / 100.
int ColorToGray(const PixelOpArgs& a);

// Bit-depth and layout conversions. Shifts keep 16 bits.
int To8FromTen(const PixelOpArgs& a);      // 16 -> 8, (s >> 2) & 0xFF, turned
int To8FromTwelve(const PixelOpArgs& a);   // 16 -> 8, (s >> 4) & 0xFF, turned
int To8FromSixteen(const PixelOpArgs& a);  // 16 -> 8, s >> 8, turned
int To8HighByte(const PixelOpArgs& a);     // 16 -> 8, s >> 8
int Copy8Turned(const PixelOpArgs& a);     // 8 -> 8, min(strides) bytes per row, turned
int Copy24(const PixelOpArgs& a);          // 24/32 -> 24, B, G, R
int Copy24Turned(const PixelOpArgs& a);    // 24/32 -> 24, B, G, R, turned
int To24FromTwelve(const PixelOpArgs& a);  // 48/64 -> 24, (s >> 4) & 0xFF
int To24HighBytes(const PixelOpArgs& a);   // 48/64 -> 24, s >> 8, turned
int Widen16By4(const PixelOpArgs& a);
int Widen16By6(const PixelOpArgs& a);
int Widen48By4(const PixelOpArgs& a);
int Widen48By6(const PixelOpArgs& a);
int Widen48By4Swap(const PixelOpArgs& a);  // B and R exchanged
int Widen48By6Swap(const PixelOpArgs& a);
int Widen64By4(const PixelOpArgs& a);      // fourth channel = 0xFFFF
int Widen64By6(const PixelOpArgs& a);
int Widen64By4Swap(const PixelOpArgs& a);
int Widen64By6Swap(const PixelOpArgs& a);
int SwapRB24(const PixelOpArgs& a);        // 24/32 -> 24/32, bytes 0 and 2 exchanged
int AlphaFromX32(const PixelOpArgs& a);    // 32 -> 32, byte 3 = ~source byte 3
// 8-bit palette image -> 24/32-bit through the palette (context: the 256
// DibRgbQuad entries), rows kept: the portable form of the system block copy
// from a palette image into a true-colour one.
int ExpandPalette8(const PixelOpArgs& a);

// Nearest-neighbour stretch of rect into a p1 x p2 destination rectangle at
// (dstX, dstY), turned: destination row i reads source row
// (bottom - 1 - min(max(int(i * sy), 0), Hs - 1)).
int StretchNearest8(const PixelOpArgs& a);
int StretchNearest24(const PixelOpArgs& a);
// The same from 16-bit gray into 8 bits: the high byte of each sample.
int StretchNearest16High(const PixelOpArgs& a);

// ---- whole-image helpers ----

// Repacks a raw frame that the camera core wrote tightly packed. Nothing
// moves when width x bytes per pixel already equals the stride.
void RepackRaw(CDibImage& raw);

// Stretches the whole of src into the whole of dst (8 -> 8 or 24/32 -> 24),
// turned. The placement clipping of ApplyPixelOp does not apply here: the
// destination size is the stretch target. Returns 0 on a depth mismatch or
// an empty image.
int StretchImage(CDibImage& dst, const CDibImage& src);

// A picture read where it lies, outside any image: the memory of its top
// row and the signed distance in bytes from one row to the next (negative
// for a picture stored bottom row first). Rows hold width pixels of
// bitCount bits without padding beyond |step|.
struct RowsView {
    const uint8_t* top = nullptr;
    int32_t step = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bitCount = 0;

    bool empty() const { return top == nullptr || width <= 0 || height <= 0; }
    // The row at the lowest address, where the picture's memory begins.
    const uint8_t* lowest() const { return step >= 0 ? top : top + static_cast<ptrdiff_t>(height - 1) * step; }
};

// StretchImage from a view: 8 -> 8, 16 -> 8 (high byte of each sample),
// 24/32 -> 24/32; the whole of dst, turned. 0 on a depth mismatch or an
// empty picture.
int StretchRows(CDibImage& dst, const RowsView& src);

// The portable block copy between images of the same size: same depth copies
// the rows, an 8-bit palette image expands into 24/32 bits. Rows are not
// turned. Returns 0 for other depth pairs or a size mismatch.
int BlitImage(CDibImage& dst, const CDibImage& src);

}  // namespace imaging
