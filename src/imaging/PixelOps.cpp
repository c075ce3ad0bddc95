/*
 * Pixel conversions between CDibImage buffers, each a PixelOp that reads one PixelOpArgs.
 * ApplyPixelOp clips a source rectangle and a placement against both images, then mirrors them
 * into memory rows, because both count rows from the end opposite memory row 0. It hands the
 * result to the op; StretchRows fills the same arguments directly. Ops walk destination memory
 * rows upward from dstY, and the Turned forms read source rows in reverse, which flips the
 * picture.
 */
#include "imaging/PixelOps.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace imaging {

namespace {

// Address of the rectangle's first pixel in source memory row memRow. The stride is in bytes, so
// the offset is added to the byte pointer before the cast to 16-bit samples.
inline const uint16_t* srcRow16(const PixelOpArgs& a, int32_t memRow)
{
    return reinterpret_cast<const uint16_t*>(a.src + static_cast<ptrdiff_t>(memRow) * a.srcStride +
                                             static_cast<ptrdiff_t>(a.rect.left) * a.srcBpp);
}

inline const uint8_t* srcRow8(const PixelOpArgs& a, int32_t memRow)
{
    return a.src + static_cast<ptrdiff_t>(memRow) * a.srcStride + static_cast<ptrdiff_t>(a.rect.left) * a.srcBpp;
}

// Row i counts from dstY, and dstX is its first pixel.
inline uint8_t* dstRow8(const PixelOpArgs& a, int32_t i)
{
    return a.dst + static_cast<ptrdiff_t>(a.dstY + i) * a.dstStride + static_cast<ptrdiff_t>(a.dstX) * a.dstBpp;
}

inline uint16_t* dstRow16(const PixelOpArgs& a, int32_t i)
{
    return reinterpret_cast<uint16_t*>(dstRow8(a, i));
}

// Source memory row feeding destination row i.
inline int32_t sourceRow(const PixelOpArgs& a, int32_t i, bool turned)
{
    // Example: with rect.top 70 and rect.bottom 90, unturned row 0 reads memory row 70 and turned
    // row 0 reads row 89.
    return turned ? a.rect.bottom - 1 - i : a.rect.top + i;
}

// Spreads rows packed at width × srcBpp bytes out to the destination stride and zeroes each row's
// padding. It ignores the rectangle and the placement, so it only fits an image that is its own
// source, as in RepackRaw. When the packed pitch already equals or exceeds the stride, nothing
// moves.
int repackRows(const PixelOpArgs& a)
{
    const int32_t width = a.rect.width();
    const int32_t height = a.rect.height();
    const size_t pitch = static_cast<size_t>(width) * static_cast<size_t>(a.srcBpp);
    const size_t stride = static_cast<size_t>(a.dstStride);
    if (pitch == stride || pitch > stride)
        return 1;
    // Last row first: a row's packed position never lies behind its stride
    // position, so moving from the end never overwrites unmoved data.
    for (int32_t y = height - 1; y >= 0; --y) {
        // Example: 10 pixels of 2 bytes with stride 24: row 3 moves from byte 60 to byte 72, and
        // bytes 92 to 95 become 0. memmove is used because a row's old and new bytes can overlap.
        uint8_t* to = a.dst + static_cast<size_t>(y) * stride;
        const uint8_t* from = a.src + static_cast<size_t>(y) * pitch;
        std::memmove(to, from, pitch);
        std::memset(to + pitch, 0, stride - pitch);
    }
    return 1;
}

// Keeps bits Shift to Shift+7 of each sample: with Shift 4, 4095 becomes 255. Higher bits are cut
// by Mask, not clamped, so 0x1000 with Shift 4 gives 0.
template <int Shift, uint16_t Mask, bool Turned>
int to8From16(const PixelOpArgs& a)
{
    const int32_t w = a.rect.width();
    for (int32_t i = 0; i < a.rect.height(); ++i) {
        const uint16_t* s = srcRow16(a, sourceRow(a, i, Turned));
        uint8_t* d = dstRow8(a, i);
        for (int32_t x = 0; x < w; ++x)
            d[x] = static_cast<uint8_t>((s[x] >> Shift) & Mask);
    }
    return 1;
}

template <bool Turned>
int copy24(const PixelOpArgs& a)
{
    const int32_t w = a.rect.width();
    const int32_t sb = a.srcBpp;
    const int32_t db = a.dstBpp;
    for (int32_t i = 0; i < a.rect.height(); ++i) {
        const uint8_t* s = srcRow8(a, sourceRow(a, i, Turned));
        uint8_t* d = dstRow8(a, i);
        // When both sides are packed at 3 bytes, each row is one copy. Otherwise only the first
        // three bytes of each pixel move, and a 4-byte destination keeps its fourth byte.
        if (sb == 3 && db == 3) {
            std::memcpy(d, s, static_cast<size_t>(w) * 3);
            continue;
        }
        for (int32_t x = 0; x < w; ++x) {
            d[x * db + 0] = s[x * sb + 0];
            d[x * db + 1] = s[x * sb + 1];
            d[x * db + 2] = s[x * sb + 2];
        }
    }
    return 1;
}

template <int Shift, uint16_t Mask, bool Turned>
int to24From48(const PixelOpArgs& a)
{
    const int32_t w = a.rect.width();
    // The sample count per source pixel comes from srcBpp, so a 64-bit source drops its fourth
    // sample. The first three are reduced as in to8From16, in the same order.
    const int32_t sc = a.srcBpp / 2;
    const int32_t db = a.dstBpp;
    for (int32_t i = 0; i < a.rect.height(); ++i) {
        const uint16_t* s = srcRow16(a, sourceRow(a, i, Turned));
        uint8_t* d = dstRow8(a, i);
        for (int32_t x = 0; x < w; ++x) {
            d[x * db + 0] = static_cast<uint8_t>((s[x * sc + 0] >> Shift) & Mask);
            d[x * db + 1] = static_cast<uint8_t>((s[x * sc + 1] >> Shift) & Mask);
            d[x * db + 2] = static_cast<uint8_t>((s[x * sc + 2] >> Shift) & Mask);
        }
    }
    return 1;
}

// Widens the first Channels samples of every pixel; with Alpha a fourth
// channel is set to 0xFFFF.
template <int Shift, int Channels, bool Swap, bool Alpha>
int widen16(const PixelOpArgs& a)
{
    const int32_t w = a.rect.width();
    const int32_t sc = a.srcBpp / 2;
    const int32_t dc = a.dstBpp / 2;
    for (int32_t i = 0; i < a.rect.height(); ++i) {
        const uint16_t* s = srcRow16(a, a.rect.top + i);
        uint16_t* d = dstRow16(a, i);
        for (int32_t x = 0; x < w; ++x) {
            const uint16_t* sp = s + x * sc;
            uint16_t* dp = d + x * dc;
            if constexpr (Channels == 1) {
                // Zeros fill the low bits: a 12-bit 0x0FFF with Shift 4 becomes 0xFFF0. Bits
                // pushed past 16 are lost in the cast.
                dp[0] = static_cast<uint16_t>(sp[0] << Shift);
            } else {
                const uint16_t b = static_cast<uint16_t>(sp[0] << Shift);
                const uint16_t g = static_cast<uint16_t>(sp[1] << Shift);
                const uint16_t r = static_cast<uint16_t>(sp[2] << Shift);
                // Swap exchanges the first and third samples, so B, G, R become R, G, B. The
                // source's fourth sample is never read.
                dp[0] = Swap ? r : b;
                dp[1] = g;
                dp[2] = Swap ? b : r;
                if constexpr (Alpha)
                    dp[3] = 0xFFFF;
            }
        }
    }
    return 1;
}

template <int Bytes>
int stretchNearest(const PixelOpArgs& a)
{
    // p1 and p2 give the output size. Destination row i takes source memory row rect.bottom - 1 -
    // r, so the picture comes out flipped. Example: 640 columns scaled to 320 gives sx 2.0, so
    // column 5 reads source column 10. The clamps keep a product that float rounding pushes to ws
    // or hs inside the rectangle.
    const int32_t wd = a.p1;
    const int32_t hd = a.p2;
    const int32_t ws = a.rect.width();
    const int32_t hs = a.rect.height();
    if (wd <= 0 || hd <= 0 || ws <= 0 || hs <= 0)
        return 0;
    const float sx = static_cast<float>(ws) / static_cast<float>(wd);
    const float sy = static_cast<float>(hs) / static_cast<float>(hd);
    // Column offsets are the same for every row.
    const int32_t sb = a.srcBpp;
    const int32_t db = a.dstBpp;
    std::vector<int32_t> cols(static_cast<size_t>(wd));
    for (int32_t j = 0; j < wd; ++j) {
        const int32_t c = std::min(std::max(static_cast<int32_t>(static_cast<float>(j) * sx), 0), ws - 1);
        cols[j] = (a.rect.left + c) * sb;
    }
    for (int32_t i = 0; i < hd; ++i) {
        const int32_t r = std::min(std::max(static_cast<int32_t>(static_cast<float>(i) * sy), 0), hs - 1);
        const uint8_t* s = a.src + static_cast<ptrdiff_t>(a.rect.bottom - r - 1) * a.srcStride;
        uint8_t* d = dstRow8(a, i);
        for (int32_t j = 0; j < wd; ++j) {
            const uint8_t* sp = s + cols[j];
            // One- and two-byte sources write one byte per destination pixel, whatever dstBpp
            // says. A 16-bit sample is read through memcpy, which needs no alignment, and keeps
            // only its high byte.
            if constexpr (Bytes == 1) {
                d[j] = sp[0];
            } else if constexpr (Bytes == 2) {
                uint16_t v;
                std::memcpy(&v, sp, 2);
                d[j] = static_cast<uint8_t>(v >> 8);
            } else {
                // Each side steps by its own pixel size, so a 32-bit destination keeps its fourth
                // byte.
                d[j * db + 0] = sp[0];
                d[j * db + 1] = sp[1];
                d[j * db + 2] = sp[2];
            }
        }
    }
    return 1;
}

}  // namespace

