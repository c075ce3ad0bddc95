// Linux has no FX3 kernel driver: its own backend finds no devices, and the
// simulated camera is the device that the library talks to.
#include "platform/device_backend.h"
#include "platform/messages.h"

namespace platform {

namespace {

class NoDeviceBackend final : public DeviceBackend {
public:
    std::vector<std::string> findDeviceInterfaces(const Guid&, uint32_t, uint32_t) override { return {}; }

    DeviceHandle openDevice(const std::string&, bool, uint32_t& error) override
    {
        error = kErrorFileNotFound;
        return nullptr;
    }

    void closeDevice(DeviceHandle) override {}

    bool ioControl(DeviceHandle, uint32_t, void*, uint32_t, void*, uint32_t, uint32_t*, Overlapped::State*,
                   uint32_t& error) override
    {
        error = kErrorInvalidHandle;
        return false;
    }

    std::unique_ptr<DeviceChangeSubscription> subscribeDeviceChanges(const Guid&, DeviceChangeCallback) override
    {
        return std::make_unique<DeviceChangeSubscription>();
    }
};

} // namespace

DeviceBackend& nativeDeviceBackend()
{
    static NoDeviceBackend backend;
    return backend;
}

bool hasNativeDeviceDriver() { return false; }

void deliverDeviceChange(HWND window, bool arrived, const Guid&, const std::string&)
{
    postMessage(window, kWmDeviceChange, arrived ? kDbtDeviceArrival : kDbtDeviceRemoveComplete, 0);
}

} // namespace platform
