// Mask and configuration files through the instance: save and load bit for
// bit, a file that fails its checks changes nothing, references taken from
// the live frame, and the defect-list file.
#include "files_fixture.h"

#include <algorithm>

using namespace filestest;
namespace fs = std::filesystem;

namespace {

// 40 header bytes plus 4194304 + 4194304 + 8388608 + 8388608 bytes of frames gives 25165864.
constexpr size_t kMaskFileBytes = 25165864;
// The header is 16 bytes of magic text followed by six little-endian 32-bit fields; the frames
// follow in the order dark8, white8, dark16, white16.
constexpr size_t kDark8 = 40;
constexpr size_t kWhite8 = kDark8 + 4194304;
constexpr size_t kDark16 = kWhite8 + 4194304;
constexpr size_t kWhite16 = kDark16 + 8388608;

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    // Stores v little-endian, low byte first: 0x01020304 is written as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A valid mask file whose four frames hold a pattern that no default
// content matches.
std::vector<uint8_t> patternMaskFile()
{
    std::vector<uint8_t> b(kMaskFileBytes);
    // Copies 16 bytes, the 15 letters and their terminating NUL.
    std::memcpy(b.data(), "BEXLAN MASK1000", 16);
    // 2048 and 2048 at 16 and 20 (the first is the width), then the byte count of each of the four
    // frames.
    put32(b, 16, 2048);
    put32(b, 20, 2048);
    put32(b, 24, 4194304);
    put32(b, 28, 4194304);
    put32(b, 32, 8388608);
    put32(b, 36, 8388608);
    for (size_t i = kDark8; i < b.size(); ++i)
        b[i] = uint8_t((i * 2654435761u) >> 24);
    return b;
}

std::wstring wide(const std::string& ascii)
{
    // Widens byte by byte, which names the same file only for ASCII paths like the test's own.
    return std::wstring(ascii.begin(), ascii.end());
}

class FilesMask : public FilesTest {};

} // namespace

TEST_F(FilesMask, FreshReferencesSaveAsDarkZeroAndWhiteFullScale)
{
    CKymlor& k = open();
    const std::string file = path("fresh.msk");
    ASSERT_EQ(k.SaveMaskFile(file.c_str()), 1);
    const std::vector<uint8_t> b = readFile(file);
    ASSERT_EQ(b.size(), kMaskFileBytes);
    // Reads the magic up to its NUL; byte 15 is checked separately to be that NUL.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data())), "BEXLAN MASK1000");
    EXPECT_EQ(b[15], 0);
    EXPECT_EQ(le32(b, 16), 2048u);
    EXPECT_EQ(le32(b, 20), 2048u);
    EXPECT_EQ(le32(b, 24), 4194304u);
    EXPECT_EQ(le32(b, 28), 4194304u);
    EXPECT_EQ(le32(b, 32), 8388608u);
    EXPECT_EQ(le32(b, 36), 8388608u);
    size_t wrong = 0;
    for (size_t i = kDark8; i < kWhite8; ++i)
        wrong += b[i] != 0;
    for (size_t i = kWhite8; i < kDark16; ++i)
        wrong += b[i] != 255;
    for (size_t i = kDark16; i < kWhite16; ++i)
        wrong += b[i] != 0;
    // 16-bit white samples are read as little-endian pairs, and each must be 4095, the full scale.
    for (size_t i = kWhite16; i < b.size(); i += 2)
        wrong += le16(b, i) != 4095;
    EXPECT_EQ(wrong, 0u);
}

TEST_F(FilesMask, LoadedFileSavesBackBitForBit)
{
    CKymlor& k = open();
    const std::vector<uint8_t> pattern = patternMaskFile();
    const std::string source = path("pattern.msk");
    writeFile(source, pattern);

    ASSERT_EQ(k.LoadMaskFile(source.c_str()), 1);
    const std::string copy = path("copy.msk");
    ASSERT_EQ(k.SaveMaskFile(copy.c_str()), 1);
    // Loading and then saving gives back the loaded file unchanged.
    EXPECT_TRUE(readFile(copy) == pattern);

    // The wide forms name the same files.
    const std::string wideCopy = path("wide.msk");
    ASSERT_EQ(k.LoadMaskFileW(wide(copy).c_str()), 1);
    ASSERT_EQ(k.SaveMaskFileW(wide(wideCopy).c_str()), 1);
    EXPECT_TRUE(readFile(wideCopy) == pattern);
    EXPECT_TRUE(insttest::drainErrors(k).empty());
}

