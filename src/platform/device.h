// Access to kernel-driver devices with Win32 semantics: device-interface
// enumeration by class GUID, opening a device path, I/O control requests that
// complete at once or report ERROR_IO_PENDING and complete later through an
// overlapped event, GetOverlappedResult without waiting.
//
// device.cpp routes every call to the installed backend (device_backend.h):
// the simulated camera when one is installed, else the system's own driver
// access (device_win32.cpp: SetupAPI, CreateFileA, DeviceIoControl;
// device_libusb_posix.cpp: the cameras through libusb).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KymlorSdk.h" // HWND
#include "platform/sync.h"

namespace platform {

// A device interface class GUID, laid out as the Win32 GUID.
struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];

    friend bool operator==(const Guid&, const Guid&) = default;
};

// "{328184c5-93e6-49b7-...}" in lower case, as it appears in interface paths.
std::string guidToString(const Guid& guid);

// System error codes reported through lastError() (the Win32 values).
constexpr uint32_t kErrorSuccess = 0;
constexpr uint32_t kErrorInvalidFunction = 1;
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorInvalidHandle = 6;
constexpr uint32_t kErrorGenFailure = 31;
constexpr uint32_t kErrorInvalidParameter = 87;
constexpr uint32_t kErrorSemTimeout = 121;
constexpr uint32_t kErrorOperationAborted = 995;
constexpr uint32_t kErrorIoIncomplete = 996;
constexpr uint32_t kErrorIoPending = 997;
constexpr uint32_t kErrorDeviceNotConnected = 1167;

// An open device (a HANDLE from CreateFileA). Null is never a valid device.
struct DeviceObject;
using DeviceHandle = DeviceObject*;

// The error code of the calling thread's last failed device call
// (GetLastError), and setting it (SetLastError).
uint32_t lastError();
void setLastError(uint32_t error);

// The device-interface paths of every present device of the interface class,
// in the system's enumeration order (SetupDiGetClassDevsA with
// DIGCF_PRESENT | DIGCF_DEVICEINTERFACE, SetupDiEnumDeviceInterfaces for
// member indexes 0 to maxMembers - 1, SetupDiGetDeviceInterfaceDetailA).
// A member whose detail does not fit maxDetailBytes is left out. Never blocks
// on a device.
std::vector<std::string> findDeviceInterfaces(const Guid& interfaceClass, uint32_t maxMembers,
                                              uint32_t maxDetailBytes);

// Opens a device path (CreateFileA with GENERIC_WRITE, FILE_SHARE_WRITE,
// OPEN_EXISTING, FILE_FLAG_OVERLAPPED when overlapped). Null on failure with
// lastError() set (kErrorFileNotFound for a path that is not present).
DeviceHandle openDevice(const std::string& path, bool overlapped);

// Closes a handle from openDevice (CloseHandle). Transfers still pending on
// the handle are cancelled and complete with kErrorOperationAborted (the
// simulated camera completes them before this returns). A null handle is
// ignored.
void closeDevice(DeviceHandle handle);

// One overlapped operation: an OVERLAPPED with its own auto-reset event
// (CreateEventA(NULL, FALSE, FALSE, NULL)). Pass it to ioControl for an
// operation on an overlapped handle; the event is set when the operation
// completes. Destroying it while its operation is still pending cancels the
// operation first: afterwards the device no longer touches its buffers.
// Once its operation has completed it may start the next one; keeping one
// for many operations spares making an event for each.
class Overlapped {
public:
    Overlapped();
    ~Overlapped();
    Overlapped(const Overlapped&) = delete;
    Overlapped& operator=(const Overlapped&) = delete;

    // WaitForSingleObject on the event: true when it was set within timeoutMs
    // (kInfinite: no limit). The successful wait resets the event.
    bool waitEvent(uint32_t timeoutMs);

    // Backend side (device_backend.h): the state of the operation.
    struct State;
    State& state() { return *state_; }

private:
    std::unique_ptr<State> state_;
};

// DeviceIoControl. Returns true when the request completed at once (then
// *returned holds the byte count written to out and, with an Overlapped, its
// event is set as well). Returns false with lastError() = kErrorIoPending when
// the request was started on an overlapped handle and completes later: then
// the buffers must stay valid until the Overlapped's event is set (or the
// Overlapped is destroyed). Any other false is a failure with lastError() set.
// Without an Overlapped the call blocks until the request completes.
bool ioControl(DeviceHandle handle, uint32_t code, void* in, uint32_t inLength, void* out,
               uint32_t outLength, uint32_t* returned, Overlapped* overlapped);

// GetOverlappedResult. With wait false: returns false with lastError() =
// kErrorIoIncomplete while the operation is pending; else the operation's
// result, *transferred its byte count (0 on failure) and lastError() its error.
// With wait true: blocks until it completes.
bool getOverlappedResult(DeviceHandle handle, Overlapped& overlapped, uint32_t* transferred, bool wait);

// Arrival and removal of device interfaces of a class, as callbacks. The
// callback runs on the thread that caused the change (the simulator's test
// interface; on Linux libusb's event thread, or the thread that polls for
// changes where libusb has no hot-plug callbacks), receives true for an
// arrival and the interface path, and must not subscribe or unsubscribe from
// inside itself. Unsubscribes when
// destroyed; destruction waits for a callback that is running. The system's
// own driver backend on Windows announces its changes to windows only
// (notifyWindowOfDeviceChanges below) and calls no callback.
class DeviceChangeSubscription {
public:
    virtual ~DeviceChangeSubscription() = default;
};
using DeviceChangeCallback = std::function<void(bool arrived, const std::string& path)>;
std::unique_ptr<DeviceChangeSubscription> subscribeDeviceChanges(const Guid& interfaceClass,
                                                                 DeviceChangeCallback callback);

// WM_DEVICECHANGE, with wParam kDbtDeviceArrival or kDbtDeviceRemoveComplete,
// reaches the window on every arrival and removal of an interface of the
// class while the subscription lives. On Windows the message is sent to the
// window's procedure with a DEV_BROADCAST_DEVICEINTERFACE_A record in
// lParam: by the system for its own driver (RegisterDeviceNotificationA with
// DEVICE_NOTIFY_WINDOW_HANDLE), in the same way for the simulated camera.
// On Linux it is posted with lParam 0. A message window of the messages seam
// keeps it in its queue on both (lParam 0 on Windows, the record being gone
// once the send returns). Null when the registration fails (null window, or
// the system refuses). Destroying the subscription ends the notifications.
constexpr uint32_t kWmDeviceChange = 0x0219;
constexpr uintptr_t kDbtDeviceArrival = 0x8000;
constexpr uintptr_t kDbtDeviceRemoveComplete = 0x8004;
std::unique_ptr<DeviceChangeSubscription> notifyWindowOfDeviceChanges(const Guid& interfaceClass, HWND window);

} // namespace platform
