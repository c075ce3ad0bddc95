// Kymlor_SaveImage on the simulated camera: the processed image reaches the
// file in every format and reads back in an independent reader; refusals,
// paths that cannot be written, and saving while preview runs.
#include "files_decoders.h"
#include "files_fixture.h"

#include <cstdlib>
#include <future>

using namespace filestest;
namespace fs = std::filesystem;

namespace {

// Sample x of memory row y of an image as Kymlor_GetImage copies it.
uint16_t sampleOf(const std::vector<uint8_t>& image, int32_t bits, int32_t x, int32_t y)
{
    // Rows lie `stride` bytes apart, so padding after the kWidth samples of a row is never read. A
    // 16-bit sample is two little-endian bytes at 2*x, and an 8-bit sample is one byte at x.
    const size_t stride = size_t(imaging::CDibImage::strideFor(kWidth, uint16_t(bits)));
    return bits == 16 ? le16(image, size_t(y) * stride + 2 * size_t(x)) : image[size_t(y) * stride + size_t(x)];
}

// Pixels of a lossless decoded picture that differ from the image.
size_t losslessErrors(const Decoded& d, const std::vector<uint8_t>& image, int32_t bits, int32_t rows)
{
    // Counts mismatching samples rather than stopping at the first, so a failure shows how much of
    // the picture is wrong; 0 means the file matches the buffer sample for sample.
    size_t wrong = 0;
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            wrong += d.at(x, y) != sampleOf(image, bits, x, y);
    return wrong;
}

// Mean difference of a JPEG from the top byte of the image's samples.
double jpegMeanError(const Decoded& d, const std::vector<uint8_t>& image, int32_t bits, int32_t rows)
{
    double sum = 0;
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            // The decoded JPEG is compared with the top byte of a 16-bit sample: 0x1234 >> 8 gives
            // 0x12.
            const int32_t expected = bits == 16 ? sampleOf(image, bits, x, y) >> 8 : sampleOf(image, bits, x, y);
            sum += std::abs(int32_t(d.at(x, y)) - expected);
        }
    // The sum is averaged over rows * kWidth pixels. A few pixels off by 2 barely move the mean,
    // but a shifted or wrongly scaled picture pushes it well past 1.0.
    return sum / (double(rows) * kWidth);
}

class FilesSaveImage : public FilesTest {};

class FilesSaveImageFormats : public FilesTest, public ::testing::WithParamInterface<int32_t> {};

} // namespace

TEST_F(FilesSaveImage, RefusedBeforeAnyImageAndAfterClose)
{
    CKymlor& k = open();
    const std::string file = path("none.png");
    EXPECT_EQ(k.SaveImage(file.c_str(), 5), 0);
    // SaveImage with no image yet returns 0, records ERR_NOT_READY and creates no file.
    EXPECT_EQ(insttest::drainErrors(k), std::vector<uint32_t>{ERR_NOT_READY});
    EXPECT_FALSE(fs::exists(file));

    // Close forgets the image: nothing is saved until a new frame comes.
    ASSERT_EQ(k.SnapShot(nullptr, 0, 0), 1);
    ASSERT_EQ(k.Close(), 1);
    // Drops whatever Close recorded, so the next check sees only what SaveImage records.
    insttest::drainErrors(k);
    EXPECT_EQ(k.SaveImage(file.c_str(), 5), 0);
    EXPECT_EQ(insttest::drainErrors(k), std::vector<uint32_t>{ERR_NOT_READY});
    EXPECT_FALSE(fs::exists(file));
}

