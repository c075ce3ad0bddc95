// Mask files, defect maps and defect lists: the file layout and its checks,
// a refused file never reaching the references, the map thresholds and the
// untouched border, and the configuration records.
#include "settings/MaskFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;
using imaging::CDibImage;
using namespace settings;

// The path includes the running test's name, so files of different tests never share a path.
// TempDir already ends in a separator.
std::string tempPath(const char* name)
{
    return testing::TempDir() + "kymlor-mask-" + testing::UnitTest::GetInstance()->current_test_info()->name() +
           "-" + name;
}

std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as raw bytes. A missing file gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::string& path, const std::string& bytes)
{
    // Truncating makes shorter content replace a longer file instead of overwriting only its
    // start.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Treats row y as 16-bit samples, so x counts pixels, not bytes. This is only meaningful on 16-bit
// images.
uint16_t& at16(CDibImage& image, int32_t x, int32_t y)
{
    return reinterpret_cast<uint16_t*>(image.row(y))[x];
}

// Sums sample values rather than counting nonzero ones. For 0/1 defect maps that is the number of
// marked pixels; for a reference it is the total brightness, for example 255 * width * height for
// an all-white 8-bit one.
int64_t countSet(const CDibImage& map)
{
    int64_t n = 0;
    for (int32_t y = 0; y < map.height(); ++y)
        for (int32_t x = 0; x < map.width(); ++x)
            n += map.bitCount() == 8 ? map.row(y)[x] : reinterpret_cast<const uint16_t*>(map.row(y))[x];
    return n;
}

bool samePixels(const CDibImage& a, const CDibImage& b)
{
    // The byte comparison runs only after size and depth match, so both buffers hold sizeBytes of
    // a.
    return a.width() == b.width() && a.height() == b.height() && a.bitCount() == b.bitCount() &&
           std::memcmp(a.pixels(), b.pixels(), a.sizeBytes()) == 0;
}

class MaskFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test starts from freshly created references and maps, all dark and all white as the
        // first test checks.
        ASSERT_TRUE(createMaskReferences(refs_));
        ASSERT_TRUE(createDefectMaps(maps_));
    }
    void TearDown() override
    {
        // The error_code overload keeps files that were never written from throwing during
        // teardown.
        std::error_code ec;
        for (const std::string& p : files_)
            fs::remove(p, ec);
    }
    std::string file(const char* name)
    {
        // Every path handed out is recorded so TearDown removes it.
        files_.push_back(tempPath(name));
        return files_.back();
    }
    // Every reference with a pattern of its own that uses the whole range.
    void fillPattern()
    {
        for (int32_t y = 0; y < kMaskHeight; ++y) {
            for (int32_t x = 0; x < kMaskWidth; ++x) {
                // The casts wrap on purpose. 8-bit values take the low byte, dark16 wraps modulo
                // 65536 (up to 2047 * 48 = 98256), and white16 is masked to the 12-bit maximum
                // 4095.
                refs_.dark8.row(y)[x] = static_cast<uint8_t>(x * 7 + y * 3);
                refs_.white8.row(y)[x] = static_cast<uint8_t>(x ^ y);
                at16(refs_.dark16, x, y) = static_cast<uint16_t>(x * 31 + y * 17);
                at16(refs_.white16, x, y) = static_cast<uint16_t>((x * y) & 0xFFF);
            }
        }
    }

    MaskReferences refs_;
    DefectMaps maps_;
    std::vector<std::string> files_;
};

TEST_F(MaskFiles, ReferencesStartDarkAndWhite)
{
    EXPECT_EQ(countSet(refs_.dark8), 0);
    // Every white sample starts at its depth's maximum: 255 for 8 bits, 4095 for 16 bits.
    EXPECT_EQ(countSet(refs_.white8), int64_t{255} * kMaskWidth * kMaskHeight);
    EXPECT_EQ(countSet(refs_.dark16), 0);
    EXPECT_EQ(countSet(refs_.white16), int64_t{4095} * kMaskWidth * kMaskHeight);
    EXPECT_EQ(refs_.dark16.bitCount(), 16);
    EXPECT_EQ(maps_.hot16.bitCount(), 16);
}

