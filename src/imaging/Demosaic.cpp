#include "imaging/Demosaic.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/ParallelRows.h"

// KYMLOR_NO_SIMD builds the portable path on x86 too, to test it there.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(KYMLOR_NO_SIMD)
#include <emmintrin.h>
#define KYMLOR_DEMOSAIC_SSE2 1
// 256-bit blocks, chosen at run time. Not on Windows, where GCC keeps 32-byte
// vectors on a stack aligned to 16 only.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32)
#include <immintrin.h>
#define KYMLOR_DEMOSAIC_AVX2 1
#endif
#endif

// The block functions belong in their row loop, where the constants stay in
// registers; GCC at -O2 keeps them out of line.
#if defined(__GNUC__) || defined(__clang__)
#define KYMLOR_BLOCK_INLINE inline __attribute__((always_inline))
#else
#define KYMLOR_BLOCK_INLINE inline
#endif

namespace imaging {

namespace {

template <typename T>
constexpr int32_t kMaxSample = sizeof(T) == 1 ? 255 : 65535;

template <typename T>
inline const T* rowOf(const uint8_t* base, ptrdiff_t stride, int32_t y)
{
    return reinterpret_cast<const T*>(base + static_cast<ptrdiff_t>(y) * stride);
}

// Stores one output pixel. The gain product overflows the sample range only
// from (max + 1) * 2048 on, so clamping the shifted product is the same as
// testing the product against that limit.
template <typename T>
inline void store(T* d, int32_t g, int32_t rsum, int32_t bsum, int32_t kR, int32_t kB)
{
    d[0] = static_cast<T>(std::min((bsum * kB) >> 11, kMaxSample<T>));
    d[1] = static_cast<T>(std::min(g, kMaxSample<T>));
    d[2] = static_cast<T>(std::min((rsum * kR) >> 11, kMaxSample<T>));
}

// Neighbour index for an offset of -2..+1 at position pos of n: outside
// neighbours are replaced by inside ones of the same parity. The final clamp
// only matters for pictures under four rows or columns.
inline int32_t borderIndex(int32_t pos, int32_t off, int32_t n)
{
    if (pos == 0 && off == -1)
        off = 3;
    else if (pos == 0 && off == -2)
        off = 2;
    else if (pos == 1 && off == -2)
        off = 2;
    if (pos == n - 1 && off == 1)
        off = -3;
    return std::clamp(pos + off, 0, n - 1);
}

struct DemosaicJob {
    const uint8_t* src;
    ptrdiff_t srcStride;
    uint8_t* dst;
    ptrdiff_t dstStride;
    int32_t left, top;      // source origin of the picture
    int32_t dstX, dstY;     // destination origin
    int32_t width, height;  // picture size
    int32_t ry, rx;
    int32_t kR, kB;
};

template <typename T, int C>
inline T* dstPixel(const DemosaicJob& j, int32_t y, int32_t x)
{
    return reinterpret_cast<T*>(j.dst + static_cast<ptrdiff_t>(j.dstY + y) * j.dstStride) + (j.dstX + x) * C;
}

// The source rows a pixel of row y reads (offsets -2..+1), outside ones
// replaced.
template <typename T>
inline void sourceRows(const DemosaicJob& j, int32_t y, const T* rows[4])
{
    for (int32_t k = 0; k < 4; ++k)
        rows[k] = rowOf<T>(j.src, j.srcStride, j.top + borderIndex(y, k - 2, j.height)) + j.left;
}

// Pixel (y, x) from its source rows; the columns are replaced here.
template <typename T, int C>
KYMLOR_BLOCK_INLINE void pixelFromRows(const DemosaicJob& j, const T* const rows[4], int32_t y, int32_t x)
{
    int32_t cols[4];
    for (int32_t k = 0; k < 4; ++k)
        cols[k] = borderIndex(x, k - 2, j.width);
    // P(dy, dx) with dy, dx in -2..+1.
    auto P = [&](int32_t dy, int32_t dx) -> int32_t { return rows[dy + 2][cols[dx + 2]]; };
    const int32_t py = (j.top + y + j.ry) & 1;
    const int32_t px = (j.left + x + j.rx) & 1;
    const int32_t g = py == px ? (P(-1, -1) + P(0, 0)) >> 1 : (P(-1, 0) + P(0, -1)) >> 1;
    const int32_t a = 9 * P(-1, 0) + 3 * P(-1, -2) + 3 * P(1, 0) + P(1, -2);
    const int32_t b = 9 * P(0, -1) + 3 * P(-2, -1) + 3 * P(0, 1) + P(-2, 1);
    const int32_t c = 9 * P(-1, -1) + 3 * P(-1, 1) + 3 * P(1, -1) + P(1, 1);
    const int32_t d = 9 * P(0, 0) + 3 * P(-2, 0) + 3 * P(0, -2) + P(-2, -2);
    int32_t rsum, bsum;
    if (py == 0 && px == 0) {
        rsum = a;
        bsum = b;
    } else if (py == 0) {
        rsum = c;
        bsum = d;
    } else if (px == 0) {
        rsum = d;
        bsum = c;
    } else {
        rsum = b;
        bsum = a;
    }
    store<T>(dstPixel<T, C>(j, y, x), g, rsum, bsum, j.kR, j.kB);
}

template <typename T, int C>
void borderPixel(const DemosaicJob& j, int32_t y, int32_t x)
{
    const T* rows[4];
    sourceRows<T>(j, y, rows);
    pixelFromRows<T, C>(j, rows, y, x);
}

// The interior is computed a row at a time in planar form, so that the
// compiler can turn the loops into vector code. Each of the four bilinear
// sums of a pixel is 3 * V(a) + V(b) of one vertical combination V:
//   U(c) = 3 * P(y-1, c) + P(y+1, c)   (red or blue sites of row y-1/y+1)
//   D(c) = 3 * P(y, c) + P(y-2, c)     (the other colour, rows y/y-2)
// taken at the columns where that colour lies. With U and D zeroed at the
// other columns, every pixel's sum is 3 * (V(x) + V(x-1)) + V(x-2) + V(x+1)
// whatever its phase, because exactly the right two terms are non-zero.
// Green works the same way: the quad's two greens are the green samples of
// rows y-1 and y at columns x-1 and x.
template <typename T>
struct PlanarWork;
template <>
struct PlanarWork<uint8_t> {
    using Sum = uint16_t;  // sums of 16 samples stay below 4096
};
template <>
struct PlanarWork<uint16_t> {
    using Sum = uint32_t;
};

constexpr int32_t kBlock = 16;

constexpr int32_t kBandsPerThread = 4;

// Gain and clamp: min((sum * k) >> 11, max). For 8-bit samples the product
// is taken as the high half of sum * (k << 5), which fits 16-bit lanes.
template <typename T>
inline T scaled(typename PlanarWork<T>::Sum sum, typename PlanarWork<T>::Sum k)
{
    if constexpr (sizeof(T) == 1) {
        // k arrives already shifted left by 5.
        const auto v = static_cast<uint16_t>((static_cast<uint32_t>(sum) * static_cast<uint32_t>(k)) >> 16);
        return static_cast<T>(v < 255 ? v : 255);
    } else {
        const uint32_t v = (sum * k) >> 11;
        return static_cast<T>(v < 65535u ? v : 65535u);
    }
}

template <typename T, typename Sum>
void verticalPass(const T* __restrict m2, const T* __restrict m1, const T* __restrict c0, const T* __restrict p1,
                  const Sum* __restrict mU, const Sum* __restrict mD, Sum* __restrict uu, Sum* __restrict dd,
                  Sum* __restrict gs, int32_t w)
{
    auto one = [=](int32_t c) {
        uu[c] = static_cast<Sum>((3 * Sum(m1[c]) + Sum(p1[c])) & mU[c]);
        dd[c] = static_cast<Sum>((3 * Sum(c0[c]) + Sum(m2[c])) & mD[c]);
        // Greens: row y-1 at the D columns, row y at the U columns.
        gs[c] = static_cast<Sum>((Sum(m1[c]) & mD[c]) + (Sum(c0[c]) & mU[c]));
    };
    int32_t c = 0;
    for (; c + kBlock <= w; c += kBlock)
        for (int32_t i = 0; i < kBlock; ++i)
            one(c + i);
    for (; c < w; ++c)
        one(c);
}

template <typename T, typename Sum>
void horizontalPass(const Sum* __restrict uu, const Sum* __restrict dd, const Sum* __restrict gs, T* __restrict oU,
                    T* __restrict oD, T* __restrict og, Sum kU, Sum kD, int32_t w)
{
    auto one = [=](int32_t x) {
        const Sum hu = static_cast<Sum>(3 * (uu[x] + uu[x - 1]) + uu[x - 2] + uu[x + 1]);
        const Sum hd = static_cast<Sum>(3 * (dd[x] + dd[x - 1]) + dd[x - 2] + dd[x + 1]);
        oU[x] = scaled<T>(hu, kU);
        oD[x] = scaled<T>(hd, kD);
        og[x] = static_cast<T>((gs[x - 1] + gs[x]) >> 1);
    };
    const int32_t xEnd = w - 2;  // interior columns 2 .. w-3
    int32_t x = 2;
    for (; x + kBlock <= xEnd; x += kBlock)
        for (int32_t i = 0; i < kBlock; ++i)
            one(x + i);
    for (; x < xEnd; ++x)
        one(x);
}

// Planar rows to B, G, R pixels for columns 2 .. w-3. Pixels are assembled
// in whole words; the fourth channel of 32/64-bit pixels is carried over.
template <typename T, int C>
void interleave(const T* __restrict b, const T* __restrict g, const T* __restrict r, T* __restrict d, int32_t w)
{
    int32_t x = 2;
    const int32_t end = w - 2;
    if constexpr (sizeof(T) == 1 && C == 4) {
        auto* d32 = reinterpret_cast<uint32_t*>(d);
        for (; x < end; ++x)
            d32[x] = (d32[x] & 0xFF000000u) | uint32_t(b[x]) | (uint32_t(g[x]) << 8) | (uint32_t(r[x]) << 16);
    } else if constexpr (sizeof(T) == 2 && C == 4) {
        auto* d64 = reinterpret_cast<uint64_t*>(d);
        for (; x < end; ++x)
            d64[x] = (d64[x] & 0xFFFF000000000000ull) | uint64_t(b[x]) | (uint64_t(g[x]) << 16) |
                     (uint64_t(r[x]) << 32);
    } else if constexpr (sizeof(T) == 1 && C == 3) {
        // Four pixels are twelve bytes, three words.
        for (; x + 4 <= end; x += 4) {
            const uint32_t w0 = uint32_t(b[x]) | (uint32_t(g[x]) << 8) | (uint32_t(r[x]) << 16) |
                                (uint32_t(b[x + 1]) << 24);
            const uint32_t w1 = uint32_t(g[x + 1]) | (uint32_t(r[x + 1]) << 8) | (uint32_t(b[x + 2]) << 16) |
                                (uint32_t(g[x + 2]) << 24);
            const uint32_t w2 = uint32_t(r[x + 2]) | (uint32_t(b[x + 3]) << 8) | (uint32_t(g[x + 3]) << 16) |
                                (uint32_t(r[x + 3]) << 24);
            std::memcpy(d + x * 3, &w0, 4);
            std::memcpy(d + x * 3 + 4, &w1, 4);
            std::memcpy(d + x * 3 + 8, &w2, 4);
        }
    } else if constexpr (sizeof(T) == 2 && C == 3) {
        // Two pixels are six samples, three words.
        for (; x + 2 <= end; x += 2) {
            const uint32_t w0 = uint32_t(b[x]) | (uint32_t(g[x]) << 16);
            const uint32_t w1 = uint32_t(r[x]) | (uint32_t(b[x + 1]) << 16);
            const uint32_t w2 = uint32_t(g[x + 1]) | (uint32_t(r[x + 1]) << 16);
            std::memcpy(d + x * 3, &w0, 4);
            std::memcpy(d + x * 3 + 2, &w1, 4);
            std::memcpy(d + x * 3 + 4, &w2, 4);
        }
    }
    for (; x < end; ++x) {
        d[x * C + 0] = b[x];
        d[x * C + 1] = g[x];
        d[x * C + 2] = r[x];
    }
}

template <typename T, int C>
void interiorRows(const DemosaicJob& j, int32_t y0, int32_t y1)
{
    using Sum = typename PlanarWork<T>::Sum;
    const int32_t w = j.width;
    const size_t n = static_cast<size_t>(w);
    // Per band: column masks of the two column phases, the combinations and
    // the planar output row.
    std::vector<Sum> mask0(n), mask1(n), u(n), d(n), gg(n);
    std::vector<T> outB(n), outG(n), outR(n);
    for (int32_t c = 0; c < w; ++c) {
        const bool phase0 = ((j.left + c + j.rx) & 1) == 0;
        mask0[static_cast<size_t>(c)] = phase0 ? static_cast<Sum>(~Sum(0)) : Sum(0);
        mask1[static_cast<size_t>(c)] = phase0 ? Sum(0) : static_cast<Sum>(~Sum(0));
    }
    // 8-bit sums take the factor pre-shifted (see scaled()).
    const int32_t shift = sizeof(T) == 1 ? 5 : 0;
    const auto kR = static_cast<Sum>(j.kR << shift);
    const auto kB = static_cast<Sum>(j.kB << shift);

    for (int32_t y = y0; y < y1; ++y) {
        const T* m2 = rowOf<T>(j.src, j.srcStride, j.top + y - 2) + j.left;
        const T* m1 = rowOf<T>(j.src, j.srcStride, j.top + y - 1) + j.left;
        const T* c0 = rowOf<T>(j.src, j.srcStride, j.top + y) + j.left;
        const T* p1 = rowOf<T>(j.src, j.srcStride, j.top + y + 1) + j.left;
        // Row phase 0: U holds red at column phase 0, D blue at phase 1, the
        // greens of row y-1 sit at phase 1 and those of row y at phase 0.
        // Row phase 1: everything at the other column phase, U holds blue.
        const bool py0 = ((j.top + y + j.ry) & 1) == 0;
        const Sum* mU = py0 ? mask0.data() : mask1.data();
        const Sum* mD = py0 ? mask1.data() : mask0.data();
        verticalPass<T, Sum>(m2, m1, c0, p1, mU, mD, u.data(), d.data(), gg.data(), w);
        T* oU = py0 ? outR.data() : outB.data();
        T* oD = py0 ? outB.data() : outR.data();
        horizontalPass<T, Sum>(u.data(), d.data(), gg.data(), oU, oD, outG.data(), py0 ? kR : kB, py0 ? kB : kR, w);
        interleave<T, C>(outB.data(), outG.data(), outR.data(), dstPixel<T, C>(j, y, 0), w);
        borderPixel<T, C>(j, y, 0);
        borderPixel<T, C>(j, y, 1);
        borderPixel<T, C>(j, y, w - 2);
        borderPixel<T, C>(j, y, w - 1);
    }
}

#ifdef KYMLOR_DEMOSAIC_SSE2
// 8-bit interior rows sixteen pixels at a time, starting at a column x where
// rows y-1/y+1 hold their colour (call it U, the other colour D). Split into
// even and odd columns counted from x, the colours no longer alternate
// within a register: U samples sit at the even columns, D samples of rows
// y/y-2 at the odd ones, and with the vertical combinations
//   u(c) = 3 * P(y-1, c) + P(y+1, c),  d(c) = 3 * P(y, c) + P(y-2, c)
// pixel x + 2k takes U = 3 u(x+2k) + u(x+2k-2), D = 3 d(x+2k-1) + d(x+2k+1),
// green (P(y-1, x+2k-1) + P(y, x+2k)) / 2, and pixel x + 2k + 1 takes
// U = 3 u(x+2k) + u(x+2k+2), D = 3 d(x+2k+1) + d(x+2k-1),
// green (P(y-1, x+2k+1) + P(y, x+2k)) / 2.
namespace sse2 {

inline __m128i load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Even columns of sixteen loaded samples as 16-bit lanes, and odd ones.
inline __m128i evens(__m128i v) { return _mm_and_si128(v, _mm_set1_epi16(0x00FF)); }
inline __m128i odds(__m128i v) { return _mm_srli_epi16(v, 8); }

inline __m128i times3(__m128i v) { return _mm_mullo_epi16(v, _mm_set1_epi16(3)); }

// Even-column and odd-column results (each at most 4095) to sixteen bytes in
// column order; the saturating pack is the clamp at 255.
inline __m128i merge(__m128i even, __m128i odd)
{
    const __m128i packed = _mm_packus_epi16(even, odd);
    return _mm_unpacklo_epi8(packed, _mm_srli_si128(packed, 8));
}

// Four B, G, R, 0 pixels (one per 32-bit lane) to two groups of six bytes,
// in bytes 0-5 and 8-13, zero in between.
inline __m128i packPixels(__m128i v)
{
    const __m128i low = _mm_set1_epi64x(0x00000000FFFFFFFFll);
    const __m128i high = _mm_set1_epi64x(static_cast<long long>(0xFFFFFFFFFF000000ull));
    return _mm_or_si128(_mm_and_si128(v, low), _mm_and_si128(_mm_srli_epi64(v, 8), high));
}

// Stores the six bytes of each group at d and d + 6. Each store also writes
// two zero bytes after its group, which the next group (or, after pixel 15,
// the next block or the pixels done after the blocks) overwrites.
inline void storeSix(uint8_t* d, __m128i groups)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d), groups);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 6), _mm_srli_si128(groups, 8));
}