TEST_P(FilesSaveImageFormats, SnapshotReadsBackInEveryFormat)
{
    const int32_t bits = GetParam();
    CKymlor& k = open(kRows, bits);
    ASSERT_EQ(k.SnapShot(nullptr, 0, 0), 1);
    const std::vector<uint8_t> image = currentImage(bits, kRows);
    const size_t stride = size_t(imaging::CDibImage::strideFor(kWidth, uint16_t(bits)));

    // Formats 0 to 6 are each written under their own name with no extension, so the file's name
    // plays no part in choosing the format.
    for (int32_t format = 0; format <= 6; ++format) {
        SCOPED_TRACE("format " + std::to_string(format));
        const std::string file = path("image" + std::to_string(format));
        ASSERT_EQ(k.SaveImage(file.c_str(), format), 1);
        Decoded d;
        switch (format) {
        case 0: {  // BMP: headers, then the rows bottom-up
            const std::vector<uint8_t> bmp = readFile(file);
            // 1078 is the 54 header bytes (14 + 40) plus a 256-entry, 4-byte palette. 8-bit files
            // carry the palette, 16-bit ones do not.
            const uint32_t offset = bits == 8 ? 1078 : 54;
            // The file holds the headers and exactly rows * stride pixel bytes, with nothing after
            // them.
            ASSERT_EQ(bmp.size(), offset + kRows * stride);
            EXPECT_EQ(bmp[0], 'B');
            EXPECT_EQ(bmp[1], 'M');
            // The header gives the whole file size at 2, the pixel offset at 10, the width at 18,
            // a positive height at 22 and the bit count at 28.
            EXPECT_EQ(le32(bmp, 2), bmp.size());
            EXPECT_EQ(le32(bmp, 10), offset);
            EXPECT_EQ(le32(bmp, 18), uint32_t(kWidth));
            EXPECT_EQ(le32(bmp, 22), uint32_t(kRows));
            EXPECT_EQ(le16(bmp, 28), bits);
            // A positive height means the bottom row comes first, so file row i must equal memory
            // row kRows - 1 - i.
            for (int32_t i = 0; i < kRows; ++i)
                EXPECT_EQ(std::memcmp(&bmp[offset + i * stride], &image[(kRows - 1 - i) * stride], stride), 0)
                    << "file row " << i;
            break;
        }
        case 1:  // raw: the buffer as it lies in memory
            // Row padding included, the raw file equals the GetImage buffer byte for byte.
            EXPECT_EQ(readFile(file), image);
            break;
        case 2:
        case 3:
        case 4:
            // Formats 2 to 4 all decode as one-channel JPEG. Only format 2 is held to a mean error
            // of at most 1; the others are checked for size alone.
            ASSERT_TRUE(decodeJpeg(file, d));
            EXPECT_EQ(d.width, kWidth);
            EXPECT_EQ(d.height, kRows);
            EXPECT_EQ(d.channels, 1);
            if (format == 2) {
                EXPECT_LE(jpegMeanError(d, image, bits, kRows), 1.0);
            }
            break;
        case 5:
        case 6:
            ASSERT_TRUE(format == 5 ? decodePng(file, d) : decodeTiff(file, d));
            EXPECT_EQ(d.width, kWidth);
            EXPECT_EQ(d.height, kRows);
            EXPECT_EQ(d.channels, 1);
            // The lossless formats keep the depth, so a 16-bit image reads back with 16-bit
            // samples.
            EXPECT_EQ(d.bits, bits);
            EXPECT_EQ(losslessErrors(d, image, bits, kRows), 0u);
            break;
        }
    }
    EXPECT_TRUE(insttest::drainErrors(k).empty());
}

// Every format is run once at 8 bits and once at 16 bits.
INSTANTIATE_TEST_SUITE_P(Depths, FilesSaveImageFormats, ::testing::Values(8, 16));

TEST_F(FilesSaveImage, UnknownFormatsAndUnwritablePathsFailWithoutRecording)
{
    CKymlor& k = open();
    ASSERT_EQ(k.SnapShot(nullptr, 0, 0), 1);
    insttest::drainErrors(k);
    // 7 is one past the last format and -1 is below the first; both are refused without creating a
    // file.
    for (int32_t format : {7, -1}) {
        const std::string file = path("format" + std::to_string(format));
        EXPECT_EQ(k.SaveImage(file.c_str(), format), 0) << format;
        EXPECT_FALSE(fs::exists(file)) << format;
    }
    const std::string missingFolder = path("no-such-folder/image");
    for (int32_t format = 0; format <= 6; ++format)
        EXPECT_EQ(k.SaveImage(missingFolder.c_str(), format), 0) << format;
    // A missing folder fails for every format, and so does a null path.
    EXPECT_EQ(k.SaveImage(nullptr, 5), 0);
    // A failed write is told by the result alone.
    EXPECT_TRUE(insttest::drainErrors(k).empty());
}

