/*
 * Corrects raw single-channel frames of 8 or 16 bits in place: listed sensor defects, flat field
 * against dark and white references, isolated outliers and mapped hot or dead pixels,
 * per-Bayer-site gains and offsets, and mirroring. Each public function returns without change on
 * an empty frame or an unsupported depth, then calls a template instantiated for uint8_t or
 * uint16_t samples. Defect and outlier repairs replace a pixel by the truncated mean of the
 * nearest usable pixels left, right, above and below, and never read a replaced pixel as a source.
 * Row-wise passes run through ParallelRows on separate row ranges, each writing only its own rows.
 */
#include "imaging/Corrections.h"

#include <algorithm>
#include <atomic>
#include <type_traits>
#include <cstdlib>
#include <cstring>

#include "imaging/Demosaic.h"
#include "imaging/ParallelRows.h"

namespace imaging {

namespace {

template <typename T>
inline T* rowT(CDibImage& img, int32_t y)
{
    return reinterpret_cast<T*>(img.row(y));
}

template <typename T>
inline const T* rowT(const CDibImage& img, int32_t y)
{
    return reinterpret_cast<const T*>(img.row(y));
}

// Row in the high 32 bits and column in the low 32, so sorted keys run row by row and then by
// column; both must be non-negative to be split back.
inline uint64_t pointKey(int32_t row, int32_t col)
{
    return (static_cast<uint64_t>(static_cast<uint32_t>(row)) << 32) | static_cast<uint32_t>(col);
}

template <typename T>
void correctDefects(CDibImage& raw, const std::vector<uint64_t>& listed, const std::vector<uint64_t>& targets)
{
    const int32_t w = raw.width();
    const int32_t h = raw.height();
    auto isListed = [&](int32_t r, int32_t c) {
        return std::binary_search(listed.begin(), listed.end(), pointKey(r, c));
    };
    // targets is a subset of listed and only unlisted pixels are read, so a corrected pixel never
    // feeds another correction; the order of targets, and any duplicates in it, do not change the
    // result.
    for (const uint64_t key : targets) {
        const auto r = static_cast<int32_t>(key >> 32);
        const auto c = static_cast<int32_t>(key & 0xFFFFFFFFu);
        int32_t sum = 0, found = 0;
        // Each of the four searches stops at the first unlisted pixel or at the frame edge.
        for (int32_t x = c - 1; x >= 0; --x)
            if (!isListed(r, x)) {
                sum += rowT<T>(raw, r)[x];
                ++found;
                break;
            }
        for (int32_t x = c + 1; x < w; ++x)
            if (!isListed(r, x)) {
                sum += rowT<T>(raw, r)[x];
                ++found;
                break;
            }
        for (int32_t y = r - 1; y >= 0; --y)
            if (!isListed(y, c)) {
                sum += rowT<T>(raw, y)[c];
                ++found;
                break;
            }
        for (int32_t y = r + 1; y < h; ++y)
            if (!isListed(y, c)) {
                sum += rowT<T>(raw, y)[c];
                ++found;
                break;
            }
        // When all four directions reach the edge through listed pixels the pixel is left as it
        // is. The mean truncates: 10, 11 and 11 give 32 / 3 = 10.
        if (found > 0)
            rowT<T>(raw, r)[c] = static_cast<T>(sum / found);
    }
}

// Maps each pixel linearly so that dark becomes 0 and white becomes Range: v' = (v - d) * Range /
// (l - d), clamped to Max, times Scale. For 8 bits (256, 255, 1), v 100, d 20, l 180 give 80 * 256
// / 160 = 128. For 16 bits (4096, 4095, 16) the 12-bit result lands in the top bits: v 30000, d
// 2000, l 50000 give 2389, stored as 38224.
template <typename T, int32_t Range, int32_t Max, int32_t Scale, bool PositiveOnly>
void flatFieldRows(CDibImage& raw, const CDibImage& dark, const CDibImage& white, int32_t x0, int32_t y0, int32_t c0,
                   int32_t c1, int32_t r0, int32_t r1)
{
    for (int32_t r = r0; r < r1; ++r) {
        T* v = rowT<T>(raw, r);
        // Frame row r and column c read the references at row y0 + r and column x0 + c.
        const T* D = rowT<T>(dark, y0 + r) + x0;
        const T* L = rowT<T>(white, y0 + r) + x0;
        for (int32_t c = c0; c < c1; ++c) {
            const int32_t d = D[c];
            const int32_t l = L[c];
            // Pixels whose white equals dark, and at 16 bits those whose white is below dark, are
            // left unchanged; this also keeps the divisor nonzero.
            const bool apply = PositiveOnly ? l > d : l != d;
            if (!apply)
                continue;
            // (v - d) * Range stays within int32_t (at most 65535 * 4096); a negative quotient
            // truncates toward zero and is then clamped to 0.
            const int32_t q = ((static_cast<int32_t>(v[c]) - d) * Range) / (l - d);
            v[c] = static_cast<T>(std::clamp(q, 0, Max) * Scale);
        }
    }
}

// Replaces every flagged pixel by the mean of the nearest unflagged pixels
// left, right, above and below. Only unflagged pixels serve as sources and
// they never change, so the order of the corrections does not matter.
template <typename T>
void correctFlaggedBySearch(CDibImage& raw, const std::vector<uint8_t>& flags)
{
    const int32_t w = raw.width();
    const int32_t h = raw.height();
    // flags holds one byte per pixel, row-major with width w.
    auto flagged = [&](int32_t r, int32_t c) { return flags[static_cast<size_t>(r) * static_cast<size_t>(w) + c] != 0; };
    // Flags only occur in rows and columns 4 .. size - 5, since dotFilter marks nothing else, but
    // sources may lie anywhere in the frame.
    for (int32_t y = 4; y < h - 4; ++y) {
        const uint8_t* f = flags.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
        for (int32_t x = 4; x < w - 4; ++x) {
            if (!f[x])
                continue;
            int32_t sum = 0, found = 0;
            for (int32_t k = x - 1; k >= 0; --k)
                if (!flagged(y, k)) {
                    sum += rowT<T>(raw, y)[k];
                    ++found;
                    break;
                }
            for (int32_t k = x + 1; k < w; ++k)
                if (!flagged(y, k)) {
                    sum += rowT<T>(raw, y)[k];
                    ++found;
                    break;
                }
            for (int32_t k = y - 1; k >= 0; --k)
                if (!flagged(k, x)) {
                    sum += rowT<T>(raw, k)[x];
                    ++found;
                    break;
                }
            for (int32_t k = y + 1; k < h; ++k)
                if (!flagged(k, x)) {
                    sum += rowT<T>(raw, k)[x];
                    ++found;
                    break;
                }
            if (found > 0)
                rowT<T>(raw, y)[x] = static_cast<T>(sum / found);
        }
    }
}

// The same result in two passes over the frame: a bottom-up pass notes the
// nearest unflagged pixel below each flagged one, a top-down pass the others.
template <typename T>
void correctFlaggedByScan(CDibImage& raw, const std::vector<uint8_t>& flags)
{
    const int32_t w = raw.width();
    const int32_t h = raw.height();
    const auto rowFlags = [&](int32_t y) { return flags.data() + static_cast<size_t>(y) * static_cast<size_t>(w); };
    // During the bottom-up pass nearest[x] is the last unflagged row seen in column x, which is
    // the nearest one below the current row.
    std::vector<int32_t> nearest(static_cast<size_t>(w), -1);
    // Holds the value below each flagged pixel (-1 for none) in the order the second pass visits
    // them: row by row, columns ascending. Storing values rather than rows works because unflagged
    // pixels never change. Rows are recorded in reverse, so rowStart gives each row's first entry.
    std::vector<int32_t> belowValue;
    std::vector<size_t> rowStart(static_cast<size_t>(h), 0);
    for (int32_t y = h - 1; y >= 0; --y) {
        const uint8_t* f = rowFlags(y);
        if (y >= 4 && y < h - 4) {
            rowStart[static_cast<size_t>(y)] = belowValue.size();
            for (int32_t x = 4; x < w - 4; ++x)
                if (f[x]) {
                    const int32_t r = nearest[static_cast<size_t>(x)];
                    belowValue.push_back(r >= 0 ? rowT<T>(raw, r)[x] : -1);
                }
        }
        // Updated after recording, so a row's own pixels never count as below it.
        for (int32_t x = 0; x < w; ++x)
            if (!f[x])
                nearest[static_cast<size_t>(x)] = y;
    }
    std::fill(nearest.begin(), nearest.end(), -1);  // now: nearest unflagged row above
    std::vector<int32_t> rightNext(static_cast<size_t>(w));
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* f = rowFlags(y);
        if (y >= 4 && y < h - 4) {
            T* row = rowT<T>(raw, y);
            int32_t next = -1;
            // Built right to left and assigned before the update, so rightNext[x] is the nearest
            // unflagged column strictly right of x, or -1.
            for (int32_t x = w - 1; x >= 0; --x) {
                rightNext[static_cast<size_t>(x)] = next;
                if (!f[x])
                    next = x;
            }
            int32_t lastLeft = -1;
            size_t k = rowStart[static_cast<size_t>(y)];
            // Columns 0..3 carry no flags and only set lastLeft; flagged pixels arrive in the
            // order belowValue was filled, which keeps k in step.
            for (int32_t x = 0; x < w - 4; ++x) {
                if (!f[x]) {
                    lastLeft = x;
                    continue;
                }
                int32_t sum = 0, found = 0;
                if (lastLeft >= 0) {
                    sum += row[lastLeft];
                    ++found;
                }
                const int32_t right = rightNext[static_cast<size_t>(x)];
                if (right >= 0) {
                    sum += row[right];
                    ++found;
                }
                const int32_t up = nearest[static_cast<size_t>(x)];
                if (up >= 0) {
                    sum += rowT<T>(raw, up)[x];
                    ++found;
                }
                const int32_t down = belowValue[k++];
                if (down >= 0) {
                    sum += down;
                    ++found;
                }
                if (found > 0)
                    row[x] = static_cast<T>(sum / found);
            }
        }
        // Updated after the row is corrected, so the row does not count as above itself; corrected
        // pixels are flagged and never become sources.
        for (int32_t x = 0; x < w; ++x)
            if (!f[x])
                nearest[static_cast<size_t>(x)] = y;
    }
}

// Flags the pixels of columns 4 .. w-5 of one row that differ from the mean
// of their four direct neighbours by threshold or more.
template <typename T>
void detectRow(const T* __restrict up, const T* __restrict mid, const T* __restrict down, uint8_t* __restrict f,
               int32_t w, int32_t threshold)
{
    // 8-bit sums fit 16-bit lanes. |d| >= T is tested as one unsigned
    // comparison: d + T - 1 lies in [0, 2T - 2] exactly when |d| < T.
    using Wide = std::conditional_t<sizeof(T) == 1, uint16_t, uint32_t>;
    // Threshold 10 gives bias 9 and limit 18: d = -9 maps to 0 and d = 9 to 18, not flagged; d =
    // 10 maps to 19 and d = -10 wraps to the top of Wide, both flagged. threshold must be at least
    // 1.
    const auto bias = static_cast<Wide>(threshold - 1);
    const auto limit = static_cast<Wide>(2 * threshold - 2);
    // Fixed-length blocks let the compiler use vector code without a tail.
    constexpr int32_t kBlock = 16;
    int32_t x = 4;
    for (; x + kBlock <= w - 4; x += kBlock) {
        for (int32_t i = x; i < x + kBlock; ++i) {
            // The neighbour sum fits Wide (at most 4 * 255 or 4 * 65535); the shift gives the
            // truncated mean.
            const auto mean = static_cast<Wide>((Wide(mid[i - 1]) + Wide(mid[i + 1]) + Wide(up[i]) + Wide(down[i])) >> 2);
            f[i] = static_cast<uint8_t>(static_cast<Wide>(Wide(mid[i]) - mean + bias) > limit);
        }
    }
    for (; x < w - 4; ++x) {
        const auto mean = static_cast<Wide>((Wide(mid[x - 1]) + Wide(mid[x + 1]) + Wide(up[x]) + Wide(down[x])) >> 2);
        f[x] = static_cast<uint8_t>(static_cast<Wide>(Wide(mid[x]) - mean + bias) > limit);
    }
}

// Flags are 0 or 1, so their sum is the count.
inline size_t countFlags(const uint8_t* f, int32_t w)
{
    uint32_t n = 0;
    for (int32_t x = 0; x < w; ++x)
        n += f[x];
    return n;
}

template <typename T>
void dotFilter(CDibImage& raw, const CDibImage* hot, const CDibImage* dead, const CaptureWindow& window,
               std::vector<uint8_t>& flags, int32_t threshold)
{
    const int32_t w = raw.width();
    const int32_t h = raw.height();
    // Resets the caller's flags to one zero byte per pixel; on return a 1 marks every flagged
    // pixel.
    flags.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    // Below 9 pixels in either direction there is no row or column in 4 .. size - 5, so nothing is
    // flagged.
    if (w < 9 || h < 9)
        return;
    // Marks the pixels of frame row y in [4, w - 4) that a map flags; the map
    // is read at the window position, as far as it reaches.
    auto markFromMap = [&](const CDibImage* map, int32_t y, uint8_t* f) {
        if (map == nullptr)
            return;
        // The map is addressed at the window offset: frame row y reads map row window.y + y, frame
        // column x reads map column window.x + x.
        const int32_t mr = window.y + y;
        if (mr < 0 || mr >= map->height() || window.x < 0)
            return;
        const T* m = rowT<T>(*map, mr) + window.x;
        // Columns beyond the map's width are not read.
        const int32_t end = std::min(w - 4, map->width() - window.x);
        for (int32_t x = 4; x < end; ++x)
            f[x] = static_cast<uint8_t>(f[x] | (m[x] != 0));
    };
    // Maps of the wrong depth are not read.
    if (hot != nullptr && (hot->empty() || hot->bitCount() != raw.bitCount()))
        hot = nullptr;
    if (dead != nullptr && (dead->empty() || dead->bitCount() != raw.bitCount()))
        dead = nullptr;

    // Each range counts its flags locally and adds them once.
    std::atomic<size_t> flaggedTotal{0};
    // Ranges write only their own rows of flags and only read raw, so detection always compares
    // uncorrected neighbours; correction starts after ParallelRows returns.
    ParallelRows(4, h - 4, 64, [&](int32_t ya, int32_t yb) {
        size_t count = 0;
        for (int32_t y = ya; y < yb; ++y) {
            uint8_t* f = flags.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
            detectRow<T>(rowT<T>(raw, y - 1), rowT<T>(raw, y), rowT<T>(raw, y + 1), f, w, threshold);
            markFromMap(hot, y, f);
            markFromMap(dead, y, f);
            count += countFlags(f, w);
        }
        flaggedTotal += count;
    });

    const size_t flaggedCount = flaggedTotal.load();
    if (flaggedCount == 0)
        return;
    // Few flags: search outward from each. Many (a colour mosaic flags its
    // red and blue sites): find the neighbours with running indices.
    if (flaggedCount <= flags.size() / 64)
        correctFlaggedBySearch<T>(raw, flags);
    else
        correctFlaggedByScan<T>(raw, flags);
}

// Gray phase index: 0 G1, 1 R, 2 B, 3 G2 = row parity * 2 + column parity.
template <typename T>
void grayGainRows(CDibImage& raw, const BayerPhase& phase, const int32_t gain[4], const int32_t offset[4],
                  int32_t maxValue, int32_t y0, int32_t y1)
{
    const int32_t w = raw.width();
    for (int32_t y = y0; y < y1; ++y) {
        T* row = rowT<T>(raw, y);
        // Within a row only the column parity changes the site, so two site indices cover the
        // whole row.
        const int32_t py = (y + phase.rowOffset) & 1;
        const int32_t pa = py * 2 + (phase.colOffset & 1);        // phase of even columns
        const int32_t pb = py * 2 + ((1 + phase.colOffset) & 1);  // phase of odd columns
        if constexpr (sizeof(T) == 1) {
            // At 8 bits the two mappings are tabulated for each row, 256 entries apiece, so each
            // pixel costs one lookup.
            uint8_t ta[256], tb[256];
            for (int32_t s = 0; s < 256; ++s) {
                ta[s] = static_cast<uint8_t>(std::clamp(offset[pa] + (gain[pa] * s) / 128, 0, maxValue));
                tb[s] = static_cast<uint8_t>(std::clamp(offset[pb] + (gain[pb] * s) / 128, 0, maxValue));
            }
            int32_t x = 0;
            for (; x + 1 < w; x += 2) {
                row[x] = ta[row[x]];
                row[x + 1] = tb[row[x + 1]];
            }
            // An odd width leaves one last pixel on an even column.
            if (x < w)
                row[x] = ta[row[x]];
        } else {
            for (int32_t x = 0; x < w; ++x) {
                const int32_t p = (x & 1) ? pb : pa;
                const int32_t v = offset[p] + (gain[p] * static_cast<int32_t>(row[x])) / 128;
                row[x] = static_cast<T>(std::clamp(v, 0, maxValue));
            }
        }
    }
}

template <typename T>
void reverseRow(T* row, int32_t w)
{
    std::reverse(row, row + w);
}

template <typename T>
void mirror(CDibImage& raw, bool horizontal, bool vertical)
{
    const int32_t w = raw.width();
    const int32_t h = raw.height();
    // Row i swaps with row h - 1 - i through a temporary copy; the middle row of an odd height
    // stays in place.
    if (vertical) {
        const size_t bytes = static_cast<size_t>(w) * sizeof(T);
        std::vector<uint8_t> tmp(bytes);
        for (int32_t i = 0, j = h - 1; i < j; ++i, --j) {
            std::memcpy(tmp.data(), raw.row(i), bytes);
            std::memcpy(raw.row(i), raw.row(j), bytes);
            std::memcpy(raw.row(j), tmp.data(), bytes);
        }
    }
    if (horizontal) {
        for (int32_t y = 0; y < h; ++y)
            reverseRow(rowT<T>(raw, y), w);
    }
}

}  // namespace

