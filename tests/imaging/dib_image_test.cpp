/*
 * Tests for CDibImage covering its whole life cycle: creating an image, copying its shape,
 * releasing it and moving it. The checks cover the header fields, the zeroed pixel buffer and row
 * padding to a multiple of four bytes. They also cover refusal of bad sizes, the gray palette of
 * 8-bit images and how setPalette writes entries. Each test builds its own image, so none depends
 * on the order the tests run in.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/DibImage.h"

using imaging::CDibImage;
using imaging::DibRgbQuad;

TEST(DibImage, CreateFillsHeaderAndZeroedPixels)
{
    CDibImage img;
    ASSERT_EQ(1, img.create(10, 3, 24));
    EXPECT_EQ(10, img.width());
    EXPECT_EQ(3, img.height());
    EXPECT_EQ(32, img.stride());  // 30 bytes padded to 32
    EXPECT_EQ(24, img.bitCount());
    const auto& h = img.info().header;
    EXPECT_EQ(40u, h.size);
    EXPECT_EQ(10, h.width);
    EXPECT_EQ(3, h.height);
    EXPECT_EQ(1, h.planes);
    EXPECT_EQ(24, h.bitCount);
    EXPECT_EQ(0u, h.compression);
    for (size_t i = 0; i < img.sizeBytes(); ++i)
        ASSERT_EQ(0, img.pixels()[i]) << i;
    // row(y) starts y strides into the buffer, so with a 32-byte stride row 2 begins at byte
    // offset 64.
    EXPECT_EQ(img.pixels() + 2 * 32, img.row(2));
}

TEST(DibImage, StrideIsRowPaddedToFourBytes)
{
    struct Case {
        int32_t width;
        uint16_t bits;
        int32_t stride;
    };
    // Each case is width, bits, expected stride: for example 5 pixels at 16 bits is 10 bytes,
    // rounded to 12, and 3 pixels at 48 bits is 18 bytes, rounded to 20. With 3 pixels at 64 bits
    // the 24 bytes are already a multiple of four.
    const Case cases[] = {{1, 8, 4}, {4, 8, 4}, {5, 8, 8}, {3, 16, 8}, {5, 16, 12}, {3, 24, 12},
                          {1, 32, 4}, {2, 48, 12}, {3, 48, 20}, {3, 64, 24}};
    for (const Case& c : cases) {
        CDibImage img;
        ASSERT_EQ(1, img.create(c.width, 2, c.bits));
        EXPECT_EQ(c.stride, img.stride()) << c.width << "x" << c.bits;
        // The buffer holds exactly stride times height bytes, padding included, for these two-row
        // images.
        EXPECT_EQ(static_cast<size_t>(c.stride) * 2, img.sizeBytes());
    }
}

TEST(DibImage, CreateRefusesBadSizes)
{
    CDibImage img;
    // A zero width, a negative height and a zero bit count are each refused with 0.
    EXPECT_EQ(0, img.create(0, 4, 8));
    EXPECT_EQ(0, img.create(4, -1, 8));
    EXPECT_EQ(0, img.create(4, 4, 0));
    EXPECT_TRUE(img.empty());
    // An extreme width and height at 64 bits must also be refused, and the image must stay empty
    // with width zero.
    EXPECT_EQ(0, img.create(0x7FFFFFFF, 0x7FFFFFFF, 64));
    EXPECT_TRUE(img.empty());
    EXPECT_EQ(0, img.width());
}

TEST(DibImage, EightBitImagesCarryTheGrayPalette)
{
    CDibImage img;
    ASSERT_EQ(1, img.create(4, 4, 8));
    for (int i = 0; i < 256; ++i) {
        const DibRgbQuad& q = img.info().colors[i];
        ASSERT_EQ(i, q.red);
        ASSERT_EQ(i, q.green);
        ASSERT_EQ(i, q.blue);
        ASSERT_EQ(0, q.reserved);
    }
    const DibRgbQuad red[2] = {{0, 0, 255, 0}, {1, 2, 3, 0}};
    // The initializer order is blue, green, red, reserved, as the checks of red 255 and blue 0
    // show. Only index 255 changes, to pure red.
    img.setPalette(CDibImage::kPaletteEntries, red, 255, 2);  // the second falls outside
    EXPECT_EQ(255, img.info().colors[255].red);
    EXPECT_EQ(0, img.info().colors[255].blue);
    // kPaletteGray rewrites the ramp, so entry 255 gets blue 255 again.
    img.setPalette(CDibImage::kPaletteGray);
    EXPECT_EQ(255, img.info().colors[255].blue);
}

TEST(DibImage, CreateLikeCopiesShapeAndPaletteButNotPixels)
{
    CDibImage src;
    ASSERT_EQ(1, src.create(6, 5, 8));
    std::memset(src.pixels(), 0x77, src.sizeBytes());
    const DibRgbQuad entry{9, 8, 7, 0};
    // Entry 3 becomes blue 9, green 8, red 7, so the copy must show red 7 at index 3.
    src.setPalette(CDibImage::kPaletteEntries, &entry, 3, 1);

    CDibImage copy;
    ASSERT_EQ(1, copy.createLike(src));
    EXPECT_EQ(6, copy.width());
    EXPECT_EQ(5, copy.height());
    EXPECT_EQ(8, copy.stride());
    EXPECT_EQ(7, copy.info().colors[3].red);
    // The copy gets its own buffer, zero-filled even though the source was filled with 0x77.
    EXPECT_NE(src.pixels(), copy.pixels());
    for (size_t i = 0; i < copy.sizeBytes(); ++i)
        ASSERT_EQ(0, copy.pixels()[i]);

    CDibImage empty, other;
    // createLike of an empty source is refused with 0.
    EXPECT_EQ(0, other.createLike(empty));
}

TEST(DibImage, ReleaseEmptiesAndKeepsHeaderSize)
{
    CDibImage img;
    ASSERT_EQ(1, img.create(4, 4, 48));
    img.release();
    EXPECT_TRUE(img.empty());
    EXPECT_EQ(nullptr, img.pixels());
    EXPECT_EQ(0, img.width());
    // release zeroes the width fields, but the header keeps its size of 40.
    EXPECT_EQ(40u, img.info().header.size);
    EXPECT_EQ(0, img.info().header.width);
    // Created again after a release, and on top of an existing image.
    ASSERT_EQ(1, img.create(2, 2, 64));
    // A create over a live image replaces it: 3 pixels at 16 bits is 6 bytes, padded to 8.
    ASSERT_EQ(1, img.create(3, 3, 16));
    EXPECT_EQ(8, img.stride());
}

TEST(DibImage, MoveHandsOverThePixels)
{
    CDibImage a;
    ASSERT_EQ(1, a.create(4, 2, 8));
    a.pixels()[5] = 42;
    CDibImage b(std::move(a));
    // The moved-from image is left empty while b owns the pixels.
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(42, b.pixels()[5]);
    EXPECT_EQ(4, b.width());
}
