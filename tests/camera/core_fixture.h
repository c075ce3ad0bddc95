// A camera core on the simulated 7700QZ camera, and helpers that read what
// the camera received.
#pragma once

#include "common/test_support.h"
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "camera/KymlorV3U2Base.h"
#include "sim/CameraModel.h"
#include "sim/SimControl.h"

namespace camtest {

constexpr int32_t kProduct = 0x31E0;

// FPGA register writes (register, value) found in the camera's request log.
inline std::vector<std::pair<uint8_t, uint8_t>> fpgaWrites(const std::string& serial)
{
    std::vector<std::pair<uint8_t, uint8_t>> writes;
    for (const sim::RequestRecord& r : sim::SimControl::requests(serial)) {
        // Control request: I2C write (0x30) to bus address 0x40 of 3 bytes.
        if (r.ioctl != 0x00220020 || r.input.size() < 41 || r.input[1] != 0x30)
            continue;
        const uint16_t value = static_cast<uint16_t>(r.input[2] | (r.input[3] << 8));
        const uint16_t index = static_cast<uint16_t>(r.input[4] | (r.input[5] << 8));
        if (index == 0x40 && value == 3)
            writes.emplace_back(r.input[38], r.input[40]);
    }
    return writes;
}

inline bool wroteFpga(const std::string& serial, uint8_t reg)
{
    for (const auto& [r, v] : fpgaWrites(serial)) {
        if (r == reg)
            return true;
    }
    return false;
}

inline uint8_t fpgaRegister(const std::string& serial, uint8_t reg)
{
    uint8_t value = 0;
    sim::SimControl::withModel(serial, [&](sim::CameraModel& model) { model.readFpga(reg, value); });
    return value;
}

// Waits (with a generous limit that only a fault reaches) until done() holds.
inline bool eventually(const std::function<bool()>& done, int limitMs = 20000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The ramp the camera sends for sensor row and column of frame n: the 12-bit
// value, and its 8-bit form.
inline uint32_t ramp12(uint32_t row, uint32_t col, uint32_t n)
{
    return (2 * row + col + 16 * n) % 4096;
}

// Checks that an 8-bit frame (rows x width, first row = sensor row y0) is
// one upright ramp frame; returns the number of wrong pixels.
inline size_t rampErrors8(const std::vector<uint8_t>& frame, uint32_t width, uint32_t rows, uint32_t y0)
{
    // Pixel (0,0) tells the frame number modulo 256.
    const uint32_t n = (frame[0] + 256u - (((2 * y0) % 4096) >> 4)) % 256u;
    size_t wrong = 0;
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < width; ++c) {
            if (frame[size_t(r) * width + c] != (ramp12(y0 + r, c, n) >> 4))
                ++wrong;
        }
    }
    return wrong;
}

class CoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::setEnv("KYMLOR_SIM_SCENE", "ramp");
        serials_ = sim::SimControl::reset(cameras());
        ASSERT_FALSE(serials_.empty());
        core_ = std::make_unique<CKymlorUSB3T2SimpleSdk>();
        core_->SetProductId(kProduct);
        ASSERT_TRUE(core_->CreateController(nullptr));
        if (openCamera()) {
            ASSERT_EQ(core_->OpenCamera(0), 1);
        }
    }

    void TearDown() override
    {
        core_.reset();
        sim::SimControl::reset("none");
    }

    virtual std::string cameras() const { return "31E0"; }
    virtual bool openCamera() const { return true; }

    const std::string& serial() const { return serials_[0]; }

    std::vector<std::string> serials_;
    std::unique_ptr<CKymlorV3U2Base> core_;
};

// The product id as KYMLOR_SIM names it.
inline std::string HexId(uint16_t id)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04X", id);
    return text;
}

// A trigger source pulsing the camera's trigger input every intervalMs
// until stopped (at the latest when it goes out of scope).
class TriggerPulses {
public:
    explicit TriggerPulses(std::string serial, int intervalMs = 5)
        : serial_(std::move(serial)), thread_([this, intervalMs] {
              while (!done_.load()) {
                  sim::SimControl::fireTrigger(serial_);
                  std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
              }
          })
    {
    }
    ~TriggerPulses() { stop(); }
    TriggerPulses(const TriggerPulses&) = delete;
    TriggerPulses& operator=(const TriggerPulses&) = delete;

    void stop()
    {
        done_.store(true);
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::string serial_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// One trigger pulse, fired as soon as the camera is in trigger mode (a camera
// not in trigger mode ignores a pulse), so that exactly one triggered frame
// exists however the threads are scheduled.
class OneTriggerPulse {
public:
    explicit OneTriggerPulse(std::string serial)
        : serial_(std::move(serial)), thread_([this] {
              while (!done_.load()) {
                  if (sim::SimControl::fireTrigger(serial_)) {
                      fired_.store(true);
                      return;
                  }
                  std::this_thread::yield();
              }
          })
    {
    }
    ~OneTriggerPulse() { stop(); }
    OneTriggerPulse(const OneTriggerPulse&) = delete;
    OneTriggerPulse& operator=(const OneTriggerPulse&) = delete;

    // Stops waiting for trigger mode; true when the pulse was fired.
    bool stop()
    {
        done_.store(true);
        if (thread_.joinable())
            thread_.join();
        return fired_.load();
    }

private:
    std::string serial_;
    std::atomic<bool> done_{false};
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

// One simulated camera of any product and a core for it, for the product
// steps of the core and the features of the sensor families.
class ProductCoreTest : public ::testing::Test {
protected:
    // Plugs one camera of the product and a core for it; opens it unless
    // told otherwise. The camera shows the ramp unless another scene is named.
    void Plug(uint16_t productId, bool open = true, const char* scene = "ramp")
    {
        core_.reset();
        test_support::setEnv("KYMLOR_SIM_SCENE", scene);
        test_support::setEnv("KYMLOR_SIM_TIMING", "fast");
        serials_ = sim::SimControl::reset(HexId(productId));
        ASSERT_EQ(serials_.size(), 1u);
        core_ = std::make_unique<CKymlorUSB3T2SimpleSdk>();
        core_->SetProductId(productId);
        ASSERT_TRUE(core_->CreateController(nullptr));
        if (open) {
            ASSERT_EQ(core_->OpenCamera(0), 1);
        }
    }
    void TearDown() override
    {
        core_.reset();
        sim::SimControl::reset("none");
    }
    const std::string& serial() const { return serials_[0]; }

    template <typename M, typename Body>
    void WithModel(Body body)
    {
        ASSERT_TRUE(sim::SimControl::withModel(serial(), [&](sim::CameraModel& model) {
            auto* m = dynamic_cast<M*>(&model);
            ASSERT_NE(m, nullptr);
            body(*m);
        }));
    }

    std::vector<std::string> serials_;
    std::unique_ptr<CKymlorV3U2Base> core_;
};

} // namespace camtest