TEST_F(FilesSaveImage, ExistingFileIsTruncated)
{
    CKymlor& k = open();
    ASSERT_EQ(k.SnapShot(nullptr, 0, 0), 1);
    const std::vector<uint8_t> image = currentImage(8, kRows);

    const std::string longer = path("longer.raw");
    // The file is pre-filled with 0x5A at three times the image size, so any byte left from the
    // old file would make the comparison fail.
    writeFile(longer, std::vector<uint8_t>(image.size() * 3, 0x5A));
    ASSERT_EQ(k.SaveImage(longer.c_str(), 1), 1);
    EXPECT_EQ(readFile(longer), image);
}

TEST_F(FilesSaveImage, ReadOnlyFileFails)
{
    CKymlor& k = open();
    ASSERT_EQ(k.SnapShot(nullptr, 0, 0), 1);
    const std::string locked = path("locked.bmp");
    writeFile(locked, {1, 2, 3});
    fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // If the file still opens for update, this user can write read-only files, and a refusal could
    // never be seen.
    if (std::FILE* probe = std::fopen(locked.c_str(), "r+")) {
        std::fclose(probe);
        GTEST_SKIP() << "this user may write read-only files";
    }
    for (int32_t format = 0; format <= 6; ++format)
        EXPECT_EQ(k.SaveImage(locked.c_str(), format), 0) << format;
    // A failed save leaves the file's old content as it was.
    EXPECT_EQ(readFile(locked), (std::vector<uint8_t>{1, 2, 3}));
}

TEST_F(FilesSaveImage, SaveDuringPreviewKeepsFramesComingAndSavesOneWholeFrame)
{
    // A full frame, so that the encoding takes a while.
    CKymlor& k = open(2048);
    // Frames go to a window of their own, so the frame messages stay apart from the error messages
    // on `notify`.
    HWND frames = platform::createMessageWindow();
    ASSERT_NE(frames, nullptr);
    ASSERT_EQ(k.CallBackPreview(frames, nullptr, 0, 0), 1);
    platform::WindowMessage m{};
    // Skips other messages and frame messages whose wParam is 0, and returns false once no message
    // comes within kLimitMs.
    auto nextFrame = [&] {
        while (platform::waitMessage(m, frames, kLimitMs))
            if (m.message == WM_CAMERA_FRAME && m.wParam != 0)
                return true;
        return false;
    };
    ASSERT_TRUE(nextFrame());

    const std::string file = path("preview.png");
    // The save runs on another thread while frames keep arriving, and it must finish within
    // kLimitMs.
    std::future<int32_t> saved = std::async(std::launch::async, [&] { return k.SaveImage(file.c_str(), 5); });
    ASSERT_EQ(saved.wait_for(std::chrono::milliseconds(kLimitMs)), std::future_status::ready);
    EXPECT_EQ(saved.get(), 1);
    // Preview goes on after the save.
    while (platform::peekMessage(m, frames, 0, 0, true)) {
    }
    // The queue was emptied first, so this frame message was posted after the save.
    EXPECT_TRUE(nextFrame());
    EXPECT_EQ(k.CaptureState(), CKymlor::kStatePreview);
    EXPECT_EQ(k.StopPreview(), 1);
    platform::destroyWindow(frames);

    // The file holds one frame, never parts of two.
    Decoded d;
    ASSERT_TRUE(decodePng(file, d));
    ASSERT_EQ(d.width, kWidth);
    ASSERT_EQ(d.height, 2048);
    // Pixel (0, 0) gives the frame's n. Every other pixel must match ramp8 of that same n, so a
    // picture that mixes two frames fails.
    const uint32_t n = d.at(0, 0);
    size_t wrong = 0;
    for (int32_t y = 0; y < d.height; ++y)
        for (int32_t x = 0; x < d.width; ++x)
            wrong += d.at(x, y) != ramp8(y, x, n);
    EXPECT_EQ(wrong, 0u);
}