// Sixteen pixels at d. Three-byte pixels write two bytes past the block,
// into the pixel after it.
template <int C>
inline void storePixels(uint8_t* d, __m128i b, __m128i g, __m128i r)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i bgLo = _mm_unpacklo_epi8(b, g);
    const __m128i bgHi = _mm_unpackhi_epi8(b, g);
    const __m128i rLo = _mm_unpacklo_epi8(r, zero);
    const __m128i rHi = _mm_unpackhi_epi8(r, zero);
    const __m128i q0 = _mm_unpacklo_epi16(bgLo, rLo);
    const __m128i q1 = _mm_unpackhi_epi16(bgLo, rLo);
    const __m128i q2 = _mm_unpacklo_epi16(bgHi, rHi);
    const __m128i q3 = _mm_unpackhi_epi16(bgHi, rHi);
    if constexpr (C == 4) {
        // The fourth channel keeps what it held.
        auto* out = reinterpret_cast<__m128i*>(d);
        const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        _mm_storeu_si128(out + 0, _mm_or_si128(q0, _mm_and_si128(_mm_loadu_si128(out + 0), alpha)));
        _mm_storeu_si128(out + 1, _mm_or_si128(q1, _mm_and_si128(_mm_loadu_si128(out + 1), alpha)));
        _mm_storeu_si128(out + 2, _mm_or_si128(q2, _mm_and_si128(_mm_loadu_si128(out + 2), alpha)));
        _mm_storeu_si128(out + 3, _mm_or_si128(q3, _mm_and_si128(_mm_loadu_si128(out + 3), alpha)));
    } else {
        storeSix(d, packPixels(q0));
        storeSix(d + 12, packPixels(q1));
        storeSix(d + 24, packPixels(q2));
        storeSix(d + 36, packPixels(q3));
    }
}

