// Linux: the simulated cameras as libusb sees them, behind the libusb table
// of the camera backend (platform/libusb_table.h). Setup packets on endpoint
// 0 and bytes on the bulk endpoints go to the same simulated cameras that the
// simulator's own backend serves, so that the backend's enumeration, request
// mapping, asynchronous transfers, cancellation and hot-plug run for real.
// Completions and hot-plug events are handed out from the thread that handles
// events, as libusb does.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/device_backend.h"
#include "platform/libusb_table.h"

namespace sim {

class Simulator;

class SimUsb {
public:
    // What the backend asked of libusb, for tests to check.
    struct Counts {
        std::atomic<int> opens{0};
        std::atomic<int> closes{0};
        std::atomic<int> claims{0};
        std::atomic<int> releases{0};
        std::atomic<int> detaches{0};
        std::atomic<int> clearHalts{0};
        std::atomic<int> resets{0};
        std::atomic<int> submits{0};
        std::atomic<int> cancels{0};
        std::atomic<int> maxInFlight{0};
        std::atomic<int> closedWithTransfers{0}; // closes while transfers were in flight: a fault
        std::atomic<int> deviceRefs{0};          // device references held by the caller
    };

    // Puts the simulator's cameras behind the table and makes the libusb
    // backend answer the device calls.
    SimUsb();
    // The simulator answers them again.
    ~SimUsb();
    SimUsb(const SimUsb&) = delete;
    SimUsb& operator=(const SimUsb&) = delete;

    const platform::libusb::LibusbCalls& calls() const { return table_; }
    Counts counts;

    // libusb_open's answer for cameras (kSuccess: they open).
    void setOpenError(int error) { openError_.store(error); }
    // Whether hot-plug callbacks are offered (before the first subscription).
    void setHotplug(bool supported) { hotplug_.store(supported); }
    // A kernel driver holds the cameras' interface until detached.
    void setKernelDriverBound(bool bound) { driverBound_.store(bound); }
    // The next control transfer fails with `error` (a libusb error code).
    void failNextControl(int error) { controlError_.store(error); }
    // The endpoint halts: its transfers end with a stall until its halt is
    // cleared.
    void stallEndpoint(uint8_t endpoint);
    // At most `count` transfers in flight on the bus; more fail to submit with
    // kErrorNoMem, as the kernel's cap on their memory makes them (0: no cap).
    void setTransferLimit(int count) { transferLimit_.store(count); }
    // A device of another kind on the bus.
    void addForeignDevice(uint16_t vendorId, uint16_t productId);

private:
    struct Device;
    struct Handle;
    struct Transfer;
    struct HotplugEntry;

    static SimUsb& current();
    Device* deviceFor(const std::string& serial, uint16_t productId); // mutex_ held
    std::vector<Device*> presentDevices();
    void finishOutside(Transfer& transfer, int status); // a transfer ended by the bus, not the camera
    bool controlRequest(Handle& handle, uint32_t code, uint8_t* in, uint32_t inLength);

    // The table's entries.
    static int init(libusb_context** context);
    static void exit(libusb_context* context);
    static ptrdiff_t getDeviceList(libusb_context* context, libusb_device*** list);
    static void freeDeviceList(libusb_device** list, int unrefDevices);
    static libusb_device* refDevice(libusb_device* device);
    static void unrefDevice(libusb_device* device);
    static int getDeviceDescriptor(libusb_device* device, libusb_device_descriptor* descriptor);
    static uint8_t getBusNumber(libusb_device* device);
    static int getPortNumbers(libusb_device* device, uint8_t* ports, int length);
    static int getDeviceSpeed(libusb_device* device);
    static int open(libusb_device* device, libusb_device_handle** handle);
    static void close(libusb_device_handle* handle);
    static libusb_device* getDevice(libusb_device_handle* handle);
    static int kernelDriverActive(libusb_device_handle* handle, int interfaceNumber);
    static int detachKernelDriver(libusb_device_handle* handle, int interfaceNumber);
    static int claimInterface(libusb_device_handle* handle, int interfaceNumber);
    static int releaseInterface(libusb_device_handle* handle, int interfaceNumber);
    static int controlTransfer(libusb_device_handle* handle, uint8_t requestType, uint8_t request, uint16_t value,
                               uint16_t index, unsigned char* data, uint16_t length, unsigned int timeoutMs);
    static int clearHalt(libusb_device_handle* handle, unsigned char endpoint);
    static int resetDevice(libusb_device_handle* handle);
    static libusb_transfer* allocTransfer(int isoPackets);
    static void freeTransfer(libusb_transfer* transfer);
    static int submitTransfer(libusb_transfer* transfer);
    static int cancelTransfer(libusb_transfer* transfer);
    static int handleEvents(libusb_context* context, timeval* timeout, int* completed);
    static void interruptEvents(libusb_context* context);
    static int hasCapability(uint32_t capability);
    static int hotplugRegister(libusb_context* context, int events, int flags, int vendorId, int productId,
                               int deviceClass, libusb_hotplug_callback_fn callback, void* userData,
                               libusb_hotplug_callback_handle* handle);
    static void hotplugDeregister(libusb_context* context, libusb_hotplug_callback_handle handle);

    Simulator& simulator_;
    platform::libusb::LibusbCalls table_{};
    std::atomic<int> openError_{0};
    std::atomic<bool> hotplug_{true};
    std::atomic<bool> driverBound_{false};
    std::atomic<int> controlError_{0};
    std::atomic<int> transferLimit_{0};

    std::mutex mutex_; // everything below; taken after the simulator's lock, never before
    std::condition_variable wake_;
    bool dirty_ = false;
    bool interrupted_ = false;
    std::list<std::unique_ptr<Device>> devices_;
    std::map<libusb_transfer*, std::unique_ptr<Transfer>> inFlight_;
    std::vector<std::unique_ptr<Transfer>> idle_; // records of finished transfers, for reuse
    std::set<std::pair<Device*, uint8_t>> halted_;
    std::deque<std::pair<bool, std::string>> hotplugEvents_;
    std::map<int, std::unique_ptr<HotplugEntry>> hotplugEntries_;
    int nextHotplugHandle_ = 1;
    std::unique_ptr<platform::DeviceChangeSubscription> subscription_;
};

} // namespace sim
