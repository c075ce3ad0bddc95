#include "imaging/WriterRows.h"

#include <array>
#include <bit>
#include <cstring>

#if (defined(__SSE2__) || defined(_M_X64)) && !defined(KYMLOR_NO_SIMD)
#include <emmintrin.h>
#define KYMLOR_ROWS_SSE2 1
#endif
// Not on Windows, where GCC keeps 64-byte vectors on a stack aligned to 16.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32) && !defined(KYMLOR_NO_SIMD)
#include <immintrin.h>
#endif

namespace imaging::rows {

namespace {

// Rows of a caller's buffer need not be 2-byte aligned; memcpy keeps the
// loads and stores legal and compiles to plain moves.
inline uint16_t load16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline void store16(uint8_t* p, uint16_t v)
{
    std::memcpy(p, &v, 2);
}

inline uint64_t load64(const uint8_t* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline void store64(uint8_t* p, uint64_t v)
{
    std::memcpy(p, &v, 8);
}

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

#ifdef KYMLOR_ROWS_SSE2

// Byte masks of 48 bytes (three vectors, a whole number of pixels) of
// three-sample pixels whose samples are E bytes: which bytes hold the first,
// the middle and the last sample of their pixel.
template <int E>
struct TripletMasks {
    alignas(16) uint8_t first[48];
    alignas(16) uint8_t middle[48];
    alignas(16) uint8_t last[48];
};

template <int E>
constexpr TripletMasks<E> makeTripletMasks()
{
    TripletMasks<E> m{};
    for (int j = 0; j < 48; ++j) {
        const int sample = (j / E) % 3;
        m.first[j] = sample == 0 ? 0xFF : 0;
        m.middle[j] = sample == 1 ? 0xFF : 0;
        m.last[j] = sample == 2 ? 0xFF : 0;
    }
    return m;
}

template <int E>
inline constexpr TripletMasks<E> kTripletMasks = makeTripletMasks<E>();

inline __m128i loadMask(const uint8_t* p)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}

// First and last sample of each pixel exchanged in vector K of a 48-byte
// block (prev, v, next are vectors K-1, K, K+1). The first sample takes the
// bytes 2E ahead, the last those 2E behind; a block holds whole pixels, so
// nothing crosses its ends.
template <int E, int K>
inline __m128i exchangeOuter(__m128i prev, __m128i v, __m128i next)
{
    const TripletMasks<E>& m = kTripletMasks<E>;
    const __m128i ahead = _mm_or_si128(_mm_srli_si128(v, 2 * E), _mm_slli_si128(next, 16 - 2 * E));
    const __m128i behind = _mm_or_si128(_mm_slli_si128(v, 2 * E), _mm_srli_si128(prev, 16 - 2 * E));
    return _mm_or_si128(_mm_and_si128(v, loadMask(m.middle + 16 * K)),
                        _mm_or_si128(_mm_and_si128(ahead, loadMask(m.first + 16 * K)),
                                     _mm_and_si128(behind, loadMask(m.last + 16 * K))));
}

// Exchanges the outer samples of whole 48-byte blocks of three-sample pixels
// and shifts 16-bit samples left by shift; returns the bytes done.
template <int E>
size_t exchangeOuterBlocks(uint8_t* dst, const uint8_t* src, size_t bytes, int shift)
{
    const __m128i count = _mm_cvtsi32_si128(shift);
    const __m128i zero = _mm_setzero_si128();
    auto finish = [&](__m128i v) { return E == 2 ? _mm_sll_epi16(v, count) : v; };
    size_t done = 0;
    for (; done + 48 <= bytes; done += 48) {
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + done));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + done + 16));
        const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + done + 32));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + done), finish(exchangeOuter<E, 0>(zero, v0, v1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + done + 16), finish(exchangeOuter<E, 1>(v0, v1, v2)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + done + 32), finish(exchangeOuter<E, 2>(v1, v2, zero)));
    }
    return done;
}