template <typename T>
struct Rows {
    const T* m2;
    const T* m1;
    const T* c0;
    const T* p1;
    uint8_t* d;
    __m128i kU, kD;  // 8-bit: gain factors shifted left by 5
    bool uIsRed;
};

// Pixels x .. x+15; reads columns x-2 .. x+17.
template <int C>
KYMLOR_BLOCK_INLINE void block(const Rows<uint8_t>& r, int32_t x)
{
    const __m128i m1l = load(r.m1 + x - 2), m1c = load(r.m1 + x), m1r = load(r.m1 + x + 2);
    const __m128i p1l = load(r.p1 + x - 2), p1c = load(r.p1 + x), p1r = load(r.p1 + x + 2);
    const __m128i c0l = load(r.c0 + x - 2), c0c = load(r.c0 + x);
    const __m128i m2l = load(r.m2 + x - 2), m2c = load(r.m2 + x);

    const __m128i uLeft = _mm_add_epi16(times3(evens(m1l)), evens(p1l));
    const __m128i uHere = times3(_mm_add_epi16(times3(evens(m1c)), evens(p1c)));
    const __m128i uRight = _mm_add_epi16(times3(evens(m1r)), evens(p1r));
    const __m128i dLeft = _mm_add_epi16(times3(odds(c0l)), odds(m2l));
    const __m128i dRight = _mm_add_epi16(times3(odds(c0c)), odds(m2c));
    const __m128i dBoth = _mm_add_epi16(dLeft, dRight);

    const __m128i uEven = _mm_mulhi_epu16(_mm_add_epi16(uHere, uLeft), r.kU);
    const __m128i uOdd = _mm_mulhi_epu16(_mm_add_epi16(uHere, uRight), r.kU);
    const __m128i dEven = _mm_mulhi_epu16(_mm_add_epi16(dBoth, _mm_add_epi16(dLeft, dLeft)), r.kD);
    const __m128i dOdd = _mm_mulhi_epu16(_mm_add_epi16(dBoth, _mm_add_epi16(dRight, dRight)), r.kD);

    const __m128i c0Even = evens(c0c);
    const __m128i gEven = _mm_srli_epi16(_mm_add_epi16(odds(m1l), c0Even), 1);
    const __m128i gOdd = _mm_srli_epi16(_mm_add_epi16(odds(m1c), c0Even), 1);

    const __m128i u = merge(uEven, uOdd);
    const __m128i d = merge(dEven, dOdd);
    storePixels<C>(r.d + x * C, r.uIsRed ? d : u, merge(gEven, gOdd), r.uIsRed ? u : d);
}

