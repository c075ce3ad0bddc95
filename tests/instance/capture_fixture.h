// An instance on the simulated 7700QZ camera sending ramp frames through a
// short capture window, with a notification window and a frame window whose
// messages the tests read.
#pragma once

#include "common/test_support.h"
#include "instance_fixture.h"
#include "ramp_scene.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include "imaging/DibImage.h"

namespace captest {

using ramptest::eventually;
using ramptest::kLimitMs;
using ramptest::kRows;
using ramptest::kWidth;
using ramptest::ramp8;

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

class CaptureTest : public insttest::InstanceTest {
protected:
    void SetUp() override
    {
        InstanceTest::SetUp();
        test_support::setEnv("KYMLOR_SIM_SCENE", "ramp");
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
    std::vector<intptr_t> postedErrors() { return ramptest::postedErrors(notify); }

    HWND notify = nullptr;
    HWND frames = nullptr;
};

} // namespace captest
