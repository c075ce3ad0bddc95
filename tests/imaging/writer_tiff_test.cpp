// TIFF files, read back through libtiff.
#include <gtest/gtest.h>

#include <bit>

#include <tiffio.h>

#include "imaging/ImageWriter.h"
#include "writer_support.h"

using namespace writer_test;
using imaging::CDibImage;
using imaging::SaveImageFile;

namespace {

// One depth case: the picture's bits, the significant bits passed to SaveImageFile, and the
// BitsPerSample, SamplesPerPixel and Photometric tags the file must carry.
struct TiffCase {
    uint16_t bits;
    int32_t significantBits;
    uint16_t bitsPerSample;
    uint16_t samplesPerPixel;
    uint16_t photometric;
};

struct TiffFile {
    bool ok = false;
    uint32_t width = 0, height = 0, rowsPerStrip = 0;
    uint16_t bitsPerSample = 0, samplesPerPixel = 0, photometric = 0, compression = 0, planar = 0;
    uint16_t extraCount = 0, extraKind = 0;
    uint32_t strips = 0;
    // Starts true, so only a file that opened and reports no byte swapping makes it false.
    bool swapped = true;
    std::vector<uint8_t> decoded;  // rows packed, samples in the machine's order
    std::vector<uint8_t> raw;      // strip 0 exactly as in the file
};

// ok is false if the open fails, if any row fails to decode, or if strip 0 is not exactly the size
// of all decoded rows.
TiffFile readTiff(const std::string& path)
{
    TiffFile t;
    // "c": the strips as the file has them; libtiff otherwise cuts a large
    // uncompressed strip into pieces for reading.
    TIFF* tif = TIFFOpen(path.c_str(), "rc");
    if (tif == nullptr)
        return t;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &t.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &t.height);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &t.rowsPerStrip);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &t.bitsPerSample);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &t.samplesPerPixel);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &t.photometric);
    TIFFGetField(tif, TIFFTAG_COMPRESSION, &t.compression);
    TIFFGetField(tif, TIFFTAG_PLANARCONFIG, &t.planar);
    uint16_t* extra = nullptr;
    // ExtraSamples comes as a count plus a pointer into libtiff's memory; the first entry is
    // copied while the file is still open.
    if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &t.extraCount, &extra) == 1 && t.extraCount > 0)
        t.extraKind = extra[0];
    t.strips = TIFFNumberOfStrips(tif);
    t.swapped = TIFFIsByteSwapped(tif) != 0;
    // The unpadded size of one row: 13 pixels of 48-bit RGB give 78 bytes.
    const tmsize_t rowBytes = TIFFScanlineSize(tif);
    t.decoded.resize(static_cast<size_t>(rowBytes) * t.height);
    bool ok = true;
    // Rows are read in order from 0, and the loop stops at the first failure.
    for (uint32_t y = 0; y < t.height && ok; ++y)
        ok = TIFFReadScanline(tif, &t.decoded[y * static_cast<size_t>(rowBytes)], y) == 1;
    // The raw read must fill a buffer the size of all decoded rows, so strip 0 has to be
    // uncompressed and hold the whole picture.
    t.raw.resize(t.decoded.size());
    ok = ok && TIFFReadRawStrip(tif, 0, t.raw.data(), static_cast<tmsize_t>(t.raw.size())) ==
                   static_cast<tmsize_t>(t.raw.size());
    TIFFClose(tif);
    t.ok = ok;
    return t;
}

uint16_t decodedSample(const TiffFile& t, uint32_t x, uint32_t y, int c)
{
    // Decoded rows are packed at width * samplesPerPixel samples, as readTiff sized them.
    const size_t i = (static_cast<size_t>(y) * t.width + x) * t.samplesPerPixel + c;
    if (t.bitsPerSample == 8)
        return t.decoded[i];
    uint16_t v;
    // libtiff hands 16-bit samples back in machine order, so a plain memcpy gives the value.
    std::memcpy(&v, &t.decoded[2 * i], 2);
    return v;
}

// Sample c (file order R, G, B, A or gray) of pixel (x, y).
uint16_t expectedSample(const CDibImage& image, const TiffCase& tc, int32_t x, int32_t y, int c)
{
    // Moves the top significant bit to bit 15: a 10-bit 0x3FF shifted by 6 gives 0xFFC0.
    const int shift = tc.significantBits == 12 ? 4 : tc.significantBits == 10 ? 6 : 0;
    switch (tc.bits) {
    case 8: return sampleAt(image, x, y, 0);
    case 16: return static_cast<uint16_t>(sampleAt(image, x, y, 0) << shift);
    case 24: return sampleAt(image, x, y, 2 - c);
    // The fourth channel is expected opaque, 0xFF here and 0xFFFF below, whatever the picture
    // stores; these tests fill it with 0.
    case 32: return c == 3 ? 0xFF : sampleAt(image, x, y, 2 - c);
    default: return c == 3 ? 0xFFFF : static_cast<uint16_t>(sampleAt(image, x, y, 2 - c) << shift);
    }
}

class TiffDepth : public ::testing::TestWithParam<TiffCase> {};