// 16-bit samples: the same sums in 32-bit lanes, eight pixels a block.
inline __m128i load16(const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i evens16(__m128i v) { return _mm_and_si128(v, _mm_set1_epi32(0xFFFF)); }
inline __m128i odds16(__m128i v) { return _mm_srli_epi32(v, 16); }
inline __m128i times3x32(__m128i v) { return _mm_add_epi32(_mm_add_epi32(v, v), v); }

// (v * k) >> 11 per 32-bit lane, less 32768 (see merge16). The products
// stay below 2^31.
inline __m128i scaled16(__m128i v, __m128i k)
{
    const __m128i even = _mm_srli_epi64(_mm_mul_epu32(v, k), 11);
    const __m128i odd = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(v, 32), k), 11);
    return _mm_sub_epi32(_mm_or_si128(even, _mm_slli_epi64(odd, 32)), _mm_set1_epi32(32768));
}

// Even-column and odd-column results, each less 32768, to eight samples in
// column order. The signed saturating pack of the biased values is the clamp
// at 65535.
inline __m128i merge16(__m128i even, __m128i odd)
{
    const __m128i packed = _mm_packs_epi32(even, odd);
    return _mm_xor_si128(_mm_unpacklo_epi16(packed, _mm_srli_si128(packed, 8)), _mm_set1_epi16(static_cast<short>(0x8000)));
}

// Eight pixels at d. Six-byte pixels write two bytes past the block, into
// the pixel after it.
template <int C>
inline void storePixels16(uint8_t* d, __m128i b, __m128i g, __m128i r)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i bgLo = _mm_unpacklo_epi16(b, g);
    const __m128i bgHi = _mm_unpackhi_epi16(b, g);
    const __m128i rLo = _mm_unpacklo_epi16(r, zero);
    const __m128i rHi = _mm_unpackhi_epi16(r, zero);
    const __m128i q[4] = {_mm_unpacklo_epi32(bgLo, rLo), _mm_unpackhi_epi32(bgLo, rLo), _mm_unpacklo_epi32(bgHi, rHi),
                          _mm_unpackhi_epi32(bgHi, rHi)};
    if constexpr (C == 4) {
        // The fourth channel keeps what it held.
        auto* out = reinterpret_cast<__m128i*>(d);
        const __m128i alpha = _mm_set1_epi64x(static_cast<long long>(0xFFFF000000000000ull));
        for (int i = 0; i < 4; ++i)
            _mm_storeu_si128(out + i, _mm_or_si128(q[i], _mm_and_si128(_mm_loadu_si128(out + i), alpha)));
    } else {
        for (int i = 0; i < 4; ++i) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 12 * i), q[i]);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 12 * i + 6), _mm_srli_si128(q[i], 8));
        }
    }
}

