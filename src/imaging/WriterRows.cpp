#include "imaging/WriterRows.h"

#include <bit>
#include <cstring>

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
        for (int32_t i = 0; i < n; ++i, src += 4, dst += 4) {
            const uint8_t b = src[0];
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = b;
            dst[3] = fourth;
        }
        return;
    }
    int32_t i = 0;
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
