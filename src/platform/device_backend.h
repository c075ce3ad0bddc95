// The provider side of the device seam (platform/device.h): a backend answers
// the device calls. The system's own backend (nativeDeviceBackend, one per
// OS file) is used unless another one, such as the simulated camera, is
// installed. Only backends include this header.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/device.h"
#include "platform/sync.h"

namespace platform {

class DeviceBackend;

// Every handle a backend hands out derives from this; `backend` routes the
// calls made with it.
struct DeviceObject {
    explicit DeviceObject(DeviceBackend* owner) : backend(owner) {}
    virtual ~DeviceObject() = default;
    DeviceBackend* const backend;
};

// Cancels a pending operation (the owner of its buffers is going away).
// After cancel() returns the backend no longer touches the operation or its
// buffers; completing it is allowed but not required.
class PendingCanceller {
public:
    virtual ~PendingCanceller() = default;
    virtual void cancel(Overlapped::State* operation) = 0;
};

struct Overlapped::State {
    // The lock and the completion's condition, shared with a completion in
    // progress: it notifies after the lock, when the waiter it wakes may
    // already have destroyed the state.
    struct Signal {
        std::mutex mutex;
        std::condition_variable done;
    };
    std::shared_ptr<Signal> signal = std::make_shared<Signal>();
    std::mutex& mutex = signal->mutex;
    std::condition_variable& done = signal->done; // notified when the operation completes
    bool signaled = false;                        // the OVERLAPPED's auto-reset event
    bool pending = false;
    bool ok = false;
    uint32_t bytes = 0;
    uint32_t error = 0;
    std::shared_ptr<PendingCanceller> canceller; // set while pending
    DeviceBackend* backend = nullptr;            // backend of the last operation started
    void* native = nullptr;                      // that backend's own per-operation data
};

// Marks the operation as started and pending (the event is reset).
void beginOverlapped(Overlapped::State& operation, std::shared_ptr<PendingCanceller> canceller);
// Records the result of an operation and sets its event. Call once per
// started operation, for immediate completions as well.
void completeOverlapped(Overlapped::State& operation, bool ok, uint32_t bytes, uint32_t error);

class DeviceBackend {
public:
    virtual ~DeviceBackend() = default;

    // The calls of platform/device.h. Errors are returned through `error`
    // (device.cpp makes them the thread's last error).
    virtual std::vector<std::string> findDeviceInterfaces(const Guid& interfaceClass, uint32_t maxMembers,
                                                          uint32_t maxDetailBytes) = 0;
    virtual DeviceHandle openDevice(const std::string& path, bool overlapped, uint32_t& error) = 0;
    virtual void closeDevice(DeviceHandle handle) = 0;
    // `operation` is null for a synchronous call (which must block until the
    // request completes). Otherwise: complete it with completeOverlapped and
    // return its result, or beginOverlapped it, return false with
    // kErrorIoPending and complete it later from any thread.
    virtual bool ioControl(DeviceHandle handle, uint32_t code, void* in, uint32_t inLength, void* out,
                           uint32_t outLength, uint32_t* returned, Overlapped::State* operation,
                           uint32_t& error) = 0;
    virtual std::unique_ptr<DeviceChangeSubscription> subscribeDeviceChanges(const Guid& interfaceClass,
                                                                             DeviceChangeCallback callback) = 0;
    // notifyWindowOfDeviceChanges. The default posts WM_DEVICECHANGE from a
    // subscribeDeviceChanges callback; a system that notifies windows itself
    // overrides it.
    virtual std::unique_ptr<DeviceChangeSubscription> notifyWindow(const Guid& interfaceClass, HWND window);
    // The time a wait for an overlapped event really lasts.
    virtual uint32_t waitTime(uint32_t requestedMs) { return requestedMs; }

    // Overlapped operations. The defaults serve backends that report through
    // beginOverlapped/completeOverlapped; a backend whose operations the
    // system completes (Win32 OVERLAPPED) keeps them in State::native and
    // overrides all three.
    // Waits for the operation's event (Overlapped::waitEvent).
    virtual bool waitOverlapped(Overlapped::State& operation, uint32_t timeoutMs);
    // GetOverlappedResult; errors through `error`.
    virtual bool overlappedResult(DeviceHandle handle, Overlapped::State& operation, uint32_t* transferred,
                                  bool wait, uint32_t& error);
    // The Overlapped is being destroyed: cancel a pending operation and free
    // State::native. Afterwards nothing touches the operation's buffers.
    virtual void releaseOverlapped(Overlapped::State& operation);
};

// Tells a window of one arrival or removal as the system tells registered
// windows: WM_DEVICECHANGE with kDbtDeviceArrival or kDbtDeviceRemoveComplete.
// Windows sends it (SendMessageTimeoutA; the window's procedure runs on its
// own thread, a thread that does not answer within a second is given up)
// with a DEV_BROADCAST_DEVICEINTERFACE_A record of the class and path in
// lParam; Linux posts it with lParam 0. For backends whose changes the system
// does not announce itself (device_libusb_posix.cpp / device_win32.cpp).
void deliverDeviceChange(HWND window, bool arrived, const Guid& interfaceClass, const std::string& path);

// Makes `backend` answer every device call from now on (null: the system's
// own backend again). The backend must outlive its use. Handles opened
// before keep their own backend.
void installDeviceBackend(DeviceBackend* backend);

// The system's own backend (device_win32.cpp / device_posix.cpp).
DeviceBackend& nativeDeviceBackend();

// True where the system has its own way to the cameras (the driver on
// Windows, libusb on Linux); where it has none, the simulated camera is the
// default device.
bool hasNativeDeviceDriver();

} // namespace platform