TEST_F(FilesMask, FileThatFailsItsChecksLeavesTheReferencesAsTheyWere)
{
    CKymlor& k = open();
    const std::vector<uint8_t> pattern = patternMaskFile();
    const std::string good = path("good.msk");
    writeFile(good, pattern);
    ASSERT_EQ(k.LoadMaskFile(good.c_str()), 1);

    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> spoil;  // null: no file at all
    };
    // Each case spoils one check of a good file; the null case writes no file at all.
    const std::vector<Case> cases = {
        {"one wrong letter of magic", [](std::vector<uint8_t>& b) { b[7] = 'N'; }},
        {"magic without its NUL", [](std::vector<uint8_t>& b) { b[15] = '0'; }},
        {"wrong width", [](std::vector<uint8_t>& b) { put32(b, 16, 1024); }},
        {"wrong byte count", [](std::vector<uint8_t>& b) { put32(b, 36, 8388606); }},
        {"short header", [](std::vector<uint8_t>& b) { b.resize(30); }},
        {"ends inside the last frame", [](std::vector<uint8_t>& b) { b.resize(kWhite16 + 1000); }},
        {"missing file", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bad = path("bad.msk");
        // Removing the file first means the missing-file case cannot find the previous case's
        // file.
        fs::remove(bad);
        if (c.spoil) {
            std::vector<uint8_t> spoilt = pattern;
            c.spoil(spoilt);
            writeFile(bad, spoilt);
        }
        // Empties the window queue so postedErrors shows only this load's message.
        drainPosted();
        EXPECT_EQ(k.LoadMaskFile(bad.c_str()), 0);
        EXPECT_EQ(insttest::drainErrors(k), std::vector<uint32_t>{ERR_FILE});
        // The failure is both recorded on the instance and posted to the notification window.
        EXPECT_EQ(postedErrors(), std::vector<intptr_t>{ERR_FILE});

        const std::string after = path("after.msk");
        ASSERT_EQ(k.SaveMaskFile(after.c_str()), 1);
        // After each failed load, the references still save as the good pattern.
        EXPECT_TRUE(readFile(after) == pattern);
    }
}

TEST_F(FilesMask, SaveTruncatesAnExistingFileAndFailsWhereItCannotWrite)
{
    CKymlor& k = open();
    const std::string longer = path("longer.msk");
    writeFile(longer, std::vector<uint8_t>(kMaskFileBytes + 4096, 0x77));
    ASSERT_EQ(k.SaveMaskFile(longer.c_str()), 1);
    // A longer file is cut to exactly the mask size.
    EXPECT_EQ(fs::file_size(longer), kMaskFileBytes);

    const std::string missingFolder = path("no-such-folder/m.msk");
    EXPECT_EQ(k.SaveMaskFile(missingFolder.c_str()), 0);
    EXPECT_EQ(k.SaveMaskFile(nullptr), 0);
    // Unlike SaveImage, a mask save that cannot write records ERR_FILE, once per failed call.
    EXPECT_EQ(insttest::drainErrors(k), (std::vector<uint32_t>{ERR_FILE, ERR_FILE}));
}

