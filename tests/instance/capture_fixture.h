// An instance on the simulated 7700QZ camera sending ramp frames through a
// short capture window, with a notification window and a frame window whose
// messages the tests read.
#pragma once

#include "instance_fixture.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include "imaging/DibImage.h"

namespace captest {

// The capture window: full width (the camera windows rows only), a few rows.
constexpr int32_t kWidth = 2048;
constexpr int32_t kRows = 16;
// Generous limit for anything that should happen at once; only a fault
// reaches it.
constexpr int32_t kLimitMs = 20000;

// The ramp as the 8-bit path delivers it: sensor value (2 row + col + 16 n)
// mod 4096, shifted right by 4.
inline uint8_t ramp8(int32_t row, int32_t col, uint32_t n)
{
    return static_cast<uint8_t>(((2u * uint32_t(row) + uint32_t(col) + 16u * n) % 4096u) >> 4);
}

// Pixels of an 8-bit image (rows of `stride` bytes, `first` the memory row
// of sensor row 0, `step` +1 or -1 per sensor row) that differ from one
// whole upright ramp frame.
inline size_t rampErrors(const uint8_t* image, int32_t stride, int32_t first, int32_t step)
{
    const uint8_t* top = image + static_cast<ptrdiff_t>(first) * stride;
    const uint32_t n = top[0];  // row 0, column 0 reads n mod 256
    size_t wrong = 0;
    for (int32_t r = 0; r < kRows; ++r) {
        const uint8_t* row = image + static_cast<ptrdiff_t>(first + step * r) * stride;
        for (int32_t c = 0; c < kWidth; ++c)
            wrong += row[c] != ramp8(r, c, n);
    }
    return wrong;
}

inline bool eventually(const std::function<bool()>& done, int32_t limitMs = kLimitMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class CaptureTest : public insttest::InstanceTest {
protected:
    void SetUp() override
    {
        InstanceTest::SetUp();
        ::setenv("KYMLOR_SIM_SCENE", "ramp", 1);
        notify = platform::createMessageWindow();
        frames = platform::createMessageWindow();
        ASSERT_NE(notify, nullptr);
        ASSERT_NE(frames, nullptr);
        CKymlor& k = start("31E0", notify);
        ASSERT_EQ(k.SetCaptureWindowEx(kWidth, 0, kWidth, 2048, 0, kRows), 1);
        ASSERT_EQ(k.SetColorMode(8), 1);
        ASSERT_EQ(k.SetWaitTime(1), 1);
        insttest::drainErrors(k);
    }

    void TearDown() override
    {
        InstanceTest::TearDown();
        platform::destroyWindow(frames);
        platform::destroyWindow(notify);
        sim::SimControl::reset("none");
    }

    CKymlor& k() { return *instance; }

    // Bytes of one delivered image of the given bits per pixel.
    static int32_t imageBytes(int32_t bits) { return imaging::CDibImage::strideFor(kWidth, uint16_t(bits)) * kRows; }

    // The next message of a window, or false when none comes in time.
    static bool next(HWND window, platform::WindowMessage& m, int32_t limitMs = kLimitMs)
    {
        return platform::waitMessage(m, window, limitMs);
    }

    // The next WM_CAMERA_FRAME of the frame window.
    bool nextFrame(platform::WindowMessage& m)
    {
        while (next(frames, m)) {
            if (m.message == WM_CAMERA_FRAME)
                return true;
        }
        return false;
    }

    // Drops every message waiting for a window.
    static void drain(HWND window)
    {
        platform::WindowMessage m{};
        while (platform::peekMessage(m, window, 0, 0, true)) {
        }
    }

    // Error codes posted to the notification window, oldest first.
    std::vector<intptr_t> postedErrors()
    {
        std::vector<intptr_t> codes;
        platform::WindowMessage m{};
        while (platform::peekMessage(m, notify, WM_CAMERA_ERROR, WM_CAMERA_ERROR, true))
            codes.push_back(m.lParam);
        return codes;
    }

    HWND notify = nullptr;
    HWND frames = nullptr;
};

} // namespace captest
