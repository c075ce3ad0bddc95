// A scripted device backend: a fixed list of interface paths, some of which
// open, and control replies of chosen lengths. Shows what the simulated
// camera never does (overlong paths, short replies, transfers that complete
// at once or fail to start).
#pragma once

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/device_backend.h"
#include "sim/Simulator.h"

namespace usbtest {

class FakeBackend final : public platform::DeviceBackend {
public:
    std::vector<std::string> paths;
    std::set<std::string> openable;
    // Control requests: fills the data area, returns the data length that
    // comes back (the returned count is that plus 38).
    std::function<uint32_t(uint8_t request, uint8_t* data)> controlReply = [](uint8_t, uint8_t*) { return 64u; };
    // Direct transfers complete at once with this many bytes, or fail to
    // start with startError when it is not 0.
    uint32_t directBytes = 0;
    uint32_t startError = 0;

    std::vector<std::string> findDeviceInterfaces(const platform::Guid&, uint32_t maxMembers, uint32_t) override
    {
        std::vector<std::string> out(paths.begin(), paths.begin() + std::min<size_t>(paths.size(), maxMembers));
        return out;
    }
    platform::DeviceHandle openDevice(const std::string& path, bool, uint32_t& error) override
    {
        if (!openable.count(path)) {
            error = platform::kErrorFileNotFound;
            return nullptr;
        }
        return new platform::DeviceObject(this);
    }
    void closeDevice(platform::DeviceHandle handle) override { delete handle; }
    bool ioControl(platform::DeviceHandle, uint32_t code, void* in, uint32_t, void* out, uint32_t outLength,
                   uint32_t* returned, platform::Overlapped::State* operation, uint32_t& error) override
    {
        uint32_t count = 0;
        bool ok = true;
        if (code == 0x00220020) {
            auto* buffer = static_cast<uint8_t*>(out);
            const uint8_t request = static_cast<uint8_t*>(in)[1];
            std::memset(buffer + 38, 0, 64);
            count = 38 + controlReply(request, buffer + 38);
        } else if (code == 0x0022004B) {
            if (startError) {
                error = startError;
                return false;
            }
            count = std::min(directBytes, outLength);
            std::memset(out, 0x5A, count);
        }
        *returned = count;
        if (operation)
            platform::completeOverlapped(*operation, ok, count, 0);
        return ok;
    }
    std::unique_ptr<platform::DeviceChangeSubscription> subscribeDeviceChanges(const platform::Guid&,
                                                                               platform::DeviceChangeCallback) override
    {
        return std::make_unique<platform::DeviceChangeSubscription>();
    }
};

// Installs a FakeBackend for the test's lifetime, then gives the devices
// back to the simulator.
class FakeBackendScope {
public:
    FakeBackendScope()
    {
        sim::ensureSimulator();
        platform::installDeviceBackend(&backend);
    }
    ~FakeBackendScope() { platform::installDeviceBackend(&sim::Simulator::instance()); }
    FakeBackend backend;
};

} // namespace usbtest