TEST_F(MaskFiles, SavedFileLoadsBackBitForBit)
{
    fillPattern();
    const std::string path = file("pattern.msk");
    ASSERT_EQ(writeMaskFile(path.c_str(), refs_), MaskFileResult::Ok);
    // The layout is a 40-byte header followed by the four frames in order: dark8, white8, dark16,
    // white16.
    EXPECT_EQ(fs::file_size(path), kMaskFileSize);
    const std::string bytes = readBytes(path);
    // c_str() stops at the first NUL, so this compares the magic up to its terminator, which must
    // lie within the first 16 bytes.
    EXPECT_EQ(std::string(bytes.c_str()), "BEXLAN MASK1000");
    // The six header words are width, height, then the byte count of each frame. 2048 * 2048 =
    // 0x400000 for each 8-bit frame and twice that, 0x800000, for each 16-bit frame.
    const uint32_t expectedHeader[6] = {2048, 2048, 0x400000, 0x400000, 0x800000, 0x800000};
    EXPECT_EQ(0, std::memcmp(bytes.data() + 16, expectedHeader, sizeof expectedHeader));
    // Offset 40 + 2048 * 1 + 1 is row 1, column 1 of dark8. So dark8 follows the header directly,
    // in unpadded rows of 2048 bytes.
    EXPECT_EQ(static_cast<uint8_t>(bytes[40 + 2048 + 1]), refs_.dark8.row(1)[1]);

    MaskReferences loaded;
    ASSERT_EQ(readMaskFile(path.c_str(), loaded), MaskFileResult::Ok);
    EXPECT_TRUE(samePixels(loaded.dark8, refs_.dark8));
    EXPECT_TRUE(samePixels(loaded.white8, refs_.white8));
    EXPECT_TRUE(samePixels(loaded.dark16, refs_.dark16));
    EXPECT_TRUE(samePixels(loaded.white16, refs_.white16));

    DefectMaps fromLoaded;
    ASSERT_TRUE(createDefectMaps(fromLoaded));
    // Maps rebuilt from the loaded references must equal maps rebuilt from the originals.
    ASSERT_TRUE(rebuildDefectMaps(loaded, fromLoaded));
    ASSERT_TRUE(rebuildDefectMaps(refs_, maps_));
    EXPECT_TRUE(samePixels(fromLoaded.hot8, maps_.hot8));
    EXPECT_TRUE(samePixels(fromLoaded.dead8, maps_.dead8));
    EXPECT_TRUE(samePixels(fromLoaded.hot16, maps_.hot16));
    EXPECT_TRUE(samePixels(fromLoaded.dead16, maps_.dead16));
    // The pattern does produce defects, so the map equality above is not a comparison of empty
    // maps.
    EXPECT_GT(countSet(maps_.hot8), 0);
    EXPECT_GT(countSet(maps_.dead16), 0);
}