// Pixels x .. x+7; reads columns x-2 .. x+9.
template <int C>
KYMLOR_BLOCK_INLINE void block(const Rows<uint16_t>& r, int32_t x)
{
    const __m128i m1l = load16(r.m1 + x - 2), m1c = load16(r.m1 + x), m1r = load16(r.m1 + x + 2);
    const __m128i p1l = load16(r.p1 + x - 2), p1c = load16(r.p1 + x), p1r = load16(r.p1 + x + 2);
    const __m128i c0l = load16(r.c0 + x - 2), c0c = load16(r.c0 + x);
    const __m128i m2l = load16(r.m2 + x - 2), m2c = load16(r.m2 + x);

    const __m128i uLeft = _mm_add_epi32(times3x32(evens16(m1l)), evens16(p1l));
    const __m128i uHere = times3x32(_mm_add_epi32(times3x32(evens16(m1c)), evens16(p1c)));
    const __m128i uRight = _mm_add_epi32(times3x32(evens16(m1r)), evens16(p1r));
    const __m128i dLeft = _mm_add_epi32(times3x32(odds16(c0l)), odds16(m2l));
    const __m128i dRight = _mm_add_epi32(times3x32(odds16(c0c)), odds16(m2c));
    const __m128i dBoth = _mm_add_epi32(dLeft, dRight);

    const __m128i uEven = scaled16(_mm_add_epi32(uHere, uLeft), r.kU);
    const __m128i uOdd = scaled16(_mm_add_epi32(uHere, uRight), r.kU);
    const __m128i dEven = scaled16(_mm_add_epi32(dBoth, _mm_add_epi32(dLeft, dLeft)), r.kD);
    const __m128i dOdd = scaled16(_mm_add_epi32(dBoth, _mm_add_epi32(dRight, dRight)), r.kD);

    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i c0Even = evens16(c0c);
    const __m128i gEven = _mm_sub_epi32(_mm_srli_epi32(_mm_add_epi32(odds16(m1l), c0Even), 1), bias);
    const __m128i gOdd = _mm_sub_epi32(_mm_srli_epi32(_mm_add_epi32(odds16(m1c), c0Even), 1), bias);

    const __m128i u = merge16(uEven, uOdd);
    const __m128i d = merge16(dEven, dOdd);
    storePixels16<C>(r.d + x * C * 2, r.uIsRed ? d : u, merge16(gEven, gOdd), r.uIsRed ? u : d);
}

#ifdef KYMLOR_DEMOSAIC_AVX2
// The same sums on 256-bit vectors: each 128-bit half does what a 128-bit
// block does, on the columns sixteen (eight) further on, since the packs and
// byte shuffles stay inside their half.
namespace avx2 {

#define KYMLOR_AVX2 __attribute__((target("avx2")))

bool available()
{
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}

// Byte shuffles from the packed results of a half (the even columns' results
// first, then the odd columns') of three planes with E-byte samples to the
// bytes of their three-sample pixels: per half, output vector k, plane c,
// where each byte comes from (0x80: zero). Both halves alike.
template <int E>
struct InterleaveMasks {
    alignas(32) uint8_t m[3][3][32];
};

template <int E>
constexpr InterleaveMasks<E> makeInterleaveMasks()
{
    constexpr int kPixels = 16 / E;  // pixels of a half
    InterleaveMasks<E> t{};
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 32; ++i) {
            const int byte = 16 * k + i % 16;
            const int sampleIndex = byte / E;
            const int pixel = sampleIndex / 3;
            const int packedAt = (pixel & 1) ? kPixels / 2 + pixel / 2 : pixel / 2;
            for (int c = 0; c < 3; ++c)
                t.m[k][c][i] = static_cast<uint8_t>(sampleIndex % 3 == c ? packedAt * E + byte % E : 0x80);
        }
    return t;
}

template <int E>
inline constexpr InterleaveMasks<E> kInterleave = makeInterleaveMasks<E>();

// Three-sample pixels from the packed planes b, g, r (each half holds 48
// bytes of output) to 96 bytes at d.
template <int E>
KYMLOR_AVX2 inline void storeTriplets(uint8_t* d, __m256i b, __m256i g, __m256i r)
{
    const InterleaveMasks<E>& t = kInterleave<E>;
    __m256i v[3];
    for (int k = 0; k < 3; ++k) {
        const auto* m = reinterpret_cast<const __m256i*>(t.m[k]);
        v[k] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(b, _mm256_load_si256(m)),
                                               _mm256_shuffle_epi8(g, _mm256_load_si256(m + 1))),
                               _mm256_shuffle_epi8(r, _mm256_load_si256(m + 2)));
    }
    // Low halves hold bytes 0-47 in v[0..2], high halves bytes 48-95.
    auto* out = reinterpret_cast<__m256i*>(d);
    _mm256_storeu_si256(out, _mm256_permute2x128_si256(v[0], v[1], 0x20));
    _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(v[2], v[0], 0x30));
    _mm256_storeu_si256(out + 2, _mm256_permute2x128_si256(v[1], v[2], 0x31));
}

KYMLOR_AVX2 inline __m128i low(__m256i v) { return _mm256_castsi256_si128(v); }
KYMLOR_AVX2 inline __m128i high(__m256i v) { return _mm256_extracti128_si256(v, 1); }