#endif

#if defined(__GNUC__) && defined(__x86_64__) && !defined(_WIN32) && !defined(KYMLOR_NO_SIMD)
#define KYMLOR_ROWS_PERMUTE 1

// Processors with 64-byte byte permutes turn a 48-byte block of whole pixels
// in one instruction. Chosen at run time, so the library runs on any x86-64
// processor.
bool hasBytePermute()
{
    static const bool yes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi");
    return yes;
}

// Where each byte of a 48-byte block of pixels of E-byte samples comes from
// when the first and last sample of every pixel change places.
template <int E>
constexpr std::array<uint8_t, 64> outerExchangeOrder()
{
    std::array<uint8_t, 64> order{};
    for (int j = 0; j < 64; ++j) {
        const int pixel = j / (3 * E);
        const int sample = (j % (3 * E)) / E;
        order[static_cast<size_t>(j)] = static_cast<uint8_t>(j < 48 ? pixel * 3 * E + (2 - sample) * E + j % E : j);
    }
    return order;
}

template <int E>
inline constexpr std::array<uint8_t, 64> kOuterExchangeOrder = outerExchangeOrder<E>();

// exchangeOuterBlocks by byte permutes.
template <int E>
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) size_t permuteOuterBlocks(uint8_t* dst, const uint8_t* src,
                                                                                   size_t bytes, int shift)
{
    const __m512i index = _mm512_loadu_si512(kOuterExchangeOrder<E>.data());
    const __m128i count = _mm_cvtsi32_si128(shift);
    constexpr __mmask64 block = (__mmask64{1} << 48) - 1;
    size_t done = 0;
    for (; done + 48 <= bytes; done += 48) {
        const __m512i pixels = _mm512_maskz_loadu_epi8(block, src + done);
        __m512i v = _mm512_permutex2var_epi8(pixels, index, pixels);
        if (E == 2)
            v = _mm512_sll_epi16(v, count);
        _mm512_mask_storeu_epi8(dst + done, block, v);
    }
    return done;
}

#endif

// The first and last sample of three-sample pixels exchanged over whole
// 48-byte blocks (16-bit samples shifted left by shift); returns the bytes
// done.
template <int E>
size_t exchangeBlocks(uint8_t* dst, const uint8_t* src, size_t bytes, int shift)
{
#ifdef KYMLOR_ROWS_PERMUTE
    if (hasBytePermute())
        return permuteOuterBlocks<E>(dst, src, bytes, shift);
#endif
#ifdef KYMLOR_ROWS_SSE2
    return exchangeOuterBlocks<E>(dst, src, bytes, shift);
#else
    (void)dst;
    (void)src;
    (void)bytes;
    (void)shift;
    return 0;
#endif
}

}  // namespace

void gray16To8(uint8_t* dst, const uint8_t* src, int32_t n, int shift)
{
    for (int32_t i = 0; i < n; ++i)
        dst[i] = static_cast<uint8_t>((load16(src + 2 * i) >> shift) & 0xFF);
}

void widen16(uint8_t* dst, const uint8_t* src, int32_t n, int shift)
{
    for (int32_t i = 0; i < n; ++i)
        store16(dst + 2 * i, static_cast<uint16_t>(load16(src + 2 * i) << shift));
}

void widenColor16(uint8_t* dst, const uint8_t* src, int32_t n, int srcChannels, int shift, bool swapRB)
{
    const int step = 2 * srcChannels;
    const int first = swapRB ? 4 : 0;
    const int last = swapRB ? 0 : 4;
#ifdef KYMLOR_ROWS_SSE2
    if (kLittleEndian && swapRB && srcChannels == 3) {
        const size_t done = exchangeBlocks<2>(dst, src, static_cast<size_t>(n) * 6, shift);
        n -= static_cast<int32_t>(done / 6);
        src += done;
        dst += done;
    }
#endif
    for (int32_t i = 0; i < n; ++i, src += step, dst += step) {
        const uint16_t b = load16(src + first);
        const uint16_t g = load16(src + 2);
        const uint16_t r = load16(src + last);
        store16(dst, static_cast<uint16_t>(b << shift));
        store16(dst + 2, static_cast<uint16_t>(g << shift));
        store16(dst + 4, static_cast<uint16_t>(r << shift));
        if (srcChannels == 4)
            store16(dst + 6, 0xFFFF);
    }
}

