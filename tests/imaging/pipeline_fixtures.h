// Small pictures for the conversion and adjustment tests: images filled from a
// formula, sample access by memory row and column, whole-image comparison.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>

#include "imaging/DibImage.h"

namespace pipeline_test {

using imaging::CDibImage;

// A 16-bit sample in memory row y: each pixel holds bytesPerPixel / 2 samples. At 48 bits that is
// 3, so x = 2, ch = 1 is element 7 of the row.
inline uint16_t& at16(CDibImage& img, int32_t y, int32_t x, int32_t ch = 0)
{
    return reinterpret_cast<uint16_t*>(img.row(y))[x * (img.bytesPerPixel() / 2) + ch];
}

inline uint16_t at16(const CDibImage& img, int32_t y, int32_t x, int32_t ch = 0)
{
    return reinterpret_cast<const uint16_t*>(img.row(y))[x * (img.bytesPerPixel() / 2) + ch];
}

// An 8-bit sample at byte x * bytesPerPixel + ch of memory row y; an 8-bit gray image has one byte
// per pixel.
inline uint8_t& at8(CDibImage& img, int32_t y, int32_t x, int32_t ch = 0)
{
    return img.row(y)[x * img.bytesPerPixel() + ch];
}

inline uint8_t at8(const CDibImage& img, int32_t y, int32_t x, int32_t ch = 0)
{
    return img.row(y)[x * img.bytesPerPixel() + ch];
}

// Sample ch of pixel (y, x) as an integer, whatever the depth.
inline int32_t sample(const CDibImage& img, int32_t y, int32_t x, int32_t ch = 0)
{
    // Depths 16, 48 and 64 are read as 16-bit samples; every other depth is read as bytes.
    const uint16_t bits = img.bitCount();
    if (bits == 16 || bits == 48 || bits == 64)
        return at16(img, y, x, ch);
    return at8(img, y, x, ch);
}

// v is narrowed by the cast without clamping, so 300 written into an 8-bit image stores 44.
inline void setSample(CDibImage& img, int32_t y, int32_t x, int32_t ch, int32_t v)
{
    const uint16_t bits = img.bitCount();
    if (bits == 16 || bits == 48 || bits == 64)
        at16(img, y, x, ch) = static_cast<uint16_t>(v);
    else
        at8(img, y, x, ch) = static_cast<uint8_t>(v);
}

// 24 and 48 bits give three channels, 32 and 64 give four, and any other depth counts as one.
inline int32_t channelsOf(const CDibImage& img)
{
    switch (img.bitCount()) {
    case 24:
    case 48:
        return 3;
    case 32:
    case 64:
        return 4;
    default:
        return 1;
    }
}

// An image whose every sample is f(y, x, channel).
inline CDibImage makeImage(int32_t w, int32_t h, uint16_t bits,
                           const std::function<int32_t(int32_t, int32_t, int32_t)>& f)
{
    CDibImage img;
    // A failed create is recorded as a nonfatal failure of the calling test.
    EXPECT_EQ(1, img.create(w, h, bits));
    const int32_t ch = channelsOf(img);
    // Every channel is filled, so a 64-bit image gets f values in its fourth channel too.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            for (int32_t c = 0; c < ch; ++c)
                setSample(img, y, x, c, f(y, x, c));
    return img;
}

inline CDibImage makeRandom(int32_t w, int32_t h, uint16_t bits, uint32_t seed)
{
    std::mt19937 rng(seed);
    // 65535 for the 16-bit depths and 255 otherwise, so samples span the full range of the depth.
    const int32_t maxValue = (bits == 16 || bits == 48 || bits == 64) ? 65535 : 255;
    std::uniform_int_distribution<int32_t> dist(0, maxValue);
    // The coordinates are ignored; values are drawn row by row with the channel innermost, so the
    // same seed and shape always give the same image.
    return makeImage(w, h, bits, [&](int32_t, int32_t, int32_t) { return dist(rng); });
}

inline CDibImage copyOf(const CDibImage& src)
{
    CDibImage img;
    // createLike supplies the shape and palette; the memcpy then copies every pixel byte, padding
    // included.
    EXPECT_EQ(1, img.createLike(src));
    std::memcpy(img.pixels(), src.pixels(), src.sizeBytes());
    return img;
}

inline bool samePixels(const CDibImage& a, const CDibImage& b)
{
    // Width, height and depth must match before memcmp compares sizeBytes of a, which covers the
    // row padding as well.
    return a.width() == b.width() && a.height() == b.height() && a.bitCount() == b.bitCount() &&
           std::memcmp(a.pixels(), b.pixels(), a.sizeBytes()) == 0;
}

}  // namespace pipeline_test