TEST_F(MaskFiles, RefusedFilesLeaveNothingToSwapIn)
{
    fillPattern();
    const std::string good = file("good.msk");
    ASSERT_EQ(writeMaskFile(good.c_str(), refs_), MaskFileResult::Ok);
    const std::string bytes = readBytes(good);

    // Each case alters one header byte of a good file. Offset 20 is the low byte of the height
    // (0x0801 = 2049), 28 falls in the 8-bit white count, and 34 turns the 16-bit dark count from
    // 0x800000 into 0x400000.
    auto patched = [&](size_t offset, char value) {
        std::string b = bytes;
        b[offset] = value;
        return b;
    };
    const struct {
        const char* what;
        std::string content;
        MaskFileResult result;
    } cases[] = {
        {"one wrong letter of magic", patched(7, 'm'), MaskFileResult::BadHeader},
        {"magic without its NUL", patched(15, '0'), MaskFileResult::BadHeader},
        {"width 2047", patched(16, static_cast<char>(0xFF)), MaskFileResult::BadHeader},
        {"height 2049", patched(20, 1), MaskFileResult::BadHeader},
        {"8-bit white byte count", patched(28, 1), MaskFileResult::BadHeader},
        {"16-bit dark byte count", patched(34, 0x40), MaskFileResult::BadHeader},
        {"short header", bytes.substr(0, 39), MaskFileResult::BadHeader},
        {"empty", std::string(), MaskFileResult::BadHeader},
        {"cut in the last frame", bytes.substr(0, bytes.size() - 1), MaskFileResult::ShortFile},
        {"cut in the first frame", bytes.substr(0, 1000), MaskFileResult::ShortFile},
    };
    const std::string bad = file("bad.msk");
    for (const auto& c : cases) {
        writeBytes(bad, c.content);
        // The scratch references are created full-size first. Finding all four empty afterwards
        // shows that a refused read clears them instead of leaving a partial load.
        MaskReferences scratch;
        ASSERT_TRUE(createMaskReferences(scratch));
        EXPECT_EQ(readMaskFile(bad.c_str(), scratch), c.result) << c.what;
        EXPECT_TRUE(scratch.dark8.empty() && scratch.white8.empty() && scratch.dark16.empty() &&
                    scratch.white16.empty())
            << c.what;
    }
    MaskReferences scratch;
    // A missing file and a null path both give OpenFailed.
    EXPECT_EQ(readMaskFile(file("missing.msk").c_str(), scratch), MaskFileResult::OpenFailed);
    EXPECT_EQ(readMaskFile(nullptr, scratch), MaskFileResult::OpenFailed);
}

TEST_F(MaskFiles, SaveReportsFilesThatCannotBeWritten)
{
    // file("dir") is never created, so the parent directories of this path do not exist.
    const std::string path = file("dir") + "/no/such/dir/file.msk";
    EXPECT_EQ(writeMaskFile(path.c_str(), refs_), MaskFileResult::OpenFailed);

    // An existing longer file is cut to the mask file's size.
    const std::string existing = file("existing.msk");
    writeBytes(existing, std::string(kMaskFileSize + 100, 'x'));
    ASSERT_EQ(writeMaskFile(existing.c_str(), refs_), MaskFileResult::Ok);
    EXPECT_EQ(fs::file_size(existing), kMaskFileSize);

    MaskReferences incomplete;
    // References that were never created are refused with BadReferences, even though the target
    // file can be written.
    EXPECT_EQ(writeMaskFile(existing.c_str(), incomplete), MaskFileResult::BadReferences);
#ifdef __linux__
    // A device that is always full: the loss must show in the result.
    if (fs::exists("/dev/full")) {
        // Every write to /dev/full fails with "no space left", so the result must report the lost
        // data as WriteFailed.
        EXPECT_EQ(writeMaskFile("/dev/full", refs_), MaskFileResult::WriteFailed);
    }
#endif
}

TEST_F(MaskFiles, DefectMapsMarkSamplesBeyondTheLimitsInsideTheBorder)
{
    // One dark sample of 193 inside, one on the border; 192 is not a defect.
    refs_.dark8.row(700)[300] = 193;
    refs_.dark8.row(701)[300] = 192;
    refs_.dark8.row(1)[500] = 255;
    refs_.dark8.row(900)[2046] = 255;
    // Border content of the map is kept, whatever the reference says.
    maps_.hot8.row(0)[10] = 1;
    ASSERT_TRUE(rebuildDefectMap(refs_.dark8, MaskKind::Dark, maps_.hot8));
    // The two marks are the 193 sample inside and the border mark that was preset; neither 255
    // sample in the border is marked.
    EXPECT_EQ(countSet(maps_.hot8), 2);
    EXPECT_EQ(maps_.hot8.row(700)[300], 1);
    EXPECT_EQ(maps_.hot8.row(0)[10], 1);

    refs_.white8.row(2)[2] = 63;
    refs_.white8.row(2045)[2045] = 64;
    ASSERT_TRUE(rebuildDefectMap(refs_.white8, MaskKind::White, maps_.dead8));
    // 63 at (2,2) is just inside the border and below 64. 64 at (2045,2045) is not a defect.
    EXPECT_EQ(countSet(maps_.dead8), 1);
    EXPECT_EQ(maps_.dead8.row(2)[2], 1);

    at16(refs_.dark16, 100, 100) = 3073;
    at16(refs_.dark16, 101, 100) = 3072;
    ASSERT_TRUE(rebuildDefectMap(refs_.dark16, MaskKind::Dark, maps_.hot16));
    EXPECT_EQ(countSet(maps_.hot16), 1);
    EXPECT_EQ(at16(maps_.hot16, 100, 100), 1);

    at16(refs_.white16, 2045, 2) = 1023;
    at16(refs_.white16, 2044, 2) = 1024;
    ASSERT_TRUE(rebuildDefectMap(refs_.white16, MaskKind::White, maps_.dead16));
    EXPECT_EQ(countSet(maps_.dead16), 1);
    EXPECT_EQ(at16(maps_.dead16, 2045, 2), 1);

    // A map of another depth is not written.
    EXPECT_FALSE(rebuildDefectMap(refs_.dark16, MaskKind::Dark, maps_.hot8));
}