TEST_P(TiffDepth, ReadsBackExactlyTopRowFirst)
{
    const TiffCase tc = GetParam();
    ScratchDir dir;
    const uint16_t mask = tc.significantBits == 16 ? 0xFFFF : static_cast<uint16_t>((1u << tc.significantBits) - 1);
    // 13 pixels wide: the rows in memory are padded, the file's are not.
    const CDibImage image = makePicture(13, 6, tc.bits, 0, mask);
    const std::string path = dir.file("p.tif");
    ASSERT_EQ(SaveImageFile(path.c_str(), image, imaging::kFormatTiff, tc.significantBits), 1);
    const TiffFile t = readTiff(path);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.width, 13u);
    EXPECT_EQ(t.height, 6u);
    EXPECT_EQ(t.bitsPerSample, tc.bitsPerSample);
    EXPECT_EQ(t.samplesPerPixel, tc.samplesPerPixel);
    EXPECT_EQ(t.photometric, tc.photometric);
    EXPECT_EQ(t.compression, COMPRESSION_NONE);
    EXPECT_EQ(t.planar, PLANARCONFIG_CONTIG);
    // The whole picture must be one strip, which readTiff's raw read of strip 0 also relies on.
    EXPECT_EQ(t.strips, 1u);
    if (tc.samplesPerPixel == 4) {
        EXPECT_EQ(t.extraCount, 1);
        // One extra sample, marked as unassociated alpha.
        EXPECT_EQ(t.extraKind, EXTRASAMPLE_UNASSALPHA);
    }
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 13; ++x)
            for (int c = 0; c < tc.samplesPerPixel; ++c)
                ASSERT_EQ(decodedSample(t, x, y, c), expectedSample(image, tc, x, y, c))
                    << "x " << x << " y " << y << " c " << c;
}

INSTANTIATE_TEST_SUITE_P(
    Depths, TiffDepth,
    ::testing::Values(TiffCase{8, 16, 8, 1, PHOTOMETRIC_MINISBLACK}, TiffCase{16, 16, 16, 1, PHOTOMETRIC_MINISBLACK},
                      TiffCase{16, 12, 16, 1, PHOTOMETRIC_MINISBLACK}, TiffCase{16, 10, 16, 1, PHOTOMETRIC_MINISBLACK},
                      TiffCase{24, 16, 8, 3, PHOTOMETRIC_RGB}, TiffCase{32, 16, 8, 4, PHOTOMETRIC_RGB},
                      TiffCase{48, 16, 16, 3, PHOTOMETRIC_RGB}, TiffCase{48, 12, 16, 3, PHOTOMETRIC_RGB},
                      TiffCase{48, 10, 16, 3, PHOTOMETRIC_RGB}, TiffCase{64, 16, 16, 4, PHOTOMETRIC_RGB},
                      TiffCase{64, 12, 16, 4, PHOTOMETRIC_RGB}, TiffCase{64, 10, 16, 4, PHOTOMETRIC_RGB}));

TEST(TiffFile, ColourFrameLargerThanTheScratchBlockIsOneWholeStrip)
{
    // A frame of several blocks of the writer's scratch memory, the last one
    // partly filled: the blocks append to one strip in order.
    for (const uint16_t bits : {uint16_t(24), uint16_t(48)}) {
        // bitsPerSample is bits / 3: 8 for 24-bit pictures and 16 for 48-bit ones.
        const TiffCase tc{bits, 16, static_cast<uint16_t>(bits / 3), 3, PHOTOMETRIC_RGB};
        // 4,300,800 bytes at 24 bits and 8,601,600 at 48.
        const CDibImage image = makePicture(2048, 700, bits);
        // Created inside the loop, so each depth gets its own folder, removed at the end of the
        // iteration.
        ScratchDir dir;
        const std::string path = dir.file("large.tif");
        ASSERT_EQ(SaveImageFile(path.c_str(), image, imaging::kFormatTiff), 1);
        const TiffFile t = readTiff(path);
        ASSERT_TRUE(t.ok) << bits;
        EXPECT_EQ(t.strips, 1u);
        // One strip of all 700 rows.
        EXPECT_EQ(t.rowsPerStrip, 700u);
        for (int32_t y = 0; y < 700; ++y)
            for (int32_t x = 0; x < 2048; ++x)
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(decodedSample(t, x, y, c), expectedSample(image, tc, x, y, c))
                        << bits << "-bit x " << x << " y " << y << " c " << c;
    }
}

TEST(TiffFile, SixteenBitSamplesAreInTheMachineOrder)
{
    ScratchDir dir;
    const CDibImage image = makePicture(8, 4, 16);
    const std::string path = dir.file("order.tif");
    ASSERT_EQ(SaveImageFile(path.c_str(), image, imaging::kFormatTiff), 1);
    const std::vector<uint8_t> bytes = readFile(path);
    ASSERT_GE(bytes.size(), 2u);
    // II marks a little-endian TIFF and MM a big-endian one; the file must use the host's order.
    const char* mark = std::endian::native == std::endian::little ? "II" : "MM";
    EXPECT_EQ(bytes[0], mark[0]);
    EXPECT_EQ(bytes[1], mark[1]);
    const TiffFile t = readTiff(path);
    ASSERT_TRUE(t.ok);
    EXPECT_FALSE(t.swapped);
    // The stored strip is the memory image of the samples.
    for (int32_t y = 0; y < 4; ++y)
        EXPECT_EQ(std::memcmp(&t.raw[y * 16], image.row(y), 16), 0) << y;
}

}  // namespace