int32_t SubsampleDivisor(int32_t subsample)
{
    switch (subsample) {
    case 1:
    case 17:
        return 2;
    case 2:
    case 18:
        return 4;
    case 3:
    case 19:
        return 8;
    // Any other code gives 1, leaving the size unchanged.
    default:
        return 1;
    }
}

void CorrectDefectList(CDibImage& raw, const DefectPoint* points, size_t count, const DefectListGeometry& g)
{
    // Points are in sensor coordinates. The window and mirror flags turn them into frame columns
    // counted from x0 and frame rows counted up from the bottom, so sensor row y0 lands on frame
    // row h - 1. Every point inside the frame is listed and so never serves as a source; only
    // those within [x0, x1] x [y0, y1] are corrected.
    if (raw.empty() || points == nullptr || count == 0 || (raw.bitCount() != 8 && raw.bitCount() != 16))
        return;
    const CaptureWindow& win = g.window;
    int64_t x0, x1, y0, y1;
    if (g.canWindowH) {
        x0 = win.x;
        x1 = x0 + win.width - 1;
        // Mirrored and narrower than the sensor: the bounds are measured from the other edge, so
        // window x 100 and width 200 give x1 = kSensorSize - 100 and x0 = kSensorSize - 300.
        if (g.mirrorH && (x0 != 0 || x1 != kSensorSize - 1)) {
            x1 = kSensorSize - x0;
            x0 = x1 - win.width;
        }
    } else {
        x0 = 0;
        x1 = kSensorSize;
    }
    if (g.canWindowV) {
        // Unmirrored vertical bounds are measured from the far edge: window y 100 and height 200
        // give y1 = kSensorSize - 100 and y0 = kSensorSize - 300; the mirrored branch uses the
        // window rows as given.
        y1 = int64_t{kSensorSize} - win.y;
        y0 = y1 - win.height;
        if (g.mirrorV && (y0 != 0 || win.y != 0)) {
            y0 = win.y;
            y1 = int64_t{win.y} + win.height - 1;
        }
    } else {
        y0 = 0;
        y1 = kSensorSize;
    }

    const int32_t w = raw.width();
    const int32_t h = raw.height();
    std::vector<uint64_t> listed;
    std::vector<uint64_t> targets;
    listed.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        // Entries come from files as any 32-bit values: the arithmetic is
        // done in 64 bits, where none of it can overflow.
        const int64_t t = g.mirrorH ? int64_t{kSensorSize} - 1 - points[i].x : int64_t{points[i].x};
        const int64_t u = g.mirrorV ? int64_t{kSensorSize} - 1 - points[i].y : int64_t{points[i].y};
        // u = y0 gives r = h - 1, and each higher sensor row one lower frame row.
        const int64_t c = t - x0;
        const int64_t r = int64_t{h} - 1 - (u - y0);
        // Only positions inside the frame can be read or written.
        if (c < 0 || c >= w || r < 0 || r >= h)
            continue;
        listed.push_back(pointKey(static_cast<int32_t>(r), static_cast<int32_t>(c)));
        // Points outside the bounds but inside the frame stay only in listed: excluded as sources,
        // left unchanged.
        if (t >= x0 && t <= x1 && u >= y0 && u <= y1)
            targets.push_back(pointKey(static_cast<int32_t>(r), static_cast<int32_t>(c)));
    }
    // Sorted for the binary searches; duplicates do no harm and targets needs no order.
    std::sort(listed.begin(), listed.end());
    if (raw.bitCount() == 8)
        correctDefects<uint8_t>(raw, listed, targets);
    else
        correctDefects<uint16_t>(raw, listed, targets);
}