TEST_F(MaskFiles, UpdateTakesOnlyFullFramesButAlwaysRebuildsTheMap)
{
    CDibImage frame;
    ASSERT_TRUE(frame.create(kMaskWidth, kMaskHeight, 8));
    frame.row(10)[20] = 200;

    // which 0 copies an 8-bit full frame into dark8 and rebuilds hot8. The 200 at (20,10) is above
    // 192, so exactly one mark.
    ASSERT_TRUE(updateMaskReference(frame, 0, refs_, maps_));
    EXPECT_TRUE(samePixels(refs_.dark8, frame));
    EXPECT_EQ(countSet(maps_.hot8), 1);

    // which 2: nothing copied, the white map of the frame's depth rebuilt.
    refs_.white8.row(30)[40] = 10;
    // For which 2 nothing is copied and the call returns false. dead8 is still rebuilt from the
    // existing white8, whose preset 10 at (40,30) is below 64.
    EXPECT_FALSE(updateMaskReference(frame, 2, refs_, maps_));
    EXPECT_EQ(refs_.white8.row(10)[20], 255);
    EXPECT_EQ(countSet(maps_.dead8), 1);
    EXPECT_EQ(maps_.dead8.row(30)[40], 1);

    // A 2048 x 1024 frame: not copied, the dark map rebuilt all the same.
    CDibImage half;
    ASSERT_TRUE(half.create(kMaskWidth, 1024, 16));
    at16(refs_.dark16, 50, 60) = 4000;
    // The half-height frame is refused, so dark16 keeps its 0 at (0,0). hot16 is rebuilt anyway
    // and marks the 4000 set beforehand.
    EXPECT_FALSE(updateMaskReference(half, 0, refs_, maps_));
    EXPECT_EQ(at16(maps_.hot16, 50, 60), 1);
    EXPECT_EQ(at16(refs_.dark16, 0, 0), 0);
}

TEST(ConfigFile, RecordsOfEightBytesInFileOrder)
{
    const std::string path = testing::TempDir() + "kymlor-config-records.cfg";
    const int32_t records[5] = {5, 2047, -1, 0, 77};  // 20 bytes: two records and half a third
    // Twenty bytes give two whole records of two int32 values each. The last four bytes are a
    // partial record and are dropped.
    writeBytes(path, std::string(reinterpret_cast<const char*>(records), sizeof records));

    std::vector<DefectPoint> list{{9, 9}, {9, 9}, {9, 9}};
    // The list is replaced, not appended to: the three {9,9} entries are gone.
    ASSERT_TRUE(readConfigFile(path.c_str(), list));
    EXPECT_EQ(list, (std::vector<DefectPoint>{{5, 2047}, {-1, 0}}));

    writeBytes(path, std::string(7, '\1'));
    // Seven bytes hold no whole record, so the read succeeds with an empty list.
    ASSERT_TRUE(readConfigFile(path.c_str(), list));
    EXPECT_TRUE(list.empty());

    std::vector<DefectPoint> kept{{1, 2}};
    fs::remove(path);
    // A missing file returns false and leaves the list as it was.
    EXPECT_FALSE(readConfigFile(path.c_str(), kept));
    EXPECT_EQ(kept, (std::vector<DefectPoint>{{1, 2}}));
}

}  // namespace
