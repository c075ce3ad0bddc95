// JPEG files, read back through libjpeg's decompressor.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "imaging/ImageWriter.h"
#include "writer_support.h"

using namespace writer_test;
using imaging::CDibImage;
using imaging::SaveImageFile;

namespace {

// The decoded picture as libjpeg hands it out; `ok` stays false until decodeInto returns true, so
// a file that failed to open or to decode leaves every other field at its default.
struct JpegPicture {
    bool ok = false;
    uint32_t width = 0;
    uint32_t height = 0;
    int components = 0;
    J_COLOR_SPACE colorSpace = JCS_UNKNOWN;
    bool progressive = false;
    std::vector<uint8_t> pixels;  // rows top first, R, G, B or gray

    // Pixels are packed with no row padding, so pixel (x, y) starts at (y * width + x) *
    // components; with 3 components, pixel (2, 1) of a 32-wide picture starts at byte 102.
    uint8_t at(uint32_t x, uint32_t y, int c) const { return pixels[(y * width + x) * components + c]; }
};

// pub must come first: libjpeg only knows cinfo->err as a jpeg_error_mgr pointer, and
// readErrorExit casts that pointer back to the whole ReadError to reach jump.
struct ReadError {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// Stands in for libjpeg's default error_exit, which ends the process; jumping back into decodeInto
// turns any decode error into a false return instead.
[[noreturn]] void readErrorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ReadError*>(cinfo->err)->jump, 1);
}