// Returns 0 when the inputs cannot be used (an empty image, or a depth other than 8 or 16, or
// depths that differ), and 1 otherwise, even when no pixel falls inside the common area.
int ApplyFlatField(CDibImage& raw, const CDibImage& dark, const CDibImage& white, const CaptureWindow& window)
{
    const uint16_t bits = raw.bitCount();
    if (raw.empty() || dark.empty() || white.empty() || (bits != 8 && bits != 16) || dark.bitCount() != bits ||
        white.bitCount() != bits)
        return 0;
    // The frame is the window reduced by the subsample divisor: width 1024 with divisor 2 gives W
    // = 512.
    const int32_t div = SubsampleDivisor(window.subsample);
    const int32_t W = window.width / div;
    const int32_t H = window.height / div;
    // A window spanning the full sensor width or height leaves a 2-pixel border uncorrected on
    // every side.
    const int32_t b = (window.width == kSensorSize || window.height == kSensorSize) ? 2 : 0;
    const int32_t x0 = window.x;
    const int32_t y0 = window.y;
    if (x0 < 0 || y0 < 0)
        return 1;
    // Frame rows and columns that the window, the frame and both references
    // all hold.
    const int32_t refW = std::min(dark.width(), white.width());
    const int32_t refH = std::min(dark.height(), white.height());
    // Columns c0 .. c1 - 1 lie inside the border, the frame and both references once shifted by
    // x0; rows likewise with y0.
    const int32_t c0 = b;
    const int32_t c1 = std::min({W - b, raw.width(), refW - x0});
    const int32_t r0 = b;
    const int32_t r1 = std::min({H - b, raw.height(), refH - y0});
    if (c1 <= c0 || r1 <= r0)
        return 1;
    // Each range writes only its own rows of raw and only reads the references.
    ParallelRows(r0, r1, 64, [&](int32_t ya, int32_t yb) {
        if (bits == 8)
            flatFieldRows<uint8_t, 256, 255, 1, false>(raw, dark, white, x0, y0, c0, c1, ya, yb);
        else
            flatFieldRows<uint16_t, 4096, 4095, 16, true>(raw, dark, white, x0, y0, c0, c1, ya, yb);
    });
    return 1;
}

