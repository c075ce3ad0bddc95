// What every format shares: refused codes and arguments create no file, a
// file that cannot be written completely is a failure, an existing file is
// replaced.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "imaging/ImageWriter.h"
#include "writer_support.h"

using namespace writer_test;
using imaging::CDibImage;
using imaging::SaveImageFile;

namespace {

constexpr int32_t kAllFormats[] = {0, 1, 2, 3, 4, 5, 6};

// Leading bytes every file of the format starts with.
std::vector<uint8_t> signatureOf(int32_t format)
{
    switch (format) {
    case 0: return {'B', 'M'};
    case 2: case 3: case 4: return {0xFF, 0xD8};
    case 5: return {0x89, 'P', 'N', 'G'};
    case 6: return {};  // "II" or "MM" by machine
    default: return {};
    }
}

TEST(SaveImageFile, RefusedFormatCodesCreateNoFile)
{
    ScratchDir dir;
    const CDibImage image = makePicture(8, 4, 24);
    for (int32_t format : {7, -1, 100}) {
        const std::string path = dir.file("code" + std::to_string(format) + ".img");
        EXPECT_EQ(SaveImageFile(path.c_str(), image, format), 0) << format;
        EXPECT_FALSE(fs::exists(path)) << format;
    }
}

TEST(SaveImageFile, RefusedArgumentsCreateNoFile)
{
    ScratchDir dir;
    const CDibImage image = makePicture(8, 4, 16);
    const CDibImage empty;
    const std::string path = dir.file("refused.png");
    EXPECT_EQ(SaveImageFile(path.c_str(), image, imaging::kFormatPng, 8), 0);
    EXPECT_EQ(SaveImageFile(path.c_str(), image, imaging::kFormatPng, 0), 0);
    EXPECT_EQ(SaveImageFile(path.c_str(), empty, imaging::kFormatPng), 0);
    EXPECT_EQ(SaveImageFile(nullptr, image, imaging::kFormatPng), 0);
    EXPECT_EQ(SaveImageFile("", image, imaging::kFormatPng), 0);
    imaging::WriterView odd = imaging::viewOf(image);
    odd.bitCount = 12;
    EXPECT_EQ(SaveImageFile(path.c_str(), odd, imaging::kFormatBmp), 0);
    imaging::WriterView narrow = imaging::viewOf(image);
    narrow.stride = 8;  // shorter than a row of 16-bit pixels
    EXPECT_EQ(SaveImageFile(path.c_str(), narrow, imaging::kFormatRaw), 0);
    EXPECT_FALSE(fs::exists(path));
}

class EveryFormat : public ::testing::TestWithParam<int32_t> {};

TEST_P(EveryFormat, MissingFolderFailsAndCreatesNothing)
{
    ScratchDir dir;
    const CDibImage image = makePicture(8, 4, 24);
    const std::string path = dir.file("missing/picture.img");
    EXPECT_EQ(SaveImageFile(path.c_str(), image, GetParam()), 0);
    EXPECT_FALSE(fs::exists(path));
    // A folder in place of the file.
    EXPECT_EQ(SaveImageFile(dir.path().string().c_str(), image, GetParam()), 0);
}

TEST_P(EveryFormat, ExistingFileIsReplacedNotOverlaid)
{
    ScratchDir dir;
    const CDibImage image = makePicture(8, 4, 24);
    const std::string path = dir.file("again.img");
    {
        std::ofstream junk(path, std::ios::binary);
        const std::string block(1 << 16, 'x');
        for (int i = 0; i < 8; ++i)
            junk << block;
    }
    ASSERT_EQ(SaveImageFile(path.c_str(), image, GetParam()), 1);
    const std::vector<uint8_t> bytes = readFile(path);
    EXPECT_LT(bytes.size(), 1u << 16);
    const std::vector<uint8_t> signature = signatureOf(GetParam());
    ASSERT_GE(bytes.size(), signature.size());
    EXPECT_TRUE(std::equal(signature.begin(), signature.end(), bytes.begin()));
    if (GetParam() == imaging::kFormatRaw) {
        EXPECT_EQ(bytes.size(), image.sizeBytes());
    }
    if (GetParam() == imaging::kFormatBmp) {
        EXPECT_EQ(bytes.size(), 54 + image.sizeBytes());
    }
}

TEST_P(EveryFormat, ReadOnlyFileFailsAndKeepsItsContent)
{
    ScratchDir dir;
    const CDibImage image = makePicture(8, 4, 24);
    const std::string path = dir.file("locked.img");
    {
        std::ofstream out(path, std::ios::binary);
        out << "keep";
    }
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    if (std::FILE* probe = std::fopen(path.c_str(), "r+")) {
        std::fclose(probe);
        GTEST_SKIP() << "this user may write read-only files";
    }
    EXPECT_EQ(SaveImageFile(path.c_str(), image, GetParam()), 0);
    const std::vector<uint8_t> bytes = readFile(path);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "keep");
}

TEST_P(EveryFormat, FullDiskIsAFailure)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    // Large enough that no format fits in a stream buffer that is never
    // flushed before close.
    const CDibImage image = makePicture(256, 256, 24);
    EXPECT_EQ(SaveImageFile("/dev/full", image, GetParam()), 0);
    const CDibImage small = makePicture(4, 2, 8);
    EXPECT_EQ(SaveImageFile("/dev/full", small, GetParam()), 0);
}

TEST_P(EveryFormat, EveryDepthIsWritten)
{
    ScratchDir dir;
    for (uint16_t bits : {8, 16, 24, 32, 48, 64}) {
        for (int32_t sigBits : {16, 12, 10}) {
            const CDibImage image = makePicture(6, 3, bits);
            const std::string path = dir.file("d" + std::to_string(bits) + "-" + std::to_string(sigBits));
            EXPECT_EQ(SaveImageFile(path.c_str(), image, GetParam(), sigBits), 1) << bits << "/" << sigBits;
            EXPECT_GT(fs::file_size(path), 0u);
        }
    }
}

// A save that fails half-way (here: the file size limit of the process, as a
// full disk would) leaves the file that was there whole, and no temporary
// file behind. Windows has no per-process size limit to fail a write with;
// there a successful save must leave nothing but the file.
TEST_P(EveryFormat, FailedSaveLeavesTheOldFileWhole)
{
    ScratchDir dir;
    const std::string path = dir.file("kept.img");
    const CDibImage small = makePicture(4, 2, 8);
    ASSERT_EQ(SaveImageFile(path.c_str(), small, GetParam()), 1);
    const std::vector<uint8_t> before = readFile(path);
#ifndef _WIN32
    const CDibImage large = makePicture(512, 512, 24);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limited = old;
    limited.rlim_cur = before.size() + 64;
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const int saved = SaveImageFile(path.c_str(), large, GetParam());
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(readFile(path), before);
#else
    ASSERT_EQ(SaveImageFile(path.c_str(), small, GetParam()), 1);
    EXPECT_EQ(readFile(path), before);
#endif
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1u) << "a temporary file was left beside the image";
}

INSTANTIATE_TEST_SUITE_P(Codes, EveryFormat, ::testing::ValuesIn(kAllFormats));

}  // namespace