int ApplyPixelOp(CDibImage& dst, PixelOp op, const CDibImage& src, const PixelRect* srcRect, int32_t dstX,
                 int32_t dstY, int32_t p1, int32_t p2, const void* context, void* out)
{
    if (op == nullptr || dst.empty() || src.empty())
        return 0;
    // Clipping is done in 64 bits, where no sum of int32 values can overflow. A null srcRect means
    // the whole source. Example: a left of -3 with dstX 10 starts at source column 0 and
    // destination column 13. A dstX of -4 with left 0 starts at source column 4 and destination
    // column 0.
    int64_t left = 0, top = 0, right = src.width(), bottom = src.height();
    if (srcRect != nullptr) {
        left = srcRect->left;
        top = srcRect->top;
        right = srcRect->right;
        bottom = srcRect->bottom;
    }
    int64_t dx = dstX, dy = dstY;
    // Cut at the source: a cut on the left or top moves the placement along.
    if (left < 0) {
        dx -= left;
        left = 0;
    }
    if (top < 0) {
        dy -= top;
        top = 0;
    }
    right = std::min<int64_t>(right, src.width());
    bottom = std::min<int64_t>(bottom, src.height());
    // Cut at the destination.
    if (dx < 0) {
        left -= dx;
        dx = 0;
    }
    if (dy < 0) {
        top -= dy;
        dy = 0;
    }
    right = std::min<int64_t>(right, left + (dst.width() - dx));
    bottom = std::min<int64_t>(bottom, top + (dst.height() - dy));
    if (right <= left || bottom <= top)
        return 0;

    const int64_t h = bottom - top;
    PixelOpArgs a;
    a.dst = dst.pixels();
    a.src = src.pixels();
    a.rect.left = static_cast<int32_t>(left);
    a.rect.right = static_cast<int32_t>(right);
    // Mirrors the rows: for a source of height 100 and rows 10 to 30, rect.top becomes 70 and
    // rect.bottom 90. A destination of height 50 placed at row 5 gets dstY 25, the lower memory
    // end of its 20 rows.
    a.rect.top = static_cast<int32_t>(src.height() - bottom);
    a.rect.bottom = static_cast<int32_t>(src.height() - top);
    a.dstX = static_cast<int32_t>(dx);
    a.dstY = static_cast<int32_t>(dst.height() - (dy + h));
    a.dstBpp = dst.bytesPerPixel();
    a.srcBpp = src.bytesPerPixel();
    a.dstStride = dst.stride();
    a.srcStride = src.stride();
    a.p1 = p1;
    a.p2 = p2;
    a.context = context;
    a.out = out;
    return op(a);
}