bool decodeInto(std::FILE* f, JpegPicture& pic)
{
    jpeg_decompress_struct cinfo{};
    ReadError err;
    // The error manager is attached before jpeg_create_decompress, since creation itself can
    // report errors through it.
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = readErrorExit;
    // Every later libjpeg error lands here, with cinfo in whatever state it had reached;
    // destroying it frees its memory, and the caller sees ok false.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    // jpeg_color_space is the colour space stored in the file. Output is still converted to RGB or
    // gray, so a colour file reports JCS_YCbCr while pixels holds R, G, B.
    pic.progressive = jpeg_has_multiple_scans(&cinfo);
    pic.colorSpace = cinfo.jpeg_color_space;
    // output_width, output_height and output_components are only final after
    // jpeg_start_decompress, so the buffer is sized after this call.
    jpeg_start_decompress(&cinfo);
    pic.width = cinfo.output_width;
    pic.height = cinfo.output_height;
    pic.components = cinfo.output_components;
    pic.pixels.resize(static_cast<size_t>(pic.width) * pic.height * pic.components);
    // Each call reads the row at output_scanline and advances it, so row y lands at byte y * width
    // * components and the loop ends after the last row.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &pic.pixels[static_cast<size_t>(cinfo.output_scanline) * pic.width * pic.components];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

JpegPicture decode(const std::string& path)
{
    return decodeFile<JpegPicture>(path, decodeInto);
}

// Sets one pixel of any depth: gray or B, G, R of `value`; 16-bit samples
// get `low` as their low byte.
void setPixel(CDibImage& image, int32_t x, int32_t y, const uint8_t bgr[3], uint8_t low)
{
    uint8_t* p = image.row(y) + x * image.bytesPerPixel();
    switch (image.bitCount()) {
    case 8:
        p[0] = bgr[1];
        break;
    case 16:
        p[0] = low;
        p[1] = bgr[1];
        break;
    case 24:
    case 32:
        p[0] = bgr[0];
        p[1] = bgr[1];
        p[2] = bgr[2];
        break;
    default:
        for (int c = 0; c < 3; ++c) {
            p[2 * c] = low;
            p[2 * c + 1] = bgr[c];
        }
        break;
    }
}

// Top half orange-ish (B 0x20, G 0x90, R 0xE0), bottom half blue-ish
// (B 0xD0, G 0x40, R 0x10); 16-bit samples carry a busy low byte.
CDibImage twoBands(uint16_t bits)
{
    CDibImage image;
    EXPECT_EQ(image.create(32, 32, bits), 1);
    const uint8_t top[3] = {0x20, 0x90, 0xE0};
    const uint8_t bottom[3] = {0xD0, 0x40, 0x10};
    for (int32_t y = 0; y < 32; ++y)
        for (int32_t x = 0; x < 32; ++x)
            setPixel(image, x, y, y < 16 ? top : bottom, static_cast<uint8_t>(x * 37 + y * 101));
    return image;
}

class JpegDepth : public ::testing::TestWithParam<uint16_t> {};

TEST_P(JpegDepth, KeepsSizeColoursAndOrientation)
{
    const uint16_t bits = GetParam();
    ScratchDir dir;
    const CDibImage image = twoBands(bits);
    const std::string path = dir.file("bands.jpg");
    ASSERT_EQ(SaveImageFile(path.c_str(), image, imaging::kFormatJpeg100), 1);
    const JpegPicture pic = decode(path);
    ASSERT_TRUE(pic.ok);
    EXPECT_EQ(pic.width, 32u);
    EXPECT_EQ(pic.height, 32u);
    // Every depth must come out as a progressive JPEG, as jpeg_has_multiple_scans reported it in
    // decodeInto.
    EXPECT_TRUE(pic.progressive);
    // 8- and 16-bit pictures hold one sample per pixel and must give one-component grayscale. 24
    // to 64 bits must give three-component YCbCr, which decodes here to RGB.
    const bool gray = bits == 8 || bits == 16;
    ASSERT_EQ(pic.components, gray ? 1 : 3);
    EXPECT_EQ(pic.colorSpace, gray ? JCS_GRAYSCALE : JCS_YCbCr);
    // Away from the edge between the bands the colours come back within
    // rounding; 16-bit samples give their high byte, whatever the low byte.
    const uint8_t topRgb[3] = {0xE0, 0x90, 0x20};
    const uint8_t bottomRgb[3] = {0x10, 0x40, 0xD0};
    // Rows 0, 4, 27 and 31 lie at least four rows from the band edge at row 16, away from where
    // compression blurs the two colours together.
    for (uint32_t y : {0u, 4u, 27u, 31u}) {
        for (uint32_t x : {0u, 13u, 31u}) {
            const uint8_t* want = y < 16 ? topRgb : bottomRgb;
            if (gray) {
                // Gray pictures were filled with the green byte (setPixel's 8- and 16-bit cases),
                // so the one sample is compared with want[1]: 0x90 in the top band, 0x40 in the
                // bottom.
                EXPECT_NEAR(pic.at(x, y, 0), want[1], 2) << x << "," << y;
            } else {
                // Colour goes to YCbCr and back, which adds rounding on top of quantisation, so
                // each of R, G, B may be off by up to 3 rather than 2.
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(pic.at(x, y, c), want[c], 3) << x << "," << y << " c" << c;
            }
        }
    }
}

// The six depths setPixel handles: 8 and 16 gray, 24 and 32 BGR, 48 and 64 with two bytes per
// sample.
INSTANTIATE_TEST_SUITE_P(AllDepths, JpegDepth, ::testing::Values(8, 16, 24, 32, 48, 64));

TEST(JpegFile, SixteenBitFrameKeepsTheSignificantTopByte)
{
    ScratchDir dir;
    CDibImage image;
    ASSERT_EQ(image.create(16, 16, 16), 1);
    // 0x0AB5 as 16, 12 and 10 significant bits: top bytes 0x0A, 0xAB, 0xAD.
    const uint16_t value = 0x0AB5;
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x)
            std::memcpy(image.row(y) + 2 * x, &value, 2);
    // Each pair is a significant-bit count and the expected decoded byte: 0x0AB5 shifted right by
    // sigBits - 8, keeping eight bits. 16 gives 0x0A, 12 gives 0xAB, and 10 gives 0x2AD, whose low
    // byte is 0xAD.
    const std::pair<int32_t, int> cases[] = {{16, 0x0A}, {12, 0xAB}, {10, 0xAD}};
    for (const auto& [sigBits, want] : cases) {
        const std::string path = dir.file("s" + std::to_string(sigBits) + ".jpg");
        ASSERT_EQ(SaveImageFile(path.c_str(), image, imaging::kFormatJpeg100, sigBits), 1);
        const JpegPicture pic = decode(path);
        ASSERT_TRUE(pic.ok);
        // The frame is uniform, so pixel (5, 5) stands for every pixel; the margin of 1 allows for
        // rounding at quality 100.
        EXPECT_NEAR(pic.at(5, 5, 0), want, 1) << sigBits;
    }
}

TEST(JpegFile, LowerQualityMakesSmallerFiles)
{
    ScratchDir dir;
    // A patterned picture, so coarser quantisation has detail to drop and the file sizes can
    // differ.
    const CDibImage image = makePicture(64, 64, 24);
    uintmax_t sizes[3] = {};
    const int32_t formats[3] = {imaging::kFormatJpeg100, imaging::kFormatJpeg70, imaging::kFormatJpeg20};
    for (int i = 0; i < 3; ++i) {
        const std::string path = dir.file("q" + std::to_string(i) + ".jpg");
        ASSERT_EQ(SaveImageFile(path.c_str(), image, formats[i]), 1);
        const JpegPicture pic = decode(path);
        ASSERT_TRUE(pic.ok);
        EXPECT_TRUE(pic.progressive);
        sizes[i] = fs::file_size(path);
    }
    // Strict order: quality 100 must give the largest file and quality 20 the smallest.
    EXPECT_GT(sizes[0], sizes[1]);
    EXPECT_GT(sizes[1], sizes[2]);
}

}  // namespace