void swapRB16(uint8_t* dst, const uint8_t* src, int32_t n, int srcChannels)
{
    const int step = 2 * srcChannels;
    int32_t i = 0;
#ifdef KYMLOR_ROWS_SSE2
    if (kLittleEndian && srcChannels == 3) {
        const size_t done = exchangeBlocks<2>(dst, src, static_cast<size_t>(n) * 6, 0);
        i = static_cast<int32_t>(done / 6);
        src += done;
        dst += done;
    }
    if (kLittleEndian && srcChannels == 4) {
        // Two pixels a vector: samples 0 and 2 of each exchanged, sample 3
        // made opaque.
        const __m128i opaque = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
        for (; i + 2 <= n; i += 2, src += 16, dst += 16) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
            v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_or_si128(v, opaque));
        }
    }
#endif
    if (kLittleEndian && srcChannels == 3) {
        // Four pixels as three 64-bit words: every sample of class 0 of its
        // pixel takes the one two lanes up, class 2 the one two lanes down.
        constexpr uint64_t k03 = 0xFFFF00000000FFFFull, k1 = 0x00000000FFFF0000ull, k2 = 0x0000FFFF00000000ull;
        for (; i + 4 <= n; i += 4, src += 24, dst += 24) {
            const uint64_t q0 = load64(src), q1 = load64(src + 8), q2 = load64(src + 16);
            store64(dst, (q0 & k1) | (((q0 >> 32) | (q1 << 32)) & k03) | ((q0 << 32) & k2));
            store64(dst + 8, (q1 & k03) | (((q1 >> 32) | (q2 << 32)) & k2) | (((q1 << 32) | (q0 >> 32)) & k1));
            store64(dst + 16, (q2 & k2) | ((q2 >> 32) & k1) | (((q2 << 32) | (q1 >> 32)) & k03));
        }
    }
    for (; i < n; ++i, src += step, dst += step) {
        const uint16_t b = load16(src);
        const uint16_t g = load16(src + 2);
        const uint16_t r = load16(src + 4);
        store16(dst, r);
        store16(dst + 2, g);
        store16(dst + 4, b);
        if (srcChannels == 4)
            store16(dst + 6, 0xFFFF);
    }
}

void swapRB8(uint8_t* dst, const uint8_t* src, int32_t n, int srcBytes, uint8_t fourth)
{
    if (srcBytes == 4) {
        int32_t i = 0;
#ifdef KYMLOR_ROWS_SSE2
        if (kLittleEndian) {
            // Four pixels a vector: byte 0 and byte 2 of each exchanged,
            // byte 3 replaced.
            const __m128i middle = _mm_set1_epi32(0x0000FF00);
            const __m128i low = _mm_set1_epi32(0x000000FF);
            const __m128i high = _mm_set1_epi32(0x00FF0000);
            const __m128i top = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint32_t>(fourth) << 24));
            for (; i + 4 <= n; i += 4, src += 16, dst += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
                const __m128i out = _mm_or_si128(
                    _mm_or_si128(_mm_and_si128(v, middle), _mm_and_si128(_mm_srli_epi32(v, 16), low)),
                    _mm_or_si128(_mm_and_si128(_mm_slli_epi32(v, 16), high), top));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), out);
            }
        }
#endif
        for (; i < n; ++i, src += 4, dst += 4) {
            const uint8_t b = src[0];
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = b;
            dst[3] = fourth;
        }
        return;
    }
    int32_t i = 0;
