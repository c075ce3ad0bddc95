// CDibImage: the picture object that holds every frame, reference and scratch
// image of the SDK. Its front is a complete BITMAPINFO (40-byte header and a
// 256-entry palette) so that a display backend can hand it to the system as is;
// the pixels live in a zero-filled, 64-byte aligned block (whole pages of
// their own for frame-sized images, see platform/pages.h). Nothing here
// talks to a window system: the display seam wraps an image when it paints.
//
// Layout rules every user relies on:
//  - stride = width * bytes per pixel rounded up to a multiple of 4;
//  - memory row 0 is the first row the camera delivered, the top of the picture
//    (the header's height stays positive all the same; writers and the
//    preview turn rows themselves);
//  - an 8-bit image always carries the gray palette (entry i = i, i, i, 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace imaging {

// BITMAPINFOHEADER, field for field (40 bytes, no padding).
struct DibInfoHeader {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    uint32_t compression = 0;  // BI_RGB
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;
};
static_assert(sizeof(DibInfoHeader) == 40, "the bitmap header is 40 bytes");

// RGBQUAD.
struct DibRgbQuad {
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
    uint8_t reserved = 0;
};
static_assert(sizeof(DibRgbQuad) == 4, "a palette entry is 4 bytes");

// BITMAPINFO with room for a full 256-entry palette.
struct DibInfo {
    DibInfoHeader header;
    DibRgbQuad colors[256];
};
static_assert(sizeof(DibInfo) == 40 + 256 * 4, "header and palette are contiguous");

// Frees an image's pixel block: whole pages (pagedBytes their size) for large
// images, the heap for the rest.
struct PixelBlockFree {
    size_t pagedBytes = 0;
    void operator()(uint8_t* p) const;
};

class CDibImage {
public:
    // Palette modes of setPalette().
    static constexpr int kPaletteGray = 0;
    static constexpr int kPaletteEntries = 2;

    CDibImage();
    ~CDibImage();
    CDibImage(const CDibImage&) = delete;
    CDibImage& operator=(const CDibImage&) = delete;
    CDibImage(CDibImage&& other) noexcept;
    CDibImage& operator=(CDibImage&& other) noexcept;

    // Makes a zero-filled image. Returns 0 (and leaves the image empty) when
    // width <= 0, height <= 0, bits == 0, the size overflows or memory runs
    // out; 1 on success. Any previous content is released first.
    int create(int32_t width, int32_t height, uint16_t bits);
    // A fresh zero-filled image with the header (palette included), size and
    // depth of other; the pixels are not copied. 0 when other is empty.
    int createLike(const CDibImage& other);
    // Frees the pixels and zeroes the header (its size field stays 40).
    void release();
    // mode kPaletteGray: the gray ramp over the whole palette. mode
    // kPaletteEntries: count entries copied to palette[first...]; entries
    // that would fall outside the 256 slots are dropped.
    void setPalette(int mode, const DibRgbQuad* entries = nullptr, int first = 0, int count = 0);

    bool empty() const { return pixels_ == nullptr; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t stride() const { return stride_; }
    uint16_t bitCount() const { return bitCount_; }
    int32_t bytesPerPixel() const { return bitCount_ / 8; }
    size_t sizeBytes() const { return static_cast<size_t>(stride_) * static_cast<size_t>(height_); }

    uint8_t* pixels() { return pixels_; }
    const uint8_t* pixels() const { return pixels_; }
    // Memory row y (0 = top of the picture). No range check.
    uint8_t* row(int32_t y) { return pixels_ + static_cast<ptrdiff_t>(y) * stride_; }
    const uint8_t* row(int32_t y) const { return pixels_ + static_cast<ptrdiff_t>(y) * stride_; }

    // The BITMAPINFO at the front of the image.
    const DibInfo& info() const { return info_; }
    DibInfo& info() { return info_; }

    // Row length in bytes for a width and depth: padded to 4 bytes. -1 when
    // it does not fit in int32.
    static int32_t strideFor(int32_t width, uint16_t bits);

private:
    DibInfo info_;
    std::unique_ptr<uint8_t[], PixelBlockFree> storage_;
    uint8_t* pixels_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t stride_ = 0;
    uint16_t bitCount_ = 0;
};

}  // namespace imaging