TEST_F(FilesMask, UpdateTakesTheFullFrameOfItsDepth)
{
    // 2048 rows make the window as large as a reference frame.
    CKymlor& k = open(2048);
    ASSERT_EQ(k.SnapShot(nullptr, 0, 0), 1);
    const std::vector<uint8_t> frame8 = currentImage(8, 2048);

    // Neither a third kind of reference nor any other which is taken.
    EXPECT_EQ(k.UpdateMaskData(2), 0);
    EXPECT_EQ(k.UpdateMaskData(-1), 0);
    // UpdateMaskData takes only 0 or 1; 2 and -1 each record ERR_OPERATION_FAILED.
    EXPECT_EQ(insttest::drainErrors(k), (std::vector<uint32_t>{ERR_OPERATION_FAILED, ERR_OPERATION_FAILED}));
    ASSERT_EQ(k.UpdateMaskData(0), 1);

    ASSERT_EQ(k.SetColorMode(16), 1);
    ASSERT_EQ(k.SnapShot(nullptr, 0, 0), 1);
    const std::vector<uint8_t> frame16 = currentImage(16, 2048);
    // The argument chooses dark (0) or white (1), and the colour mode at the time chooses the
    // depth. Here 0 at 8 bits filled dark8 and 1 at 16 bits fills white16.
    ASSERT_EQ(k.UpdateMaskData(1), 1);
    EXPECT_TRUE(insttest::drainErrors(k).empty());

    const std::string file = path("update.msk");
    ASSERT_EQ(k.SaveMaskFile(file.c_str()), 1);
    const std::vector<uint8_t> b = readFile(file);
    ASSERT_EQ(b.size(), kMaskFileBytes);
    EXPECT_TRUE(std::equal(frame8.begin(), frame8.end(), b.begin() + kDark8)) << "dark8 is the 8-bit frame";
    EXPECT_TRUE(std::all_of(b.begin() + kWhite8, b.begin() + kDark16, [](uint8_t v) { return v == 255; }))
        << "white8 untouched";
    EXPECT_TRUE(std::all_of(b.begin() + kDark16, b.begin() + kWhite16, [](uint8_t v) { return v == 0; }))
        << "dark16 untouched";
    EXPECT_TRUE(std::equal(frame16.begin(), frame16.end(), b.begin() + kWhite16)) << "white16 is the 16-bit frame";
}

TEST_F(FilesMask, UpdateRefusesAWindowSmallerThanTheFrame)
{
    // 1024 rows is half the height of a reference frame.
    CKymlor& k = open(1024);
    // No frame prepared yet: nothing to take.
    EXPECT_EQ(k.UpdateMaskData(0), 0);
    ASSERT_EQ(k.SnapShot(nullptr, 0, 0), 1);
    // Even with a frame taken, a 1024-row window is refused for both kinds of reference.
    EXPECT_EQ(k.UpdateMaskData(0), 0);
    EXPECT_EQ(k.UpdateMaskData(1), 0);
    EXPECT_EQ(insttest::drainErrors(k),
              (std::vector<uint32_t>{ERR_OPERATION_FAILED, ERR_OPERATION_FAILED, ERR_OPERATION_FAILED}));

    const std::string file = path("unchanged.msk");
    ASSERT_EQ(k.SaveMaskFile(file.c_str()), 1);
    const std::vector<uint8_t> b = readFile(file);
    ASSERT_EQ(b.size(), kMaskFileBytes);
    // After the refusals, dark8 and white8 still hold their defaults of 0 and 255.
    EXPECT_TRUE(std::all_of(b.begin() + kDark8, b.begin() + kWhite8, [](uint8_t v) { return v == 0; }));
    EXPECT_TRUE(std::all_of(b.begin() + kWhite8, b.begin() + kDark16, [](uint8_t v) { return v == 255; }));
}

TEST_F(FilesMask, ConfigurationFileLoadsWithoutCameraChecksOrErrors)
{
    CKymlor& k = open();
    // Two records and four trailing bytes.
    std::vector<uint8_t> twenty(20);
    put32(twenty, 0, 10);
    put32(twenty, 4, 20);
    put32(twenty, 8, 2047);
    put32(twenty, 12, 0);
    put32(twenty, 16, 0xDEADBEEF);
    const std::string file = path("defects.cfg");
    writeFile(file, twenty);
    const std::string empty = path("empty.cfg");
    writeFile(empty, {});

    // The 20-byte file loads through both the narrow and the wide name, and so does an empty file.
    EXPECT_EQ(k.LoadConfigFileA(file.c_str()), 1);
    EXPECT_EQ(k.LoadConfigFileW(wide(file).c_str()), 1);
    EXPECT_EQ(k.LoadConfigFileA(empty.c_str()), 1);
    // A file that cannot be opened fails without an error code.
    EXPECT_EQ(k.LoadConfigFileA(path("missing.cfg").c_str()), 0);
    // A null path fails like a missing file.
    EXPECT_EQ(k.LoadConfigFileA(nullptr), 0);
    EXPECT_TRUE(insttest::drainErrors(k).empty());
    // No load records or posts an error, whether it succeeds or fails.
    EXPECT_TRUE(postedErrors().empty());
}