KYMLOR_AVX2 inline __m256i load(const void* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// 8-bit samples, 32 pixels a block. Products of bytes with small weights
// (maddubs) take a column phase and weigh it in one step: with weights
// (w, 0) the even columns, with (0, w) the odd ones.
KYMLOR_AVX2 inline __m256i weights(int even, int odd)
{
    return _mm256_set1_epi16(static_cast<short>(even | (odd << 8)));
}
KYMLOR_AVX2 inline __m256i evens(__m256i v) { return _mm256_and_si256(v, _mm256_set1_epi16(0x00FF)); }
KYMLOR_AVX2 inline __m256i odds(__m256i v) { return _mm256_srli_epi16(v, 8); }

// Even-column and odd-column results (each at most 4095) packed to bytes with
// the clamp at 255: per half, the even columns' eight, then the odd ones'.
KYMLOR_AVX2 inline __m256i pack(__m256i even, __m256i odd) { return _mm256_packus_epi16(even, odd); }

// Packed bytes in column order.
KYMLOR_AVX2 inline __m256i columns(__m256i packed)
{
    return _mm256_unpacklo_epi8(packed, _mm256_srli_si256(packed, 8));
}

// Pixels x .. x+31; reads columns x-2 .. x+33.
template <int C>
KYMLOR_AVX2 inline void block(const Rows<uint8_t>& r, __m256i kU, __m256i kD, int32_t x)
{
    const __m256i m1l = load(r.m1 + x - 2), m1c = load(r.m1 + x), m1r = load(r.m1 + x + 2);
    const __m256i p1l = load(r.p1 + x - 2), p1c = load(r.p1 + x), p1r = load(r.p1 + x + 2);
    const __m256i c0l = load(r.c0 + x - 2), c0c = load(r.c0 + x);
    const __m256i m2l = load(r.m2 + x - 2), m2c = load(r.m2 + x);

    const __m256i w3even = weights(3, 0);
    const __m256i w3odd = weights(0, 3);
    const __m256i uLeft = _mm256_add_epi16(_mm256_maddubs_epi16(m1l, w3even), evens(p1l));
    const __m256i uHere = _mm256_add_epi16(_mm256_maddubs_epi16(m1c, weights(9, 0)), _mm256_maddubs_epi16(p1c, w3even));
    const __m256i uRight = _mm256_add_epi16(_mm256_maddubs_epi16(m1r, w3even), evens(p1r));
    const __m256i dLeft = _mm256_add_epi16(_mm256_maddubs_epi16(c0l, w3odd), odds(m2l));
    const __m256i dRight = _mm256_add_epi16(_mm256_maddubs_epi16(c0c, w3odd), odds(m2c));
    const __m256i dBoth = _mm256_add_epi16(dLeft, dRight);

    const __m256i uEven = _mm256_mulhi_epu16(_mm256_add_epi16(uHere, uLeft), kU);
    const __m256i uOdd = _mm256_mulhi_epu16(_mm256_add_epi16(uHere, uRight), kU);
    const __m256i dEven = _mm256_mulhi_epu16(_mm256_add_epi16(dBoth, _mm256_add_epi16(dLeft, dLeft)), kD);
    const __m256i dOdd = _mm256_mulhi_epu16(_mm256_add_epi16(dBoth, _mm256_add_epi16(dRight, dRight)), kD);

    const __m256i c0Even = evens(c0c);
    const __m256i gEven = _mm256_srli_epi16(_mm256_add_epi16(odds(m1l), c0Even), 1);
    const __m256i gOdd = _mm256_srli_epi16(_mm256_add_epi16(odds(m1c), c0Even), 1);

    const __m256i u = pack(uEven, uOdd);
    const __m256i d = pack(dEven, dOdd);
    const __m256i g = pack(gEven, gOdd);
    uint8_t* out = r.d + x * C;
    if constexpr (C == 3) {
        storeTriplets<1>(out, r.uIsRed ? d : u, g, r.uIsRed ? u : d);
    } else {
        const __m256i b = columns(r.uIsRed ? d : u), gc = columns(g), rc = columns(r.uIsRed ? u : d);
        sse2::storePixels<4>(out, low(b), low(gc), low(rc));
        sse2::storePixels<4>(out + 64, high(b), high(gc), high(rc));
    }
}

// 16-bit samples, 16 pixels a block.
KYMLOR_AVX2 inline __m256i evens16(__m256i v) { return _mm256_and_si256(v, _mm256_set1_epi32(0xFFFF)); }
KYMLOR_AVX2 inline __m256i odds16(__m256i v) { return _mm256_srli_epi32(v, 16); }
KYMLOR_AVX2 inline __m256i times3x32(__m256i v) { return _mm256_add_epi32(_mm256_add_epi32(v, v), v); }

// (v * k) >> 11 per 32-bit lane, less 32768, as sse2::scaled16.
KYMLOR_AVX2 inline __m256i scaled16(__m256i v, __m256i k)
{
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(v, k), 11);
    const __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(v, 32), k), 11);
    return _mm256_sub_epi32(_mm256_or_si256(even, _mm256_slli_epi64(odd, 32)), _mm256_set1_epi32(32768));
}

// Even-column and odd-column results, each less 32768, packed to 16-bit
// samples with the clamp at 65535 (see sse2::merge16): per half, the even
// columns' four, then the odd ones'.
KYMLOR_AVX2 inline __m256i pack16(__m256i even, __m256i odd)
{
    return _mm256_xor_si256(_mm256_packs_epi32(even, odd), _mm256_set1_epi16(static_cast<short>(0x8000)));
}

KYMLOR_AVX2 inline __m256i columns16(__m256i packed)
{
    return _mm256_unpacklo_epi16(packed, _mm256_srli_si256(packed, 8));
}

// Pixels x .. x+15; reads columns x-2 .. x+17.
template <int C>
KYMLOR_AVX2 inline void block(const Rows<uint16_t>& r, __m256i kU, __m256i kD, int32_t x)
{
    const __m256i m1l = load(r.m1 + x - 2), m1c = load(r.m1 + x), m1r = load(r.m1 + x + 2);
    const __m256i p1l = load(r.p1 + x - 2), p1c = load(r.p1 + x), p1r = load(r.p1 + x + 2);
    const __m256i c0l = load(r.c0 + x - 2), c0c = load(r.c0 + x);
    const __m256i m2l = load(r.m2 + x - 2), m2c = load(r.m2 + x);

    const __m256i uLeft = _mm256_add_epi32(times3x32(evens16(m1l)), evens16(p1l));
    const __m256i uHere = times3x32(_mm256_add_epi32(times3x32(evens16(m1c)), evens16(p1c)));
    const __m256i uRight = _mm256_add_epi32(times3x32(evens16(m1r)), evens16(p1r));
    const __m256i dLeft = _mm256_add_epi32(times3x32(odds16(c0l)), odds16(m2l));
    const __m256i dRight = _mm256_add_epi32(times3x32(odds16(c0c)), odds16(m2c));
    const __m256i dBoth = _mm256_add_epi32(dLeft, dRight);

    const __m256i uEven = scaled16(_mm256_add_epi32(uHere, uLeft), kU);
    const __m256i uOdd = scaled16(_mm256_add_epi32(uHere, uRight), kU);
    const __m256i dEven = scaled16(_mm256_add_epi32(dBoth, _mm256_add_epi32(dLeft, dLeft)), kD);
    const __m256i dOdd = scaled16(_mm256_add_epi32(dBoth, _mm256_add_epi32(dRight, dRight)), kD);

    const __m256i bias = _mm256_set1_epi32(32768);
    const __m256i c0Even = evens16(c0c);
    const __m256i gEven = _mm256_sub_epi32(_mm256_srli_epi32(_mm256_add_epi32(odds16(m1l), c0Even), 1), bias);
    const __m256i gOdd = _mm256_sub_epi32(_mm256_srli_epi32(_mm256_add_epi32(odds16(m1c), c0Even), 1), bias);

    const __m256i u = pack16(uEven, uOdd);
    const __m256i d = pack16(dEven, dOdd);
    const __m256i g = pack16(gEven, gOdd);
    uint8_t* out = r.d + x * C * 2;
    if constexpr (C == 3) {
        storeTriplets<2>(out, r.uIsRed ? d : u, g, r.uIsRed ? u : d);
    } else {
        const __m256i b = columns16(r.uIsRed ? d : u), gc = columns16(g), rc = columns16(r.uIsRed ? u : d);
        sse2::storePixels16<4>(out, low(b), low(gc), low(rc));
        sse2::storePixels16<4>(out + 64, high(b), high(gc), high(rc));
    }
}

