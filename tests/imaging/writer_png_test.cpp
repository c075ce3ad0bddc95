// PNG files, read back through libpng's read side.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <thread>

#include <png.h>

#include "imaging/ImageWriter.h"
#include "writer_support.h"

using namespace writer_test;
using imaging::CDibImage;
using imaging::SaveImageFile;

namespace {

// The decoded file without transformations: 16-bit samples stay big-endian.
struct PngPicture {
    bool ok = false;
    uint32_t width = 0;
    uint32_t height = 0;
    int bitDepth = 0;
    int colorType = 0;
    int interlace = 0;
    // One vector per file row, each png_get_rowbytes long, top row first; 16-bit samples take two
    // bytes each, high byte first.
    std::vector<std::vector<uint8_t>> rows;

    // Samples per pixel for the three colour types the tests expect. Any other type gives 0, so a
    // loop bounded by channels() then checks nothing.
    int channels() const
    {
        switch (colorType) {
        case PNG_COLOR_TYPE_GRAY: return 1;
        case PNG_COLOR_TYPE_RGB: return 3;
        case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
        default: return 0;
        }
    }
    // Sample c of pixel (x, y), y = 0 the first row of the file.
    uint32_t sample(uint32_t x, uint32_t y, int c) const
    {
        // i counts samples, not bytes; for 16-bit depth it is doubled to find the byte pair. In
        // RGB, sample 1 of pixel 2 is i = 7, at bytes 14 and 15.
        const size_t i = static_cast<size_t>(x) * channels() + c;
        if (bitDepth == 8)
            return rows[y][i];
        return (rows[y][2 * i] << 8) | rows[y][2 * i + 1];
    }
};

bool decodeInto(std::FILE* f, PngPicture& pic)
{
    // With null error callbacks, libpng reports errors by longjmp to png_jmpbuf, which the setjmp
    // below arms before any read.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_bytep> pointers;
    // On any error while reading, both structs are freed and the caller sees ok false.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    pic.width = png_get_image_width(png, info);
    pic.height = png_get_image_height(png, info);
    pic.bitDepth = png_get_bit_depth(png, info);
    pic.colorType = png_get_color_type(png, info);
    pic.interlace = png_get_interlace_type(png, info);
    // All rows are allocated before png_read_image, which needs a pointer for every row. No
    // transformations are set, so each row has the byte size of the file's own format.
    pic.rows.assign(pic.height, std::vector<uint8_t>(png_get_rowbytes(png, info)));
    for (auto& row : pic.rows)
        pointers.push_back(row.data());
    // Writes every row in file order and undoes interlacing if the file has it; the test
    // separately checks that it has none.
    png_read_image(png, pointers.data());
    // Reads the rest of the file through its end; nullptr discards any chunks that follow the
    // image data.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

PngPicture decode(const std::string& path)
{
    return decodeFile<PngPicture>(path, decodeInto);
}

// One depth case: the picture's bits per pixel, the significant-bit count passed to SaveImageFile,
// and the bit depth and colour type the file must then have.
struct PngCase {
    uint16_t bits;
    int32_t significantBits;
    int bitDepth;
    int colorType;
};

class PngDepth : public ::testing::TestWithParam<PngCase> {};

// Expected sample c (in file order R, G, B, A) of pixel (x, y).
uint32_t expectedSample(const CDibImage& image, const PngCase& pc, int32_t x, int32_t y, int c, uint16_t fourth)
{
    // For 12 and 10 significant bits the shift moves the top significant bit to bit 15: 12-bit
    // 0x0ABC becomes 0xABC0, and 10-bit 0x2AD becomes 0xAB40. 16 bits need no shift.
    const int shift = pc.significantBits == 12 ? 4 : pc.significantBits == 10 ? 6 : 0;
    switch (pc.bits) {
    case 8:
        return sampleAt(image, x, y, 0);
    case 16:
        return static_cast<uint16_t>(sampleAt(image, x, y, 0) << shift);
    case 24:
        // Memory holds B, G, R and the file holds R, G, B, so file channel c comes from memory
        // channel 2 - c, and R is read from index 2.
        return sampleAt(image, x, y, 2 - c);
    case 32:
        // The file's alpha is 255 minus the stored fourth byte: 0 becomes 255, and 7 becomes 248.
        return c == 3 ? 255u - fourth : sampleAt(image, x, y, 2 - c);
    case 48:
        return static_cast<uint16_t>(sampleAt(image, x, y, 2 - c) << shift);
    default:  // 64
        if (c == 3)
            return shift == 0 ? 0xFFFFu - fourth : 0xFFFFu;
        return static_cast<uint16_t>(sampleAt(image, x, y, 2 - c) << shift);
    }
}

TEST_P(PngDepth, ReadsBackExactlyTopRowFirst)
{
    const PngCase pc = GetParam();
    ScratchDir dir;
    // Limits the 16-bit samples to the significant bits, so the shift in expectedSample loses
    // nothing: 10 bits gives 0x03FF, 12 gives 0x0FFF.
    const uint16_t mask = pc.significantBits == 16 ? 0xFFFF : static_cast<uint16_t>((1u << pc.significantBits) - 1);
    // Two fourth-channel values test the alpha rule on both zero and nonzero; the second round
    // overwrites the same file.
    for (uint16_t fourth : {0, 7}) {
        const CDibImage image = makePicture(13, 7, pc.bits, fourth, mask);
        const std::string path = dir.file("p.png");
        ASSERT_EQ(SaveImageFile(path.c_str(), image, imaging::kFormatPng, pc.significantBits), 1);
        const PngPicture pic = decode(path);
        ASSERT_TRUE(pic.ok);
        EXPECT_EQ(pic.width, 13u);
        EXPECT_EQ(pic.height, 7u);
        EXPECT_EQ(pic.bitDepth, pc.bitDepth);
        EXPECT_EQ(pic.colorType, pc.colorType);
        EXPECT_EQ(pic.interlace, PNG_INTERLACE_NONE);
        for (int32_t y = 0; y < 7; ++y)
            for (int32_t x = 0; x < 13; ++x)
                for (int c = 0; c < pic.channels(); ++c)
                    ASSERT_EQ(pic.sample(x, y, c), expectedSample(image, pc, x, y, c, fourth))
                        << "x " << x << " y " << y << " c " << c << " fourth " << fourth;
    }
}

// Gray keeps its sample size, 32 bits gives 8-bit RGBA, and 64 bits gives 16-bit RGBA. Each
// 16-bit-sample depth runs with 16, 12 and 10 significant bits.
INSTANTIATE_TEST_SUITE_P(
    Depths, PngDepth,
    ::testing::Values(PngCase{8, 16, 8, PNG_COLOR_TYPE_GRAY}, PngCase{16, 16, 16, PNG_COLOR_TYPE_GRAY},
                      PngCase{16, 12, 16, PNG_COLOR_TYPE_GRAY}, PngCase{16, 10, 16, PNG_COLOR_TYPE_GRAY},
                      PngCase{24, 16, 8, PNG_COLOR_TYPE_RGB}, PngCase{32, 16, 8, PNG_COLOR_TYPE_RGB_ALPHA},
                      PngCase{48, 16, 16, PNG_COLOR_TYPE_RGB}, PngCase{48, 12, 16, PNG_COLOR_TYPE_RGB},
                      PngCase{48, 10, 16, PNG_COLOR_TYPE_RGB}, PngCase{64, 16, 16, PNG_COLOR_TYPE_RGB_ALPHA},
                      PngCase{64, 12, 16, PNG_COLOR_TYPE_RGB_ALPHA}, PngCase{64, 10, 16, PNG_COLOR_TYPE_RGB_ALPHA}));

TEST(PngFile, ThirtyTwoBitColourFrameIsOpaque)
{
    ScratchDir dir;
    // A converted colour frame never writes its fourth byte: it stays 0.
    const CDibImage image = makePicture(16, 4, 32, 0);
    const std::string path = dir.file("opaque.png");
    ASSERT_EQ(SaveImageFile(path.c_str(), image, imaging::kFormatPng), 1);
    const PngPicture pic = decode(path);
    ASSERT_TRUE(pic.ok);
    for (uint32_t y = 0; y < pic.height; ++y)
        for (uint32_t x = 0; x < pic.width; ++x)
            ASSERT_EQ(pic.sample(x, y, 3), 255u);
}

TEST(PngFile, SixteenBitSamplesAreBigEndian)
{
    ScratchDir dir;
    CDibImage image;
    // Only the first sample is set. memcpy stores 0x1234 in the machine's byte order, and the file
    // must hold 0x12 then 0x34 on any host.
    ASSERT_EQ(image.create(4, 1, 16), 1);
    const uint16_t value = 0x1234;
    std::memcpy(image.row(0), &value, 2);
    const std::string path = dir.file("order.png");
    ASSERT_EQ(SaveImageFile(path.c_str(), image, imaging::kFormatPng), 1);
    const PngPicture pic = decode(path);
    ASSERT_TRUE(pic.ok);
    EXPECT_EQ(pic.rows[0][0], 0x12);
    EXPECT_EQ(pic.rows[0][1], 0x34);
}

TEST(PngFile, SavesOnSeveralThreadsAtOnceDoNotMix)
{
    ScratchDir dir;
    constexpr int kThreads = 4;
    constexpr int kRounds = 6;
    std::vector<CDibImage> images;
    for (int t = 0; t < kThreads; ++t)
        images.push_back(makePicture(96 + 8 * t, 64, t % 2 ? 48 : 24));
    // Preset to -1, so a slot that was never written fails the check; each thread writes only its
    // own slots, t * kRounds + r.
    std::vector<int> results(kThreads * kRounds, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                const std::string path = dir.file("t" + std::to_string(t) + "r" + std::to_string(r) + ".png");
                results[t * kRounds + r] = SaveImageFile(path.c_str(), images[t], imaging::kFormatPng);
            }
        });
    }
    // Every thread is joined before the results or the files are read.
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t) {
        for (int r = 0; r < kRounds; ++r) {
            ASSERT_EQ(results[t * kRounds + r], 1);
            const PngPicture pic =
                decode(dir.file("t" + std::to_string(t) + "r" + std::to_string(r) + ".png"));
            ASSERT_TRUE(pic.ok);
            ASSERT_EQ(pic.width, static_cast<uint32_t>(images[t].width()));
            // 16 significant bits, so expectedSample shifts nothing; expectedSample never reads
            // the bit depth or colour type fields.
            const PngCase pc{images[t].bitCount(), 16, 0, 0};
            for (uint32_t y = 0; y < pic.height; ++y)
                for (uint32_t x = 0; x < pic.width; ++x)
                    for (int c = 0; c < 3; ++c)
                        ASSERT_EQ(pic.sample(x, y, c), expectedSample(images[t], pc, x, y, c, 0));
        }
    }
}

}  // namespace