int RepackRows8(const PixelOpArgs& a) { return repackRows(a); }
int RepackRows16(const PixelOpArgs& a) { return repackRows(a); }

// Weights R, G and B (bytes 2, 1 and 0) by 30, 59 and 11 hundredths, then truncates: pure red 255
// gives 76, and white stays 255. The destination takes one byte per pixel.
int ColorToGray(const PixelOpArgs& a)
{
    const int32_t w = a.rect.width();
    const int32_t sb = a.srcBpp;
    for (int32_t i = 0; i < a.rect.height(); ++i) {
        const uint8_t* s = srcRow8(a, a.rect.top + i);
        uint8_t* d = dstRow8(a, i);
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t* p = s + x * sb;
            d[x] = static_cast<uint8_t>((p[2] * 30 + p[1] * 59 + p[0] * 11) / 100);
        }
    }
    return 1;
}

int To8FromTen(const PixelOpArgs& a) { return to8From16<2, 0xFF, true>(a); }
int To8FromTwelve(const PixelOpArgs& a) { return to8From16<4, 0xFF, true>(a); }
int To8FromSixteen(const PixelOpArgs& a) { return to8From16<8, 0xFF, true>(a); }
int To8HighByte(const PixelOpArgs& a) { return to8From16<8, 0xFF, false>(a); }

