// An instance on the simulated 7700QZ camera sending ramp frames, a
// notification window whose error messages the tests read, and a folder of
// its own for the files the tests write.
#pragma once

#include "common/test_support.h"
#include "instance_fixture.h"
#include "ramp_scene.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "imaging/DibImage.h"

namespace filestest {

using ramptest::eventually;
using ramptest::kLimitMs;
using ramptest::kRows;
using ramptest::kWidth;
using ramptest::ramp8;

inline std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline uint32_t le32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

inline uint16_t le16(const std::vector<uint8_t>& b, size_t at)
{
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

class FilesTest : public insttest::InstanceTest {
protected:
    void SetUp() override
    {
        InstanceTest::SetUp();
        test_support::setEnv("KYMLOR_SIM_SCENE", "ramp");
        notify = platform::createMessageWindow();
        ASSERT_NE(notify, nullptr);
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name) {
            if (c == '/')
                c = '_';
        }
        dir_ = std::filesystem::path(::testing::TempDir()) / ("kymlor-files-" + name);
        removeFolder();
        std::filesystem::create_directories(dir_);
    }

    void TearDown() override
    {
        InstanceTest::TearDown();
        platform::destroyWindow(notify);
        sim::SimControl::reset("none");
        removeFolder();
    }

    // Windows refuses to delete a read-only file: files a test made
    // read-only are made writable first.
    void removeFolder()
    {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_, ignored))
            std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(dir_, ignored);
    }

    // Plugs one camera, makes the instance (or takes the one given) and sets
    // a full-width window of `rows` rows and the colour mode of `bits`.
    CKymlor& open(int32_t rows = kRows, int32_t bits = 8, std::unique_ptr<CKymlor> made = nullptr)
    {
        if (made) {
            serials = sim::SimControl::reset("31E0");
            instance = std::move(made);
            instance->Initialize(notify);
        } else {
            start("31E0", notify);
        }
        CKymlor& k = *instance;
        EXPECT_EQ(k.SetCaptureWindowEx(kWidth, 0, kWidth, 2048, 0, rows), 1);
        EXPECT_EQ(k.SetWaitTime(1), 1);
        EXPECT_EQ(k.SetColorMode(bits), 1);
        insttest::drainErrors(k);
        drainPosted();
        return k;
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // The processed image as Kymlor_GetImage copies it, memory row 0 first.
    std::vector<uint8_t> currentImage(int32_t bits, int32_t rows)
    {
        std::vector<uint8_t> image(size_t(imaging::CDibImage::strideFor(kWidth, uint16_t(bits))) * size_t(rows));
        EXPECT_EQ(instance->GetImage(image.data(), int32_t(image.size()), 1), 1);
        return image;
    }

    // Error codes posted to the notification window, oldest first.
    std::vector<intptr_t> postedErrors() { return ramptest::postedErrors(notify); }

    void drainPosted()
    {
        platform::WindowMessage m{};
        while (platform::peekMessage(m, notify, 0, 0, true)) {
        }
    }

    HWND notify = nullptr;
    std::filesystem::path dir_;
};

} // namespace filestest
