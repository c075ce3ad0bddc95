// Raw driver requests to the simulated camera, the way the FX3 driver's
// clients send them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/device.h"
#include "sim/SimControl.h"
#include "sim/Simulator.h"

namespace simtest {

constexpr uint32_t kControl = 0x00220020;
constexpr uint32_t kBuffered = 0x00220024;
constexpr uint32_t kResetPipe = 0x0022002C;
constexpr uint32_t kResetPort = 0x00220030;
constexpr uint32_t kAbort = 0x00220044;
constexpr uint32_t kDirect = 0x0022004B;
constexpr uint32_t kSpeed = 0x0022004C;

constexpr platform::Guid kGuid = {0x328184C5, 0x93E6, 0x49B7, {0x94, 0xB8, 0x2A, 0xDA, 0x13, 0xAA, 0xBB, 0x39}};

inline uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// One control request; returns the data bytes that came back (empty and ok
// false on failure).
struct ControlResult {
    bool ok = false;
    uint32_t error = 0;
    std::vector<uint8_t> data;
};

inline ControlResult control(platform::DeviceHandle handle, uint8_t type, uint8_t request, uint16_t value,
                             uint16_t index, const std::vector<uint8_t>& data = {})
{
    uint8_t buffer[102] = {};
    buffer[0] = type;
    buffer[1] = request;
    std::memcpy(buffer + 2, &value, 2);
    std::memcpy(buffer + 4, &index, 2);
    buffer[6] = 102;
    buffer[8] = 3;
    buffer[30] = 38;
    buffer[34] = 64;
    if (!data.empty())
        std::memcpy(buffer + 38, data.data(), data.size());
    uint32_t returned = 0;
    ControlResult result;
    result.ok = platform::ioControl(handle, kControl, buffer, 102, buffer, 102, &returned, nullptr);
    result.error = platform::lastError();
    if (result.ok && returned >= 38)
        result.data.assign(buffer + 38, buffer + returned);
    return result;
}

inline bool writeFpga(platform::DeviceHandle handle, uint8_t reg, uint8_t value)
{
    return control(handle, 0x40, 0x30, 3, 0x40, {reg, 0, value}).ok;
}

// A direct bulk transfer started on an overlapped handle.
struct Transfer {
    uint8_t header[38] = {};
    platform::Overlapped overlapped;
    bool startedOk = false;
    uint32_t startError = 0;

    Transfer(platform::DeviceHandle handle, uint8_t endpoint, uint8_t* data, uint32_t length)
    {
        header[13] = endpoint;
        uint32_t returned = 0;
        startedOk = platform::ioControl(handle, kDirect, header, 38, data, length, &returned, &overlapped);
        startError = platform::lastError();
    }
};

// The simulator with the cameras of a KYMLOR_SIM list and one overlapped
// handle on the first of them.
class SimTest : public ::testing::Test {
protected:
    void start(const std::string& list)
    {
        serials_ = sim::SimControl::reset(list);
        handle_ = platform::openDevice(sim::SimControl::devicePath(serials_[0]), true);
        ASSERT_NE(handle_, nullptr);
    }
    void TearDown() override
    {
        platform::closeDevice(handle_);
        sim::SimControl::setWaitDivisor(1);
    }

    std::vector<std::string> serials_;
    platform::DeviceHandle handle_ = nullptr;
};

} // namespace simtest