// Each row copies from its first pixel to the end of the shorter of the two rows, stride padding
// included, not just the rectangle's width. Rows come out in reverse order.
int Copy8Turned(const PixelOpArgs& a)
{
    const int64_t dstBytes = a.dstStride - static_cast<int64_t>(a.dstX) * a.dstBpp;
    const int64_t srcBytes = a.srcStride - static_cast<int64_t>(a.rect.left) * a.srcBpp;
    const size_t n = static_cast<size_t>(std::min(dstBytes, srcBytes));
    for (int32_t i = 0; i < a.rect.height(); ++i)
        std::memcpy(dstRow8(a, i), srcRow8(a, sourceRow(a, i, true)), n);
    return 1;
}

int Copy24(const PixelOpArgs& a) { return copy24<false>(a); }
int Copy24Turned(const PixelOpArgs& a) { return copy24<true>(a); }
int To24FromTwelve(const PixelOpArgs& a) { return to24From48<4, 0xFF, false>(a); }
int To24HighBytes(const PixelOpArgs& a) { return to24From48<8, 0xFF, true>(a); }

int Widen16By4(const PixelOpArgs& a) { return widen16<4, 1, false, false>(a); }
int Widen16By6(const PixelOpArgs& a) { return widen16<6, 1, false, false>(a); }
int Widen48By4(const PixelOpArgs& a) { return widen16<4, 3, false, false>(a); }
int Widen48By6(const PixelOpArgs& a) { return widen16<6, 3, false, false>(a); }
int Widen48By4Swap(const PixelOpArgs& a) { return widen16<4, 3, true, false>(a); }
int Widen48By6Swap(const PixelOpArgs& a) { return widen16<6, 3, true, false>(a); }
int Widen64By4(const PixelOpArgs& a) { return widen16<4, 3, false, true>(a); }
int Widen64By6(const PixelOpArgs& a) { return widen16<6, 3, false, true>(a); }
int Widen64By4Swap(const PixelOpArgs& a) { return widen16<4, 3, true, true>(a); }
int Widen64By6Swap(const PixelOpArgs& a) { return widen16<6, 3, true, true>(a); }

// Exchanges bytes 0 and 2. The fourth byte is copied only when both sides have 4 bytes per pixel.
int SwapRB24(const PixelOpArgs& a)
{
    const int32_t w = a.rect.width();
    const int32_t sb = a.srcBpp;
    const int32_t db = a.dstBpp;
    const bool fourth = sb == 4 && db == 4;
    for (int32_t i = 0; i < a.rect.height(); ++i) {
        const uint8_t* s = srcRow8(a, a.rect.top + i);
        uint8_t* d = dstRow8(a, i);
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t b = s[x * sb + 0], g = s[x * sb + 1], r = s[x * sb + 2];
            d[x * db + 0] = r;
            d[x * db + 1] = g;
            d[x * db + 2] = b;
            if (fourth)
                d[x * db + 3] = s[x * sb + 3];
        }
    }
    return 1;
}

// Indexes 4 bytes per pixel on both sides, whatever srcBpp and dstBpp say. It stores the
// complement of the fourth byte, so 0 becomes 0xFF.
int AlphaFromX32(const PixelOpArgs& a)
{
    const int32_t w = a.rect.width();
    for (int32_t i = 0; i < a.rect.height(); ++i) {
        const uint8_t* s = srcRow8(a, a.rect.top + i);
        uint8_t* d = dstRow8(a, i);
        for (int32_t x = 0; x < w; ++x) {
            d[x * 4 + 0] = s[x * 4 + 0];
            d[x * 4 + 1] = s[x * 4 + 1];
            d[x * 4 + 2] = s[x * 4 + 2];
            d[x * 4 + 3] = static_cast<uint8_t>(~s[x * 4 + 3]);
        }
    }
    return 1;
}