void ApplyDotFilter(CDibImage& raw, const CDibImage* hot, const CDibImage* dead, const CaptureWindow& window,
                    std::vector<uint8_t>& flags)
{
    // On an empty frame or another depth, flags is left as it was, not cleared.
    if (raw.empty())
        return;
    if (raw.bitCount() == 8)
        dotFilter<uint8_t>(raw, hot, dead, window, flags, kDotThreshold8);
    else if (raw.bitCount() == 16)
        dotFilter<uint16_t>(raw, hot, dead, window, flags, kDotThreshold16);
}

bool MeasureGrayGains(const CDibImage& raw, int32_t bayerMode, GrayGains& gains)
{
    if (raw.empty() || (raw.bitCount() != 8 && raw.bitCount() != 16))
        return false;
    // Averages each Bayer site over the frame and sets the R, G2 and B gains so their means match
    // G1; gainG1 becomes 128 and the offsets are untouched.
    const BayerPhase phase = BayerPhaseOf(bayerMode);
    const int32_t step = raw.bytesPerPixel();
    uint64_t sum[4] = {0, 0, 0, 0};
    uint64_t cnt[4] = {0, 0, 0, 0};
    for (int32_t y = 0; y < raw.height(); ++y) {
        const uint8_t* row = raw.row(y);
        const int32_t py = (y + phase.rowOffset) & 1;
        for (int32_t x = 0; x < raw.width(); ++x) {
            // Reads the first byte of each pixel, so a 16-bit frame is measured by that byte
            // alone.
            const uint8_t s = row[x * step];
            // Samples at 0 or 255 are skipped so they do not pull the means.
            if (s == 0 || s == 255)
                continue;
            const int32_t p = py * 2 + ((x + phase.colOffset) & 1);
            sum[p] += s;
            ++cnt[p];
        }
    }
    // Index: 0 G1, 1 R, 2 B, 3 G2.
    if (cnt[0] == 0)
        return false;
    // The G1 mean is an integer division before conversion: 1005 over 10 samples gives 100.
    const float g = static_cast<float>(sum[0] / cnt[0]);
    auto gainFor = [&](int32_t p, int32_t& gain) {
        // A site with no samples keeps the gain already in gains.
        if (cnt[p] == 0)
            return;
        const uint64_t mean = sum[p] / cnt[p];
        if (mean == 0)
            return;
        // gain = G1 mean / site mean * 128, truncated: G1 100 and R 80 give 160.
        gain = static_cast<int32_t>(g / static_cast<float>(mean) * 128);
    };
    gainFor(1, gains.gainR);
    gains.gainG1 = 128;
    gainFor(3, gains.gainG2);
    gainFor(2, gains.gainB);
    return true;
}

