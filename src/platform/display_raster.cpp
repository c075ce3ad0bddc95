/*
 * Turns a DibView into a Bitmap description and copies it, scaled by nearest-neighbour sampling,
 * into a 0x00RRGGBB target. parseBitmap reads and checks the header. Axis turns one axis's signed
 * origin and extent into a start and a length, and maps destination offsets to source indices.
 * coveredRect clips both axes to the target and to the bitmap, and sample fills exactly that
 * rectangle. Callers go in this order, since sample relies on coveredRect for every source index
 * it reads to lie inside the bitmap.
 */
#include "platform/display_raster.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform::display::raster {

bool parseBitmap(const DibView& view, Bitmap& bm)
{
    if (view.info == nullptr || view.pixels == nullptr)
        return false;
    // Fields are copied out with memcpy at their header offsets, so info needs no alignment.
    const auto* raw = static_cast<const uint8_t*>(view.info);
    uint32_t size = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 0;
    uint16_t bits = 0;
    uint32_t compression = 0;
    uint32_t clrUsed = 0;
    std::memcpy(&size, raw + 0, 4);
    std::memcpy(&width, raw + 4, 4);
    std::memcpy(&height, raw + 8, 4);
    std::memcpy(&planes, raw + 12, 2);
    std::memcpy(&bits, raw + 14, 2);
    std::memcpy(&compression, raw + 16, 4);
    std::memcpy(&clrUsed, raw + 32, 4);
    // INT32_MIN is refused because negating it for a top-down bitmap would overflow.
    if (size < 40 || planes != 1 || compression != 0 || width <= 0 || height == 0 ||
        height == INT32_MIN)
        return false;
    if (bits != 8 && bits != 24 && bits != 32)
        return false;
    // Rows are padded to 32 bits: 3 pixels at 24 bits give (72 + 31) / 32 * 4 = 12 bytes.
    const int64_t stride = (static_cast<int64_t>(width) * bits + 31) / 32 * 4;
    if (stride > INT32_MAX)
        return false;
    bm.width = width;
    bm.height = height < 0 ? -height : height;
    bm.bottomUp = height > 0;
    bm.bytesPerPixel = bits / 8;
    bm.stride = static_cast<int32_t>(stride);
    bm.pixels = view.pixels;
    if (bits == 8) {
        // A clrUsed above 256 counts as 256, the most an 8-bit index can reach.
        bm.paletteSize = (clrUsed == 0 || clrUsed > 256) ? 256 : static_cast<int32_t>(clrUsed);
        // Palette entries follow the header at offset size, each as B, G, R, reserved.
        const uint8_t* q = raw + size;
        for (int32_t i = 0; i < bm.paletteSize; ++i, q += 4)
            bm.palette[i] = (uint32_t{q[2]} << 16) | (uint32_t{q[1]} << 8) | uint32_t{q[0]};
    }
    return true;
}

Axis::Axis(int32_t d, int32_t dLen, int32_t s, int32_t sLen)
{
    const bool dNeg = dLen < 0;
    const bool sNeg = sLen < 0;
    // A negative extent runs backwards from its origin: d = 10 with dLen = -4 becomes dst 6,
    // length 4.
    dst = dNeg ? d + dLen : d;
    dstLength = dNeg ? -dLen : dLen;
    src = sNeg ? s + sLen : s;
    srcLength = sNeg ? -sLen : sLen;
    // Mirroring happens only when exactly one extent is negative; two negative extents cancel out.
    mirror = dNeg != sNeg;
}

int32_t Axis::source(int32_t k) const
{
    // Samples at pixel centres in 64-bit arithmetic. 4 destination pixels over 2 source pixels
    // give 0, 0, 1, 1, or 1, 1, 0, 0 when mirrored.
    int64_t i = (2 * static_cast<int64_t>(k) + 1) * srcLength / (2 * static_cast<int64_t>(dstLength));
    if (mirror)
        i = srcLength - 1 - i;
    return src + static_cast<int32_t>(i);
}

namespace {

// The destination span [first, last) of one axis inside [0, limit) whose
// source lies in [0, sourceSize).
void coveredSpan(const Axis& axis, int32_t limit, int32_t sourceSize, int32_t& first, int32_t& last)
{
    first = std::max(axis.dst, 0);
    last = static_cast<int32_t>(std::min<int64_t>(int64_t{axis.dst} + axis.dstLength, limit));
    // source is monotonic in k, so trimming out-of-range ends from both sides leaves a span whose
    // every source index is valid.
    while (first < last) {
        const int32_t s = axis.source(first - axis.dst);
        if (s >= 0 && s < sourceSize)
            break;
        ++first;
    }
    while (last > first) {
        const int32_t s = axis.source(last - 1 - axis.dst);
        if (s >= 0 && s < sourceSize)
            break;
        --last;
    }
}

}  // namespace

Rect coveredRect(const Bitmap& bm, const Axis& ax, const Axis& ay, int32_t targetWidth, int32_t targetHeight)
{
    Rect r;
    if (ax.dstLength == 0 || ay.dstLength == 0 || ax.srcLength == 0 || ay.srcLength == 0)
        return r;
    coveredSpan(ax, targetWidth, bm.width, r.left, r.right);
    coveredSpan(ay, targetHeight, bm.height, r.top, r.bottom);
    // An axis with nothing covered yields the all-zero Rect, which sample and the caller's pointer
    // arithmetic take as empty.
    if (r.width() <= 0 || r.height() <= 0)
        return Rect{};
    return r;
}

void sample(const Bitmap& bm, const Axis& ax, const Axis& ay, const Rect& covered, uint32_t* out, size_t outStride)
{
    if (covered.width() <= 0 || covered.height() <= 0)
        return;
    // Byte offset of the source pixel of every destination column.
    std::vector<ptrdiff_t> columns(static_cast<size_t>(covered.width()));
    // Column offsets are computed once and reused for every row.
    for (int32_t x = covered.left; x < covered.right; ++x)
        columns[static_cast<size_t>(x - covered.left)] =
            static_cast<ptrdiff_t>(ax.source(x - ax.dst)) * bm.bytesPerPixel;
    for (int32_t y = covered.top; y < covered.bottom; ++y) {
        const uint8_t* in = bm.line(ay.source(y - ay.dst));
        uint32_t* row = out + static_cast<size_t>(y - covered.top) * outStride;
        for (size_t i = 0; i < columns.size(); ++i) {
            const uint8_t* p = in + columns[i];
            // Palette indices at or beyond paletteSize give black.
            if (bm.bytesPerPixel == 1)
                row[i] = p[0] < bm.paletteSize ? bm.palette[p[0]] : 0u;
            else
                row[i] = (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | uint32_t{p[0]};
        }
    }
}

}  // namespace platform::display::raster
