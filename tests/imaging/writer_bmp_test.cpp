// BMP and raw files, read back with a parser of the test's own.
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/ImageWriter.h"
#include "writer_support.h"

using namespace writer_test;
using imaging::CDibImage;
using imaging::SaveImageFile;

namespace {

// Reads a bitmap file as the format defines it: 14-byte file header, 40-byte
// info header, palette for <= 8 bits, rows bottom-up padded to 4 bytes.
struct BmpFile {
    // The whole file as read; the fields below are parsed from fixed offsets into it.
    std::vector<uint8_t> bytes;
    uint32_t fileSizeField = 0;
    uint32_t pixelOffset = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    uint32_t headerSize = 0;
    bool otherFieldsZero = false;
    size_t stride = 0;

    bool parse(const std::string& path)
    {
        bytes = readFile(path);
        // 54 bytes is the 14-byte file header plus the 40-byte info header. A shorter file, or one
        // without the BM mark, fails to parse.
        if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M')
            return false;
        fileSizeField = le32(&bytes[2]);
        pixelOffset = le32(&bytes[10]);
        headerSize = le32(&bytes[14]);
        width = static_cast<int32_t>(le32(&bytes[18]));
        height = static_cast<int32_t>(le32(&bytes[22]));
        planes = le16(&bytes[26]);
        bitCount = le16(&bytes[28]);
        // Reserved bytes 6..9 and info header bytes 30..53 (compression, image size, resolution
        // and colour counts) must all be zero.
        otherFieldsZero = le32(&bytes[6]) == 0;
        for (size_t i = 30; i < 54; ++i)
            otherFieldsZero = otherFieldsZero && bytes[i] == 0;
        // Row length in bytes, rounded up to a multiple of 4: 13 pixels at 24 bits is 39 bytes,
        // stored as 40.
        stride = (static_cast<size_t>(width) * bitCount / 8 + 3) / 4 * 4;
        return true;
    }
    // Picture row y, 0 = top: the file stores the bottom row first.
    const uint8_t* pictureRow(int32_t y) const
    {
        return &bytes[pixelOffset + stride * static_cast<size_t>(height - 1 - y)];
    }
    // The palette follows the 54 header bytes, 4 bytes per entry, in blue, green, red, reserved
    // order.
    const uint8_t* paletteEntry(int i) const { return &bytes[54 + 4 * i]; }
};

class BmpDepth : public ::testing::TestWithParam<uint16_t> {};

TEST_P(BmpDepth, HeaderPixelsAndOrientationMatchThePicture)
{
    const uint16_t bits = GetParam();
    ScratchDir dir;
    // 13 pixels: rows of 8- and 24-bit pictures need padding.
    const CDibImage image = makePicture(13, 6, bits, 0x5A);
    const std::string path = dir.file("picture.bmp");
    ASSERT_EQ(SaveImageFile(path.c_str(), image, imaging::kFormatBmp), 1);

    BmpFile bmp;
    ASSERT_TRUE(bmp.parse(path));
    // Up to 8 bits, a 256-entry palette of 1024 bytes sits between the headers and the pixels: 54
    // + 1024 = 1078.
    const uint32_t offset = bits <= 8 ? 1078 : 54;
    const size_t stride = (13 * bits / 8 + 3) / 4 * 4;
    EXPECT_EQ(bmp.pixelOffset, offset);
    EXPECT_EQ(bmp.fileSizeField, offset + 6 * stride);
    EXPECT_EQ(bmp.bytes.size(), offset + 6 * stride);
    EXPECT_EQ(bmp.headerSize, 40u);
    EXPECT_EQ(bmp.width, 13);
    EXPECT_EQ(bmp.height, 6);
    EXPECT_EQ(bmp.planes, 1);
    EXPECT_EQ(bmp.bitCount, bits);
    EXPECT_TRUE(bmp.otherFieldsZero);
    // An 8-bit image with no palette of its own is written with a grey ramp, where entry i is i,
    // i, i, 0.
    if (bits == 8) {
        for (int i = 0; i < 256; ++i) {
            const uint8_t* e = bmp.paletteEntry(i);
            ASSERT_EQ(e[0], i);
            ASSERT_EQ(e[1], i);
            ASSERT_EQ(e[2], i);
            ASSERT_EQ(e[3], 0);
        }
    }
    // Only the pixel bytes are compared; the padding at the end of each row is left out.
    const size_t rowBytes = 13u * bits / 8;
    for (int32_t y = 0; y < 6; ++y)
        ASSERT_EQ(std::memcmp(bmp.pictureRow(y), image.row(y), rowBytes), 0) << "row " << y;
}

INSTANTIATE_TEST_SUITE_P(AllDepths, BmpDepth, ::testing::Values(8, 16, 24, 32, 48, 64));

TEST(BmpFile, EightBitFileShowsMemoryRowZeroAtTheTop)
{
    ScratchDir dir;
    CDibImage image;
    ASSERT_EQ(image.create(20, 10, 8), 1);
    // Memory row 0 is white, and the test expects the other rows to be 0. A width of 20 bytes
    // needs no padding.
    std::memset(image.row(0), 255, 20);
    const std::string path = dir.file("top.bmp");
    ASSERT_EQ(SaveImageFile(path.c_str(), image, imaging::kFormatBmp), 1);

    const std::vector<uint8_t> bytes = readFile(path);
    ASSERT_EQ(bytes.size(), 1078u + 10 * 20);
    // The last row in the file is the top of the picture.
    for (size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(bytes[1078 + 9 * 20 + i], 255);
        EXPECT_EQ(bytes[1078 + i], 0);
    }
}

TEST(BmpFile, CarriesThePictureOwnPalette)
{
    ScratchDir dir;
    CDibImage image;
    ASSERT_EQ(image.create(4, 2, 8), 1);
    const imaging::DibRgbQuad red{0, 0, 255, 0};
    image.setPalette(CDibImage::kPaletteEntries, &red, 7, 1);
    const std::string path = dir.file("palette.bmp");
    ASSERT_EQ(SaveImageFile(path.c_str(), image, imaging::kFormatBmp), 1);

    BmpFile bmp;
    ASSERT_TRUE(bmp.parse(path));
    // Entry 7 was set to red, while entry 8 keeps the grey ramp value 8.
    EXPECT_EQ(bmp.paletteEntry(7)[2], 255);
    EXPECT_EQ(bmp.paletteEntry(7)[0], 0);
    EXPECT_EQ(bmp.paletteEntry(8)[0], 8);
}

TEST(RawFile, IsTheBufferInMemoryOrder)
{
    ScratchDir dir;
    for (uint16_t bits : {8, 24, 48}) {
        const CDibImage image = makePicture(13, 5, bits);
        const std::string path = dir.file("frame" + std::to_string(bits) + ".raw");
        ASSERT_EQ(SaveImageFile(path.c_str(), image, imaging::kFormatRaw), 1);
        const std::vector<uint8_t> bytes = readFile(path);
        // A raw file is exactly the buffer's size, padding included, with no header.
        ASSERT_EQ(bytes.size(), image.sizeBytes()) << bits;
        EXPECT_EQ(std::memcmp(bytes.data(), image.pixels(), bytes.size()), 0) << bits;
    }
}

}  // namespace