// Blocks from column x on while they fit in the row; returns the first
// column not done.
template <typename T, int C>
KYMLOR_AVX2 int32_t blocks(const Rows<T>& r, int32_t kU, int32_t kD, int32_t x, int32_t w)
{
    constexpr int32_t kWidth = sizeof(T) == 1 ? 32 : 16;
    __m256i vU, vD;
    if constexpr (sizeof(T) == 1) {
        vU = _mm256_set1_epi16(static_cast<short>(kU << 5));
        vD = _mm256_set1_epi16(static_cast<short>(kD << 5));
    } else {
        vU = _mm256_set1_epi32(kU);
        vD = _mm256_set1_epi32(kD);
    }
    for (; x + kWidth + 2 <= w; x += kWidth)
        block<C>(r, vU, vD, x);
    return x;
}

#undef KYMLOR_AVX2

}  // namespace avx2
#endif

// Interior columns of row y, a block at a time with every load inside the
// row; columns it leaves (the first when it starts at 3, one or two at the
// end) are returned in *rest as the range [rest[0], rest[1]) plus column 2
// when rest[2] is set.
template <typename T, int C>
void interiorRow(const DemosaicJob& j, int32_t y, int32_t* rest)
{
    // Block width and the columns a block reads past its last pixel.
    constexpr int32_t kWidth = sizeof(T) == 1 ? 16 : 8;
    constexpr int32_t kReach = kWidth + 2;
    const int32_t w = j.width;
    Rows<T> r;
    // The two outer rows take same-phase rows from inside, as at the border.
    r.m2 = rowOf<T>(j.src, j.srcStride, j.top + borderIndex(y, -2, j.height)) + j.left;
    r.m1 = rowOf<T>(j.src, j.srcStride, j.top + borderIndex(y, -1, j.height)) + j.left;
    r.c0 = rowOf<T>(j.src, j.srcStride, j.top + y) + j.left;
    r.p1 = rowOf<T>(j.src, j.srcStride, j.top + borderIndex(y, 1, j.height)) + j.left;
    r.d = reinterpret_cast<uint8_t*>(dstPixel<T, C>(j, y, 0));
    // Rows y-1/y+1 hold red when row y has phase 0, at column phase 0;
    // otherwise blue, at column phase 1.
    r.uIsRed = ((j.top + y + j.ry) & 1) == 0;
    const int32_t siteU = r.uIsRed ? 0 : 1;
    const int32_t kU = r.uIsRed ? j.kR : j.kB;
    const int32_t kD = r.uIsRed ? j.kB : j.kR;
    if constexpr (sizeof(T) == 1) {
        r.kU = _mm_set1_epi16(static_cast<short>(kU << 5));
        r.kD = _mm_set1_epi16(static_cast<short>(kD << 5));
    } else {
        r.kU = _mm_set1_epi32(kU);
        r.kD = _mm_set1_epi32(kD);
    }
    const int32_t x0 = ((j.left + 2 + j.rx) & 1) == siteU ? 2 : 3;
    int32_t x = x0;
#ifdef KYMLOR_DEMOSAIC_AVX2
    if (avx2::available())
        x = avx2::blocks<T, C>(r, kU, kD, x, w);
#endif
    for (; x + kReach <= w; x += kWidth)
        block<C>(r, x);
    // One more block, overlapping the previous one and on the same column
    // phase, takes all but at most one of the columns left.
    const int32_t last = w - kReach - ((w - kReach - x0) & 1);
    if (x < w - 2 && last >= x0) {
        block<C>(r, last);
        x = last + kWidth;
    }
    rest[0] = x;
    rest[1] = w - 2;
    rest[2] = x0 == 3 ? 1 : 0;
}

}  // namespace sse2

// A whole row of a picture over four rows and columns.
template <typename T, int C>
void rowSse2(const DemosaicJob& j, int32_t y)
{
    const int32_t w = j.width;
    // The columns after the blocks are written last: the blocks may have
    // scribbled into the first of them (see storePixels).
    int32_t rest[3];
    sse2::interiorRow<T, C>(j, y, rest);
    const T* rows[4];
    sourceRows<T>(j, y, rows);
    for (int32_t x = rest[0]; x < rest[1]; ++x)
        pixelFromRows<T, C>(j, rows, y, x);
    if (rest[2] != 0)
        pixelFromRows<T, C>(j, rows, y, 2);
    pixelFromRows<T, C>(j, rows, y, 0);
    pixelFromRows<T, C>(j, rows, y, 1);
    pixelFromRows<T, C>(j, rows, y, w - 2);
    pixelFromRows<T, C>(j, rows, y, w - 1);
}
#endif

template <typename T, int C>
void demosaic(const DemosaicJob& j)
{
    const int32_t w = j.width;
    const int32_t h = j.height;
    const bool interior = w > 4 && h > 4;
    if (interior) {
        // The interior rows also take their four border columns, while the
        // rows are at hand. Several bands a thread: a frame takes a few
        // milliseconds, so a core lost to other work for a moment would
        // otherwise hold up the whole frame.
        ParallelRows(
            2, h - 2, 64,
            [&j](int32_t y0, int32_t y1) {
#ifdef KYMLOR_DEMOSAIC_SSE2
                for (int32_t y = y0; y < y1; ++y)
                    rowSse2<T, C>(j, y);
#else
                interiorRows<T, C>(j, y0, y1);
#endif
            },
            kBandsPerThread);
    }
    // Border bands: two rows at the top and bottom, two columns at each side.
    for (int32_t y = 0; y < h; ++y) {
        const bool fullRow = y < 2 || y >= h - 2;
        if (!fullRow && interior)
            continue;
        if (fullRow) {
#ifdef KYMLOR_DEMOSAIC_SSE2
            if (interior) {
                rowSse2<T, C>(j, y);
                continue;
            }
#endif
            for (int32_t x = 0; x < w; ++x)
                borderPixel<T, C>(j, y, x);
        } else {
            for (int32_t x = 0; x < std::min(2, w); ++x)
                borderPixel<T, C>(j, y, x);
            for (int32_t x = std::max(2, w - 2); x < w; ++x)
                borderPixel<T, C>(j, y, x);
        }
    }
}

