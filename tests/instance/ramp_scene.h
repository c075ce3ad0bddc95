// What the capture and file tests share: the short full-width window on the
// simulated 7700QZ camera sending its ramp scene, the ramp's expected pixels,
// a bounded wait, and the error codes posted to a notification window.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "KymlorSdk.h"
#include "platform/messages.h"

namespace ramptest {

// Full width (the camera windows rows only), a few rows.
constexpr int32_t kWidth = 2048;
constexpr int32_t kRows = 16;
// Generous limit for anything that should happen soon; only a fault reaches it.
constexpr int32_t kLimitMs = 20000;

// The ramp as the 8-bit path delivers it: sensor value (2 row + col + 16 n)
// mod 4096, shifted right by 4; n mod 256 is the value at row 0, column 0.
inline uint8_t ramp8(int32_t row, int32_t col, uint32_t n)
{
    return static_cast<uint8_t>(((2u * uint32_t(row) + uint32_t(col) + 16u * n) % 4096u) >> 4);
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

// Error codes posted to a notification window, oldest first; takes them off
// the window's queue.
inline std::vector<intptr_t> postedErrors(HWND notify)
{
    std::vector<intptr_t> codes;
    platform::WindowMessage m{};
    while (platform::peekMessage(m, notify, WM_CAMERA_ERROR, WM_CAMERA_ERROR, true))
        codes.push_back(m.lParam);
    return codes;
}

} // namespace ramptest
