// Shared pieces of the image-writer and AVI tests: a scratch folder per test,
// whole-file reads, pictures filled from a formula, little-endian fields.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/DibImage.h"

namespace writer_test {

namespace fs = std::filesystem;

// Opens `path` and lets decodeInto(FILE*, Picture&) read it; the picture's
// `ok` says whether the file opened and decoded (the decoders read through
// stdio, as the libraries' own readers do).
template <class Picture, class Decoder>
Picture decodeFile(const std::string& path, Decoder decodeInto)
{
    Picture pic;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return pic;
    pic.ok = decodeInto(f, pic);
    std::fclose(f);
    return pic;
}

// A folder of its own for each test, removed afterwards.
class ScratchDir {
public:
    ScratchDir()
    {
        static std::atomic<int> counter{0};
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "writers";
        for (char& c : name)
            if (c == '/' || c == '\\')
                c = '_';
        dir_ = fs::path(::testing::TempDir()) /
               ("kymlor-" + name + "-" + std::to_string(counter++) + "-" +
                std::to_string(reinterpret_cast<uintptr_t>(this) & 0xFFFFFF));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    ~ScratchDir()
    {
        std::error_code ec;
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
        for (const auto& entry : fs::directory_iterator(dir_, ec))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string file(const std::string& name) const { return (dir_ / name).string(); }
    const fs::path& path() const { return dir_; }

private:
    fs::path dir_;
};

inline std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline uint16_t le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t le32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline std::string tag(const uint8_t* p)
{
    return std::string(reinterpret_cast<const char*>(p), 4);
}

// Sample c of pixel (x, y): a pattern that differs between neighbours,
// channels and rows, so that a turned, shifted or reordered picture shows.
inline uint8_t sample8(int32_t x, int32_t y, int c)
{
    return static_cast<uint8_t>(x * 7 + y * 29 + c * 83 + (x * y) % 11);
}

inline uint16_t sample16(int32_t x, int32_t y, int c, uint16_t mask = 0xFFFF)
{
    return static_cast<uint16_t>((x * 263 + y * 4099 + c * 17477 + (x * y) % 97) & mask);
}

inline uint16_t sampleAt(const imaging::CDibImage& image, int32_t x, int32_t y, int c)
{
    if (image.bitCount() != 16 && image.bitCount() < 48)
        return image.row(y)[x * image.bytesPerPixel() + c];
    uint16_t v;
    std::memcpy(&v, image.row(y) + x * image.bytesPerPixel() + 2 * c, 2);
    return v;
}

// A picture of the given depth filled with the pattern. The fourth channel of
// 32- and 64-bit pictures holds `fourth`; 16-bit samples are limited to mask.
inline imaging::CDibImage makePicture(int32_t width, int32_t height, uint16_t bits, uint16_t fourth = 0,
                                      uint16_t mask = 0xFFFF)
{
    imaging::CDibImage image;
    EXPECT_EQ(image.create(width, height, bits), 1);
    const int channels = bits == 8 || bits == 16 ? 1 : bits == 24 || bits == 48 ? 3 : 4;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = image.row(y);
        for (int32_t x = 0; x < width; ++x) {
            for (int c = 0; c < channels; ++c) {
                const bool last = channels == 4 && c == 3;
                if (bits != 16 && bits < 48) {
                    row[x * channels + c] = last ? static_cast<uint8_t>(fourth) : sample8(x, y, c);
                } else {
                    const uint16_t v = last ? fourth : sample16(x, y, c, mask);
                    std::memcpy(row + (x * channels + c) * 2, &v, 2);
                }
            }
        }
    }
    return image;
}

}  // namespace writer_test