#ifdef KYMLOR_ROWS_SSE2
    {
        const size_t done = exchangeBlocks<1>(dst, src, static_cast<size_t>(n) * 3, 0);
        i = static_cast<int32_t>(done / 3);
        src += done;
        dst += done;
    }
#endif
    if (kLittleEndian) {
        // Eight pixels as three 64-bit words: byte 0 of each pixel takes
        // the byte two up, byte 2 the byte two down, byte 1 stays.
        constexpr uint64_t kA = 0x00FF0000FF0000FFull, kB = 0xFF0000FF0000FF00ull, kC = 0x0000FF0000FF0000ull;
        for (; i + 8 <= n; i += 8, src += 24, dst += 24) {
            const uint64_t q0 = load64(src), q1 = load64(src + 8), q2 = load64(src + 16);
            store64(dst, (q0 & kB) | (((q0 >> 16) | (q1 << 48)) & kA) | ((q0 << 16) & kC));
            store64(dst + 8, (q1 & kC) | (((q1 >> 16) | (q2 << 48)) & kB) | (((q1 << 16) | (q0 >> 48)) & kA));
            store64(dst + 16, (q2 & kA) | ((q2 >> 16) & kC) | (((q2 << 16) | (q1 >> 48)) & kB));
        }
    }
    for (; i < n; ++i, src += 3, dst += 3) {
        const uint8_t b = src[0];
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = b;
    }
}

void toBgr24(uint8_t* dst, const uint8_t* src, int32_t n, int srcBytes)
{
    if (srcBytes == 3) {
        std::memcpy(dst, src, static_cast<size_t>(n) * 3);
        return;
    }
    for (int32_t i = 0; i < n; ++i, src += 4, dst += 3) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
    }
}

void toRgb24(uint8_t* dst, const uint8_t* src, int32_t n, int srcBytes)
{
    for (int32_t i = 0; i < n; ++i, src += srcBytes, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
    }
}

void high16ToBgr24(uint8_t* dst, const uint8_t* src, int32_t n, int srcChannels)
{
    const int step = 2 * srcChannels;
    for (int32_t i = 0; i < n; ++i, src += step, dst += 3) {
        dst[0] = static_cast<uint8_t>(load16(src) >> 8);
        dst[1] = static_cast<uint8_t>(load16(src + 2) >> 8);
        dst[2] = static_cast<uint8_t>(load16(src + 4) >> 8);
    }
}

void high16ToRgb24(uint8_t* dst, const uint8_t* src, int32_t n, int srcChannels)
{
    const int step = 2 * srcChannels;
    for (int32_t i = 0; i < n; ++i, src += step, dst += 3) {
        dst[0] = static_cast<uint8_t>(load16(src + 4) >> 8);
        dst[1] = static_cast<uint8_t>(load16(src + 2) >> 8);
        dst[2] = static_cast<uint8_t>(load16(src) >> 8);
    }
}

void paletteToBgr24(uint8_t* dst, const uint8_t* src, int32_t n, const DibRgbQuad* palette)
{
    if (palette == nullptr) {
        for (int32_t i = 0; i < n; ++i, dst += 3)
            dst[0] = dst[1] = dst[2] = src[i];
        return;
    }
    for (int32_t i = 0; i < n; ++i, dst += 3) {
        const DibRgbQuad& c = palette[src[i]];
        dst[0] = c.blue;
        dst[1] = c.green;
        dst[2] = c.red;
    }
}

void gray16ToBgr24(uint8_t* dst, const uint8_t* src, int32_t n, int shift)
{
    for (int32_t i = 0; i < n; ++i, dst += 3)
        dst[0] = dst[1] = dst[2] = static_cast<uint8_t>((load16(src + 2 * i) >> shift) & 0xFF);
}

}  // namespace imaging::rows