int ExpandPalette8(const PixelOpArgs& a)
{
    // The palette arrives through context, and every index that occurs in the source must lie
    // inside it. Blue, green and red are written in that order, and the fourth byte of a 32-bit
    // destination is left as it was.
    const auto* palette = static_cast<const DibRgbQuad*>(a.context);
    if (palette == nullptr)
        return 0;
    const int32_t w = a.rect.width();
    const int32_t db = a.dstBpp;
    for (int32_t i = 0; i < a.rect.height(); ++i) {
        const uint8_t* s = srcRow8(a, a.rect.top + i);
        uint8_t* d = dstRow8(a, i);
        for (int32_t x = 0; x < w; ++x) {
            const DibRgbQuad& q = palette[s[x]];
            d[x * db + 0] = q.blue;
            d[x * db + 1] = q.green;
            d[x * db + 2] = q.red;
        }
    }
    return 1;
}

int StretchNearest8(const PixelOpArgs& a) { return stretchNearest<1>(a); }
int StretchNearest24(const PixelOpArgs& a) { return stretchNearest<3>(a); }
int StretchNearest16High(const PixelOpArgs& a) { return stretchNearest<2>(a); }

void RepackRaw(CDibImage& raw)
{
    if (raw.empty())
        return;
    // The image is its own source and destination, which is why repackRows moves rows starting
    // from the last one.
    ApplyPixelOp(raw, raw.bytesPerPixel() == 1 ? RepackRows8 : RepackRows16, raw);
}

int StretchImage(CDibImage& dst, const CDibImage& src)
{
    if (src.empty())
        return 0;
    return StretchRows(dst, RowsView{src.pixels(), src.stride(), src.width(), src.height(), src.bitCount()});
}

int StretchRows(CDibImage& dst, const RowsView& src)
{
    if (dst.empty() || src.empty())
        return 0;
    PixelOp op = nullptr;
    // Only these depth pairs have a scaler; any other pair returns 0. 32-bit images go through the
    // 3-byte path.
    if (src.bitCount == 8 && dst.bitCount() == 8)
        op = StretchNearest8;
    else if (src.bitCount == 16 && dst.bitCount() == 8)
        op = StretchNearest16High;
    else if ((src.bitCount == 24 || src.bitCount == 32) && (dst.bitCount() == 24 || dst.bitCount() == 32))
        op = StretchNearest24;
    if (op == nullptr)
        return 0;
    PixelOpArgs a;
    a.dst = dst.pixels();
    // A RowsView is not a CDibImage, so the arguments are filled here without ApplyPixelOp's
    // clipping. The whole view is scaled to dst's full width and height.
    a.src = src.top;
    a.rect = PixelRect{0, 0, src.width, src.height};
    a.dstBpp = dst.bytesPerPixel();
    a.srcBpp = src.bitCount / 8;
    a.dstStride = dst.stride();
    a.srcStride = src.step;
    a.p1 = dst.width();
    a.p2 = dst.height();
    return op(a);
}

namespace {

int copyRows(const PixelOpArgs& a)
{
    // Copies width × srcBpp bytes per row with no flip. memmove is used because dst and src may be
    // the same image.
    const size_t n = static_cast<size_t>(a.rect.width()) * static_cast<size_t>(a.srcBpp);
    for (int32_t i = 0; i < a.rect.height(); ++i)
        std::memmove(dstRow8(a, i), srcRow8(a, a.rect.top + i), n);
    return 1;
}

}  // namespace

int BlitImage(CDibImage& dst, const CDibImage& src)
{
    if (dst.empty() || src.empty() || dst.width() != src.width() || dst.height() != src.height())
        return 0;
    // The sizes must match, so equal depths are a plain row copy. An 8-bit source is expanded
    // through its own palette, and any other pair of depths returns 0.
    if (dst.bitCount() == src.bitCount())
        return ApplyPixelOp(dst, copyRows, src);
    if (src.bitCount() == 8 && (dst.bitCount() == 24 || dst.bitCount() == 32))
        return ApplyPixelOp(dst, ExpandPalette8, src, nullptr, 0, 0, 0, 0, src.info().colors);
    return 0;
}

}  // namespace imaging