template <typename T>
int demosaicOp(const PixelOpArgs& a)
{
    const BayerPhase phase = BayerPhaseOf(a.p1);
    DemosaicJob j{};
    j.src = a.src;
    j.srcStride = a.srcStride;
    j.dst = a.dst;
    j.dstStride = a.dstStride;
    j.left = a.rect.left;
    j.top = a.rect.top;
    j.dstX = a.dstX;
    j.dstY = a.dstY;
    j.width = a.rect.width();
    j.height = a.rect.height();
    j.ry = phase.rowOffset;
    j.rx = phase.colOffset;
    j.kR = a.p2 & 0xFFFF;
    j.kB = (a.p2 >> 16) & 0xFFFF;
    const int32_t channels = a.dstBpp / static_cast<int32_t>(sizeof(T));
    if (channels == 4)
        demosaic<T, 4>(j);
    else if (channels == 3)
        demosaic<T, 3>(j);
    else
        return 0;
    return 1;
}

template <typename T>
int measureOp(const PixelOpArgs& a)
{
    auto* out = static_cast<WhiteBalanceSums*>(a.out);
    if (out == nullptr)
        return 0;
    const BayerPhase phase = BayerPhaseOf(a.p1);
    const int32_t w = a.rect.width();
    const uint64_t evenCount = static_cast<uint64_t>((w + 1) / 2);
    const uint64_t oddCount = static_cast<uint64_t>(w / 2);
    WhiteBalanceSums s;
    for (int32_t y = a.rect.top; y < a.rect.bottom; ++y) {
        const T* row = rowOf<T>(a.src, a.srcStride, y) + a.rect.left;
        uint64_t even = 0, odd = 0;
        int32_t x = 0;
        for (; x + 1 < w; x += 2) {
            even += row[x];
            odd += row[x + 1];
        }
        if (x < w)
            even += row[x];
        const int32_t py = (y + phase.rowOffset) & 1;
        // Column parity of the even columns of the rectangle.
        const int32_t pxEven = (a.rect.left + phase.colOffset) & 1;
        const uint64_t phase0 = pxEven == 0 ? even : odd;  // columns of phase px = 0
        const uint64_t phase1 = pxEven == 0 ? odd : even;
        const uint64_t count0 = pxEven == 0 ? evenCount : oddCount;
        const uint64_t count1 = pxEven == 0 ? oddCount : evenCount;
        if (py == 0) {  // green, blue
            s.green += phase0;
            s.greenCount += count0;
            s.blue += phase1;
            s.blueCount += count1;
        } else {  // red, green
            s.red += phase0;
            s.redCount += count0;
            s.green += phase1;
            s.greenCount += count1;
        }
    }
    *out = s;
    return 1;
}

}  // namespace

BayerPhase BayerPhaseOf(int32_t bayerMode)
{
    switch (bayerMode & 3) {
    case 1:
        return BayerPhase{1, 0};
    case 2:
        return BayerPhase{0, 1};
    case 3:
        return BayerPhase{1, 1};
    default:
        return BayerPhase{0, 0};
    }
}

int32_t DemosaicGainFactor(int32_t gainPercent)
{
    // Gains are at most 400 % (512); the clamp keeps products of the largest
    // 16-bit sums inside 32 bits.
    const int32_t k = static_cast<int32_t>(gainPercent * 1.28);
    return std::clamp(k, 0, 2047);
}

int Demosaic8(const PixelOpArgs& a) { return demosaicOp<uint8_t>(a); }
int Demosaic16(const PixelOpArgs& a) { return demosaicOp<uint16_t>(a); }
int MeasureWhiteBalance8(const PixelOpArgs& a) { return measureOp<uint8_t>(a); }
int MeasureWhiteBalance16(const PixelOpArgs& a) { return measureOp<uint16_t>(a); }

bool WhiteBalanceFromSums(const WhiteBalanceSums& sums, BayerGains& gains)
{
    if (sums.redCount == 0 || sums.greenCount == 0 || sums.blueCount == 0)
        return false;
    const double mR = static_cast<double>(sums.red) / static_cast<double>(sums.redCount);
    const double mG = static_cast<double>(sums.green) / static_cast<double>(sums.greenCount);
    const double mB = static_cast<double>(sums.blue) / static_cast<double>(sums.blueCount);
    if (mR == 0.0 || mG == 0.0 || mB == 0.0)
        return false;
    const double s = mG + mR + mB;
    const double k = s / mG / 3;
    const double r = s / mR / 3 * 100 / k;
    const double b = s / mB / 3 * 100 / k;
    gains.red = r >= 400.0 ? 400 : static_cast<int32_t>(r);
    gains.green = 100;
    gains.blue = b >= 400.0 ? 400 : static_cast<int32_t>(b);
    return true;
}

bool MeasureWhiteBalance(const CDibImage& raw, int32_t bayerMode, BayerGains& gains)
{
    WhiteBalanceSums sums;
    CDibImage& target = const_cast<CDibImage&>(raw);  // measuring only reads
    const PixelOp op = raw.bitCount() == 16 ? MeasureWhiteBalance16 : MeasureWhiteBalance8;
    if (raw.bitCount() != 8 && raw.bitCount() != 16)
        return false;
    if (!ApplyPixelOp(target, op, raw, nullptr, 0, 0, bayerMode, 0, nullptr, &sums))
        return false;
    return WhiteBalanceFromSums(sums, gains);
}

int DemosaicImage(CDibImage& dst, const CDibImage& raw, int32_t bayerMode, int32_t gainRed, int32_t gainBlue)
{
    if (dst.empty() || raw.empty() || dst.width() != raw.width() || dst.height() != raw.height())
        return 0;
    PixelOp op = nullptr;
    if (raw.bitCount() == 8 && (dst.bitCount() == 24 || dst.bitCount() == 32))
        op = Demosaic8;
    else if (raw.bitCount() == 16 && (dst.bitCount() == 48 || dst.bitCount() == 64))
        op = Demosaic16;
    if (op == nullptr)
        return 0;
    const int32_t gains = DemosaicGainFactor(gainRed) | (DemosaicGainFactor(gainBlue) << 16);
    return ApplyPixelOp(dst, op, raw, nullptr, 0, 0, bayerMode, gains);
}

}  // namespace imaging
