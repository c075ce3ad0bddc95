// Shared fixture of the controller tests: a controller on simulated cameras,
// and readers for the requests the camera received.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/SimControl.h"
#include "usb/BexCy3Cam.h"
#ifdef _WIN32
#include "win32_driver_calls.h"
#endif

namespace usbtest {

// A control request buffer built from the request-buffer layout: header with
// length 102, timeout 3, buffer offset 38, buffer length 64, then the data.
inline std::vector<uint8_t> controlRequest(uint8_t type, uint8_t request, uint16_t value, uint16_t index,
                                           std::vector<uint8_t> data = {})
{
    std::vector<uint8_t> bytes(102, 0);
    bytes[0] = type;
    bytes[1] = request;
    bytes[2] = static_cast<uint8_t>(value);
    bytes[3] = static_cast<uint8_t>(value >> 8);
    bytes[4] = static_cast<uint8_t>(index);
    bytes[5] = static_cast<uint8_t>(index >> 8);
    bytes[6] = 102;
    bytes[8] = 3;
    bytes[30] = 38;
    bytes[34] = 64;
    for (size_t i = 0; i < data.size(); ++i)
        bytes[38 + i] = data[i];
    return bytes;
}

inline std::vector<sim::RequestRecord> requestsOf(const std::string& serial, uint32_t ioctl)
{
    std::vector<sim::RequestRecord> out;
    for (auto& record : sim::SimControl::requests(serial)) {
        if (record.ioctl == ioctl)
            out.push_back(record);
    }
    return out;
}

inline uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Cameras plugged from a KYMLOR_SIM list, one controller, table enumerated,
// device 0 selected and prepared for bulk transfers.
class ControllerTest : public ::testing::Test {
protected:
    void plugCameras(const std::string& list)
    {
        serials_ = sim::SimControl::reset(list);
#ifdef _WIN32
        // On Windows the driver backend itself runs, with the simulated
        // camera behind its system calls.
        if (!driver_)
            driver_ = std::make_unique<SimulatedDriverCalls>();
#endif
        camera_ = std::make_unique<CBexCy3Cam>();
        camera_->EnumerateDevices();
    }
    void prepare(int32_t index = 0)
    {
        ASSERT_TRUE(camera_->SelectDevice(index));
        ASSERT_TRUE(camera_->AllocateBounceBuffer());
        sim::SimControl::clearRequests(serials_[static_cast<size_t>(index)]);
    }
    void TearDown() override
    {
        camera_.reset();
#ifdef _WIN32
        driver_.reset();
#endif
        sim::SimControl::setWaitDivisor(1);
    }

    std::vector<std::string> serials_;
    std::unique_ptr<CBexCy3Cam> camera_;
#ifdef _WIN32
    std::unique_ptr<SimulatedDriverCalls> driver_;
#endif
};

} // namespace usbtest