bool GrayGainsSkip(const GrayGains& g)
{
    // True only when all four gains and the R, G1 and G2 offsets equal 128.
    return g.gainR == 128 && g.gainG1 == 128 && g.gainG2 == 128 && g.gainB == 128 && g.offsetR == 128 &&
           g.offsetG1 == 128 && g.offsetG2 == 128;
}

void ApplyGrayGains(CDibImage& raw, int32_t bayerMode, const GrayGains& g, int32_t maxValue)
{
    if (raw.empty() || (raw.bitCount() != 8 && raw.bitCount() != 16))
        return;
    const BayerPhase phase = BayerPhaseOf(bayerMode);
    // Ordered by site index (0 G1, 1 R, 2 B, 3 G2), the order grayGainRows reads them in.
    const int32_t gain[4] = {g.gainG1, g.gainR, g.gainB, g.gainG2};
    const int32_t offset[4] = {g.offsetG1, g.offsetR, g.offsetB, g.offsetG2};
    ParallelRows(0, raw.height(), 128, [&](int32_t y0, int32_t y1) {
        if (raw.bitCount() == 8)
            grayGainRows<uint8_t>(raw, phase, gain, offset, maxValue, y0, y1);
        else
            grayGainRows<uint16_t>(raw, phase, gain, offset, maxValue, y0, y1);
    });
}

void MirrorRaw(CDibImage& raw, bool horizontal, bool vertical)
{
    if (raw.empty() || (!horizontal && !vertical))
        return;
    // Depths other than 8 and 16 are left unchanged.
    if (raw.bitCount() == 8)
        mirror<uint8_t>(raw, horizontal, vertical);
    else if (raw.bitCount() == 16)
        mirror<uint16_t>(raw, horizontal, vertical);
}

}  // namespace imaging
